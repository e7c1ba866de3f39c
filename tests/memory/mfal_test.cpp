// Memory pools through the MFAL functions. The program runs twice: as it is
// (mode 0, on SH21W32 pools) and with SH21W32_NOPOOLS=1 (mode 1, the
// fallback); every test holds in the mode it finds.
#include <kyt/memory.h>
#include <kyt/base.h>
#include "smartheap/sh21w32.h"
#include "threads/thrint.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Impossible sizes are refused with null, as without a sanitizer.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#elif defined(__SANITIZE_THREAD__)
// The sanitizer's runtime finds this hook by its unmangled name, so it needs C linkage and must
// stay outside the anonymous namespace below.
extern "C" const char *__tsan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Unset, empty and exactly "0" count as off; another value, even "00", counts as on.
bool fallbackExpected() {
  const char *v = getenv("SH21W32_NOPOOLS");
  return v && *v && strcmp(v, "0") != 0;
}

// A pool for one test, destroyed at its end.
struct Pool {
  // A test that destroys the pool itself must set h to null afterwards, so that the destructor
  // does not destroy the same pool again.
  MemPoolHandle h = MFALcreatePool();
  ~Pool() { MFALdestroyPool(h); }
};

// With n = 0 the loop does not run and the result is true, so a block of size 0 passes for
// whatever value is asked.
bool filledWith(const void *p, size_t n, unsigned char value) {
  for (size_t i = 0; i < n; i++)
    if (((const unsigned char *)p)[i] != value) return false;
  return true;
}

} // namespace

// The last check makes a registration of its own and expects its number: 1 if the probe made none,
// 2 if it made one. An earlier registration elsewhere in the process would shift both.
TEST(MfalMode, DecidedByWhetherSh21w32PoolsWork) {
  int mode = MFALprobe();
  EXPECT_EQ(mode, fallbackExpected() ? 1 : 0);
  EXPECT_EQ(MFALprobe(), mode) << "decided once";
  // The decision registers the task with SH21W32 once, in mode 1 only.
  EXPECT_EQ(MemRegisterTask(), mode == 1 ? 2 : 1);
}

TEST(MfalPool, BlocksOfEverySizeKeepTheirBytesAndSize) {
  Pool pool;
  ASSERT_NE(pool.h, nullptr);
  // The sizes lie on and beside 16, 256 and 4096, with one far larger. Size 0 must give a real
  // block too, not null.
  const size_t sizes[] = {0, 1, 15, 16, 17, 100, 255, 256, 257, 1000, 4096, 4097, 70000};
  std::vector<void *> blocks;
  for (size_t i = 0; i < sizeof sizes / sizeof *sizes; i++) {
    void *b = MFALalloc(pool.h, sizes[i], 1);
    ASSERT_NE(b, nullptr) << sizes[i];
    EXPECT_TRUE(filledWith(b, sizes[i], 0)) << "zero-filled, size " << sizes[i];
    // Block i holds the value i + 1, here 1 to 13. The fills are checked again after the last
    // allocation, so a block that overlaps an earlier one shows up as a wrong byte there.
    memset(b, (int)(i + 1), sizes[i]);
    for (void *other : blocks) EXPECT_NE(b, other);
    blocks.push_back(b);
  }
  for (size_t i = 0; i < blocks.size(); i++) {
    EXPECT_TRUE(filledWith(blocks[i], sizes[i], (unsigned char)(i + 1))) << sizes[i];
    EXPECT_EQ(MFALsizeOf(pool.h, blocks[i]), sizes[i]);
    EXPECT_TRUE(MFALcheckPtr(pool.h, blocks[i]));
  }
  EXPECT_TRUE(MFALcheckPool(pool.h));
  for (void *b : blocks) MFALfree(pool.h, b);
  PoolInfo info;
  EXPECT_EQ(MFALgetInfo(pool.h, &info), &info);
  EXPECT_EQ(info.totalBytes, 0u);
  EXPECT_TRUE(MFALcheckPool(pool.h));
  MFALfree(pool.h, nullptr); // nothing to free
}

