// SH21W32 on its own: blocks, resizing, walking, checking, misuse, threads.
#include <kyt/base.h>
#include "platform/platform.h"
#include "smartheap/sh21w32fast.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Records the reports of SH21W32 while it lives.
struct Reports {
  static std::vector<int> codes;
  static int record(ShErrorInfo *info) {
    codes.push_back(info->code);
    return 0;
  }
  ShErrorFn old = MemSetErrorHandler(record);
  Reports() { codes.clear(); }
  ~Reports() { MemSetErrorHandler(old); }
};
std::vector<int> Reports::codes;

// Scoped value of SH21W32_NOPOOLS.
struct NoPoolsSetting {
  std::string saved;
  bool had;
  explicit NoPoolsSetting(const char *value) {
    const char *v = getenv("SH21W32_NOPOOLS");
    had = v != nullptr;
    if (v) saved = v;
    PLATsetenv("SH21W32_NOPOOLS", value);
  }
  ~NoPoolsSetting() { PLATsetenv("SH21W32_NOPOOLS", had ? saved.c_str() : ""); }
};

// A pool, also in the program's run with SH21W32_NOPOOLS set.
ShPool *newPool(unsigned flags) {
  NoPoolsSetting allow("0");
  return MemPoolInit(flags);
}

struct ShPoolOf {
  ShPool *p;
  explicit ShPoolOf(unsigned flags = SH_POOL_SERIALIZE) : p(newPool(flags)) {}
  ~ShPoolOf() {
    if (p) MemPoolFree(p);
  }
};

// The pool's blocks as MemPoolWalk reports them: {in use, free} counts and
// the bytes in use.
struct Walked {
  int inUse = 0, free = 0;
  size_t bytes = 0;
  int last = 0;
};
Walked walk(ShPool *p) {
  Walked w;
  ShPoolEntry e = {};
  while ((w.last = MemPoolWalk(p, &e)) == SH_WALK_OK) {
    if (e.isInUse) {
      w.inUse++;
      w.bytes += e.size;
    } else {
      w.free++;
    }
  }
  return w;
}

// Memory whose first byte starts a page and whose page before it cannot be
// read: the address of a block there has no header in front of it.
class GuardedPage {
public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    size_ = si.dwPageSize;
    base_ = (char *)VirtualAlloc(nullptr, 2 * size_, MEM_RESERVE, PAGE_NOACCESS);
    if (base_ && !VirtualAlloc(base_ + size_, size_, MEM_COMMIT, PAGE_READWRITE)) base_ = nullptr;
#else
    size_ = (size_t)sysconf(_SC_PAGESIZE);
    void *m = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : (char *)m;
    if (base_ && mprotect(base_, size_, PROT_NONE) != 0) base_ = nullptr;
#endif
  }
  ~GuardedPage() {
    if (!base_) return;
#if defined(_WIN32)
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, 2 * size_);
#endif
  }
  char *start() const { return base_ ? base_ + size_ : nullptr; }

private:
  char *base_ = nullptr;
  size_t size_ = 0;
};

} // namespace

TEST(Sh21w32, BlocksAreAlignedDistinctAndSized) {
  ShPoolOf pool;
  ASSERT_NE(pool.p, nullptr);
  std::vector<std::pair<char *, size_t>> blocks;
  for (size_t size = 0; size < 6000; size += 1 + size / 8) {
    char *b = (char *)MemAllocPtr(pool.p, size, SH_ZEROINIT);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ((uintptr_t)b % 16, 0u) << size;
    for (size_t i = 0; i < size; i++) ASSERT_EQ(b[i], 0) << size;
    memset(b, (int)(size & 0x7F), size);
    EXPECT_EQ(MemSizePtr(b), size);
    EXPECT_EQ(MemCheckPtr(pool.p, b), SH_PTR_OK);
    blocks.push_back({b, size});
  }
  size_t bytes = 0;
  for (auto &b : blocks) {
    for (size_t i = 0; i < b.second; i++) ASSERT_EQ(b.first[i], (char)(b.second & 0x7F));
    bytes += b.second;
  }
  EXPECT_EQ(MemPoolSize(pool.p), bytes);
  Walked w = walk(pool.p);
  EXPECT_EQ(w.last, SH_WALK_END);
  EXPECT_EQ(w.inUse, (int)blocks.size());
  EXPECT_EQ(w.bytes, bytes);
  EXPECT_EQ(w.free, 0);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);

  int bigFreed = 0;
  for (size_t i = 0; i < blocks.size(); i += 2) {
    EXPECT_EQ(MemFreePtr(blocks[i].first), 1);
    bigFreed += blocks[i].second > 4096;
  }
  w = walk(pool.p);
  EXPECT_EQ(w.inUse, (int)blocks.size() / 2);
  EXPECT_EQ(w.free, (int)(blocks.size() + 1) / 2 - bigFreed) << "big blocks go at once";
  EXPECT_EQ(w.bytes, MemPoolSize(pool.p));
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
  // A freed small block comes back for the next block of its size class.
  void *b = MemAllocPtr(pool.p, 100, 0);
  MemFreePtr(b);
  EXPECT_EQ(MemAllocPtr(pool.p, 97, 0), b);
}

