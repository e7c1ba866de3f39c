// SH21W32's inline fast path (C++): a small block taken from a pool's free
// list or carved from its current page in the caller's own code, under the
// pool's lock, without a call into the library. Whatever needs more (a new
// page, a big block, a bad pool, a lock another thread holds, memory
// running out, the poisoning of a build with AddressSanitizer) goes to
// MemAllocPtr, which does the same work behind the same lock. The pool's
// layout below is the library's own; a caller only ever reads it through
// MemAllocPtrFast and MemAllocPtrInline.
#ifndef KYT_SH21W32FAST_H
#define KYT_SH21W32FAST_H

#include "sh21w32.h"

#include <atomic>
#include <string.h>

namespace sh21w32 {

constexpr uint32_t kPoolMagic = 0x53483231; // live pool
constexpr uint16_t kInUse = 0xA11C;
constexpr uint16_t kFree = 0xF4EE;
constexpr uint16_t kBigClass = 0xFFFF;
constexpr size_t kHeader = 16;
constexpr size_t kAlign = 16;

// Size classes: 16..256 in steps of 16, then four per doubling to 4096.
constexpr int kClasses = 32;
constexpr size_t kSmallMax = 4096;

inline int classOf(size_t n) {
  if (__builtin_expect(n <= 256, 1)) return n == 0 ? 0 : (int)((n - 1) >> 4);
  unsigned m = (unsigned)(n - 1);
  int b = 31 - __builtin_clz(m); // 8..11
  return 16 + (b - 8) * 4 + (int)(m >> (b - 2)) - 4;
}

constexpr size_t classSize(int c) {
  if (c < 16) return (size_t)(c + 1) * 16;
  int g = (c - 16) / 4, k = (c - 16) % 4;
  return ((size_t)256 << g) + (size_t)(k + 1) * ((size_t)64 << g);
}

// Header and payload of a block of each class, looked up by the fast path.
struct StrideTable {
  uint16_t v[kClasses];
  constexpr StrideTable() : v() {
    for (int c = 0; c < kClasses; c++) v[c] = (uint16_t)(kHeader + classSize(c));
  }
};
inline constexpr StrideTable kStride{};

struct Chunk;

struct Block {
  uint32_t size;  // requested bytes
  uint16_t cls;   // size class, kBigClass for a block with a chunk of its own
  uint16_t state; // kInUse or kFree
  Chunk *chunk;
};
static_assert(sizeof(Block) <= kHeader, "block header");

// A page of small blocks, or the chunk of one big block.
struct Chunk {
  uint32_t magic;
  uint32_t big;
  ShPool *pool;
  Chunk *prev, *next;
  char *start; // first block header
  char *bump;  // end of the blocks carved so far
  char *limit; // end of the chunk
  size_t bytes;
  int64_t freedAt; // while in the page cache: when it came there (ms)
};

inline Block *headerOf(void *payload) { return (Block *)((char *)payload - kHeader); }
inline char *payloadOf(Block *b) { return (char *)b + kHeader; }
inline size_t strideOf(const Block *b) { return kHeader + classSize(b->cls); }

// A short lock: one exchange when free; spins, then yields, while taken.
class SpinLock {
public:
  void lock() {
    if (__builtin_expect(v_.exchange(1, std::memory_order_acquire), 0)) wait();
  }
  // Takes the lock only when it is free.
  bool tryLock() { return !v_.exchange(1, std::memory_order_acquire); }
  void unlock() { v_.store(0, std::memory_order_release); }

private:
  // Out of line, so that the inline path stays one exchange.
  SH_API void wait();
  std::atomic<int> v_{0};
};

} // namespace sh21w32

struct ShPool {
  uint32_t magic;
  uint32_t flags;
  sh21w32::SpinLock lock;
  uint32_t pageSize;
  int smallClasses;      // classes 0..smallClasses-1 live in pages
  sh21w32::Chunk *pages; // newest (the one being carved) first
  sh21w32::Chunk *bigs;
  sh21w32::Block *freeList[sh21w32::kClasses]; // linked through the first word of the payload
  size_t bytesInUse;
  uint32_t blocksInUse;
  uint32_t chunkCount;
  size_t bytesHeld;
  ShPool *prevPool, *nextPool;
};

// The common case of MemAllocPtr, inline: a block of a class the pool keeps
// in pages, from that class's free list or from the room left in the
// current page, zero-filled when zero is true. Null means "not here": the
// caller then calls MemAllocPtr, which also waits for a lock another thread
// holds. It calls nothing but memset, so a caller needs no stack frame for
// it.
inline void *MemAllocPtrFast(ShPool *p, size_t size, bool zero) {
#if !defined(__SANITIZE_ADDRESS__)
  using namespace sh21w32;
  int c;
  if (!p || p->magic != kPoolMagic || size > kSmallMax || (c = classOf(size)) >= p->smallClasses)
    return nullptr;
  // Pools of the memory layer are always serialised.
  bool serial = __builtin_expect((p->flags & SH_POOL_SERIALIZE) != 0, 1);
  if (serial && !p->lock.tryLock()) return nullptr;
  Block *b = p->freeList[c];
  if (b) {
    p->freeList[c] = *(Block **)payloadOf(b);
  } else {
    Chunk *page = p->pages;
    size_t stride = kStride.v[c];
    if (page && (size_t)(page->limit - page->bump) >= stride) {
      b = (Block *)page->bump;
      page->bump += stride;
      b->chunk = page;
      b->cls = (uint16_t)c;
    }
  }
  if (b) {
    b->size = (uint32_t)size;
    b->state = kInUse;
    p->bytesInUse += size;
    p->blocksInUse++;
  }
  if (serial) p->lock.unlock();
  if (!b) return nullptr;
  return zero ? memset(payloadOf(b), 0, size) : payloadOf(b);
#else
  (void)p, (void)size, (void)zero;
  return nullptr;
#endif
}

// MemAllocPtr with its common case inline.
inline void *MemAllocPtrInline(ShPool *p, size_t size, unsigned flags) {
  void *b = MemAllocPtrFast(p, size, (flags & SH_ZEROINIT) != 0);
  return b ? b : MemAllocPtr(p, size, flags);
}

#endif