TEST(MfalPool, ResizeKeepsContentsAndRecordsTheNewSize) {
  Pool pool;
  char *b = MFALstrdup(pool.h, "pool text");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b, "pool text");
  void *block = b;
  // The steps grow, shrink, pass through 0 and grow again. After size 0 the block must still
  // belong to the pool, since the next step resizes it to 64.
  const size_t steps[] = {12, 40, 300, 9000, 200, 5, 0, 64};
  size_t kept = 10;
  for (size_t size : steps) {
    ASSERT_EQ(MFALrealloc(pool.h, &block, size), 0) << size;
    // kept starts at 10, the nine letters and the terminator, and never grows back: it is 10
    // through size 200, 5 at size 5, and 0 from size 0 on, even at 64. Bytes cut off by a shrink
    // are not expected to return.
    kept = kept < size ? kept : size;
    EXPECT_EQ(memcmp(block, "pool text", kept), 0) << size;
    EXPECT_EQ(MFALsizeOf(pool.h, block), size);
    memset((char *)block + kept, '#', size - kept);
  }
  PoolInfo info;
  EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, 64u);
  EXPECT_TRUE(MFALcheckPool(pool.h));
}

TEST(MfalPool, FailedAllocationAndResizeLeaveThePoolAsItWas) {
  Pool pool;
  // The setting takes no pool handle and so outlives this test's pool; it is put back to 0 at the
  // end for the tests that follow.
  MFALsetQuietErrors(1);
  void *block = MFALalloc(pool.h, 32, 0);
  memset(block, 'k', 32);
  // This size is 64 below the wrap of size_t: adding 64 bytes of bookkeeping gives 0. The request
  // must be refused, not turned into a small block.
  EXPECT_EQ(MFALalloc(pool.h, (size_t)-64, 0), nullptr);
  // The resize gets a copy of the pointer, so that block still holds the old address to compare
  // with after the failure.
  void *same = block;
  EXPECT_EQ(MFALrealloc(pool.h, &same, (size_t)-64), KYT__CORE_E_MEMORY);
  EXPECT_EQ(same, block);
  EXPECT_TRUE(filledWith(block, 32, 'k'));
  EXPECT_EQ(MFALsizeOf(pool.h, block), 32u);
  EXPECT_TRUE(MFALcheckPool(pool.h));
  MFALsetQuietErrors(0);
}

TEST(MfalPool, FreeAllEmptiesThePoolWhichStaysUsable) {
  Pool pool;
  PoolInfo info;
  size_t expected = 0;
  for (size_t i = 0; i < 3000; i++) {
    ASSERT_NE(MFALalloc(pool.h, 16 + i % 200, 0), nullptr);
    // Sizes run from 16 to 215 in 15 full cycles of 200, so the pool should report 48000 + 298500
    // = 346500 bytes.
    expected += 16 + i % 200;
  }
  EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, expected);
  // The second round starts on a pool that MFALclear has just gone through, so freeing and then
  // allocating must work after that call as well.
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(MFALfreeAll(pool.h), 0);
    EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, 0u);
    char *s = MFALstrdup(pool.h, "after");
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "after");
    EXPECT_TRUE(MFALcheckPtr(pool.h, s));
    // Five letters and the terminator.
    EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, 6u);
    EXPECT_EQ(MFALclear(pool.h), 0);
  }
  EXPECT_TRUE(MFALcheckPool(pool.h));
}

TEST(MfalPool, PageSizeIs64InTheFallbackAndSettableOnSh21w32) {
  Pool pool;
  PoolInfo info;
  MFALsetPageSize(pool.h, 8192);
  // info is not initialised, so the zero checks on the reserved fields rely on this call writing
  // them.
  MFALgetInfo(pool.h, &info);
  EXPECT_EQ(info.reserved1, 0u);
  EXPECT_EQ(info.reserved2, 0u);
  EXPECT_EQ(info.pageSize, MFALprobe() == 1 ? 64u : 8192u);
}

