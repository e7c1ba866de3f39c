// Mutual exclusion of every lock kind under contention, and the rules of the
// plain and the recursive mutex and their C-callable interface.
#include "thrtest.h"
#include "testutil.h"

#include <kyt/base.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <memory>
#include <vector>

using kyttest::TestThread;

namespace {

template <class T> T *makeLock() { return new T; }
template <> KytSemaphore *makeLock<KytSemaphore>() { return new KytSemaphore(1); }

template <class T> class LockContention : public testing::Test {};
using LockKinds = testing::Types<KytMutex, KytRecursiveMutex, KytRWLock, KytSemaphore>;
TYPED_TEST_SUITE(LockContention, LockKinds);

// Four threads update an unprotected counter through a read, a yield and a
// write; any overlap of two holders loses an update or is seen directly.
TYPED_TEST(LockContention, OneHolderAtATime) {
  std::unique_ptr<TypeParam> lock(makeLock<TypeParam>());
  const int kThreads = 4, kRounds = 300;
  int counter = 0;
  std::atomic<int> inside{0}, overlaps{0}, failures{0};
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int t = 0; t < kThreads; t++)
      threads.emplace_back(new TestThread([&] {
        for (int r = 0; r < kRounds; r++) {
          if (lock->acquire() < 0) {
            failures++;
            continue;
          }
          if (inside.fetch_add(1) != 0) overlaps++;
          int v = counter;
          if (r % 16 == 0) PLATyield();
          counter = v + 1;
          inside.fetch_sub(1);
          if (lock->release() < 0) failures++;
        }
      }));
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_EQ(counter, kThreads * kRounds);
  bool available = false;
  EXPECT_EQ(lock->isAvailable(available), KYT__CORE_S_OK);
  EXPECT_TRUE(available);
}

TEST(Mutex, FreshTryReleaseAndOtherThreads) {
  KytMutex m;
  bool b = false, other = true;
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK); // made ready by this first call
  EXPECT_TRUE(b);
  EXPECT_EQ(m.release(), KYT__CORE_E_INTERNAL); // nothing held
  EXPECT_EQ(m.tryAcquire(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  TestThread([&] { EXPECT_EQ(m.tryAcquire(other), KYT__CORE_S_OK); }).join();
  EXPECT_FALSE(other);
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
}

TEST(Mutex, ConstructionCostsNothingUntilFirstUse) {
  ASSERT_NE(KytThread::current(), nullptr); // the layer itself is started
  long before = OSgetAllocCount();
  {
    KytMutex m;
    KytRecursiveMutex r;
    KytRWLock rw;
    KytSemaphore s(3);
    KytThreadData d;
  }
  EXPECT_EQ(OSgetAllocCount(), before);
  {
    KytMutex m;
    EXPECT_EQ(m.acquire(), KYT__CORE_S_OK);
    EXPECT_EQ(OSgetAllocCount(), before + 1);
    EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  }
  EXPECT_EQ(OSgetAllocCount(), before);
}

TEST(Mutex, WaiterGetsItAfterRelease) {
  KytMutex m;
  std::atomic<int> got{0};
  ASSERT_EQ(m.acquire(), KYT__CORE_S_OK);
  TestThread waiter([&] {
    if (m.acquire() >= 0) {
      got = 1;
      m.release();
    }
  });
  kyttest::settle();
  EXPECT_EQ(got.load(), 0);
  EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  waiter.join();
  EXPECT_EQ(got.load(), 1);
}

// A release by a thread other than the holder goes to the assertion hook
// (answered Continue here) and releases the mutex all the same; a second
// release finds it free. Both with the releasing thread's object not yet
// looked up and already known to it (the fast path's owner check).
TEST(Mutex, ReleaseByAnotherThreadIsReportedAndReleases) {
  static std::atomic<int> asked;
  struct Continue {
    Continue() {
      kyt::detail::setAssertQuestion([](const char *, const char *, int) {
        asked++;
        return 1;
      });
      KytAssertSetQuiet(0);
    }
    ~Continue() {
      KytAssertSetQuiet(1);
      kyt::detail::setAssertQuestion(nullptr);
    }
  } answers;
  for (bool known : {false, true}) {
    SCOPED_TRACE(known ? "releaser's object known" : "releaser's object looked up");
    KytMutex m;
    KytStatus released = 1, again = 1;
    asked = 0;
    ASSERT_EQ(m.acquire(), KYT__CORE_S_OK);
    TestThread([&] {
      if (known) {
        ASSERT_NE(KytThread::current(), nullptr);
      }
      released = m.release();
      again = m.release();
    }).join();
    EXPECT_EQ(released, KYT__CORE_S_OK);
    EXPECT_EQ(again, KYT__CORE_E_INTERNAL);
    EXPECT_EQ(asked.load(), 1);
    bool available = false;
    EXPECT_EQ(m.isAvailable(available), KYT__CORE_S_OK);
    EXPECT_TRUE(available);
    EXPECT_EQ(m.release(), KYT__CORE_E_INTERNAL); // the former holder: nothing held
    EXPECT_EQ(asked.load(), 1);
  }
}

// A lock taken between a system call and the caller's look at its error
// leaves the error as the call set it.
TEST(Mutex, LockOperationsKeepTheLastError) {
#if defined(_WIN32)
  KytMutex m;
  KytRecursiveMutex r;
  ASSERT_EQ(m.acquire(), KYT__CORE_S_OK); // made ready, the caller's object known
  ASSERT_EQ(m.release(), KYT__CORE_S_OK);
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(m.acquire(), KYT__CORE_S_OK);
  EXPECT_EQ(r.acquire(), KYT__CORE_S_OK);
  EXPECT_EQ(r.release(), KYT__CORE_S_OK);
  EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
#else
  GTEST_SKIP() << "the thread's last error is a win32 notion";
#endif
}

TEST(RecursiveMutex, NestingCountsAndOwnership) {
  KytRecursiveMutex m;
  bool b = false, other = true;
  for (int i = 0; i < 2; i++) EXPECT_EQ(m.acquire(), KYT__CORE_S_OK);
  EXPECT_EQ(m.tryAcquire(b), KYT__CORE_S_OK); // the holder again: depth 3
  EXPECT_TRUE(b);
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK); // not available, even to the holder
  EXPECT_FALSE(b);
  TestThread([&] {
    EXPECT_EQ(m.tryAcquire(other), KYT__CORE_S_OK);
    EXPECT_EQ(m.release(), KYT__CORE_E_INTERNAL); // not the holder: nothing changes
  }).join();
  EXPECT_FALSE(other);
  EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(m.release(), KYT__CORE_S_OK);
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(m.release(), KYT__CORE_E_INTERNAL); // a fourth release
}

