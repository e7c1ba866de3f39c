// Thread objects and the table: adoption, slots and the usable limit, join,
// cancellation of threads blocked in every kind of acquire, and shut-down.
#include "thrtest.h"
#include "testutil.h"

#include <kyt/base.h>
#include "threads/thrint.h"

#include <stdio.h>

#include <functional>
#include <memory>
#include <vector>

using kyttest::Checks;
using kyttest::runChild;
using kyttest::TestThread;

namespace {

unsigned pendingCancels() {
  KytThreadTable *t = _THRtablePtr.load();
  return t ? t->pendingCancels.load() : 0;
}

// Threads adopted and kept alive until released.
class Parked {
public:
  explicit Parked(int n) {
    for (int i = 0; i < n; i++)
      threads_.emplace_back(new TestThread([this] {
        if (KytThread::current()) adopted_++;
        while (!leave_) PLATsleep(1);
      }));
    kyttest::eventually([&] { return adopted_.load() == n; });
  }
  ~Parked() {
    leave_ = 1;
    threads_.clear();
  }
  int adopted() const { return adopted_.load(); }

private:
  std::atomic<int> adopted_{0}, leave_{0};
  std::vector<std::unique_ptr<TestThread>> threads_;
};

TEST(ThreadTableDeathTest, LimitStartsAtOneAndAdoptionGrowsIt) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                KytThread *self = KytThread::current();
                check(self && self->getIndex() == 0, "the first thread takes slot 0");
                check(KytThread::getThreadLimit() == 1, "limit 1 after start-up");
                check(KytThread::current() == self, "the same object every time");
                int index = -2;
                TestThread([&] { index = KytThread::current()->getIndex(); }).join();
                check(index == 1, "a second adopted thread takes the slot at the limit");
                check(KytThread::getThreadLimit() == 2, "and the limit grows by one");
                // The ended thread keeps its slot until a registration wants it.
                check(KytThread::setThreadLimit(1) == KYT__CORE_S_FALSE, "cannot drop below slot 1");
                check(KytThread::getThreadLimit() == 2, "limit stays 2");
                TestThread([&] { index = KytThread::current()->getIndex(); }).join();
                check(index == 1, "an ended adopted thread's slot is reused");
                check(KytThread::getThreadLimit() == 2, "without growing the limit");
                check(KytThread::setThreadLimit(0) == KYT__CORE_E_INVALIDARG, "0");
                check(KytThread::setThreadLimit(101) == KYT__CORE_E_OUTOFBOUNDS, "101");
                check(KytThread::setThreadLimit(100) == KYT__CORE_S_OK, "100");
                check(KytThread::getThreadLimit() == 100, "limit 100");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(ThreadTableDeathTest, LimitCannotDropBelowAnOccupiedSlot) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                KytThread::current();
                Parked three(3); // slots 1 to 3
                check(three.adopted() == 3, "three threads adopted");
                check(KytThread::getThreadLimit() == 4, "limit 4");
                check(KytThread::setThreadLimit(2) == KYT__CORE_S_FALSE, "S_FALSE");
                check(KytThread::getThreadLimit() == 4, "limit stays 4");
                check(KytThread::setThreadLimit(10) == KYT__CORE_S_OK, "raising");
                check(KytThread::setThreadLimit(5) == KYT__CORE_S_OK, "lowering to free slots");
                check(KytThread::getThreadLimit() == 5, "limit 5");
              }),
              testing::ExitedWithCode(0), "");
}

// Adopted threads grow the limit up to 100 slots; registration then fails
// with KYT__CORE_E_OUTOFBOUNDS, which adoption reports to the assertion hook.
TEST(ThreadTableDeathTest, RegistrationFailsWhenEverySlotIsBusy) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(
      {
        kyttest::assertionsAnswerNo();
        KytThread::current();
        Parked all(99);
        if (all.adopted() == 99 && KytThread::getThreadLimit() == 100)
          fputs("100 busy\n", stderr);
        TestThread([] { KytThread::current(); }).join();
        fputs("adopted a 101st\n", stderr);
      },
      kyttest::endedByAbort,
      "100 busy\nAssertion failure: Assertion failed: file .*threads.thrmain\\.cpp, line .*Continue \\?\n$");
}