TEST(MfalPool, TotalUsageCountsTheBlocksOfEveryPoolOnce) {
  // The total covers the whole process, so the checks compare with this starting value and do not
  // assume it is 0.
  size_t base = MFALtotalUsage();
  {
    Pool a, b;
    for (int i = 0; i < 100; i++) {
      MFALalloc(a.h, 10, 0);
      MFALalloc(b.h, 30, 1);
    }
    void *big = MFALalloc(b.h, 100000, 0);
    // Each turn of the loop adds 10 + 30 bytes, so 4000 in small blocks and 100000 in the big one.
    // Emptying the first pool later leaves the 3000 bytes of the second.
    EXPECT_EQ(MFALtotalUsage(), base + 100 * 40 + 100000);
    MFALfree(b.h, big);
    EXPECT_EQ(MFALtotalUsage(), base + 100 * 40);
    MFALfreeAll(a.h);
    EXPECT_EQ(MFALtotalUsage(), base + 100 * 30);
  }
  EXPECT_EQ(MFALtotalUsage(), base);
}

TEST(MfalPool, TotalUsageWhilePoolsComeAndGo) {
  // Another thread destroys the pools the total is being summed over.
  MFALsetQuietErrors(1);
  size_t base = MFALtotalUsage();
  std::atomic<bool> stop{false};
  std::vector<std::thread> churn;
  for (int t = 0; t < 4; t++) {
    churn.emplace_back([&] {
      while (!stop.load()) {
        MemPoolHandle h = MFALcreatePool();
        MFALalloc(h, 100, 0);
        MFALdestroyPool(h);
      }
    });
  }
  // The sums are not compared here, because they change with the pools alive at that moment. What
  // matters is that summing survives pools vanishing under it; the exact total is checked once the
  // threads are joined.
  for (int i = 0; i < 100000; i++) MFALtotalUsage();
  stop.store(true);
  for (std::thread &t : churn) t.join();
  EXPECT_EQ(MFALtotalUsage(), base);
  MFALsetQuietErrors(0);
}

TEST(MfalPool, AllocationCountReturnsToWhereItWas) {
  long base = OSgetAllocCount();
  {
    Pool pool;
    void *b = MFALalloc(pool.h, 40, 0);
    // A resize may move the block but must not change the count for good. Two blocks, this test's
    // second one and the string, are left for the pool's destruction to give back.
    MFALrealloc(pool.h, &b, 400);
    MFALalloc(pool.h, 40, 1);
    MFALfree(pool.h, b);
    MFALstrdup(pool.h, "kept until the pool goes");
  }
  EXPECT_EQ(OSgetAllocCount(), base);
  MFALdestroyPool(nullptr);
  EXPECT_EQ(OSgetAllocCount(), base);
}