TEST(RecursiveMutex, DepthIsBoundedBySixteenBits) {
  KytRecursiveMutex m;
  bool b = true;
  for (int i = 0; i < 65535; i++) ASSERT_EQ(m.acquire(), KYT__CORE_S_OK);
  EXPECT_EQ(m.acquire(), KYT__CORE_E_OUTOFBOUNDS);
  EXPECT_EQ(m.tryAcquire(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  for (int i = 0; i < 65535; i++) ASSERT_EQ(m.release(), KYT__CORE_S_OK);
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
}

// Taken while the process has one thread (then with plain reads and
// writes, on posix; the recursive mutex nested as well), a mutex is held
// against the first other thread, which gets it once every level is given
// back.
template <class Lock> void heldAcrossTheFirstOtherThread(int levels) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(kyttest::runChild([levels](kyttest::Checks &check) {
                const volatile char *alone = PLATsingleThreadedFlag();
#if !defined(_WIN32)
                check(alone && *alone, "the child starts with one thread");
#endif
                Lock m;
                for (int i = 0; i < levels; i++)
                  check(m.acquire() == KYT__CORE_S_OK, "taken while alone");
                std::atomic<int> got{0};
                bool tried = true;
                TestThread waiter([&] {
                  check(m.tryAcquire(tried) == KYT__CORE_S_OK, "tryAcquire");
                  if (m.acquire() == KYT__CORE_S_OK) {
                    got = 1;
                    m.release();
                  }
                });
                kyttest::settle();
                check(!alone || !*alone, "two threads now");
                for (int i = levels; i > 0; i--) {
                  check(got == 0, "the other thread waits while a level is held");
                  check(m.release() == KYT__CORE_S_OK, "a release");
                  if (i > 1) kyttest::settle();
                }
                waiter.join();
                check(!tried && got == 1, "refused to the try, then taken");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(MutexDeathTest, HeldAcrossTheFirstOtherThread) { heldAcrossTheFirstOtherThread<KytMutex>(1); }

TEST(RecursiveMutexDeathTest, HeldAcrossTheFirstOtherThread) {
  heldAcrossTheFirstOtherThread<KytRecursiveMutex>(2);
}

TEST(MutexInterface, CreateIfEmptyAndForwarding) {
  KytMutex *m = nullptr;
  KytRecursiveMutex *r = nullptr;
  bool b = false;
  ASSERT_EQ(SYNCHnewMutex(&m), KYT__CORE_S_OK);
  ASSERT_NE(m, nullptr);
  KytMutex *first = m;
  EXPECT_EQ(SYNCHnewMutex(&m), KYT__CORE_S_OK);
  EXPECT_EQ(m, first);
  EXPECT_EQ(SYNCHlockMutex(m), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHisMutexFree(m, &b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(SYNCHunlockMutex(m), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHunlockMutex(m), KYT__CORE_E_INTERNAL);
  EXPECT_EQ(SYNCHtryLockMutex(m, &b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(SYNCHunlockMutex(m), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHdeleteMutex(m), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHdeleteMutex(nullptr), KYT__CORE_S_OK);

  ASSERT_EQ(SYNCHnewRecursiveMutex(&r), KYT__CORE_S_OK);
  KytRecursiveMutex *firstR = r;
  EXPECT_EQ(SYNCHnewRecursiveMutex(&r), KYT__CORE_S_OK);
  EXPECT_EQ(r, firstR);
  EXPECT_EQ(SYNCHlockRecursiveMutex(r), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHtryLockRecursiveMutex(r, &b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(SYNCHunlockRecursiveMutex(r), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHisRecursiveMutexFree(r, &b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(SYNCHunlockRecursiveMutex(r), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHisRecursiveMutexFree(r, &b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(SYNCHdeleteRecursiveMutex(r), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHdeleteRecursiveMutex(nullptr), KYT__CORE_S_OK);
}

TEST(MutexHolds, ScopedHoldsReleaseOnlyWhatTheyTook) {
  KytMutex m;
  bool b = false;
  {
    KytLockHold hold(m);
    EXPECT_EQ(hold.status(), KYT__CORE_S_OK);
    EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
    EXPECT_FALSE(b);
  }
  EXPECT_EQ(m.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  KytGuard g;
  {
    KytGuardHold hold(g); // never created: the lock fails, nothing is unlocked
    EXPECT_EQ(hold.status(), KYT__CORE_E_INTERNAL);
  }
  ASSERT_EQ(g.create(), KYT__CORE_S_OK);
  {
    KytGuardHold outer(g), inner(g); // recursive for its owner
    EXPECT_EQ(inner.status(), KYT__CORE_S_OK);
  }
  EXPECT_EQ(g.close(), KYT__CORE_S_OK);
}

// Misuse the description leaves to the assertion hook, which ends a test
// program (assertion boxes are off).
// Threads that race to make a process-wide mutex all get the one published
// first, and it guards as a mutex does; reset makes the next use start anew.
TEST(FirstUseMutex, RacingThreadsShareOneMutex) {
  static kyt::detail::FirstUseMutex<KytRecursiveMutex> shared;
  std::atomic<int> go{0};
  KytRecursiveMutex *seen[4] = {};
  int inside = 0, most = 0;
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (auto &slot : seen)
      threads.emplace_back(new TestThread([&] {
        while (!go) PLATyield();
        slot = shared.get();
        for (int i = 0; i < 100; i++) {
          if (shared.lock() < 0) return;
          most = ++inside > most ? inside : most;
          --inside;
          shared.unlock();
        }
      }));
    go = 1;
  }
  for (KytRecursiveMutex *m : seen) EXPECT_EQ(m, seen[0]);
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(most, 1) << "one holder at a time";
  shared.reset();
  EXPECT_NE(shared.get(), nullptr);
  shared.reset();
}

TEST(MutexDeathTest, MisuseGoesToTheAssertionHook) {
  kyttest::freshChildProcess();
  KYT_EXPECT_ASSERTION(
      {
        KytMutex m;
        m.acquire();
        TestThread([&] { m.release(); }).join(); // not the holder
      }, "threads.synchmutex\\.cpp");
  KYT_EXPECT_ASSERTION(
      {
        KytMutex *m = new KytMutex;
        m->acquire();
        delete m; // still held
      }, "threads.synchmutex\\.cpp");
  KYT_EXPECT_ASSERTION(
      {
        KytMutex m;
        m.acquire();
        m.acquire(); // would wait for itself
      }, "threads.synchmutex\\.cpp");
  KYT_EXPECT_ASSERTION(SYNCHlockMutex(nullptr), "threads.thrint\\.h");
}

} // namespace
