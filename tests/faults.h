// Fault injection for tests: a hook that fails the nth call it is asked
// about, and a driver that runs an operation once for each of its calls
// with that call failing, until the operation runs through without one.
// The runtime asks such a hook before each allocation (setAllocFaultHook of
// <kyt/base.h>); any other fault point with the same form of hook (a bool
// function without arguments) is driven alike.
#ifndef KYT_TESTS_FAULTS_H
#define KYT_TESTS_FAULTS_H

#include "testutil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kyttest {

typedef bool (*FaultHook)(void);

// Counts the calls of a fault point from the last arm and fails the one
// armed (1 is the next call; 0 fails none).
class NthCall {
public:
  static void arm(long n) {
    calls_ = 0;
    failAt_ = n;
  }
  static void disarm() { failAt_ = 0; }
  static long calls() { return calls_.load(); }
  // Whether the armed call came (and failed).
  static bool fired() { return failAt_.load() > 0 && calls_.load() >= failAt_.load(); }
  // The hook itself.
  static bool hit() { return ++calls_ == failAt_.load(); }

private:
  static inline std::atomic<long> calls_{0}, failAt_{0};
};

// Installs a hook at a fault point (null removes it).
typedef std::function<void(FaultHook)> FaultPoint;

// No block is leaked (checked under the address sanitizer, where its leak
// checker runs now; true elsewhere).
inline bool noLeaks() {
#if defined(__SANITIZE_ADDRESS__)
  return __lsan_do_recoverable_leak_check() == 0;
#else
  return true;
#endif
}

const long kFaultRunLimit = 3000;

// Runs op with the point's nth call failing, for n = 1, 2, ..., and after
// each run check(failed), outside the hook: failed says whether a call was
// failed in that run. setup (when given) runs before each run, outside the
// hook. The loop ends with the first run in which the nth call never came
// (op then ran without a failure). The number of runs with a failure is
// returned; more than kFaultRunLimit is a test failure.
inline long failEachInTurn(const FaultPoint &point, const std::function<void()> &op,
                           const std::function<void(bool failed)> &check,
                           const std::function<void()> &setup = nullptr) {
  const long limit = kFaultRunLimit;
  for (long n = 1;; n++) {
    if (setup) setup();
    NthCall::arm(n);
    point(&NthCall::hit);
    op();
    point(nullptr);
    bool failed = NthCall::fired();
    NthCall::disarm();
    {
      SCOPED_TRACE("call " + std::to_string(n) + (failed ? " failed" : ", none failed"));
      check(failed);
    }
    if (!failed) return n - 1;
    if (n >= limit) {
      ADD_FAILURE() << "still failing calls after " << limit << " runs";
      return n;
    }
  }
}

// As failEachInTurn, each run in a child process started afresh (the
// runtime's first use in it): op returns the child's exit status when its
// run ended normally; every end of a child must satisfy accepts (given the
// child's status). The child exits with 4 when the nth call never came,
// which ends the loop, and with 5 when its run leaked.
inline long failEachInTurnInChild(const FaultPoint &point, const std::function<int()> &op,
                                  const std::function<bool(int status)> &accepts,
                                  const std::function<void()> &setup = nullptr) {
  const long limit = kFaultRunLimit;
  static int lastStatus;
  // The child runs the test again up to its own run's statement: there the
  // runs before it are passed over and the loop must go on to it.
  const bool inChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (long n = 1;; n++) {
    lastStatus = -1;
    SCOPED_TRACE("call " + std::to_string(n));
    EXPECT_EXIT(
        {
          if (setup) setup();
          NthCall::arm(n);
          point(&NthCall::hit);
          int status = op();
          point(nullptr);
          if (!NthCall::fired()) _Exit(4);
          _Exit(noLeaks() ? status : 5);
        },
        [&](int status) {
          lastStatus = status;
          return testing::ExitedWithCode(4)(status) || accepts(status);
        },
        "");
    if (inChild) continue;
    if (testing::ExitedWithCode(4)(lastStatus) || lastStatus == -1) return n - 1;
    if (n >= limit) {
      ADD_FAILURE() << "still failing calls after " << limit << " runs";
      return n;
    }
  }
}

} // namespace kyttest

#endif