// Counts and sizes through every way a block leaves a pool, in either mode:
// the fallback counts two allocations per block (block and node), SH21W32's
// pages none; the pool's total, each block's size and the process total follow
// every allocation, resize and free, whatever order the blocks go in
// (oldest first, newest first, at random), and a fallback pool no longer
// knows a block once it is freed.
TEST(MfalPool, CountsAndSizesFollowEveryBlock) {
  const bool fallback = MFALprobe() == 1;
  const long perBlock = fallback ? 2 : 0;
  long count0 = OSgetAllocCount();
  size_t usage0 = MFALtotalUsage();
  Pool pool;
  // Taken after the pool exists, so that check() sees just the blocks' allocations. count0, taken
  // before it, serves the last check, when the pool is gone too.
  long count1 = OSgetAllocCount();
  std::mt19937 rng(3);
  std::vector<std::pair<char *, size_t>> live;
  size_t total = 0;
  auto check = [&](const char *when) {
    SCOPED_TRACE(when);
    PoolInfo info;
    EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, total);
    EXPECT_EQ(MFALtotalUsage() - usage0, total);
    EXPECT_EQ(OSgetAllocCount() - count1, perBlock * (long)live.size());
    for (auto &[b, n] : live) {
      ASSERT_EQ(MFALsizeOf(pool.h, b), n);
      // A block is filled with the low byte of its size, for example 44 for size 300, so no
      // pattern has to be stored beside it. Code that changes a size must therefore refill the
      // block.
      ASSERT_TRUE(filledWith(b, n, (unsigned char)n));
    }
  };
  auto add = [&](int n) {
    for (int i = 0; i < n; i++) {
      // One block in 50 has 4000 to 8999 bytes, the others 0 to 259, so large and small blocks are
      // mixed in the same pool.
      size_t size = i % 50 == 0 ? 4000 + rng() % 5000 : rng() % 260;
      char *b = (char *)MFALalloc(pool.h, size, i % 2);
      ASSERT_NE(b, nullptr);
      memset(b, (unsigned char)size, size);
      live.push_back({b, size});
      total += size;
    }
  };
  auto drop = [&](size_t k) {
    MFALfree(pool.h, live[k].first);
    if (fallback) {
      EXPECT_EQ(MFALsizeOf(pool.h, live[k].first), 0u);
    }
    total -= live[k].second;
    // erase keeps the remaining blocks in order of allocation. Swapping in the last one would be
    // quicker, but index 0 would no longer be the oldest block, nor the last index the newest.
    live.erase(live.begin() + (long)k);
  };
  add(600);
  check("allocated");
  for (int i = 0; i < 100; i++) drop(0);
  check("oldest freed first");
  for (int i = 0; i < 100; i++) drop(live.size() - 1);
  check("newest freed first");
  add(300);
  for (int i = 0; i < 60; i++) {
    auto &[b, n] = live[rng() % live.size()];
    // Either halves the block or more than triples it: 200 becomes 100 or 700, and an empty block
    // stays at 0 or becomes 100.
    size_t size = rng() % 2 ? n / 2 : n * 3 + 100;
    void *moved = b;
    ASSERT_EQ(MFALrealloc(pool.h, &moved, size), 0);
    b = (char *)moved;
    // When the block shrinks, size - n wraps, and adding it wraps back: from a total of 1000,
    // going from 200 to 100 gives 900. This has to come before n, a reference into live, takes the
    // new size.
    total += size - n;
    n = size;
    memset(b, (unsigned char)n, n);
  }
  check("resized");
  while (live.size() > 200) drop(rng() % live.size());
  check("freed at random");
  EXPECT_EQ(MFALfreeAll(pool.h), 0);
  live.clear();
  total = 0;
  check("emptied");
  add(50);
  check("refilled");
  // Destroyed here with its last 50 blocks still in it, so that the counts can be compared with
  // those from before the pool existed.
  MFALdestroyPool(pool.h);
  pool.h = nullptr;
  EXPECT_EQ(OSgetAllocCount(), count0);
  EXPECT_EQ(MFALtotalUsage(), usage0);
}

// A pool of several MiB emptied at once (in the fallback mode the C library
// is then asked to merge its free memory) gives every byte and allocation
// back and fills again as before.
TEST(MfalPool, ABigPoolEmptiedFillsAgain) {
  long count0 = OSgetAllocCount();
  size_t usage0 = MFALtotalUsage();
  Pool pool;
  long count1 = OSgetAllocCount();
  const long perBlock = MFALprobe() == 1 ? 2 : 0;
  const int kBlocks = 30000; // about 6 MiB
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    std::vector<char *> blocks;
    size_t total = 0;
    for (int i = 0; i < kBlocks; i++) {
      // The sizes are 16 to 400, and each run of 385 blocks has every size once, because 7919 and
      // 385 share no factor. Block 1 gets 16 + 219 = 235 bytes. The sampling loop below recomputes
      // the same formula, so the two must change together.
      size_t size = 16 + (size_t)(i * 7919) % 385;
      char *b = (char *)MFALalloc(pool.h, size, round == 1);
      ASSERT_NE(b, nullptr);
      // Round 0 left the memory it used full of nonzero patterns, so memory reused here must
      // really be cleared for the check to hold.
      if (round == 1) {
        ASSERT_TRUE(filledWith(b, size, 0));
      }
      memset(b, (unsigned char)i, size);
      blocks.push_back(b);
      total += size;
    }
    PoolInfo info;
    EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, total);
    EXPECT_EQ(MFALtotalUsage() - usage0, total);
    EXPECT_EQ(OSgetAllocCount() - count1, perBlock * kBlocks);
    // Samples 31 of the blocks. Comparing 16 bytes stays within the smallest size.
    for (int i = 0; i < kBlocks; i += 997) {
      ASSERT_EQ(MFALsizeOf(pool.h, blocks[i]), 16 + (size_t)(i * 7919) % 385);
      ASSERT_TRUE(filledWith(blocks[i], 16, (unsigned char)i));
    }
    if (round == 2) break; // the last round goes with the pool
    EXPECT_EQ(MFALfreeAll(pool.h), 0);
    EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, 0u);
    EXPECT_EQ(MFALtotalUsage(), usage0);
    EXPECT_EQ(OSgetAllocCount(), count1);
  }
  MFALdestroyPool(pool.h);
  pool.h = nullptr;
  EXPECT_EQ(OSgetAllocCount(), count0);
  EXPECT_EQ(MFALtotalUsage(), usage0);
}

