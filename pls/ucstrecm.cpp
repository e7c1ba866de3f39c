// The UCSTR native conversions: native text to and from Unicode text and
// UTF-8 through an encoding module, or through the default module of the
// current locale, which opens once and stays open for the life of the
// process. The resource manager converts its texts through it too.
#include "plsint.h"

#include <kyt/os.h>
#include <kyt/resources.h>

#include <string.h>

using namespace kyt::detail;

namespace {

// Converts text between a module's native encoding, Unicode and UTF-8. Native to UTF-8, UTF-8 to
// native and native to native go through a temporary Unicode text, which is freed before the call
// returns. The forms that take a module do the work; the overloads without one fetch the default
// module and pass it on, leaving an empty destination when there is none. Forms without a size
// mostly call the sized ones with kNoLimit.
std::atomic<EcmRecord *> defaultEcm{nullptr};
// Held only while the default module is opened; once defaultEcm is set, readers take no lock.
FirstUseMutex<KytMutex> defaultLock;
std::atomic<bool> conversionInstalled{false};

// The largest size_t, so smaller() then picks the length of the source, and no destination is cut
// short.
const size_t kNoLimit = (size_t)-1;

// The resource manager's texts through the default module.
void resourceToUnicode(const char *text, RmgrUnit *out, int units) {
  // A negative count would turn into a huge size_t below, and a count of 0 leaves no room even for
  // the terminator.
  if (units <= 0) return;
  EcmRecord *ecm = UCSTRensureDefaultEcm();
  if (ecm)
    PLSecmToUnicode(ecm, text, out, (size_t)units, nullptr);
  else
    out[0] = 0;
}

// A temporary Unicode text of units units (OSalloc), or null.
UCChar *temporary(size_t units) {
  // The division keeps the product from wrapping: with a 32-bit size_t and 2-byte units,
  // 0x80000000 units would multiply to 0 bytes.
  return units <= kNoLimit / sizeof(UCChar) ? (UCChar *)OSalloc(units * sizeof(UCChar))
                                            : nullptr;
}

// What a conversion leaves when it has no memory: an empty text, unless the
// destination has no room at all.
template <class C> C *empty(C *dst, size_t size) {
  if (size) dst[0] = 0;
  return dst;
}

size_t smaller(size_t a, size_t b) { return a < b ? a : b; }

// The default module for a default-module form; null (and an empty
// destination) when it cannot be opened.
template <class C> EcmRecord *defaultFor(C *dst, size_t size) {
  // A null dst is allowed, as UCSTRcharFromNative may pass a null unit. Callers that know no size
  // pass 1, enough to clear the first element.
  EcmRecord *ecm = UCSTRensureDefaultEcm();
  if (!ecm && dst) empty(dst, size);
  return ecm;
}

} // namespace

namespace kyt {
namespace detail {

void plsInstallResourceConversion(void) {
  // exchange returns the old value, so of several threads arriving at once just one registers the
  // function.
  if (!conversionInstalled.exchange(true)) _RMGRsetUnicodeConversion(resourceToUnicode);
}

} // namespace detail
} // namespace kyt

