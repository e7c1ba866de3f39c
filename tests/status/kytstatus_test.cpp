/*
 * Checks that a failing status is traced once at each level it passes while cleanup runs once,
 * that status codes keep their values and fields, and how a failed assertion goes on or ends the
 * process. Two nested functions use the failure-site macros and note the lines where they expect
 * to fail, and a hook in their namespace records what the macros report. Assertion paths that
 * return are tested with a recorder in place of the question; those that end the process run in a
 * death test's child. Traces and questions collect in shared variables, so they are cleared before
 * a test counts them.
 */
#ifdef _WIN32
// status.h compiles after the Windows headers, which define facility names
// of their own.
#include <windows.h>
#endif
#include <kyt/status.h>

#include "platform/platform.h"
#include "tests/testutil.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

// The failure-site macros call KytStatusTrace unqualified, so inside this
// namespace they reach the recording hook below instead of the runtime's.
namespace traced {

struct Trace {
  KytStatus status;
  int line;
};
std::vector<Trace> traces;

KytStatus KytStatusTrace(KytStatus status, const char *file, int line) {
  traces.push_back({status, line});
  // The leading :: is needed: without it the call would find this function again and recurse
  // without end.
  return ::KytStatusTrace(status, file, line);
}

int cleanupRuns = 0;
int failLine = 0, cleanupFailLine = 0, outerLine = 0;

KytStatus inner(KytStatus code, bool failInCleanup) {
  KYT_BEGIN;
  // Names the line directly below, so the two must stay adjacent and the failing statement must
  // stay on one line. The other two line variables work the same way.
  failLine = __LINE__ + 1;
  // Every status but 0 goes through the macro, including the informational successes. This lets
  // the tests see that such a status leaves the function without a trace.
  if (code != 0) KYT_FAIL(code);
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    cleanupRuns++;
    cleanupFailLine = __LINE__ + 1;
    if (failInCleanup) KYT_FAIL(KYT__CORE_E_INTERNAL);
  }
  KYT_END;
}

KytStatus outer(KytStatus code, bool failInCleanup) {
  KYT_BEGIN;
  outerLine = __LINE__ + 1;
  // Receives the status that inner() has already traced and records it a second time with this
  // line, which gives one trace per level.
  KYT_CHECK(inner(code, failInCleanup));
KYT_CLEANUP:
  KYT_END;
}

} // namespace traced

using namespace traced;

TEST(FailureSite, OneTracePerLevel) {
  traces.clear();
  cleanupRuns = 0;
  EXPECT_EQ(outer(KYT__CORE_E_MEMORY, false), KYT__CORE_E_MEMORY);
  ASSERT_EQ(traces.size(), 2u);
  // The trace of the inner function comes first, since it fails before its caller sees the status.
  EXPECT_EQ(traces[0].status, KYT__CORE_E_MEMORY);
  EXPECT_EQ(traces[0].line, failLine);
  EXPECT_EQ(traces[1].status, KYT__CORE_E_MEMORY);
  EXPECT_EQ(traces[1].line, outerLine);
  EXPECT_EQ(cleanupRuns, 1);
}

TEST(FailureSite, SuccessWithInformationIsNotTraced) {
  for (KytStatus s : {KYT__CORE_S_FALSE, KYT__CORE_S_NOSUCHLOCATION}) {
    traces.clear();
    EXPECT_EQ(inner(s, false), s);
    EXPECT_TRUE(traces.empty());
    EXPECT_FALSE(KytFailed(s));
  }
}

TEST(FailureSite, FailureInsideCleanupRunsTheBodyOnce) {
  traces.clear();
  cleanupRuns = 0;
  // The failure inside the cleanup replaces the status that led there, so the caller gets the
  // internal error. The first status survives in the traces alone, which hold both failures in
  // order.
  EXPECT_EQ(inner(KYT__CORE_E_MEMORY, true), KYT__CORE_E_INTERNAL);
  EXPECT_EQ(cleanupRuns, 1);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].line, failLine);
  EXPECT_EQ(traces[1].line, cleanupFailLine);
  EXPECT_EQ(traces[1].status, KYT__CORE_E_INTERNAL);
}

