// One pool of 1,000,000 blocks of 16 to 256 bytes, emptied at once with
// MFALfreeAll, in both pool modes; beside it malloc/free one block at a time
// and std::pmr::monotonic_buffer_resource. The same blocks of an SH21W32
// pool freed one at a time with MFALfree stand beside malloc/free. Every
// block gets its first byte written, as a user of it would.
//
// The paired rows: pool/project (mode 0) against pool/peer, a mimalloc heap
// filled with the same blocks and destroyed at once; pool_fallback/project
// (mode 1) against pool_fallback/peer, malloc and free. mimalloc replaces
// malloc and free for a whole program when it is linked, so it is loaded
// here with dlopen and RTLD_LOCAL and only its heap functions are called.
#include "../memory/mfalint.h"
#include <kyt/memory.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdint.h>
#include <stdlib.h>

#include <memory_resource>
#include <random>
#include <vector>

namespace {

constexpr int kBlocks = 1000000;

// The time per block of an entry that handles kBlocks blocks an iteration.
void perBlock(benchmark::State &state) {
  state.counters["ns_per_op"] = benchmark::Counter(
      (double)state.iterations() * kBlocks / 1e9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const std::vector<uint32_t> &sizes() {
  static const std::vector<uint32_t> v = [] {
    std::mt19937 rng(42);
    std::vector<uint32_t> s(kBlocks);
    for (uint32_t &n : s) n = 16 + rng() % 241;
    return s;
  }();
  return v;
}

// The first count blocks of sizes() (all of them by default) a round.
void Pool(benchmark::State &state, int mode, int count = kBlocks) {
  _MFALsetMode(mode);
  MemPoolHandle pool = MFALcreatePool();
  for (auto _ : state) {
    for (int i = 0; i < count; i++) {
      char *b = (char *)MFALalloc(pool, sizes()[i], 0);
      *b = 1;
      benchmark::DoNotOptimize(b);
    }
    MFALfreeAll(pool);
  }
  MFALdestroyPool(pool);
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK_CAPTURE(Pool, mode0_sh21w32, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Pool, mode1_fallback, 1)->Unit(benchmark::kMillisecond);

void PoolRow(benchmark::State &state) {
  Pool(state, 0);
  perBlock(state);
}
BENCHMARK(PoolRow)->Name("pool/project")->Unit(benchmark::kMillisecond);

void PoolFallbackRow(benchmark::State &state) {
  Pool(state, 1);
  perBlock(state);
}
BENCHMARK(PoolFallbackRow)->Name("pool_fallback/project")->Unit(benchmark::kMillisecond);

// mimalloc's heap functions from a library loaded for this program alone.
struct Mimalloc {
  void *(*heapNew)();
  void *(*heapMalloc)(void *heap, size_t size);
  void (*heapDestroy)(void *heap);
  bool loaded = false;
  Mimalloc() {
#ifdef KYT_MIMALLOC_LIBRARY
    void *lib = dlopen(KYT_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    heapNew = (void *(*)())dlsym(lib, "mi_heap_new");
    heapMalloc = (void *(*)(void *, size_t))dlsym(lib, "mi_heap_malloc");
    heapDestroy = (void (*)(void *))dlsym(lib, "mi_heap_destroy");
    loaded = heapNew && heapMalloc && heapDestroy;
#endif
  }
};

void MimallocHeapRow(benchmark::State &state) {
  static Mimalloc mi;
  if (!mi.loaded) {
    state.SkipWithError("mimalloc is not available");
    return;
  }
  for (auto _ : state) {
    void *heap = mi.heapNew();
    for (uint32_t n : sizes()) {
      char *b = (char *)mi.heapMalloc(heap, n);
      *b = 1;
      benchmark::DoNotOptimize(b);
    }
    mi.heapDestroy(heap);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  perBlock(state);
}
BENCHMARK(MimallocHeapRow)->Name("pool/peer")->Unit(benchmark::kMillisecond);

// Mode 0 only: the fallback looks each block up in a list.
void PoolFreeOneByOne(benchmark::State &state) {
  _MFALsetMode(0);
  MemPoolHandle pool = MFALcreatePool();
  std::vector<char *> blocks(kBlocks);
  for (auto _ : state) {
    for (int i = 0; i < kBlocks; i++) {
      blocks[i] = (char *)MFALalloc(pool, sizes()[i], 0);
      *blocks[i] = 1;
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (char *b : blocks) MFALfree(pool, b);
  }
  MFALdestroyPool(pool);
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(PoolFreeOneByOne)->Unit(benchmark::kMillisecond);

// The first count blocks of sizes() a round.
void mallocAndFree(benchmark::State &state, int count) {
  std::vector<char *> blocks(count);
  for (auto _ : state) {
    for (int i = 0; i < count; i++) {
      blocks[i] = (char *)malloc(sizes()[i]);
      *blocks[i] = 1;
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (char *b : blocks) free(b);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
void MallocFreeOneByOne(benchmark::State &state) { mallocAndFree(state, kBlocks); }
BENCHMARK(MallocFreeOneByOne)->Unit(benchmark::kMillisecond);
void MallocRow(benchmark::State &state) {
  MallocFreeOneByOne(state);
  perBlock(state);
}
BENCHMARK(MallocRow)->Name("pool_fallback/peer")->Unit(benchmark::kMillisecond);

void PmrMonotonic(benchmark::State &state) {
  std::pmr::monotonic_buffer_resource resource;
  for (auto _ : state) {
    for (uint32_t n : sizes()) {
      char *b = (char *)resource.allocate(n);
      *b = 1;
      benchmark::DoNotOptimize(b);
    }
    resource.release();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
}
BENCHMARK(PmrMonotonic)->Unit(benchmark::kMillisecond);

// The rest of a program that holds a big heap with many holes in it (about
// 400 MB, every other block free); made once and kept, so these entries come
// last.
void bigHeapWithHoles() {
  static const bool made = [] {
    std::mt19937 rng(7);
    static std::vector<void *> kept;
    std::vector<void *> all(1600000);
    for (void *&p : all) p = malloc(16 + rng() % 480);
    for (size_t i = 0; i < all.size(); i++) {
      if (i % 2) kept.push_back(all[i]);
      else free(all[i]);
    }
    return true;
  }();
  (void)made;
}

// A fallback pool of 40,000 blocks (about 5.5 MB) filled and emptied over and
// over beside that heap, against malloc and free of the same blocks: emptying
// the pool must not cost a walk of the whole heap.
constexpr int kSmallPool = 40000;

void PoolFallbackBesideABigHeap(benchmark::State &state) {
  bigHeapWithHoles();
  Pool(state, 1, kSmallPool);
}
BENCHMARK(PoolFallbackBesideABigHeap)->Unit(benchmark::kMillisecond);

void MallocBesideABigHeap(benchmark::State &state) {
  bigHeapWithHoles();
  mallocAndFree(state, kSmallPool);
}
BENCHMARK(MallocBesideABigHeap)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
