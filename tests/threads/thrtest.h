// Helpers of the thread tests: threads made directly through the platform
// layer (the runtime adopts them on first use), and waiting for a condition.
#ifndef KYT_TESTS_THREADS_THRTEST_H
#define KYT_TESTS_THREADS_THRTEST_H

#include "platform/platform.h"
#include <kyt/threads.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>

namespace kyttest {

class TestThread {
public:
  explicit TestThread(std::function<void()> body) : body_(std::move(body)) {
    handle_ = PLATthreadStart(run, this);
  }
  ~TestThread() { join(); }
  TestThread(const TestThread &) = delete;
  TestThread &operator=(const TestThread &) = delete;
  bool started() const { return handle_ != nullptr; }
  void join() {
    if (!handle_) return;
    PLATthreadWait(handle_);
    PLATthreadClose(handle_);
    handle_ = nullptr;
  }

private:
  static void run(void *self) { ((TestThread *)self)->body_(); }
  std::function<void()> body_;
  PlatThread *handle_ = nullptr;
};

// Waits (up to about ten seconds) until cond holds.
template <class F> bool eventually(F cond) {
  for (int i = 0; i < 10000; i++) {
    if (cond()) return true;
    PLATsleep(1);
  }
  return cond();
}

// Gives a thread that was just told to block time to reach its wait.
inline void settle() { PLATsleep(30); }

// Death tests re-run the program for the child, so that the child has a
// thread layer of its own that no other test has touched.
inline void freshChildProcess() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

} // namespace kyttest

#endif