TEST(StatusCodes, SharedValuesAndFields) {
  EXPECT_EQ(KYT__NO_MEMORY, KYT__CORE_E_MEMORY);
  EXPECT_EQ(KYT__BAD_PARM, KYT__CORE_E_INVALIDARG);
  EXPECT_EQ(KYT__OK, KYT__CORE_S_SUCCESS);
  EXPECT_EQ(KYT__INTERNAL, KYT__CORE_E_INTERNAL);
  // Status values are signed and failures have the top bit set, so they are cast to unsigned to
  // compare with the hexadecimal form.
  EXPECT_EQ((uint32_t)KYT__CORE_S_SUCCESS10, 0x0004100Fu);
  EXPECT_EQ((uint32_t)KYT__CORE_E_EXCEPTION10, 0x8004101Eu);
  EXPECT_EQ((uint32_t)KYT__CORE_E_DETACHED, 0x8004100Cu);
  EXPECT_EQ((uint32_t)KYT__CORE_E_ADI_OPEN_FAILURE, 0x80041014u);
  EXPECT_EQ((uint32_t)KYT__FILE_ERROR, 0x80042009u);
  EXPECT_EQ((uint32_t)KYT__BAD_BUTTONBAR, 0x8004200Du);
  EXPECT_EQ((uint32_t)KYT__STATVALS_END, 0x80042056u);
  // This code belongs to another facility than the library's own codes, so a failure cannot be
  // assumed to carry FACILITY_KYT.
  EXPECT_EQ(KytFacility(KYT__CORE_E_INVALIDARG), 7);
  EXPECT_EQ(KytFacility(KYT__CORE_E_MEMORY), FACILITY_KYT);
  EXPECT_EQ(FACILITY_NULL + FACILITY_RPC + FACILITY_DISPATCH + FACILITY_STORAGE, 6);
  EXPECT_EQ(FACILITY_WINDOWS, 8);
  EXPECT_EQ(FACILITY_CONTROL, 10);
  EXPECT_EQ(KytSubFacility(KYT__CORE_E_MEMORY), KYT_FACILITY__CORE);
  EXPECT_EQ(KytSubCode(KYT__CORE_E_MEMORY), 1);
  EXPECT_TRUE(KytFailed(KYT__CORE_E_MEMORY));
  EXPECT_EQ(KytEliminateWarnings, 0);
  EXPECT_EQ(_KYTASSRT__BOMB_ALWAYS_FALSE, 0);
}

TEST(StatusCodes, TableKeepsEveryNameInOrder) {
  EXPECT_EQ(kytCodeNameCount, 132);
  EXPECT_STREQ(kytCodeNames[0].name, "KYT__CORE_S_SUCCESS");
  EXPECT_STREQ(kytCodeNames[kytCodeNameCount - 1].name, "KYT__STATVALS_END");
  int memoryNames = 0;
  for (int i = 0; i < kytCodeNameCount; i++)
    if (kytCodeNames[i].value == KYT__CORE_E_MEMORY) memoryNames++;
  // KYT__NO_MEMORY has the same value, and the table keeps both names. A search by value therefore
  // meets two entries.
  EXPECT_EQ(memoryNames, 2);
}

namespace {
void sayExitHandler() { fprintf(stderr, "exit handler ran\n"); }
// Leaving with a status no other path uses makes an unwanted run of the exit handlers visible.
// _Exit runs no handlers, so this one cannot set off others.
void exitSevenHandler() { _Exit(7); }
int exitNineQuestion(const char *, const char *, int) { _Exit(9); }

// The questions asked through the seam, answered with answer.
struct Question {
  std::string text, caption;
  int buttons;
};
std::vector<Question> asked;
int answer = 0;
int recordQuestion(const char *text, const char *caption, int buttons) {
  asked.push_back({text, caption, buttons});
  return answer;
}

// While it lives, failed assertions ask the recorder (and are not quiet).
struct RecordedQuestions {
  // Clearing here gives each test its own count of questions. Any number may be given as the
  // reply; the tests use 1 for Yes.
  explicit RecordedQuestions(int reply) {
    asked.clear();
    answer = reply;
    kyt::detail::setAssertQuestion(recordQuestion);
    KytAssertSetQuiet(0);
  }
  ~RecordedQuestions() {
    // Leaves assertions quiet and the default question in place, whatever was set before, so a
    // later failed assertion does not reach the recorder.
    KytAssertSetQuiet(1);
    kyt::detail::setAssertQuestion(nullptr);
  }
};
} // namespace