TEST(ThreadTable, OwnObjectRules) {
  KytThread *self = KytThread::current();
  ASSERT_NE(self, nullptr);
  bool ended = true;
  EXPECT_EQ(self->join(), KYT__CORE_E_INTERNAL);
  EXPECT_EQ(self->hasEnded(ended), KYT__CORE_S_OK);
  EXPECT_FALSE(ended);
  EXPECT_EQ(self->getState(), KytThread::Running);
  EXPECT_EQ(KytThread::yield(), KYT__CORE_S_OK);
  EXPECT_EQ(KytThread::testCancel(), KYT__CORE_S_OK);
  KytThread *other = nullptr;
  TestThread t([&] { other = KytThread::current(); });
  t.join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, self);
  EXPECT_EQ(other->hasEnded(ended), KYT__CORE_S_OK);
  EXPECT_TRUE(ended);
  EXPECT_EQ(other->join(), KYT__CORE_S_OK); // returns at once: it has ended
}

// ---- cancellation -----------------------------------------------------------

struct Locks {
  KytMutex mutex;
  KytRecursiveMutex recursive;
  KytRWLock rw;
  KytSemaphore semaphore; // count 0: every acquire waits
};

// One way for the main thread to make an acquire of the victim wait.
struct BlockedAcquire {
  const char *name;
  std::function<KytStatus(Locks &)> hold, wait, unhold;
  std::function<bool(Locks &)> stillHeld;
};

bool notAvailable(KytLockable &l) {
  bool b = true;
  return l.isAvailable(b) >= 0 && !b;
}

const std::vector<BlockedAcquire> &blockedAcquires() {
  static const std::vector<BlockedAcquire> cases = {
      {"mutex", [](Locks &l) { return l.mutex.acquire(); },
       [](Locks &l) { return l.mutex.acquire(); }, [](Locks &l) { return l.mutex.release(); },
       [](Locks &l) { return notAvailable(l.mutex); }},
      {"recursive mutex", [](Locks &l) { return l.recursive.acquire(); },
       [](Locks &l) { return l.recursive.acquire(); },
       [](Locks &l) { return l.recursive.release(); },
       [](Locks &l) { return notAvailable(l.recursive); }},
      // The cancelled writer must be taken off the waiting writers, or new
      // readers would wait for ever.
      {"writer behind a reader", [](Locks &l) { return l.rw.acquire(KytRWLock::Shared); },
       [](Locks &l) { return l.rw.acquire(KytRWLock::Exclusive); },
       [](Locks &l) { return l.rw.release(KytRWLock::Shared); },
       [](Locks &l) {
         bool b = false;
         KytStatus s = l.rw.tryAcquire(b, KytRWLock::Shared);
         if (b) l.rw.release(KytRWLock::Shared);
         return s >= 0 && b && notAvailable(l.rw);
       }},
      {"reader behind a writer", [](Locks &l) { return l.rw.acquire(KytRWLock::Exclusive); },
       [](Locks &l) { return l.rw.acquire(KytRWLock::Shared); },
       [](Locks &l) { return l.rw.release(KytRWLock::Exclusive); },
       [](Locks &l) { return notAvailable(l.rw); }},
      {"semaphore at 0", [](Locks &) { return KYT__CORE_S_OK; },
       [](Locks &l) { return l.semaphore.acquire(); },
       [](Locks &) { return KYT__CORE_S_OK; },
       [](Locks &l) {
         bool b = true;
         return l.semaphore.isAvailable(b) >= 0 && !b;
       }},
  };
  return cases;
}

