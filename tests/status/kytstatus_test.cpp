#ifdef _WIN32
// status.h compiles after the Windows headers, which define facility names
// of their own.
#include <windows.h>
#endif
#include <kyt/status.h>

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
  return ::KytStatusTrace(status, file, line);
}

int cleanupRuns = 0;
int failLine = 0, cleanupFailLine = 0, outerLine = 0;

KytStatus inner(KytStatus code, bool failInCleanup) {
  KYT_BEGIN;
  failLine = __LINE__ + 1;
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
  EXPECT_EQ((uint32_t)KYT__CORE_S_SUCCESS10, 0x0004100Fu);
  EXPECT_EQ((uint32_t)KYT__CORE_E_EXCEPTION10, 0x8004101Eu);
  EXPECT_EQ((uint32_t)KYT__CORE_E_DETACHED, 0x8004100Cu);
  EXPECT_EQ((uint32_t)KYT__CORE_E_ADI_OPEN_FAILURE, 0x80041014u);
  EXPECT_EQ((uint32_t)KYT__FILE_ERROR, 0x80042009u);
  EXPECT_EQ((uint32_t)KYT__BAD_BUTTONBAR, 0x8004200Du);
  EXPECT_EQ((uint32_t)KYT__STATVALS_END, 0x80042056u);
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
  EXPECT_EQ(memoryNames, 2);
}

namespace {
void sayExitHandler() { fprintf(stderr, "exit handler ran\n"); }
void exitSevenHandler() { _Exit(7); }
} // namespace

// Without the OS layer the plain form aborts at once, and the Exit form ends
// through the C library's exit with status 1.
TEST(AssertDeathTest, QuietAssertionAbortsWithoutHandlers) {
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(1);
        atexit(exitSevenHandler);
        KytAssertFailed("some/file.cpp", 12);
        _Exit(0);
      },
      [](int status) {
        return !testing::ExitedWithCode(0)(status) && !testing::ExitedWithCode(7)(status);
      },
      "");
}

TEST(AssertDeathTest, QuietAssertExitEndsThroughTheCLibrary) {
  EXPECT_EXIT(
      {
        KytAssertSetQuiet(1);
        atexit(sayExitHandler);
        KytAssertFailedExit("some/file.cpp", 12);
      },
      testing::ExitedWithCode(1), "exit handler ran");
}

TEST(AssertDeathTest, NoTerminalAnswersNo) {
#ifdef _WIN32
  GTEST_SKIP() << "the real message box would wait for a click";
#endif
  // Test programs have no terminal on standard input: the box answers No,
  // also without the quiet flag, and a long file name is cut to fit.
  EXPECT_DEATH(
      {
        KytAssertSetQuiet(0);
        std::string longName(600, 'x');
        KytAssertFailed(longName.c_str(), 7);
      },
      "");
}
