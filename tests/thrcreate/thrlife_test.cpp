// The life of a created thread: cancellation and its exit value, suspend
// and resume, and the per-thread accessors.
#include "crtest.h"
#include "testutil.h"

using kyttest::Body;
using kyttest::create;
using kyttest::CreationTest;
using kyttest::pendingCancels;

namespace {

// A thread that cancels itself is unwound inside cancel: its start function
// does not return, its exit value says it was cancelled.
TEST_F(CreationTest, ThreadThatCancelsItself) {
  unsigned before = pendingCancels();
  std::atomic<int> after{0};
  Body body = [&]() -> int32_t {
    KytThread::current()->cancel();
    after = 1;
    return 9;
  };
  KytThread *t = create(body);
  ASSERT_EQ(t->join(), KYT__CORE_S_OK);
  EXPECT_EQ(after.load(), 0);
  EXPECT_EQ(t->getExitValue(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(t->getState(), KytThread::Finished);
  EXPECT_EQ(pendingCancels(), before);
  delete t;
}

// A thread waiting in suspendCurrent, or blocked in an acquire, is
// cancelled all the same.
TEST_F(CreationTest, CancelWhileSuspendedOrBlocked) {
  static KytMutex held;
  ASSERT_EQ(held.acquire(), KYT__CORE_S_OK);
  struct Case {
    const char *name;
    Body body;
  } cases[] = {
      {"suspended", [] { return (int32_t)KytThread::suspendCurrent(); }},
      {"blocked", [] { return (int32_t)held.acquire(); }},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    unsigned before = pendingCancels();
    KytThread *t = create(c.body);
    ASSERT_NE(t, nullptr);
    kyttest::settle();
    EXPECT_EQ(t->cancel(), KYT__CORE_S_OK);
    EXPECT_EQ(t->join(), KYT__CORE_S_OK);
    EXPECT_EQ(t->getExitValue(), KYT__CORE_E_CANCELLED);
    EXPECT_EQ(pendingCancels(), before);
    delete t;
  }
  EXPECT_EQ(held.release(), KYT__CORE_S_OK);
}

TEST_F(CreationTest, SuspendUntilResumed) {
  std::atomic<int> stage{0};
  std::atomic<KytStatus> suspended{1};
  Body body = [&]() -> int32_t {
    stage = 1;
    suspended = KytThread::suspendCurrent();
    stage = 2;
    return KytThread::current()->getState();
  };
  KytThread *t = create(body);
  ASSERT_TRUE(kyttest::eventually([&] { return t->getState() == KytThread::Suspended; }));
  kyttest::settle();
  EXPECT_EQ(stage.load(), 1);
  EXPECT_EQ(t->resume(), KYT__CORE_S_OK);
  EXPECT_EQ(t->join(), KYT__CORE_S_OK);
  EXPECT_EQ(suspended.load(), KYT__CORE_S_OK);
  EXPECT_EQ(t->getExitValue(), KytThread::Running) << "running again after the wait";
  EXPECT_EQ(KytThread::current()->resume(), KYT__CORE_E_INTERNAL) << "not its own";
  delete t;
}

// A resume that comes first is remembered: the next suspend returns at once,
// and the thread runs on in the running state.
TEST_F(CreationTest, ResumeBeforeSuspend) {
  std::atomic<int> go{0};
  Body body = [&]() -> int32_t {
    while (!go) KytThread::yield();
    KytThread::suspendCurrent();
    return KytThread::current()->getState();
  };
  KytThread *t = create(body);
  EXPECT_EQ(t->resume(), KYT__CORE_S_OK);
  EXPECT_EQ(t->getState(), KytThread::Running);
  go = 1;
  EXPECT_EQ(t->join(), KYT__CORE_S_OK);
  EXPECT_EQ(t->getExitValue(), KytThread::Running);
  delete t;
}

// A resume does not drop a cancel that is pending: the state stays
// cancelling and the thread is unwound at its next cancellation point.
TEST_F(CreationTest, ResumeKeepsAPendingCancel) {
  std::atomic<int> go{0}, after{0};
  unsigned before = pendingCancels();
  Body body = [&]() -> int32_t {
    while (!go) PLATyield(); // no cancellation point
    KytThread::testCancel();
    after = 1;
    return 0;
  };
  KytThread *t = create(body);
  EXPECT_EQ(t->cancel(), KYT__CORE_S_OK);
  EXPECT_EQ(t->resume(), KYT__CORE_S_OK);
  EXPECT_EQ(t->getState(), KytThread::Cancelling);
  EXPECT_EQ(pendingCancels(), before + 1);
  go = 1;
  EXPECT_EQ(t->join(), KYT__CORE_S_OK);
  EXPECT_EQ(after.load(), 0);
  EXPECT_EQ(t->getExitValue(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(pendingCancels(), before);
  delete t;
}

TEST_F(CreationTest, UserFlagAndExitValue) {
  Body body = [] {
    KytThread *self = KytThread::current();
    self->setExitValue(77);
    return self->getExitValue() == 77 ? 5 : -5;
  };
  KytThread *t = create(body);
  bool flag = true;
  EXPECT_EQ(t->getUserFlag(flag), KYT__CORE_S_OK);
  EXPECT_FALSE(flag);
  EXPECT_EQ(t->setUserFlag(), KYT__CORE_S_OK);
  EXPECT_EQ(t->getUserFlag(flag), KYT__CORE_S_OK);
  EXPECT_TRUE(flag);
  t->join();
  EXPECT_EQ(t->getExitValue(), 5) << "the start function's result is the exit value";
  delete t;
}

} // namespace