// A pool destroyed by a thread whose cancel is pending: destruction is a
// clean-up path (in the fallback mode it takes the lists' lock), so nothing
// throws out of it; the thread is unwound at its own next cancellation point.
TEST(MfalPool, DestroyedWhileACancelIsPending) {
  std::atomic<int> stage{0};
  std::atomic<KytStatus> result{1};
  // The cancel is aimed at a thread made for this purpose, so it cannot stay pending on the thread
  // that runs the tests.
  std::thread([&] {
    result = _THRrunCancellable(
        [](void *p) -> int32_t {
          std::atomic<int> &stage = *(std::atomic<int> *)p;
          MemPoolHandle pool = MFALcreatePool();
          MFALalloc(pool, 40, 0);
          // Must be read on the thread to be cancelled; inside the helper thread the call would
          // name the helper.
          KytThread *self = KytThread::current();
          // The join ensures the cancel has been requested before the pool is destroyed.
          std::thread([self] { self->cancel(); }).join();
          MFALdestroyPool(pool);
          // Reached only if the destruction returned normally. The final value must stay 1: 0
          // would mean it threw, 2 that the cancellation point let the thread go on.
          stage = 1;
          KytThread::testCancel();
          stage = 2;
          return 0;
        },
        &stage, nullptr);
  }).join();
  EXPECT_EQ(result.load(), KYT__CORE_E_CANCELLED);
  EXPECT_EQ(stage.load(), 1);
}

TEST(MfalPool, ManyThreadsShareOnePool) {
  Pool pool;
  const int kThreads = 8, kRounds = 1500;
  std::vector<std::thread> threads;
  // One slot per thread, so no lock is needed: the bytes the thread still holds, or (size_t)-1
  // once it has found a damaged block. That mark must not be added to, or it would wrap into a
  // plausible sum.
  std::vector<size_t> kept(kThreads);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<std::pair<unsigned char *, size_t>> live;
      for (int i = 0; i < kRounds; i++) {
        size_t size = 1 + rng() % 300;
        auto *b = (unsigned char *)MFALalloc(pool.h, size, 0);
        if (!b) continue;
        // The fill is the thread's number, so a block shared by two threads shows the other's
        // value.
        memset(b, t, size);
        live.push_back({b, size});
        if (rng() % 3 == 0) {
          size_t k = rng() % live.size();
          if (!filledWith(live[k].first, live[k].second, (unsigned char)t)) kept[t] = (size_t)-1;
          MFALfree(pool.h, live[k].first);
          // The order does not matter here, so the last block fills the gap. If k is the last
          // block, it is assigned to itself and then popped.
          live[k] = live.back();
          live.pop_back();
        }
      }
      for (auto &b : live) {
        if (!filledWith(b.first, b.second, (unsigned char)t)) kept[t] = (size_t)-1;
        if (kept[t] != (size_t)-1) kept[t] += b.second;
      }
    });
  }
  for (auto &th : threads) th.join();
  size_t total = 0;
  for (int t = 0; t < kThreads; t++) {
    ASSERT_NE(kept[t], (size_t)-1) << "thread " << t << " found its blocks overwritten";
    total += kept[t];
  }
  PoolInfo info;
  EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, total);
  EXPECT_TRUE(MFALcheckPool(pool.h));
}