// The inline path and MemAllocPtr share one pool: whichever gives a block,
// the pool's tallies, its walk and its check agree, freed blocks are taken
// again from their class, and zeroing, big blocks and new pages still work
// (they go to the library), with and without the pool's lock.
TEST(Sh21w32, InlineAllocationKeepsThePoolWhole) {
  for (unsigned poolFlags : {0u, (unsigned)SH_POOL_SERIALIZE}) {
    ShPoolOf pool(poolFlags);
    ShPool *p = pool.p;
    ASSERT_NE(p, nullptr);
    std::mt19937 rng(7);
    std::vector<std::pair<void *, size_t>> live;
    size_t bytes = 0;
    for (int i = 0; i < 6000; i++) {
      size_t n = i % 97 == 0 ? 5000 + rng() % 3000 : rng() % 300;
      unsigned flags = i % 3 == 0 ? SH_ZEROINIT : 0;
      void *b = i % 2 ? MemAllocPtrInline(p, n, flags) : MemAllocPtr(p, n, flags);
      ASSERT_NE(b, nullptr);
      ASSERT_EQ((uintptr_t)b % 16, 0u);
      ASSERT_EQ(MemSizePtr(b), n);
      if (flags & SH_ZEROINIT) {
        ASSERT_TRUE(std::all_of((char *)b, (char *)b + n, [](char c) { return c == 0; }));
      }
      memset(b, 0x5A, n);
      live.push_back({b, n});
      bytes += n;
      if (i % 5 == 4) { // free one at random
        size_t k = rng() % live.size();
        bytes -= live[k].second;
        ASSERT_EQ(MemFreePtr(live[k].first), 1);
        live[k] = live.back();
        live.pop_back();
      }
    }
    ShPoolInfo info;
    ASSERT_EQ(MemPoolInfo(p, nullptr, &info), 1);
    EXPECT_EQ(info.blockCount, live.size());
    EXPECT_EQ(info.bytesInUse, bytes);
    EXPECT_EQ(MemPoolSize(p), bytes);
    EXPECT_EQ(MemPoolCheck(p), 1);
    Walked walked = walk(p);
    EXPECT_EQ(walked.inUse, (int)live.size());
    EXPECT_EQ(walked.bytes, bytes);
    for (auto &[b, n] : live) ASSERT_EQ(MemCheckPtr(p, b), SH_PTR_OK);
    // A freed block of a class comes back from the inline path.
    void *b = MemAllocPtrInline(p, 40, 0);
    MemFreePtr(b);
    EXPECT_EQ(MemAllocPtrInline(p, 33, 0), b);
  }
}

// The inline path never waits: while another thread holds a serialised
// pool's lock it leaves the block to MemAllocPtr and touches nothing; a pool
// made without the flag has no lock to ask.
TEST(Sh21w32, InlinePathLeavesATakenLockToTheLibrary) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the inline path is off under AddressSanitizer";
#endif
  for (unsigned poolFlags : {0u, (unsigned)SH_POOL_SERIALIZE}) {
    ShPoolOf pool(poolFlags);
    ShPool *p = pool.p;
    ASSERT_NE(MemFreePtr(MemAllocPtr(p, 40, 0)), 0); // a page, and a block on the free list
    ShPoolInfo before, after;
    ASSERT_EQ(MemPoolInfo(p, nullptr, &before), 1);
    p->lock.lock();
    void *b = MemAllocPtrFast(p, 40, false);
    p->lock.unlock();
    ASSERT_EQ(MemPoolInfo(p, nullptr, &after), 1);
    if (poolFlags) {
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(after.blockCount, before.blockCount);
      b = MemAllocPtrFast(p, 40, true);
    }
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(MemSizePtr(b), 40u);
    EXPECT_EQ(MemPoolCheck(p), 1);
  }
}

