// The assertion handler: asks whether to continue, and ends the process on No.
#include <kyt/status.h>

#include "kytassert.h"
#include <kyt/base.h>
#include "platform/platform.h"

#include <atomic>

#include <stdio.h>
#include <string.h>

namespace {

unsigned char quietFlag = 0;
std::atomic<kyt::detail::AssertQuestion> question{PLATmessageBox};

// Formats the question into a 256-byte buffer, cutting a long file name so
// that the whole text fits, and asks it. True means continue.
bool askContinue(const char *file, int line) {
  static const char kFormat[] = "Assertion failed: file %s, line %d...Continue ?";
  static const char kCutFormat[] = "Assertion failed: file %.*s, line %d...Continue ?";
  char text[256];
  if (!file) file = "";
  int fixed = snprintf(nullptr, 0, kFormat, "", line);
  int room = fixed < (int)sizeof text ? (int)sizeof text - 1 - fixed : 0;
  snprintf(text, sizeof text, kCutFormat, room, file, line);
  return question.load()(text, "Assertion failure", PLAT_MB_YESNO) != 0;
}

} // namespace

kyt::detail::AssertQuestion kyt::detail::setAssertQuestion(AssertQuestion ask) {
  return question.exchange(ask ? ask : PLATmessageBox);
}

extern "C" {

void KytAssertSetQuiet(unsigned char quiet) { quietFlag = quiet; }
unsigned char KytAssertGetQuiet(void) { return quietFlag; }

unsigned char KytAssertFailed(const char *file, int line) {
  if (!quietFlag && askContinue(file, line)) return 1;
  PLATabort(); // at once: no exit handler runs
  return 0;
}

unsigned char KytAssertFailedExit(const char *file, int line) {
  if (!quietFlag && askContinue(file, line)) return 1;
  kyt::detail::exitProcess(1);
  return 0;
}
}