extern "C" {

EcmRecord *UCSTRensureDefaultEcm(void) {
  // Pairs with the release store below: a thread that sees the pointer also sees the opened record
  // behind it.
  EcmRecord *ecm = defaultEcm.load(std::memory_order_acquire);
  if (ecm) return ecm;
  plsInstallResourceConversion();
  // Initialized first, outside the default-module lock: initialization may
  // report, and a report may convert through the default module.
  PLSinitialize();
  PlsHold<KytMutex> hold(defaultLock);
  if (!hold.held()) return nullptr;
  // Looked at again under the lock, since another thread may have opened the module after the
  // first load. The mutex gives the ordering, so relaxed is enough.
  if (!(ecm = defaultEcm.load(std::memory_order_relaxed))) {
    ecm = PLSecmOpen(PLSecmOfLocale(nullptr));
    // A failed open stores null again, so the next call tries once more.
    defaultEcm.store(ecm, std::memory_order_release);
  }
  return ecm;
}

EcmRecord *UCSTRopenEcm(const char *name) { return PLSecmOpen(name); }

void UCSTRreleaseEcm(EcmRecord *ecm) { PLSecmRelease(ecm); }

UCChar *UCSTRfromNative(const char *native, EcmRecord *ecm, UCChar *dst) {
  // No limit is passed: dst must have room for the whole converted text and its terminator.
  PLSecmToUnicode(ecm, native, dst, kNoLimit, nullptr);
  return dst;
}

UCChar *UCSTRnfromNative(const char *native, EcmRecord *ecm, UCChar *dst, size_t size) {
  PLSecmToUnicode(ecm, native, dst, size, nullptr);
  return dst;
}

char *UCSTRtoNative(const UCChar *src, char *native, EcmRecord *ecm) {
  PLSecmFromUnicode(ecm, src, native, kNoLimit, nullptr);
  return native;
}

char *UCSTRntoNative(const UCChar *src, char *native, EcmRecord *ecm, size_t size) {
  PLSecmFromUnicode(ecm, src, native, size, nullptr);
  return native;
}

size_t UCSTRcharFromNative(const char *native, EcmRecord *ecm, UCChar *unit) {
  // Decoded into a local, so unit may be null.
  UCChar u = 0;
  size_t n = PLSecmDecodeChar(ecm, native, &u);
  if (unit) *unit = u;
  return n;
}

char *UCSTRcharToNative(UCChar unit, char *native, EcmRecord *ecm) {
  PLSecmEncodeChar(ecm, unit, native);
  return native;
}

char *UCSTRnativeToUTF8(const char *native, EcmRecord *ecm, char *utf8) {
  return UCSTRnnativeToUTF8(native, ecm, utf8, kNoLimit);
}

char *UCSTRnnativeToUTF8(const char *native, EcmRecord *ecm, char *utf8, size_t size) {
  KYT_ASSERT(native && utf8);
  // With size 0 nothing is written, not even a terminator.
  if (!native || !utf8 || size == 0) return utf8;
  // A UTF-8 text of size bytes holds fewer than size characters.
  size_t units = smaller(size, strlen(native)) + 1;
  // Counts at most one unit for each native byte: 10 bytes into a size of 4 give min(4, 10) + 1 =
  // 5 units, terminator included.
  UCChar *text = temporary(units);
  if (!text) return empty(utf8, size);
  PLSecmToUnicode(ecm, native, text, units, nullptr);
  UCSTRntoUTF8(text, utf8, size);
  OSfree(text);
  return utf8;
}

char *UCSTRutf8ToNative(const char *utf8, char *native, EcmRecord *ecm) {
  return UCSTRnutf8ToNative(utf8, native, ecm, kNoLimit);
}

char *UCSTRnutf8ToNative(const char *utf8, char *native, EcmRecord *ecm, size_t size) {
  KYT_ASSERT(utf8 && native);
  if (!utf8 || !native || size == 0) return native;
  // Sized by the whole source, not by size; the cut to size comes when the text is encoded.
  size_t units = UCSTRutf8Count(utf8) + 1;
  UCChar *text = temporary(units);
  if (!text) return empty(native, size);
  UCSTRnfromUTF8(utf8, text, units);
  PLSecmFromUnicode(ecm, text, native, size, nullptr);
  OSfree(text);
  return native;
}

char *UCSTRrecode(const char *native, EcmRecord *from, char *dst, EcmRecord *to) {
  KYT_ASSERT(native && dst);
  if (!native || !dst) return dst;
  // Equal modules need no conversion: the bytes are copied unchanged with their terminator, and
  // memmove lets the two texts overlap.
  if (from == to) {
    memmove(dst, native, strlen(native) + 1);
    return dst;
  }
  return UCSTRnrecode(native, from, dst, to, kNoLimit);
}

char *UCSTRnrecode(const char *native, EcmRecord *from, char *dst, EcmRecord *to, size_t size) {
  KYT_ASSERT(native && dst);
  if (!native || !dst || size == 0) return dst;
  size_t units = smaller(size, strlen(native)) + 1;
  UCChar *text = temporary(units);
  if (!text) return empty(dst, size);
  PLSecmToUnicode(from, native, text, units, nullptr);
  // The source has been read in full by now, so dst may overlap native. Equal modules take no
  // shortcut here, unlike in UCSTRrecode.
  PLSecmFromUnicode(to, text, dst, size, nullptr);
  OSfree(text);
  return dst;
}

uint16_t UCSTRnativeCharBytes(const char *native, EcmRecord *ecm) {
  return PLSecmBytesInCharacter(ecm, native);
}

uint16_t UCSTRnativeMaxBytes(EcmRecord *ecm) { return PLSecmMaxBytesInCharacter(ecm); }

} // extern "C"

