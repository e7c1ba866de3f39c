// Read/write locks: shared holds, writer preference, holds without owner,
// and the mode checks of the C-callable interface.
#include "thrtest.h"
#include "testutil.h"

#include <memory>
#include <vector>

using kyttest::TestThread;

namespace {

// Two shared holds are taken on different threads and neither waits for the other, so the lock
// ends up held twice. The rest counts those holds down to zero and then repeats the checks with
// one exclusive hold.
TEST(RWLock, SharedHoldsTogetherExclusiveAlone) {
  KytRWLock rw;
  bool b = true;
  EXPECT_EQ(rw.acquire(KytRWLock::Shared), KYT__CORE_S_OK);
  TestThread([&] { EXPECT_EQ(rw.acquire(KytRWLock::Shared), KYT__CORE_S_OK); }).join();
  // A refused try is not an error: the status is still KYT__CORE_S_OK and only b tells the
  // outcome, so both have to be checked.
  EXPECT_EQ(rw.tryAcquire(b, KytRWLock::Exclusive), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(rw.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  // Holds are not owned: this thread gives back the other thread's hold.
  EXPECT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_S_OK);
  EXPECT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_S_OK);
  // Two holds were taken and two given back, so a third shared release fails, and so does an
  // exclusive one, since nobody writes.
  EXPECT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_E_FAILURE);
  EXPECT_EQ(rw.release(KytRWLock::Exclusive), KYT__CORE_E_FAILURE);
  EXPECT_EQ(rw.tryAcquire(b, KytRWLock::Exclusive), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(rw.tryAcquire(b, KytRWLock::Shared), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(rw.tryAcquire(b, KytRWLock::Exclusive), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(rw.release(), KYT__CORE_S_OK); // the lockable slots act exclusively
  EXPECT_EQ(rw.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
}

// While a writer waits for the readers to leave, new readers wait too.
TEST(RWLock, WaitingWriterHoldsNewReadersBack) {
  KytRWLock rw;
  bool b = true;
  std::atomic<int> order{0}, writerAt{0}, readerAt{0};
  ASSERT_EQ(rw.acquire(KytRWLock::Shared), KYT__CORE_S_OK);
  TestThread writer([&] {
    if (rw.acquire(KytRWLock::Exclusive) >= 0) {
      // The number is drawn while the lock is held, so it records the order of entry: 1 for the
      // writer, 2 for the reader.
      writerAt = ++order;
      kyttest::settle();
      rw.release(KytRWLock::Exclusive);
    }
  });
  // Only a reader holds it, but once the writer waits a read try fails.
  EXPECT_TRUE(kyttest::eventually([&] {
    if (rw.tryAcquire(b, KytRWLock::Shared) < 0) return false;
    // A try that succeeds adds a shared hold, which must go back before the next poll; left in
    // place, it would keep the writer out after the main thread's own release.
    if (b) rw.release(KytRWLock::Shared);
    return !b;
  }));
  // Started only once the writer is known to wait. An earlier reader could join the main thread's
  // shared hold and draw number 1.
  TestThread reader([&] {
    if (rw.acquire(KytRWLock::Shared) >= 0) {
      readerAt = ++order;
      rw.release(KytRWLock::Shared);
    }
  });
  kyttest::settle();
  EXPECT_EQ(order.load(), 0);
  EXPECT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_S_OK);
  writer.join();
  reader.join();
  EXPECT_EQ(writerAt.load(), 1);
  EXPECT_EQ(readerAt.load(), 2);
}

// Readers check a pair that writers change one half at a time.
TEST(RWLock, ReadersNeverSeeAHalfWrite) {
  KytRWLock rw;
  int a = 0, b = 0;
  std::atomic<int> torn{0}, failures{0};
  {
    std::vector<std::unique_ptr<TestThread>> threads;
    for (int t = 0; t < 4; t++)
      threads.emplace_back(new TestThread([&, t] {
        for (int r = 0; r < 200; r++) {
          // Thread 0 writes in all 200 rounds; the others write when r is 0, 8, up to 192, which
          // is 25 rounds each, and read in the remaining 175.
          int mode = (t == 0 || r % 8 == 0) ? KytRWLock::Exclusive : KytRWLock::Shared;
          if (rw.acquire(mode) < 0) {
            failures++;
            continue;
          }
          if (mode == KytRWLock::Exclusive) {
            a++;
            // Yielding here leaves a one ahead of b for longer, so a reader let in beside a writer
            // would probably see the halves differ.
            if (r % 4 == 0) PLATyield();
            b++;
          } else if (a != b) {
            torn++;
          }
          if (rw.release(mode) < 0) failures++;
        }
      }));
  }
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(a, b);
}

// A read release that has no hold to give back fails and changes nothing,
// also while readers held back by a writer keep trying to enter: their
// attempts must never count as holds.
TEST(RWLock, ReleaseWithoutHoldChangesNothingWhileReadersTry) {
  KytRWLock rw;
  bool b = false;
  std::atomic<int> stop{0}, trying{0}, readerWrong{0};
  int releaseWrong = 0;
  ASSERT_EQ(rw.acquire(KytRWLock::Exclusive), KYT__CORE_S_OK);
  {
    std::vector<std::unique_ptr<TestThread>> readers;
    for (int t = 0; t < 3; t++)
      readers.emplace_back(new TestThread([&] {
        bool got = false;
        // Counted before the loop, so the main thread can wait until all three readers have
        // started and its releases run against their tries.
        trying++;
        while (!stop)
          if (rw.tryAcquire(got, KytRWLock::Shared) < 0 || got) readerWrong++;
      }));
    EXPECT_TRUE(kyttest::eventually([&] { return trying.load() == 3; }));
    for (int i = 0; i < 100000 && releaseWrong == 0; i++)
      if (rw.release(KytRWLock::Shared) != KYT__CORE_E_FAILURE) releaseWrong++;
    // Must be set before the block ends, because the readers loop until they see it.
    stop = 1;
  }
  EXPECT_EQ(releaseWrong, 0);
  EXPECT_EQ(readerWrong.load(), 0);
  // The writer's hold has outlasted the failed shared releases and still needs its own release.
  EXPECT_EQ(rw.release(KytRWLock::Exclusive), KYT__CORE_S_OK);
  EXPECT_EQ(rw.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  // One acquire must allow exactly one release; a count left behind by the readers' tries would
  // let the second succeed.
  EXPECT_EQ(rw.acquire(KytRWLock::Shared), KYT__CORE_S_OK);
  EXPECT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_S_OK);
  EXPECT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_E_FAILURE);
}

TEST(RWLock, ReadHoldsAreBoundedBySixteenBits) {
  KytRWLock rw;
  bool b = true;
  for (int i = 0; i < 65535; i++) ASSERT_EQ(rw.acquire(KytRWLock::Shared), KYT__CORE_S_OK);
  // With 65535 holds, the 16-bit maximum, a further acquire fails instead of waiting, while a try
  // reports the same limit as a plain refusal through b.
  EXPECT_EQ(rw.acquire(KytRWLock::Shared), KYT__CORE_E_OUTOFBOUNDS);
  EXPECT_EQ(rw.tryAcquire(b, KytRWLock::Shared), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  for (int i = 0; i < 65535; i++) ASSERT_EQ(rw.release(KytRWLock::Shared), KYT__CORE_S_OK);
  EXPECT_EQ(rw.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
}

TEST(RWLockInterface, ModesAndCreateIfEmpty) {
  KytRWLock *rw = nullptr;
  bool b = false;
  ASSERT_EQ(SYNCHnewRWLock(&rw), KYT__CORE_S_OK);
  KytRWLock *first = rw;
  EXPECT_EQ(SYNCHnewRWLock(&rw), KYT__CORE_S_OK);
  EXPECT_EQ(rw, first);
  // The values just outside the valid modes: 0 acts as shared and 1 as exclusive in the calls
  // below.
  for (int mode : {-1, 2}) {
    EXPECT_EQ(SYNCHlockRW(rw, mode), KYT__CORE_E_FAILURE);
    EXPECT_EQ(SYNCHunlockRW(rw, mode), KYT__CORE_E_FAILURE);
    EXPECT_EQ(SYNCHtryLockRW(rw, &b, mode), KYT__CORE_E_FAILURE);
  }
  EXPECT_EQ(SYNCHisRWFree(rw, &b), KYT__CORE_S_OK);
  EXPECT_TRUE(b); // the refused modes changed nothing
  EXPECT_EQ(SYNCHlockRW(rw, 0), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHtryLockRW(rw, &b, 0), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(SYNCHtryLockRW(rw, &b, 1), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(SYNCHunlockRW(rw, 0), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHunlockRW(rw, 0), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHlockRW(rw, 1), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHisRWFree(rw, &b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(SYNCHunlockRW(rw, 1), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHdeleteRWLock(rw), KYT__CORE_S_OK);
  EXPECT_EQ(SYNCHdeleteRWLock(nullptr), KYT__CORE_S_OK);
}

TEST(RWLockDeathTest, DestroyingAHeldLockIsReported) {
  kyttest::freshChildProcess();
  // In the pattern the unescaped dot after threads matches either path separator.
  KYT_EXPECT_ASSERTION(
      {
        KytRWLock *rw = new KytRWLock;
        rw->acquire(KytRWLock::Shared);
        delete rw;
      }, "threads.synchmutex\\.cpp");
}

} // namespace