struct Victim {
  std::atomic<KytThread *> self{nullptr};
  std::atomic<int> passed{0};         // the code after the wait ran
  std::atomic<int> destructorsRun{0}; // frames left by the unwinding
  std::atomic<KytStatus> result{1};
};

struct Sentinel {
  std::atomic<int> &count;
  ~Sentinel() { count++; }
};

// Cancels the victim once it waits, and checks the lock is as the holder
// left it.
void cancelWhileBlocked(const BlockedAcquire &c, bool withReturnPoint) {
  SCOPED_TRACE(c.name);
  Locks locks;
  Victim v;
  unsigned before = pendingCancels();
  ASSERT_EQ(c.hold(locks), KYT__CORE_S_OK);
  {
    TestThread thread([&] {
      v.self = KytThread::current();
      auto body = [&]() -> int32_t {
        Sentinel s{v.destructorsRun};
        KytStatus st = c.wait(locks);
        v.passed = 1;
        return st;
      };
      if (withReturnPoint) {
        int32_t exitValue = 7;
        v.result = _THRrunCancellable(
            [](void *f) { return (*(decltype(body) *)f)(); }, &body, &exitValue);
        if (exitValue != 7) v.passed = 2; // the exit value is not set
      } else {
        v.result = body();
      }
    });
    ASSERT_TRUE(kyttest::eventually([&] { return v.self.load() != nullptr; }));
    kyttest::settle();
    EXPECT_EQ(v.self.load()->cancel(), KYT__CORE_S_OK);
  }
  EXPECT_EQ(v.result.load(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(v.passed.load(), withReturnPoint ? 0 : 1);
  EXPECT_EQ(v.destructorsRun.load(), 1);
  EXPECT_EQ(pendingCancels(), before);
  EXPECT_TRUE(c.stillHeld(locks)) << "the holder keeps what it held";
  EXPECT_EQ(c.unhold(locks), KYT__CORE_S_OK);
}

TEST(Cancel, AdoptedThreadBlockedInAcquireIsToldByStatus) {
  for (const BlockedAcquire &c : blockedAcquires()) cancelWhileBlocked(c, false);
}

TEST(Cancel, ThreadBlockedInAcquireIsUnwoundToItsReturnPoint) {
  for (const BlockedAcquire &c : blockedAcquires()) cancelWhileBlocked(c, true);
}

// A thread that holds a mutex when it is cancelled releases it (a release
// is no cancellation point) and is told at its next acquire, of a free
// mutex, which stays free.
TEST(Cancel, PendingCancelIsActedOnAtAcquireNotAtRelease) {
  KytMutex m;
  std::atomic<KytThread *> victim{nullptr};
  std::atomic<int> cancelled{0};
  std::atomic<KytStatus> released{1}, acquired{1};
  unsigned before = pendingCancels();
  {
    TestThread thread([&] {
      if (m.acquire() < 0) return;
      victim = KytThread::current();
      while (!cancelled.load()) PLATyield();
      released = m.release();
      acquired = m.acquire();
    });
    ASSERT_TRUE(kyttest::eventually([&] { return victim.load() != nullptr; }));
    EXPECT_EQ(victim.load()->cancel(), KYT__CORE_S_OK);
    cancelled = 1;
  }
  EXPECT_EQ(released.load(), KYT__CORE_S_OK);
  EXPECT_EQ(acquired.load(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(pendingCancels(), before);
  bool available = false;
  EXPECT_EQ(m.isAvailable(available), KYT__CORE_S_OK);
  EXPECT_TRUE(available);
}

// Scoped holders on the unwound stack give back what they hold.
TEST(Cancel, UnwindingReleasesScopedHolds) {
  KytMutex held, blocking;
  struct Pair {
    KytMutex *held, *blocking;
  } pair{&held, &blocking};
  std::atomic<KytThread *> victim{nullptr};
  KytStatus result = 0;
  ASSERT_EQ(blocking.acquire(), KYT__CORE_S_OK);
  {
    TestThread t([&] {
      victim = KytThread::current();
      result = _THRrunCancellable(
          [](void *p) -> int32_t {
            Pair *locks = (Pair *)p;
            KytLockHold hold(*locks->held);
            return locks->blocking->acquire();
          },
          &pair, nullptr);
    });
    ASSERT_TRUE(kyttest::eventually([&] { return victim.load() != nullptr; }));
    kyttest::settle();
    EXPECT_EQ(victim.load()->cancel(), KYT__CORE_S_OK);
  }
  EXPECT_EQ(result, KYT__CORE_E_CANCELLED);
  bool b = false;
  EXPECT_EQ(held.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(blocking.release(), KYT__CORE_S_OK);
}

TEST(Cancel, ThreadThatCancelsItself) {
  KytThread *self = KytThread::current();
  unsigned before = pendingCancels();
  // Without a return point the cancel's own cancellation point says so.
  EXPECT_EQ(self->cancel(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(self->getState(), KytThread::Running);
  EXPECT_EQ(pendingCancels(), before);
  EXPECT_EQ(KytThread::testCancel(), KYT__CORE_S_OK); // told once
  // Inside a return point it is unwound at once, inside cancel.
  static std::atomic<int> after;
  after = 0;
  int32_t exitValue = 5;
  EXPECT_EQ(_THRrunCancellable(
                [](void *) -> int32_t {
                  KytThread::current()->cancel();
                  after = 1;
                  return 9;
                },
                nullptr, &exitValue),
            KYT__CORE_E_CANCELLED);
  EXPECT_EQ(after.load(), 0);
  EXPECT_EQ(exitValue, 5);
  EXPECT_EQ(self->getState(), KytThread::Running);
  EXPECT_EQ(pendingCancels(), before);
}

TEST(Cancel, SecondCancelIsCountedOnce) {
  std::atomic<KytThread *> victim{nullptr};
  std::atomic<int> go{0};
  std::atomic<KytStatus> first{1}, second{1};
  unsigned before = pendingCancels();
  TestThread t([&] {
    victim = KytThread::current();
    while (!go) PLATsleep(1);
    first = KytThread::testCancel();
    second = KytThread::testCancel();
  });
  ASSERT_TRUE(kyttest::eventually([&] { return victim.load() != nullptr; }));
  EXPECT_EQ(victim.load()->cancel(), KYT__CORE_S_OK);
  EXPECT_EQ(victim.load()->cancel(), KYT__CORE_S_OK);
  EXPECT_EQ(victim.load()->getState(), KytThread::Cancelling);
  EXPECT_EQ(pendingCancels(), before + 1);
  go = 1;
  t.join();
  EXPECT_EQ(first.load(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(second.load(), KYT__CORE_S_OK);
  EXPECT_EQ(pendingCancels(), before);
}

// An adopted thread that ends with its cancellation still pending gives the
// count back when the registration scan reclaims its object; otherwise every
// cancellation point of the process would take the slow path for ever.
TEST(CancelDeathTest, ReclaimedThreadTakesItsPendingCancelBack) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                KytThread::current(); // slot 0
                std::atomic<KytThread *> victim{nullptr};
                std::atomic<int> leave{0};
                {
                  TestThread t([&] {
                    victim = KytThread::current(); // slot 1
                    while (!leave) PLATsleep(1);  // no cancellation point
                  });
                  kyttest::eventually([&] { return victim.load() != nullptr; });
                  check(victim.load() && victim.load()->cancel() == KYT__CORE_S_OK, "cancel");
                  check(pendingCancels() == 1, "one cancel pending");
                  leave = 1;
                }
                TestThread([] { KytThread::current(); }).join(); // reclaims slot 1
                check(pendingCancels() == 0, "the reclaimed thread's cancel is taken back");
              }),
              testing::ExitedWithCode(0), "");
}

// ---- cancellation and the runtime's own locks ------------------------------------

kyt::detail::FirstUseMutex<KytMutex> outerLock, innerLock;

bool runtimeLockFree(kyt::detail::FirstUseMutex<KytMutex> &m) {
  bool taken = false;
  if (m.get()->tryAcquire(taken) < 0 || !taken) return false;
  return m.get()->release() >= 0;
}

// A thread cancelled while it waits for a runtime lock, inside the section
// of another, takes the lock, leaves both sections and is unwound at its own
// next cancellation point: neither lock is left held.
TEST(CancelRuntimeLocks, SectionsAreLeftBeforeTheUnwinding) {
  struct Victim {
    std::atomic<KytThread *> self{nullptr};
    std::atomic<int> stage{0};
    std::atomic<KytStatus> inner{1};
  } v;
  std::atomic<KytStatus> result{1};
  ASSERT_EQ(innerLock.lock(), KYT__CORE_S_OK);
  {
    TestThread t([&] {
      v.self = KytThread::current();
      result = _THRrunCancellable(
          [](void *p) -> int32_t {
            Victim &v = *(Victim *)p;
            if (outerLock.lock() < 0) return -1;
            v.stage = 1;
            v.inner = innerLock.lock(); // waits; the cancel comes meanwhile
            innerLock.unlock();
            outerLock.unlock();
            v.stage = 2;
            KytThread::testCancel(); // the thread's own point: unwound here
            v.stage = 3;
            return 0;
          },
          &v, nullptr);
    });
    ASSERT_TRUE(kyttest::eventually([&] { return v.stage.load() == 1; }));
    kyttest::settle();
    EXPECT_EQ(v.self.load()->cancel(), KYT__CORE_S_OK);
    kyttest::settle();
    EXPECT_EQ(innerLock.unlock(), KYT__CORE_S_OK);
  }
  EXPECT_EQ(result.load(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(v.inner.load(), KYT__CORE_S_OK) << "the runtime acquire did not fail";
  EXPECT_EQ(v.stage.load(), 2);
  EXPECT_TRUE(runtimeLockFree(outerLock));
  EXPECT_TRUE(runtimeLockFree(innerLock));
}

// An adopted thread (thread 0 of a program is one) is told of a cancel by
// the status of its own next cancellation point; runtime lock sections on
// the way do not fail, and each section's own cancellation points pass.
TEST(CancelRuntimeLocks, AdoptedThreadIsToldAtItsOwnPoint) {
  std::atomic<KytStatus> locked{1}, inSection{1}, cancelInSection{1}, after{1};
  TestThread t([&] {
    KytThread *self = KytThread::current();
    TestThread([self] { self->cancel(); }).join(); // pending, no return point
    locked = outerLock.lock();
    inSection = KytThread::testCancel();
    cancelInSection = self->cancel(); // its own point passes too
    outerLock.unlock();
    after = KytThread::testCancel();
  });
  t.join();
  EXPECT_EQ(locked.load(), KYT__CORE_S_OK);
  EXPECT_EQ(inSection.load(), KYT__CORE_S_OK);
  EXPECT_EQ(cancelInSection.load(), KYT__CORE_S_OK);
  EXPECT_EQ(after.load(), KYT__CORE_E_CANCELLED);
  EXPECT_TRUE(runtimeLockFree(outerLock));
}

// An unlock that gives back nothing (the lock could not be made, or was not
// taken: callers whose failed lock was only an assertion go on and unlock)
// lowers no hold-off depth: an enclosing hold-off stays in force.
TEST(CancelRuntimeLocks, UnlockWithoutLockKeepsTheHoldOff) {
  static kyt::detail::FirstUseMutex<KytMutex> unmade, made;
  ASSERT_NE(made.get(), nullptr);
  std::atomic<KytStatus> unlocked[2] = {{1}, {1}}, inHoldOff[2] = {{1}, {1}}, after[2] = {{1}, {1}};
  TestThread t([&] {
    KytThread *self = KytThread::current();
    for (int i = 0; i < 2; i++) {
      kyt::detail::FirstUseMutex<KytMutex> &m = i == 0 ? unmade : made;
      TestThread([self] { self->cancel(); }).join(); // pending, no return point
      {
        kyt::detail::CancelHoldOff holdOff;
        unlocked[i] = m.unlock();
        inHoldOff[i] = KytThread::testCancel();
      }
      after[i] = KytThread::testCancel();
    }
  });
  t.join();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i == 0 ? "never made" : "not taken");
    EXPECT_LT(unlocked[i].load(), 0);
    EXPECT_EQ(inHoldOff[i].load(), KYT__CORE_S_OK) << "still held off";
    EXPECT_EQ(after[i].load(), KYT__CORE_E_CANCELLED);
  }
}

// A destructor reached with a cancel pending runs to its end: cancellation
// is held off in clean-up paths, so nothing throws out of it.
TEST(CancelRuntimeLocks, CleanupCallbacksRunHeldOff) {
  static std::atomic<KytStatus> inCallback;
  inCallback = 1;
  std::atomic<int> done{0};
  TestThread t([&] {
    KytThread *self = KytThread::current();
    SYNCHatThreadCleanup([](void *) { inCallback = KytThread::testCancel(); }, nullptr);
    TestThread([self] { self->cancel(); }).join(); // pending, no return point
    delete self; // a thread may destroy its own object
    done = 1;
  });
  t.join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_EQ(inCallback.load(), KYT__CORE_S_OK);
}

// Another exception leaving the start function takes its return point
// along: a later cancel is told by status, not thrown with nobody to catch
// it (which would end the process).
TEST(CancelDeathTest, ReturnPointGoesWithAnotherException) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                bool caught = false;
                try {
                  _THRrunCancellable([](void *) -> int32_t { throw 42; }, nullptr, nullptr);
                } catch (int) {
                  caught = true;
                }
                check(caught, "the exception passes on");
                check(KytThread::current()->cancel() == KYT__CORE_E_CANCELLED,
                      "told by status");
              }),
              testing::ExitedWithCode(0), "");
}

// The registration scan reclaims an ended thread's slot for a new thread
// and runs the old object's cleanup callbacks on the new thread: there the
// new thread is already its own, so a callback that asks for the current
// object (as every lock does) does not adopt the thread a second time.
TEST(ThreadTableDeathTest, ReclaimedSlotsCallbacksSeeTheNewThread) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                static std::atomic<KytThread *> seen{nullptr};
                static KytMutex lock;
                KytThread::current(); // slot 0
                TestThread([] {
                  KytThread::current(); // slot 1
                  SYNCHatThreadCleanup(
                      [](void *) {
                        seen = KytThread::current();
                        lock.acquire();
                        lock.release();
                      },
                      nullptr);
                }).join();
                std::atomic<KytThread *> fresh{nullptr};
                TestThread([&] { fresh = KytThread::current(); }).join(); // reclaims 1
                check(seen.load() != nullptr && seen.load() == fresh.load(),
                      "the callback sees the new thread's object");
                check(fresh.load() && fresh.load()->getIndex() == 1, "in the reclaimed slot");
                check(KytThread::getThreadLimit() == 2, "adopted once");
              }),
              testing::ExitedWithCode(0), "");
}

// ---- shut-down ----------------------------------------------------------------

TEST(ThreadTableDeathTest, ShutDownAndStartAgain) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                KytThread::current();
                Parked one(1);
                check(KytThread::getThreadLimit() == 2, "two slots in use");
                kyt::detail::shutdownThreads(); // as OSterminate does
                check(_THRtablePtr.load() == nullptr, "the table went");
                KytThread *self = KytThread::current();
                check(self && self->getIndex() == 0, "a later use starts the layer again");
                check(KytThread::getThreadLimit() == 1, "with the limit at 1");
              }),
              testing::ExitedWithCode(0), "");
}

} // namespace