TEST(Sh21w32, ResizeInPlaceMovesOnlyWhenAllowed) {
  ShPoolOf pool;
  char *b = (char *)MemAllocPtr(pool.p, 20, 0);
  memcpy(b, "twenty bytes of text", 20);
  EXPECT_EQ(MemReAllocPtr(b, 32, SH_ZEROINIT), b) << "fits its size class";
  EXPECT_EQ(memcmp(b, "twenty bytes of text\0\0\0\0", 24), 0);
  EXPECT_EQ(MemReAllocPtr(b, 100, 0), nullptr) << "would have to move";
  EXPECT_EQ(MemSizePtr(b), 32u);
  char *moved = (char *)MemReAllocPtr(b, 100000, SH_RESIZEABLE | SH_ZEROINIT);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(memcmp(moved, "twenty bytes of text", 20), 0);
  EXPECT_EQ(moved[99999], 0);
  EXPECT_EQ(MemCheckPtr(pool.p, b), SH_PTR_FREE);
  EXPECT_EQ(MemReAllocPtr(moved, 50000, 0), moved) << "a big block shrinks in place";
  EXPECT_EQ(MemPoolSize(pool.p), 50000u);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
}

TEST(Sh21w32, PageSizeDecidesWhatLivesInPages) {
  ShPoolOf pool;
  ShPoolInfo info;
  ASSERT_EQ(MemPoolInfo(pool.p, nullptr, &info), 1);
  EXPECT_EQ(info.pageSize, 65536u);
  EXPECT_EQ(info.smallLimit, 4096u);
  EXPECT_EQ(MemPoolSetPageSize(pool.p, 100), 4096u) << "at least 4 KiB";
  EXPECT_EQ(MemPoolSetPageSize(pool.p, 5000), 8192u) << "whole 4 KiB";
  void *early = MemAllocPtr(pool.p, 1500, 0); // in an 8 KiB page
  EXPECT_EQ(MemPoolSetPageSize(pool.p, 4096), 4096u);
  EXPECT_EQ(MemPoolCheck(pool.p), 1) << "a block of a class new pages no longer take";
  EXPECT_EQ(MemFreePtr(early), 1);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
  void *small = MemAllocPtr(pool.p, 900, 0);
  void *big = MemAllocPtr(pool.p, 1200, 0);
  ASSERT_EQ(MemPoolInfo(nullptr, big, &info), 1) << "the pool of a block";
  EXPECT_EQ(info.pool, pool.p);
  EXPECT_EQ(info.pageCount, 3u) << "the 8 KiB page stays, its block on a free list";
  EXPECT_EQ(info.blockCount, 2u);
  EXPECT_EQ(info.bytesInUse, 2100u);
  EXPECT_LT(info.smallLimit, 1200u);
  EXPECT_EQ(walk(pool.p).inUse, 2);
  MemFreePtr(small);
  MemFreePtr(big);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
}