TEST(MfalPool, QuietErrorsSilenceSh21w32) {
  if (MFALprobe() != 0) GTEST_SKIP() << "SH21W32 reports only in mode 0";
  Pool pool;
  void *b = MFALalloc(pool.h, 24, 0);
  MFALfree(pool.h, b);
  MFALsetQuietErrors(1);
  testing::internal::CaptureStderr();
  // No allocation may come between the first free and these repeats: a new block could take the
  // same address, and the free would then be a valid one.
  MFALfree(pool.h, b); // freed twice: refused, reported by nobody
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  MFALsetQuietErrors(0);
  testing::internal::CaptureStderr();
  MFALfree(pool.h, b);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SH21W32: MemFreePtr: block freed twice\n");
  EXPECT_FALSE(MFALcheckPtr(pool.h, b));
  EXPECT_TRUE(MFALcheckPool(pool.h));
}

// A big block given back twice, or resized after it went, is refused in
// mode 0 with SH21W32's report; in mode 1 a block the pool does not list is
// an assertion failure.
TEST(MfalPoolDeathTest, ABigBlockFreedTwiceIsRefused) {
  Pool pool;
  void *big = MFALalloc(pool.h, 70000, 0);
  // Stays allocated through the refused calls, so the total of 5000 at the end shows that they
  // changed nothing.
  void *keep = MFALalloc(pool.h, 5000, 0);
  ASSERT_NE(big, nullptr);
  MFALfree(pool.h, big);
  if (MFALprobe() == 1) {
    // The statement runs in a child process, so the abort leaves this process's pool as it was and
    // the second check starts from the same state.
    EXPECT_EXIT(MFALfree(pool.h, big), kyttest::endedByAbort, "");
    EXPECT_EXIT(MFALrealloc(pool.h, &big, 80), kyttest::endedByAbort, "");
    return;
  }
  MFALsetQuietErrors(0);
  testing::internal::CaptureStderr();
  MFALfree(pool.h, big);
  void *moved = big;
  EXPECT_EQ(MFALrealloc(pool.h, &moved, 80), KYT__CORE_E_MEMORY);
  EXPECT_EQ(moved, big) << "unchanged";
  // The wording differs from the "block freed twice" given for the 24-byte block in the test
  // above: here the address is no longer recognised as a block at all.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "SH21W32: MemFreePtr: not a block of this library\n"
            "SH21W32: MemReAllocPtr: not a block of this library\n");
  PoolInfo info;
  EXPECT_EQ(MFALgetInfo(pool.h, &info)->totalBytes, 5000u);
  EXPECT_TRUE(MFALcheckPool(pool.h));
  MFALfree(pool.h, keep);
}

TEST(MfalPoolDeathTest, NullHandleIsAnAssertionFailure) {
  // The unescaped dot after "memory" matches either kind of path separator. The pattern also pins
  // where the check is made: a null handle is caught in mfalmain, an unknown block in mempool.
  KYT_EXPECT_ASSERTION(MFALalloc(nullptr, 8, 0), "memory.mfalmain\\.cpp");
  KYT_EXPECT_ASSERTION(MFALfreeAll(nullptr), "memory.mfalmain\\.cpp");
}

TEST(MfalPoolDeathTest, BlockUnknownToAFallbackPoolIsAnAssertionFailure) {
  if (MFALprobe() != 1) GTEST_SKIP() << "the fallback mode runs in the memory_fallback entry";
  Pool a, b;
  void *block = MFALalloc(a.h, 8, 0);
  KYT_EXPECT_ASSERTION(MFALfree(b.h, block), "memory.mempool\\.cpp");
  KYT_EXPECT_ASSERTION(MFALrealloc(b.h, &block, 80), "memory.mempool\\.cpp");
  // Asking for the size of an unknown block gives 0 where freeing or resizing it asserts. The
  // owning pool still reports 8, since the failed calls ran in child processes.
  EXPECT_EQ(MFALsizeOf(b.h, block), 0u);
  EXPECT_EQ(MFALsizeOf(a.h, block), 8u);
}
