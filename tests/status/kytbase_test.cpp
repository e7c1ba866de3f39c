// The rest of the base library: the report hooks' defaults, the exit hook,
// the environment lookup and the shared helpers.
#include <kyt/base.h>

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Without the error manager both reports are the text and CR LF on the
// standard error stream.
TEST(ReportHooks, DefaultsWriteTheLineToStandardError) {
  testing::internal::CaptureStderr();
  kyt::detail::reportPrintf(0, "numbered %s #%d", "text", 7);
  EXPECT_EQ(kyt::detail::report(ERR_WARNING, "scope %s", "report"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "numbered text #7\r\nscope report\r\n");
}

// Shared by both hooks, so it shows the number or type of whichever report came last.
int hookedNumber = -1;
KytStatus hookedReport(int type, const char *format, va_list args) {
  hookedNumber = type;
  // An unusual result for a report, chosen so the test can see that the hook's own status reaches
  // the caller; the default returns 0.
  return KYT__CORE_E_MEMORY;
}

TEST(ReportHooks, InstalledHooksTakeOverAndNullRestoresTheDefaults) {
  kyt::detail::setReportHooks([](int number, const char *, va_list) { hookedNumber = number; },
                              hookedReport);
  testing::internal::CaptureStderr();
  kyt::detail::reportPrintf(2000, "x");
  EXPECT_EQ(hookedNumber, 2000);
  EXPECT_EQ(kyt::detail::report(ERR_SEVERE, "y"), KYT__CORE_E_MEMORY);
  EXPECT_EQ(hookedNumber, ERR_SEVERE);
  // The hooks are global to the process, so without this the reports of later tests would go to
  // them too. The capture then holds just "back", since the hooks wrote nothing.
  kyt::detail::setReportHooks(nullptr, nullptr);
  kyt::detail::reportPrintf(0, "back");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "back\r\n");
}

TEST(ExitHookDeathTest, TheInstalledHookEndsTheProcess) {
  EXPECT_EXIT(
      {
        kyt::detail::setExitHook([](int status) {
          fputs("hooked ", stderr);
          // The assertion asks for status 1, so leaving with 2 shows that the hook ended the
          // process and not the default exit.
          _Exit(status + 1);
        });
        KytAssertSetQuiet(1);
        KytAssertFailedExit("some/file.cpp", 3);
      },
      testing::ExitedWithCode(2), "^hooked $");
}

TEST(BaseEnvironment, NamesAreLookedUpUpperCased) {
  ASSERT_EQ(PLATsetenv("KYT_BASE_VAR", "found"), 0);
  EXPECT_STREQ(kyt::detail::getEnv("kyt_Base_var"), "found");
  EXPECT_EQ(kyt::detail::getEnv(nullptr), nullptr);
  EXPECT_EQ(kyt::detail::getEnv("KYT_BASE_UNSET_VAR"), nullptr);
  PLATsetenv("VERBOSE", "1");
  EXPECT_TRUE(KytVerbose());
  // A null value removes the variable, after which KytVerbose() is false again.
  PLATsetenv("VERBOSE", nullptr);
  EXPECT_FALSE(KytVerbose());
}

TEST(BaseHelpers, CopyCutAndDuplicate) {
  char buf[4] = {'x', 'x', 'x', 'x'};
  // Four bytes hold three characters and the terminator. The result counts the characters written
  // without the terminator, 3 of 6 here, so it does not tell the full length.
  EXPECT_EQ(kyt::detail::copyCut(buf, "abcdef", sizeof buf), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(kyt::detail::copyCut(buf, "", sizeof buf), 0u);
  EXPECT_STREQ(buf, "");
  buf[0] = 'y';
  EXPECT_EQ(kyt::detail::copyCut(buf, "abc", 0), 0u);
  EXPECT_EQ(buf[0], 'y') << "size 0 writes nothing";

  long count = OSgetAllocCount();
  char *copy = kyt::detail::dupString("text");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  EXPECT_EQ(OSgetAllocCount(), count + 1);
  OSfree(copy);
  // A null text gives null and allocates nothing, so the count is back at its starting figure
  // after the one free.
  EXPECT_EQ(kyt::detail::dupString(nullptr), nullptr);
  EXPECT_EQ(OSgetAllocCount(), count);
}

TEST(BaseHelpers, BlankAndSpace) {
  // All 256 byte values are tried, because those from 128 up are negative where char is signed and
  // must still give a plain no. Tab to carriage return are 9 to 13.
  for (int c = 0; c < 256; c++) {
    EXPECT_EQ(kyt::detail::isBlank((char)c), c == ' ' || c == '\t') << c;
    EXPECT_EQ(kyt::detail::isSpace((char)c), c == ' ' || (c >= '\t' && c <= '\r')) << c;
  }
}

} // namespace
