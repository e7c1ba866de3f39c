// Start-up and shut-down: these change process-wide state that never resets,
// so each case runs in a child process of its own.
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {
void say(const char *s) { fputs(s, stderr); }
void exitA() { say("exitA "); }
void exitB() { say("exitB "); }
void cleanC() { say("cleanC "); }
void cleanD() { say("cleanD "); }
void nothing() {}
void registerLate() {
  // A handler that runs after termination has begun.
  say("late ");
}
void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "FAILED: %s\n", what);
    _Exit(3);
  }
}
} // namespace

TEST(OsLifecycleDeathTest, InitializeTakesEffectOnce) {
  EXPECT_EXIT(
      {
        check(strcmp(OSgetDataDir(), "") == 0, "empty before start-up");
        OSinitialize("c:\\first");
        OSinitialize("c:\\second");
        check(strcmp(OSgetDataDir(), "c:\\first") == 0, "first call wins");
        OSterminate();
        OSinitialize("c:\\third");
        check(strcmp(OSgetDataDir(), "c:\\first") == 0, "no effect after terminate");
        _Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(OsLifecycleDeathTest, DataDirectoryIsCutTo255) {
  EXPECT_EXIT(
      {
        std::string dir(300, 'd');
        OSinitialize(dir.c_str());
        check(strlen(OSgetDataDir()) == 255, "cut to 255");
        _Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(OsLifecycleDeathTest, NullDataDirectoryStaysEmpty) {
  EXPECT_EXIT(
      {
        OSinitialize(nullptr);
        check(*OSgetDataDir() == 0, "empty");
        _Exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(OsLifecycleDeathTest, ExitRunsExitHandlersInOrderThenCleanupInReverse) {
  EXPECT_EXIT(
      {
        OSaddCleanupHandler(cleanC);
        OSaddExitHandler(exitA);
        OSaddCleanupHandler(cleanD);
        OSaddExitHandler(exitB);
        OSexit(5);
      },
      testing::ExitedWithCode(5), "^exitA exitB cleanD cleanC $");
}

TEST(OsLifecycleDeathTest, TerminateRunsOnlyOnce) {
  EXPECT_EXIT(
      {
        OSaddExitHandler(exitA);
        OSterminate();
        OSterminate();
        OSaddExitHandler(registerLate);
        OSexit(0);
      },
      testing::ExitedWithCode(0), "^exitA $");
}

TEST(OsLifecycleDeathTest, ExitHandlerCapacityIs500) {
  EXPECT_EXIT(
      {
        kyttest::assertionsAnswerNo();
        for (int i = 0; i < 500; i++) OSaddExitHandler(nothing);
        say("500 stored\n");
        OSaddExitHandler(nothing); // answered No: the process ends
        _Exit(0);
      },
      kyttest::endedByAbort,
      "^500 stored\nAssertion failure: Assertion failed: file .*os.osmain\\.cpp, line ");
}

TEST(OsLifecycleDeathTest, CleanupHandlerCapacityIs10) {
  EXPECT_EXIT(
      {
        kyttest::assertionsAnswerNo();
        // The thread layer takes one place for its own shut-down when the
        // OS layer first locks.
        for (int i = 0; i < 9; i++) OSaddCleanupHandler(nothing);
        say("10 stored\n");
        OSaddCleanupHandler(nothing);
        _Exit(0);
      },
      kyttest::endedByAbort,
      "^10 stored\nAssertion failure: Assertion failed: file .*os.osmain\\.cpp, line ");
}

TEST(OsLifecycleDeathTest, AbortRunsNoHandler) {
  EXPECT_EXIT(
      {
        OSaddExitHandler(exitA);
        OSabort();
      },
      kyttest::endedByAbort, "^$");
}

TEST(OsBuild, Identification) {
  EXPECT_EQ(OSgetBuildNumber(0), 16234100L);
  EXPECT_EQ(OSgetBuildNumber(100), 16234000L);
  EXPECT_EQ(OSsetBuildNumber(0), 0L);
  EXPECT_EQ(OSsetBuildNumber(77), 77L);
  EXPECT_EQ(OSsetBuildNumber(0), 77L);
  EXPECT_EQ(OSgetBuildNumber(7), 70L);
  EXPECT_STREQ(OSgetBuildDate(), "Aug 21 1996");
  EXPECT_STREQ(OSgetPlatformName(), "windows");
  EXPECT_STREQ(OSgetSystemFamily(), "DOS");
}