TEST(Assert, YesContinuesAfterTheQuestion) {
  RecordedQuestions questions(1);
  EXPECT_NE(KytAssertFailed("some/file.cpp", 12), 0);
  EXPECT_NE(KytAssertFailedExit("other.cpp", 3), 0) << "Yes: the Exit form returns too";
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "Assertion failed: file some/file.cpp, line 12...Continue ?");
  EXPECT_EQ(asked[0].caption, "Assertion failure");
  EXPECT_EQ(asked[0].buttons, PLAT_MB_YESNO);
  EXPECT_EQ(asked[1].text, "Assertion failed: file other.cpp, line 3...Continue ?");
  KYT_ASSERT(1 == 2);
  EXPECT_EQ(asked.size(), 3u) << "the assertion macro asks too, and goes on";
}

TEST(Assert, LongFileNameIsCutToFitTheQuestion) {
  RecordedQuestions questions(1);
  // The text fills at most 255 characters: the file name gets what the rest
  // leaves, and a name that just fits is kept whole.
  const size_t room = 255 - std::string("Assertion failed: file , line 1234...Continue ?").size();
  // The fixed parts take 47 characters with a four-digit line number, leaving 208 for the name.
  // The lengths tried are 207, 208, 209 and 600: two that are kept whole and two that are cut.
  for (size_t length : {room - 1, room, room + 1, (size_t)600}) {
    std::string name(length, 'x');
    // A different first character shows that the start of the name is kept and the cut comes off
    // its end.
    name[0] = 'A';
    KytAssertFailed(name.c_str(), 1234);
    ASSERT_FALSE(asked.empty());
    const std::string &text = asked.back().text;
    std::string kept = name.substr(0, length < room ? length : room);
    EXPECT_EQ(text, "Assertion failed: file " + kept + ", line 1234...Continue ?") << length;
    EXPECT_LE(text.size(), 255u);
  }
  KytAssertFailed(nullptr, 5);
  EXPECT_EQ(asked.back().text, "Assertion failed: file , line 5...Continue ?");
}

TEST(AssertDeathTest, NoEndsTheProcess) {
  // Answered No, the plain form aborts (no exit handler runs) and, without
  // the OS layer, the Exit form ends through the C library's exit with
  // status 1 (the OS layer's handlers: tests/os).
  EXPECT_EXIT(
      {
        kyttest::assertionsAnswerNo();
        atexit(exitSevenHandler);
        KytAssertFailed("some/file.cpp", 12);
        _Exit(0);
      },
      kyttest::endedByAbort, "^Assertion failure: Assertion failed: file some/file\\.cpp, line 12\\.\\.\\.Continue \\?\n$");
  // The handler's line after the question shows that this form leaves through exit() and not
  // abort. The _Exit(0) is reached if the assertion returns, and its status 0 would then fail the
  // test.
  EXPECT_EXIT(
      {
        kyttest::assertionsAnswerNo();
        atexit(sayExitHandler);
        KytAssertFailedExit("some/file.cpp", 12);
        _Exit(0);
      },
      testing::ExitedWithCode(1), "line 12\\.\\.\\.Continue \\?\nexit handler ran\n$");
}

TEST(AssertDeathTest, QuietAssertionAbortsWithoutAskingOrHandlers) {
  // The question would end with 9 and an exit handler with 7.
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(1);
        kyt::detail::setAssertQuestion(exitNineQuestion);
        atexit(exitSevenHandler);
        KytAssertFailed("some/file.cpp", 12);
        _Exit(0);
      },
      kyttest::endedByAbort, "");
}

// The quiet flag removes the question but not the difference between the two forms: this one still
// runs the exit handlers. The pattern is anchored at both ends, so any text about the assertion
// would fail it.
TEST(AssertDeathTest, QuietAssertExitEndsThroughTheCLibrary) {
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(1);
        kyt::detail::setAssertQuestion(exitNineQuestion);
        atexit(sayExitHandler);
        KytAssertFailedExit("some/file.cpp", 12);
        _Exit(0);
      },
      testing::ExitedWithCode(1), "^exit handler ran\n$");
}

TEST(AssertDeathTest, NoTerminalAnswersNo) {
#ifdef _WIN32
  GTEST_SKIP() << "tests the posix stand-in of the message box (the real one waits for a click)";
#endif
  // Test programs have no terminal on standard input: the posix box answers
  // No, also without the quiet flag.
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(0);
        KytAssertFailed("some/file.cpp", 7);
        _Exit(0);
      },
      kyttest::endedByAbort, "");
}