TEST(Sh21w32, DoubleFreeAndForeignPointersAreRefused) {
  Reports reports;
  ShPoolOf pool, other;
  void *b = MemAllocPtr(pool.p, 40, 0);
  void *keep = MemAllocPtr(pool.p, 40, 0);
  void *foreign = MemAllocPtr(other.p, 40, 0);
  void *fromMalloc = malloc(40);
  int onStack = 0;
  EXPECT_EQ(MemFreePtr(b), 1);
  EXPECT_EQ(MemFreePtr(b), 0);
  EXPECT_EQ(reports.codes, std::vector<int>{SH_ERR_DOUBLE_FREE});
  EXPECT_EQ(MemCheckPtr(pool.p, b), SH_PTR_FREE);
  EXPECT_EQ(MemPoolCheck(pool.p), 1) << "the refused free changed nothing";
  void *x = MemAllocPtr(pool.p, 40, 0), *y = MemAllocPtr(pool.p, 40, 0);
  EXPECT_NE(x, y) << "the block was listed as free once only";

  const std::pair<void *, const char *> wild[] = {
      {foreign, "a block of another pool"},
      {fromMalloc, "a block of malloc"},
      {&onStack, "a stack address"},
      {(char *)keep + 8, "inside a block"},
      {(char *)keep - 16, "a block header"},
      {nullptr, "null"},
  };
  for (auto &w : wild) EXPECT_EQ(MemCheckPtr(pool.p, w.first), SH_PTR_WILD) << w.second;
  EXPECT_EQ(MemCheckPtr(other.p, foreign), SH_PTR_OK);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);

  reports.codes.clear();
  EXPECT_EQ(MemCheckPtr(nullptr, keep), SH_PTR_WILD);
  EXPECT_EQ(MemAllocPtr(nullptr, 8, 0), nullptr);
  EXPECT_EQ(MemPoolSize(nullptr), (size_t)-1);
  EXPECT_EQ(MemFreePtr(nullptr), 0);
  EXPECT_EQ(reports.codes, std::vector<int>(3, SH_ERR_BAD_POOL));
  free(fromMalloc);
}

TEST(Sh21w32, CheckFindsATrampledHeader) {
  Reports reports;
  ShPoolOf pool;
  unsigned char *a = (unsigned char *)MemAllocPtr(pool.p, 48, 0);
  unsigned char *b = (unsigned char *)MemAllocPtr(pool.p, 48, 0);
  ASSERT_EQ(MemPoolCheck(pool.p), 1);
  unsigned char saved[16];
  memcpy(saved, b - 16, 16);
  memset(b - 16, 0x5A, 16); // what an overrun of a would leave behind
  EXPECT_EQ(MemPoolCheck(pool.p), 0);
  EXPECT_EQ(MemFreePtr(b), 0) << "refused, not linked into a free list";
  EXPECT_EQ(walk(pool.p).last, SH_WALK_CORRUPT);
  EXPECT_EQ(reports.codes, (std::vector<int>{SH_ERR_CORRUPT, SH_ERR_BAD_POINTER}));
  memcpy(b - 16, saved, 16);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
  MemFreePtr(a);
}

TEST(Sh21w32, AHeaderTrampledInPartIsRefused) {
  // An overrun of a few bytes from the block before reaches the size and the
  // class of the next header first; its state and chunk still look right.
  struct Case {
    size_t size; // of the block whose header is trampled
    unsigned char fill;
    size_t bytes;
  } cases[] = {
      {48, 0x5A, 4},   // the size
      {48, 0x5A, 6},   // and the class, out of range
      {48, 0xFF, 6},   // and the class of a big block
      {9000, 0x01, 4}, // a big block's size
      {9000, 0x00, 6}, // a big block's class, now a small one
  };
  for (const Case &k : cases) {
    Reports reports;
    ShPoolOf pool;
    unsigned char *a = (unsigned char *)MemAllocPtr(pool.p, 48, 0);
    unsigned char *b = (unsigned char *)MemAllocPtr(pool.p, k.size, 0);
    unsigned char *c = (unsigned char *)MemAllocPtr(pool.p, 48, 0);
    memset(c, 'c', 48);
    unsigned char saved[16];
    memcpy(saved, b - 16, 16);
    memset(b - 16, k.fill, k.bytes);
    EXPECT_EQ(MemFreePtr(b), 0) << k.size << "/" << k.bytes;
    EXPECT_EQ(MemSizePtr(b), (size_t)-1);
    EXPECT_EQ(MemReAllocPtr(b, 20000, SH_RESIZEABLE), nullptr);
    EXPECT_EQ(MemPoolCheck(pool.p), 0);
    memcpy(b - 16, saved, 16);
    EXPECT_EQ(MemPoolCheck(pool.p), 1) << "nothing changed but the header";
    EXPECT_EQ(MemPoolSize(pool.p), 96 + k.size);
    EXPECT_EQ(MemCheckPtr(pool.p, c), SH_PTR_OK);
    EXPECT_EQ(c[47], 'c');
    EXPECT_EQ(MemFreePtr(b), 1);
    MemFreePtr(a);
  }
}

