// Start-up and shut-down: these change process-wide state that never resets,
// so each case runs in a child process of its own.
#include <kyt/os.h>
#include <kyt/threads.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>

namespace {
void say(const char *s) { fputs(s, stderr); }
void exitA() { say("exitA "); }
void exitB() { say("exitB "); }
void cleanC() { say("cleanC "); }
void cleanD() { say("cleanD "); }
void nothing() {}
void exitSeven() { _Exit(7); }
void sayThread(void *text) { say((const char *)text); }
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
        // The thread layer's shut-down, which OSterminate calls itself,
        // has one of the ten places.
        for (int i = 0; i < 9; i++) OSaddCleanupHandler(nothing);
        say("10 stored\n");
        OSaddCleanupHandler(nothing);
        _Exit(0);
      },
      kyttest::endedByAbort,
      "^10 stored\nAssertion failure: Assertion failed: file .*os.osmain\\.cpp, line ");
}

// The assertion handler ends the process through the OS layer once a
// handler is registered, also without OSinitialize.
TEST(OsLifecycleDeathTest, QuietAssertionAbortsWithoutHandlers) {
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(1);
        OSaddExitHandler(exitSeven);
        KytAssertFailed("some/file.cpp", 12);
        _Exit(0);
      },
      [](int status) {
        return !testing::ExitedWithCode(0)(status) && !testing::ExitedWithCode(7)(status);
      },
      "");
}

TEST(OsLifecycleDeathTest, QuietAssertExitRunsExitHandlers) {
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(1);
        OSaddCleanupHandler(cleanC);
        OSaddExitHandler(exitA);
        KytAssertFailedExit("some/file.cpp", 12);
      },
      testing::ExitedWithCode(1), "^exitA cleanC $");
}

// The thread layer goes after the cleanup handlers: the first thread's
// cleanup callbacks run as its object goes with the layer.
TEST(OsLifecycleDeathTest, ThreadLayerGoesAfterTheCleanupHandlers) {
  EXPECT_EXIT(
      {
        SYNCHatThreadCleanup(sayThread, (void *)"thread ");
        OSaddCleanupHandler(cleanC);
        OSexit(0);
      },
      testing::ExitedWithCode(0), "^cleanC thread $");
}

// The program's first thread, cancelled by another: it has no return point,
// so its own next cancellation point tells it. The runtime's sections on the
// way (the locale, the OS mutex) do not fail for the pending cancel, and the
// exit and cleanup handlers run with cancellation held off.
void cancelFirstThread() {
  KytThread *self = KytThread::current();
  std::thread([self] { self->cancel(); }).join();
}
void sayCancelPoint() { say(KytThread::testCancel() == 0 ? "held-off " : "acted "); }

TEST(OsLifecycleDeathTest, CancelledFirstThreadKeepsTheRuntimeWorking) {
  EXPECT_EXIT(
      {
        cancelFirstThread();
        OSsetLocale("deu");
        check(strcmp(OSgetLocale(), "deu") == 0, "the locale is set");
        OSaddExitHandler(sayCancelPoint); // takes the OS mutex
        check(KytThread::testCancel() == KYT__CORE_E_CANCELLED, "told at its own point");
        cancelFirstThread();
        OSterminate(); // the handlers run; _Exit: the cancelling threads'
        _Exit(0);      // objects are not reclaimed before the end
      },
      testing::ExitedWithCode(0), "^held-off $");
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