// ---- the default-module forms ---------------------------------------------------

UCChar *UCSTRfromNative(const char *native, UCChar *dst) {
  return UCSTRnfromNative(native, dst, kNoLimit);
}

UCChar *UCSTRnfromNative(const char *native, UCChar *dst, size_t size) {
  EcmRecord *ecm = defaultFor(dst, size);
  return ecm ? UCSTRnfromNative(native, ecm, dst, size) : dst;
}

char *UCSTRtoNative(const UCChar *src, char *native) {
  return UCSTRntoNative(src, native, kNoLimit);
}

char *UCSTRntoNative(const UCChar *src, char *native, size_t size) {
  EcmRecord *ecm = defaultFor(native, size);
  return ecm ? UCSTRntoNative(src, native, ecm, size) : native;
}

size_t UCSTRcharFromNative(const char *native, UCChar *unit) {
  EcmRecord *ecm = defaultFor(unit, 1);
  // Without a module the result is 0 bytes, and defaultFor has set unit to 0.
  return ecm ? UCSTRcharFromNative(native, ecm, unit) : 0;
}

char *UCSTRcharToNative(UCChar unit, char *native) {
  EcmRecord *ecm = defaultFor(native, 1);
  return ecm ? UCSTRcharToNative(unit, native, ecm) : native;
}

char *UCSTRnativeToUTF8(const char *native, char *utf8) {
  return UCSTRnnativeToUTF8(native, utf8, kNoLimit);
}

char *UCSTRnnativeToUTF8(const char *native, char *utf8, size_t size) {
  EcmRecord *ecm = defaultFor(utf8, size);
  return ecm ? UCSTRnnativeToUTF8(native, ecm, utf8, size) : utf8;
}

char *UCSTRutf8ToNative(const char *utf8, char *native) {
  return UCSTRnutf8ToNative(utf8, native, kNoLimit);
}

char *UCSTRnutf8ToNative(const char *utf8, char *native, size_t size) {
  EcmRecord *ecm = defaultFor(native, size);
  return ecm ? UCSTRnutf8ToNative(utf8, native, ecm, size) : native;
}

char *UCSTRrecode(const char *native, char *dst, EcmRecord *to) {
  EcmRecord *ecm = defaultFor(dst, 1);
  // When to is the default module itself, the call sees equal modules and copies the bytes.
  return ecm ? UCSTRrecode(native, ecm, dst, to) : dst;
}

char *UCSTRrecode(const char *native, EcmRecord *from, char *dst) {
  EcmRecord *ecm = defaultFor(dst, 1);
  return ecm ? UCSTRrecode(native, from, dst, ecm) : dst;
}

char *UCSTRnrecode(const char *native, char *dst, EcmRecord *to, size_t size) {
  EcmRecord *ecm = defaultFor(dst, size);
  return ecm ? UCSTRnrecode(native, ecm, dst, to, size) : dst;
}

char *UCSTRnrecode(const char *native, EcmRecord *from, char *dst, size_t size) {
  EcmRecord *ecm = defaultFor(dst, size);
  return ecm ? UCSTRnrecode(native, from, dst, ecm, size) : dst;
}

uint16_t UCSTRnativeCharBytes(const char *native) {
  EcmRecord *ecm = UCSTRensureDefaultEcm();
  // Without a module a character counts as one byte, so a caller stepping by the result still
  // moves on.
  return ecm ? UCSTRnativeCharBytes(native, ecm) : 1;
}

uint16_t UCSTRnativeMaxBytes(void) {
  EcmRecord *ecm = UCSTRensureDefaultEcm();
  // Must not be 0: the stream operator for Unicode text divides by this result to check its buffer
  // size for overflow.
  return ecm ? UCSTRnativeMaxBytes(ecm) : 1;
}
