// The argument block and the numbered instances: argument buffers that grow
// with their text, #n selection, stored results, and the instance's encoding
// module with its conversions.
#include "cmd/cmdint.h"

#include <kyt/os.h>
#include <kyt/pls.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace kyt::detail::cmd {

// Each of the two buffers has its own recorded size and grows only when that size is too small.
// Growth may move a buffer, so a pointer taken from the argument block earlier must be read again
// afterwards.
bool reserveArgument(CmdInstance *in, int index, size_t size) {
  CmdArgs &a = in->args;
  if (size > in->argumentSizes[index]) {
    char *grown = (char *)OSrealloc(a.arguments[index], size);
    // Pointer and size change only after success, so a failure leaves both describing the buffer
    // that was there before.
    if (!grown) return false;
    a.arguments[index] = grown;
    in->argumentSizes[index] = size;
  }
  if (size > in->wideSizes[index]) {
    UCChar *grown = (UCChar *)OSrealloc(a.wideArguments[index], size * sizeof(UCChar));
    if (!grown) return false;
    a.wideArguments[index] = grown;
    in->wideSizes[index] = size;
  }
  return true;
}

void refreshWide(CmdInstance *in, int index) {
  CMDntoUnicode(in, in->args.arguments[index], in->args.wideArguments[index],
                in->wideSizes[index]);
}

bool setArgument(CmdInstance *in, int index, const char *text) {
  size_t len = strlen(text);
  if (!reserveArgument(in, index, len + 1)) return false;
  // memmove lets text be the argument's own buffer, which already has the room and so is not moved
  // by the reservation.
  memmove(in->args.arguments[index], text, len + 1);
  in->args.numbers[index] = leadingNumber(text);
  refreshWide(in, index);
  return true;
}

// Reading stops at the first character that is no decimal digit: "12abc" gives 12 and "0x1F" gives
// 0.
intptr_t leadingNumber(const char *text) { return (intptr_t)strtol(text, nullptr, 10); }

// Tells a typed 0 from a text without a number; leadingNumber returns 0 for both, and CMDgetInt
// has to know the difference.
bool beginsWithNumber(const char *text) {
  if (*text == '-' || *text == '+') text++;
  return isdigit((unsigned char)*text) != 0;
}

bool isInstanceWord(const char *word) {
  if (word[0] != '#' || !word[1]) return false;
  for (const char *p = word + 1; *p; p++)
    if (!isdigit((unsigned char)*p)) return false;
  return true;
}

void selectInstance(CmdInstance *in, const char *word) {
  // The selection changes even when the lookup finds nothing: an unknown number leaves the current
  // instance null, not on the earlier one.
  in->currentInstance = STPlookup(in->instances, word);
  if (!in->currentInstance && (strcmp(word, "#0") == 0 || atoi(word + 1) != 0))
    CMDprintLine(in, "Warning: current instance (%s) is NULL.", word);
}

bool sameWord(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (toupper((unsigned char)*a) != toupper((unsigned char)*b)) return false;
  // At least one text has ended here, so equal bytes mean that both have: WIN against WIN32
  // compares 0 with '3' and fails.
  return *a == *b;
}

bool firstWordIs(const char *line, const char *word) {
  while (kyt::detail::isBlank(*line)) line++;
  size_t n = strlen(word);
  // A line shorter than word fails at its terminator, so nothing behind it is read.
  for (size_t i = 0; i < n; i++)
    if (toupper((unsigned char)line[i]) != toupper((unsigned char)word[i])) return false;
  char end = line[n];
  return end == 0 || kyt::detail::isSpace(end);
}

int readWholeLine(FILE *stream, char *buffer, int size, bool *cut) {
  if (cut) *cut = false;
  int n = OSreadLine(stream, buffer, size);
  if (n < 0 || n < size - 1) return n;
  // The buffer is full: the line may go on. Its end is taken here, and the
  // rest of a longer line is dropped, so that it never reads as a line of
  // its own.
  int c = fgetc(stream);
  // A lone carriage return ends a line too; a character after it other than a line feed belongs to
  // the next line and is put back.
  if (c == '\r') {
    c = fgetc(stream);
    if (c != '\n' && c != EOF) ungetc(c, stream);
    return n;
  }
  // With a size of 80, a line of 79 characters returns here uncut, and one of 80 goes on to be
  // shortened.
  if (c == '\n' || c == EOF) return n;
  while (c != EOF && c != '\n' && c != '\r') c = fgetc(stream);
  if (c == '\r') {
    c = fgetc(stream);
    if (c != '\n' && c != EOF) ungetc(c, stream);
  }
  if (cut) *cut = true;
  return n;
}

bool useEncodingModule(CmdInstance *in, const char *module) {
  if (!in) return false;
  EcmRecord *ecm = UCSTRopenEcm(module);
  if (!ecm) return false;
  // The new module is already open, so a name that cannot be opened leaves the instance with the
  // encoding it had.
  UCSTRreleaseEcm(in->args.encoding);
  in->args.encoding = ecm;
  return true;
}

} // namespace kyt::detail::cmd

using namespace kyt::detail::cmd;

extern "C" {

int CMDstoreResult(CmdInstance *instance, void *pointer) {
  if (!instance) return 0;
  // Without this flag split treats #n words as ordinary arguments.
  instance->instancesUsed = 1;
  instance->instanceCount++;
  char name[16];
  snprintf(name, sizeof name, "#%d", instance->instanceCount);
  STPinsert(instance->instances, name, pointer);
  instance->currentInstance = pointer;
  CMDprintLine(instance, "Result stored in instance %s.", name);
  return instance->instanceCount;
}

void *CMDcurrentInstance(CmdInstance *instance) {
  return instance ? instance->currentInstance : nullptr;
}

int CMDsetEncoding(CmdInstance *instance, const char *name) {
  const char *module = name ? PLSecmMatchName(name) : nullptr;
  return module && useEncodingModule(instance, module);
}

// No limit is passed on, so dst must have room for the whole converted text. CMDntoUnicode takes
// one, in UCChar units.
UCChar *CMDtoUnicode(CmdInstance *instance, const char *native, UCChar *dst) {
  return UCSTRfromNative(native, instance ? instance->args.encoding : nullptr, dst);
}

UCChar *CMDntoUnicode(CmdInstance *instance, const char *native, UCChar *dst, size_t size) {
  return UCSTRnfromNative(native, instance ? instance->args.encoding : nullptr, dst, size);
}

char *CMDtoNative(CmdInstance *instance, const UCChar *text, char *dst) {
  return UCSTRtoNative(text, dst, instance ? instance->args.encoding : nullptr);
}

char *CMDntoNative(CmdInstance *instance, const UCChar *text, char *dst, size_t size) {
  return UCSTRntoNative(text, dst, instance ? instance->args.encoding : nullptr, size);
}

} // extern "C"