TEST(Sh21w32, ABlockOfAFreedPoolIsRefusedByThePoolThatTookItsPage) {
  // A pool freed (as MFALfreeAll does) and made again takes the same page
  // from the page cache; a block of the old pool given back afterwards
  // still has its old header there, beyond what the new pool has carved,
  // and is refused without that header being read.
  Reports reports;
  ShPool *gone = newPool(SH_POOL_SERIALIZE);
  void *firstGone = MemAllocPtr(gone, 64, 0), *stale = nullptr;
  for (int i = 0; i < 10; i++) stale = MemAllocPtr(gone, 64, 0);
  MemPoolFree(gone);
  ShPoolOf pool;
  ASSERT_EQ(MemAllocPtr(pool.p, 64, 0), firstGone) << "the page came back";
  EXPECT_EQ(MemFreePtr(stale), 0);
  EXPECT_EQ(MemSizePtr(stale), (size_t)-1);
  EXPECT_EQ(MemCheckPtr(pool.p, stale), SH_PTR_WILD);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
  void *next = MemAllocPtr(pool.p, 64, 0);
  EXPECT_LT((char *)next, (char *)stale) << "carved in order, not taken from a free list";
}

// Pointers given back without a pool are looked up among the pages and
// chunks of the live pools before any header is read: what no live pool
// holds is refused and reported, whatever lies in front of it.
TEST(Sh21w32, PointersNoLivePoolHoldsAreRefusedUnread) {
  Reports reports;
  ShPoolOf pool;
  GuardedPage mapped;
  ASSERT_NE(mapped.start(), nullptr);
  void *big = MemAllocPtr(pool.p, 9000, 0);
  void *keep = MemAllocPtr(pool.p, 9000, 0);
  ASSERT_EQ(MemFreePtr(big), 1);
  ShPool *gone = newPool(0);
  void *bigOfGone = MemAllocPtr(gone, 20000, 0);
  MemPoolFree(gone);
  const std::pair<void *, const char *> refused[] = {
      {mapped.start(), "the start of a mapping"},
      {big, "a big block freed already"},
      {bigOfGone, "a big block of a freed pool"},
      {(char *)keep + 16, "inside a big block"},
  };
  for (auto &r : refused) {
    SCOPED_TRACE(r.second);
    reports.codes.clear();
    ShPoolInfo info;
    EXPECT_EQ(MemFreePtr(r.first), 0);
    EXPECT_EQ(MemSizePtr(r.first), (size_t)-1);
    EXPECT_EQ(MemReAllocPtr(r.first, 100, SH_RESIZEABLE), nullptr);
    EXPECT_EQ(MemPoolInfo(nullptr, r.first, &info), 0);
    EXPECT_EQ(reports.codes, std::vector<int>(4, SH_ERR_BAD_POINTER));
  }
  EXPECT_EQ(MemPoolSize(pool.p), 9000u) << "nothing else was freed";
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
  EXPECT_EQ(MemFreePtr(keep), 1);
}

// Pools with small pages have many chunks, so that one 4 KiB stretch of
// memory holds the end of one and the start of the next: every block is
// still found in its own pool, and freed once.
TEST(Sh21w32, BlocksOfManyPoolsAreFoundInTheirOwn) {
  Reports reports;
  const int kPools = 6;
  std::vector<ShPool *> pools;
  for (int i = 0; i < kPools; i++) {
    pools.push_back(newPool(0));
    MemPoolSetPageSize(pools.back(), 4096);
  }
  std::mt19937 rng(7);
  std::vector<std::pair<void *, ShPool *>> blocks;
  for (int i = 0; i < 6000; i++) {
    ShPool *p = pools[rng() % kPools];
    size_t size = rng() % 8 ? 1 + rng() % 600 : 900 + rng() % 5000; // some get chunks
    blocks.push_back({MemAllocPtr(p, size, 0), p});
  }
  std::shuffle(blocks.begin(), blocks.end(), rng);
  for (auto &b : blocks) {
    ShPoolInfo info;
    ASSERT_EQ(MemPoolInfo(nullptr, b.first, &info), 1);
    EXPECT_EQ(info.pool, b.second);
    ASSERT_EQ(MemFreePtr(b.first), 1);
  }
  EXPECT_TRUE(reports.codes.empty());
  for (ShPool *p : pools) {
    EXPECT_EQ(MemPoolSize(p), 0u);
    EXPECT_EQ(MemPoolCheck(p), 1);
    MemPoolFree(p);
  }
}

