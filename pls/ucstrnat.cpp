// UnicodeString from native text, and Unicode text written to a byte stream,
// through the encoding modules.
#include "plsint.h"

#include <kyt/os.h>

#include <string.h>

#include <ostream>

namespace {

// The module given, or the default one; null when that cannot be opened.
EcmRecord *moduleOr(EcmRecord *ecm) { return ecm ? ecm : UCSTRensureDefaultEcm(); }

// A string of room units filled from native text.
UnicodeString fromNative(const char *native, EcmRecord *ecm, size_t room) {
  UCChar *units = nullptr;
  if (!(ecm = moduleOr(ecm))) return UnicodeString();
  UnicodeString s = UnicodeString::withRoom(room, &units);
  if (units) UCSTRnfromNative(native, ecm, units, room);
  return s;
}

} // namespace

UnicodeString::UnicodeString(const char *native, EcmRecord *ecm) : block_(nullptr) {
  if (native) *this = fromNative(native, ecm, strlen(native) + 1);
}

UnicodeString::UnicodeString(const char *native, EcmRecord *ecm, size_t count)
    : block_(nullptr) {
  if (native && count) *this = fromNative(native, ecm, count + 1);
}

std::ostream &operator<<(std::ostream &os, const UCChar *text) {
  if (!text) return os << "(NULL)";
  size_t length = UCSTRlen(text), perChar = UCSTRnativeMaxBytes();
  if (length > ((size_t)-1 - 1) / perChar) return os;
  size_t size = length * perChar + 1;
  char *bytes = (char *)OSalloc(size);
  if (!bytes) return os;
  UCSTRntoNative(text, bytes, size);
  os << bytes;
  OSfree(bytes);
  return os;
}

std::ostream &operator<<(std::ostream &os, const UnicodeString &s) { return os << s.units(); }
