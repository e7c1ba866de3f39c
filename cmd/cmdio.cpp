// Output and prompts: formatted output measured with the Unicode-aware
// formatter, console writes under the output lock, and the prompts that
// fill in missing arguments.
#include "cmd/cmdint.h"

#include <kyt/os.h>
#include <kyt/pls.h>
#include <kyt/ucstrout.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace kyt::detail::cmd;
using kyt::detail::RuntimeLockHold;

namespace {

// Kept apart from the region lock, so that CMDwrite takes the same lock whether or not a
// MUTEXREGION is in force.
KytMutex outputMutex;
KytMutex regionMutex;

// Writes text and reads the answer into argument index; false at the end
// of input.
bool ask(CmdInstance *in, int index, const char *text) {
  CMDwrite(in, text);
  char *arg = in->args.arguments[index];
  int n = CMDreadLine(in, arg, (int)in->argumentSizes[index]);
  if (n < 0) {
    // At the end of input both forms of the argument become empty, so no part of an earlier text
    // is taken for an answer.
    arg[0] = 0;
    refreshWide(in, index);
    KytStatusTrace(KYT__FILE_ERROR, __FILE__, __LINE__);
    return false;
  }
  in->args.numbers[index] = leadingNumber(arg);
  refreshWide(in, index);
  return true;
}

bool askf(CmdInstance *in, int index, const char *format, ...) {
  va_list args;
  va_start(args, format);
  char *text = formatText(in, format, args);
  va_end(args);
  // Without memory for the prompt the answer is still read, after an empty prompt.
  bool ok = ask(in, index, text ? text : "");
  OSfree(text);
  return ok;
}

bool validIndex(CmdInstance *in, int index) {
  // The null test comes first because argumentSlots reads the instance.
  return in && index >= 0 && index < argumentSlots(in);
}

} // namespace

namespace kyt::detail::cmd {

KytMutex &outputLock() { return outputMutex; }

bool promptIfEmpty(CmdInstance *in, int index, const char *prompt) {
  return in->args.arguments[index][0] || ask(in, index, prompt);
}
KytMutex &regionLock() { return regionMutex; }

char *formatText(CmdInstance *in, const char *format, va_list args) {
  va_list measure;
  // Measuring uses up a va_list, so it works on a copy and args stays fresh for the second pass.
  // Both passes need the same encoding and format, since the write below is bounded only by the
  // measured length.
  va_copy(measure, args);
  size_t n = UCSTRvformatLength(in->args.encoding, format, measure);
  va_end(measure);
  char *text = (char *)OSalloc(n + 1);
  if (!text) return nullptr;
  UCSTRvsprintf(in->args.encoding, text, format, args);
  return text;
}

} // namespace kyt::detail::cmd

extern "C" {

void CMDwrite(CmdInstance *instance, const char *text) {
  if (!instance || !text) return;
  // A quiet instance skips the console but still passes its text to CMDtranscript, which is called
  // after the output lock is released.
  if (!instance->quiet) {
    RuntimeLockHold hold(outputMutex);
    fputs(text, stdout);
    // Prompts have no line end, so without the flush they could stay in the buffer while the loop
    // waits for the answer.
    fflush(stdout);
  }
  CMDtranscript(instance, text);
}

void CMDvprint(CmdInstance *instance, const char *format, va_list args) {
  if (!instance || !format) return;
  char *text = formatText(instance, format, args);
  CMDwrite(instance, text ? text : "*** Message too long, out of memory ***");
  OSfree(text);
}

void CMDprint(CmdInstance *instance, const char *format, ...) {
  va_list args;
  va_start(args, format);
  CMDvprint(instance, format, args);
  va_end(args);
}

void CMDprintLine(CmdInstance *instance, const char *format, ...) {
  va_list args;
  va_start(args, format);
  CMDvprint(instance, format, args);
  va_end(args);
  CMDwrite(instance, "\r\n");
}

int CMDgetInt(CmdInstance *instance, int index, int low, int high, const char *prompt) {
  if (!validIndex(instance, index) || !prompt) return 0;
  // A reversed range shrinks to high alone: 5 and 3 become 3 to 3. The pair 5 and 0 becomes 0 to
  // 0, which the next test widens to the 16-bit range.
  if (high < low) low = high;
  if (low == 0 && high == 0) {
    low = -32768;
    high = 32767;
  }
  CmdArgs &a = instance->args;
  // An argument given on the command line needs a real number to pass without a prompt: "abc" also
  // has the number 0, which may lie in the range.
  if (beginsWithNumber(a.arguments[index]) && a.numbers[index] >= low && a.numbers[index] <= high)
    return 1;
  for (int retry = 0;; retry++) {
    bool read = retry == 0 ? askf(instance, index, "%s: ", prompt)
                           : askf(instance, index, "%s (retry %d, use %d-%d): ", prompt, retry, low,
                                  high);
    // The end of input gives up as q does.
    if (!read || a.arguments[index][0] == 'q') {
      // The number is set to low even though the call fails, so it lies within the range in either
      // case.
      a.numbers[index] = low;
      return 0;
    }
    if (a.numbers[index] >= low && a.numbers[index] <= high) return 1;
  }
}

int CMDgetString(CmdInstance *instance, int index, const char *prompt) {
  if (!validIndex(instance, index) || !prompt) return 0;
  // An empty answer asks again; only the end of input gives up.
  while (!instance->args.arguments[index][0])
    if (!askf(instance, index, "%s: ", prompt)) return 0;
  char *substituted = CMDsubstitute(instance, instance->args.arguments[index]);
  if (substituted) {
    // "NULL ptr" is the text CMDsetVar gives a null pointer variable. It becomes an empty
    // argument, and the call still returns 1.
    setArgument(instance, index, strcmp(substituted, "NULL ptr") == 0 ? "" : substituted);
    OSfree(substituted);
  }
  return 1;
}

int CMDgetChar(CmdInstance *instance, int index, const char *prompt) {
  if (!validIndex(instance, index) || !prompt) return 0;
  while (!instance->args.arguments[index][0])
    if (!askf(instance, index, "%s: ", prompt)) return 0;
  const char *arg = instance->args.arguments[index];
  UCChar *wide = instance->args.wideArguments[index];
  refreshWide(instance, index);
  // A digit first means a character code: "0x41" and "65" both give A, and "7" gives code 7, not
  // the digit. Other text keeps its first character.
  if (arg[0] == '0' && (arg[1] == 'x' || arg[1] == 'X'))
    wide[0] = (UCChar)strtoul(arg + 2, nullptr, 16);
  else if (arg[0] >= '0' && arg[0] <= '9')
    wide[0] = (UCChar)strtoul(arg, nullptr, 10);
  wide[1] = 0;
  // Back into the text argument: one character takes at most the module's
  // longest sequence.
  size_t room = (size_t)UCSTRnativeMaxBytes(instance->args.encoding) + 1;
  // The reservation may move both buffers, so arg and wide are not used after it and the pointers
  // are read from the block again.
  if (reserveArgument(instance, index, room))
    CMDntoNative(instance, instance->args.wideArguments[index], instance->args.arguments[index],
                 room);
  return 1;
}

} // extern "C"