TEST(Sh21w32, CheckFindsAFreeListLinkWrittenAfterFree) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer stops the write itself (see UseAfterFreeIsCaught)";
#else
  Reports reports;
  ShPoolOf pool;
  void **b = (void **)MemAllocPtr(pool.p, 64, 0);
  MemFreePtr(b);
  void *saved = *b;
  *b = &reports; // a write through a dangling pointer
  EXPECT_EQ(MemPoolCheck(pool.p), 0);
  *b = saved;
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
#endif
}

#if defined(__SANITIZE_ADDRESS__)
TEST(Sh21w32DeathTest, UseAfterFreeIsCaught) {
  ShPoolOf pool;
  char *b = (char *)MemAllocPtr(pool.p, 64, 0);
  MemFreePtr(b);
  EXPECT_DEATH(b[3] = 1, "use-after-poison");
  char *c = (char *)MemAllocPtr(pool.p, 20, 0);
  EXPECT_DEATH(c[20] = 1, "use-after-poison") << "past the requested size";
  ShPool *gone = newPool(0);
  char *d = (char *)MemAllocPtr(gone, 20, 0);
  MemPoolFree(gone);
  EXPECT_DEATH(d[0] = 1, "use-after-poison") << "a block of a freed pool";
}
#endif

TEST(Sh21w32, PoolFreeTakesEveryBlockAndLeavesTheList) {
  ShPool *p = newPool(0);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 50000; i++) ASSERT_NE(MemAllocPtr(p, 16 + i % 241, 0), nullptr);
  MemAllocPtr(p, 1 << 20, 0);
  auto listed = [](ShPool *q) {
    ShPool *at = nullptr;
    for (int r = MemPoolFirst(&at, 0); r == SH_WALK_OK; r = MemPoolNext(&at, 0))
      if (at == q) return true;
    return false;
  };
  EXPECT_TRUE(listed(p));
  EXPECT_EQ(MemPoolCheck(p), 1);
  EXPECT_EQ(MemPoolFree(p), 1);
  EXPECT_FALSE(listed(p));
}

TEST(Sh21w32, SettingRefusesPools) {
  {
    NoPoolsSetting refuse("1");
    EXPECT_EQ(MemPoolInit(SH_POOL_SERIALIZE), nullptr);
  }
  ShPoolOf pool;
  EXPECT_NE(pool.p, nullptr);
}

TEST(Sh21w32, ManyThreadsShareASerializedPool) {
  ShPoolOf pool;
  const int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(t);
      std::vector<unsigned char *> live;
      for (int i = 0; i < kRounds; i++) {
        if (live.empty() || rng() % 2) {
          size_t size = 1 + rng() % (rng() % 16 ? 200 : 9000);
          auto *b = (unsigned char *)(i % 3 ? MemAllocPtrInline(pool.p, size, 0)
                                            : MemAllocPtr(pool.p, size, 0));
          memset(b, t, size);
          live.push_back(b);
        } else {
          size_t k = rng() % live.size();
          size_t size = MemSizePtr(live[k]);
          for (size_t j = 0; j < size; j++) bad[t] |= live[k][j] != t;
          bad[t] |= !MemFreePtr(live[k]);
          live[k] = live.back();
          live.pop_back();
        }
      }
      for (auto *b : live) bad[t] |= !MemFreePtr(b);
    });
  }
  for (auto &th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(bad[t], 0) << "thread " << t;
  EXPECT_EQ(MemPoolSize(pool.p), 0u);
  EXPECT_EQ(MemPoolCheck(pool.p), 1);
}

TEST(Sh21w32, DefaultHandlerNamesTheFault) {
  ShErrorFn old = MemSetErrorHandler(nullptr);
  ShErrorInfo info = {SH_ERR_NO_MEMORY, "MemAllocPtr", nullptr, nullptr, 12};
  testing::internal::CaptureStderr();
  EXPECT_EQ(MemDefaultErrorHandler(&info), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SH21W32: MemAllocPtr: out of memory\n");
  EXPECT_EQ(MemSetErrorHandler(old), MemDefaultErrorHandler);
}
