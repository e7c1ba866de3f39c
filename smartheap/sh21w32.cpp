// SH21W32: pools of size-classed blocks carved from pages of the system heap
// (the layout is described in sh21w32.h).
#define SH21W32_BUILD
#include "sh21w32fast.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thread>

// Under AddressSanitizer the free blocks, the slack behind each block's
// requested size and the uncarved rest of every page are poisoned, so that a
// stray access into pool memory is caught as it would be for malloc.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SH_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SH_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define SH_IS_POISONED(p, n) (__asan_region_is_poisoned((void *)(p), (n)) != nullptr)
#else
#define SH_POISON(p, n) ((void)(p), (void)(n))
#define SH_UNPOISON(p, n) ((void)(p), (void)(n))
#define SH_IS_POISONED(p, n) ((void)(p), (void)(n), false)
#endif

using namespace sh21w32;

// The taken case of SpinLock::lock: spins, then yields, until the lock is had.
void SpinLock::wait() {
  for (int spins = 0;;) {
    while (v_.load(std::memory_order_relaxed)) {
      if (++spins < 64) {
#if defined(__i386__) || defined(__x86_64__)
        __builtin_ia32_pause();
#endif
      } else {
        std::this_thread::yield();
      }
    }
    if (!v_.exchange(1, std::memory_order_acquire)) return;
  }
}

namespace {

constexpr uint32_t kChunkMagic = 0x50414745; // live page or big-block chunk
constexpr size_t kDefaultPage = 64 * 1024;
constexpr size_t kMinPage = 4096;
constexpr size_t kMaxPage = 16 * 1024 * 1024;
constexpr size_t kMaxBlock = 0xFFFFFFF0u - 2 * kMaxPage; // requested sizes fit 32 bits

// Every allocation of the library goes through these two, which obey the
// fault hook.
std::atomic<ShFaultFn> faultHook{nullptr};

void *shMalloc(size_t bytes) {
  ShFaultFn hook = faultHook.load(std::memory_order_acquire);
  return hook && hook() ? nullptr : malloc(bytes);
}

void *shCalloc(size_t bytes) {
  ShFaultFn hook = faultHook.load(std::memory_order_acquire);
  return hook && hook() ? nullptr : calloc(1, bytes);
}

static_assert(sizeof(void *) != 4 || offsetof(ShPoolInfo, pageSize) == 12,
              "the page size is the fourth 32-bit field of the pool record");

inline char *alignUp(char *p) {
  return (char *)(((uintptr_t)p + kAlign - 1) & ~(uintptr_t)(kAlign - 1));
}

SpinLock registryLock;
ShPool *registry = nullptr;
std::atomic<ShErrorFn> errorHandler{nullptr};
std::atomic<int> taskCount{0};

bool validPool(const ShPool *p) { return p && p->magic == kPoolMagic; }

int report(int code, const char *function, ShPool *pool, void *pointer, size_t size = 0) {
  ShErrorInfo info = {code, function, pool, pointer, size};
  ShErrorFn h = errorHandler.load(std::memory_order_acquire);
  return (h ? h : MemDefaultErrorHandler)(&info);
}

// Holds a serialized pool's lock for a scope.
class Hold {
public:
  explicit Hold(ShPool *p) : p_(p->flags & SH_POOL_SERIALIZE ? p : nullptr) {
    if (p_) p_->lock.lock();
  }
  ~Hold() {
    if (p_) p_->lock.unlock();
  }
  Hold(const Hold &) = delete;
  Hold &operator=(const Hold &) = delete;

private:
  ShPool *p_;
};

// The index of chunk addresses, where a pointer given back without its pool
// is looked up before anything near it is read. The address space is cut
// into 4 KiB granules; for each granule that a chunk of a live pool
// overlaps, the index holds the chunk that covers the granule's first byte
// (low) and the chunk that begins inside it (high). Every chunk is at least
// a granule long, so no granule meets more than these two. The index is a
// table of three levels whose nodes are made on first need and kept for the
// life of the process, so a lookup takes no lock; a field is written only
// by the pool that owns the chunk in it, and a chunk leaves the index
// before its memory goes back to the system heap or the page cache.
constexpr int kGranuleBits = 12;
constexpr size_t kGranule = (size_t)1 << kGranuleBits;
constexpr int kAddressBits = sizeof(void *) == 8 ? 48 : 32;
constexpr int kLeafBits = 12;
constexpr int kMidBits = (kAddressBits - kGranuleBits - kLeafBits) / 2;
constexpr int kTopBits = kAddressBits - kGranuleBits - kLeafBits - kMidBits;
static_assert(kMinPage >= kGranule, "a page is at least a granule long");

struct IndexSlot {
  std::atomic<Chunk *> low, high;
};
struct IndexLeaf {
  IndexSlot slots[(size_t)1 << kLeafBits];
};
struct IndexMid {
  std::atomic<IndexLeaf *> leaves[(size_t)1 << kMidBits];
};
std::atomic<IndexMid *> indexTop[(size_t)1 << kTopBits];

constexpr uintptr_t kLeafMask = ((uintptr_t)1 << kLeafBits) - 1;
constexpr uintptr_t kMidMask = ((uintptr_t)1 << kMidBits) - 1;

// The slot of the granule of address a; null for an address beyond the
// indexed ones, or where no chunk was ever entered.
inline IndexSlot *findSlot(uintptr_t a) {
  if (a >> (kAddressBits - 1) >> 1) return nullptr;
  uintptr_t g = a >> kGranuleBits;
  IndexMid *mid = indexTop[g >> (kLeafBits + kMidBits)].load(std::memory_order_acquire);
  IndexLeaf *leaf = mid ? mid->leaves[(g >> kLeafBits) & kMidMask].load(std::memory_order_acquire)
                        : nullptr;
  return leaf ? &leaf->slots[g & kLeafMask] : nullptr;
}

// The node at *at, made (zeroed) when there is none; of two threads making
// it at once, the first keeps its node. Null when memory runs out.
template <class Node> Node *madeNode(std::atomic<Node *> &at) {
  Node *n = at.load(std::memory_order_acquire);
  if (n) return n;
  Node *fresh = (Node *)shCalloc(sizeof(Node));
  if (!fresh) return nullptr;
  if (at.compare_exchange_strong(n, fresh, std::memory_order_acq_rel)) return fresh;
  free(fresh);
  return n;
}

// The slot of the granule of address a, making the nodes it needs; null
// when one cannot be made or a lies beyond the indexed addresses.
IndexSlot *madeSlot(uintptr_t a) {
  if (a >> (kAddressBits - 1) >> 1) return nullptr;
  uintptr_t g = a >> kGranuleBits;
  IndexMid *mid = madeNode(indexTop[g >> (kLeafBits + kMidBits)]);
  IndexLeaf *leaf = mid ? madeNode(mid->leaves[(g >> kLeafBits) & kMidMask]) : nullptr;
  return leaf ? &leaf->slots[g & kLeafMask] : nullptr;
}

// Sets to value (c, or null to take c out) the field that chunk c fills in
// each granule from c's start up to address end. The slots of one leaf lie
// side by side, so the leaf is looked up once for each leaf the range meets.
bool indexRange(Chunk *c, uintptr_t end, Chunk *value) {
  uintptr_t first = (uintptr_t)c;
  IndexSlot *s = nullptr;
  for (uintptr_t a = first & ~(uintptr_t)(kGranule - 1); a < end; a += kGranule) {
    if (a == (first & ~(uintptr_t)(kGranule - 1)) || ((a >> kGranuleBits) & kLeafMask) == 0) {
      s = value ? madeSlot(a) : findSlot(a);
      if (!s) {
        if (value) indexRange(c, a, nullptr);
        return false;
      }
    } else {
      s++;
    }
    (a < first ? s->high : s->low).store(value, std::memory_order_release);
  }
  return true;
}

// Enters chunk c into the index (false when a node of the index cannot be
// made; nothing of c is entered then), or takes it out.
bool indexChunk(Chunk *c, bool enter) {
  return indexRange(c, (uintptr_t)c + c->bytes, enter ? c : nullptr);
}

// The chunk of a live pool that holds address q, from the index alone.
inline Chunk *chunkHolding(const void *q) {
  uintptr_t a = (uintptr_t)q;
  IndexSlot *s = findSlot(a);
  if (!s) return nullptr;
  Chunk *c = s->high.load(std::memory_order_acquire);
  if (c && a >= (uintptr_t)c) return c; // it runs on past the granule's end
  c = s->low.load(std::memory_order_acquire);
  return c && a < (uintptr_t)c + c->bytes ? c : nullptr;
}

// The chunk of a live pool where a block whose payload is ptr may lie,
// judged without reading anything near ptr: payloads are aligned, a big
// block's payload is the one of its chunk, and a small block's follows its
// header inside its page. Null when no live pool holds ptr so.
inline Chunk *chunkOfBlock(void *ptr) {
  if ((uintptr_t)ptr & (kAlign - 1)) return nullptr;
  char *q = (char *)ptr;
  Chunk *c = q ? chunkHolding(q) : nullptr;
  if (!c || (c->big ? q != c->start + kHeader : q < c->start + kHeader)) return nullptr;
  return c;
}

// The header of the block whose payload is ptr in chunk c (from
// chunkOfBlock), when the header lies in the part of c carved so far and
// names c and a state of ours; null otherwise. The caller holds the pool's
// lock.
Block *headerIn(Chunk *c, void *ptr) {
  Block *b = headerOf(ptr);
  if ((!c->big && (char *)ptr >= c->bump) || SH_IS_POISONED(b, kHeader)) return nullptr;
  return b->chunk == c && (b->state == kInUse || b->state == kFree) ? b : nullptr;
}

// Whether the rest of a header that headerIn accepted agrees with its chunk,
// so that a header trampled only in part (an overrun of a few bytes from the
// block before it reaches its size and class first) is refused instead of
// being freed into a free list that does not exist or taking its whole page
// with it: a small block lies within the carved part of its page, with a
// small class and a size that fits it; a big block is the one block of its
// chunk and ends where the chunk's carved part ends. The caller holds the
// pool's lock.
bool soundHeader(const Block *b) {
  const Chunk *c = b->chunk;
  const char *at = (const char *)b;
  if (c->big)
    return b->cls == kBigClass && at == c->start && c->start + kHeader + b->size == c->bump;
  return b->cls < kClasses && at >= c->start && at + strideOf(b) <= c->bump &&
         b->size <= classSize(b->cls);
}

int smallClassesFor(size_t pageSize) {
  // The chunk header, and the slack of aligning the first block.
  size_t usable = pageSize - ((sizeof(Chunk) + kAlign - 1) & ~(kAlign - 1)) - kAlign;
  int n = 0;
  while (n < kClasses && (kHeader + classSize(n)) * 4 <= usable) n++;
  return n;
}

// Pages of the default size that freed pools gave back, newest first, for
// the pools made after them: a pool emptied and made again (the usual cycle
// of a table rebuilt over and over) then finds its pages already in memory.
// Pages that stayed unused for a while beyond a small floor go back to the
// system heap at the next pool made or freed.
constexpr int64_t kCacheKeepMs = 2000;
constexpr size_t kCacheFloor = 4 * 1024 * 1024;
struct PageCache {
  SpinLock lock;
  Chunk *newest = nullptr, *oldest = nullptr;
  size_t bytes = 0;
} pageCache;

int64_t nowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Chunk *takeCachedPage() {
  pageCache.lock.lock();
  Chunk *c = pageCache.newest;
  if (c) {
    pageCache.newest = c->next;
    if (c->next) c->next->prev = nullptr;
    else pageCache.oldest = nullptr;
    pageCache.bytes -= c->bytes;
  }
  pageCache.lock.unlock();
  return c;
}

// Adds the chain first..last (newest first) to the cache, then gives the
// pages that stayed too long back to the system heap.
void cachePages(Chunk *first, Chunk *last, size_t bytes, int64_t now) {
  Chunk *stale = nullptr;
  pageCache.lock.lock();
  if (first) {
    last->next = pageCache.newest;
    if (pageCache.newest) pageCache.newest->prev = last;
    else pageCache.oldest = last;
    pageCache.newest = first;
    pageCache.bytes += bytes;
  }
  while (pageCache.oldest && pageCache.bytes > kCacheFloor &&
         now - pageCache.oldest->freedAt > kCacheKeepMs) {
    Chunk *c = pageCache.oldest;
    pageCache.oldest = c->prev;
    if (c->prev) c->prev->next = nullptr;
    else pageCache.newest = nullptr;
    pageCache.bytes -= c->bytes;
    c->next = stale;
    stale = c;
  }
  pageCache.lock.unlock();
  while (stale) {
    Chunk *next = stale->next;
    free(stale);
    stale = next;
  }
}

Chunk *newChunk(ShPool *p, size_t bytes, bool big) {
  Chunk *c = !big && bytes == kDefaultPage ? takeCachedPage() : nullptr;
  if (!c) c = (Chunk *)shMalloc(bytes);
  if (!c) return nullptr;
  c->magic = kChunkMagic;
  c->big = big;
  c->pool = p;
  c->start = c->bump = alignUp((char *)c + sizeof(Chunk));
  c->limit = (char *)c + bytes;
  c->bytes = bytes;
  if (!indexChunk(c, true)) {
    free(c);
    return nullptr;
  }
  c->prev = nullptr;
  Chunk **list = big ? &p->bigs : &p->pages;
  c->next = *list;
  if (*list) (*list)->prev = c;
  *list = c;
  p->chunkCount++;
  p->bytesHeld += bytes;
  return c;
}

void releaseChunk(ShPool *p, Chunk *c) {
  Chunk **list = c->big ? &p->bigs : &p->pages;
  if (c->prev) c->prev->next = c->next;
  else *list = c->next;
  if (c->next) c->next->prev = c->prev;
  p->chunkCount--;
  p->bytesHeld -= c->bytes;
  indexChunk(c, false);
  free(c);
}

void *allocLocked(ShPool *p, size_t size, unsigned flags) {
  Block *b;
  size_t capacity;
  int c = size <= kSmallMax ? classOf(size) : kClasses;
  if (c < p->smallClasses) {
    capacity = classSize(c);
    b = p->freeList[c];
    if (b) {
      SH_UNPOISON(payloadOf(b), sizeof(Block *));
      p->freeList[c] = *(Block **)payloadOf(b);
    } else {
      Chunk *page = p->pages;
      size_t stride = kHeader + capacity;
      if (!page || (size_t)(page->limit - page->bump) < stride) {
        page = newChunk(p, p->pageSize, false);
        if (!page) return nullptr;
        SH_POISON(page->start, page->limit - page->start);
      }
      b = (Block *)page->bump;
      page->bump += stride;
      SH_UNPOISON(b, kHeader);
      b->chunk = page;
      b->cls = (uint16_t)c;
    }
  } else {
    Chunk *chunk = newChunk(p, std::max(sizeof(Chunk) + kAlign + kHeader + size, kGranule), true);
    if (!chunk) return nullptr;
    b = (Block *)chunk->start;
    chunk->bump = chunk->start + kHeader + size;
    b->chunk = chunk;
    b->cls = kBigClass;
    capacity = size;
  }
  b->size = (uint32_t)size;
  b->state = kInUse;
  p->bytesInUse += size;
  p->blocksInUse++;
  char *payload = payloadOf(b);
  SH_UNPOISON(payload, size);
  SH_POISON(payload + size, capacity - size);
  if (flags & SH_ZEROINIT) memset(payload, 0, size);
  return payload;
}

void freeLocked(ShPool *p, Block *b) {
  p->bytesInUse -= b->size;
  p->blocksInUse--;
  if (b->cls == kBigClass) {
    releaseChunk(p, b->chunk);
    return;
  }
  b->state = kFree;
  char *payload = payloadOf(b);
  SH_UNPOISON(payload, sizeof(Block *));
  *(Block **)payload = p->freeList[b->cls];
  p->freeList[b->cls] = b;
  SH_POISON(payload, classSize(b->cls));
}

// Allocation with the error handler's retries.
void *allocate(ShPool *p, size_t size, unsigned flags, const char *function) {
  if (size > kMaxBlock) {
    report(SH_ERR_NO_MEMORY, function, p, nullptr, size);
    return nullptr;
  }
  for (;;) {
    void *r;
    {
      Hold h(p);
      r = allocLocked(p, size, flags);
    }
    if (r || !report(SH_ERR_NO_MEMORY, function, p, nullptr, size)) return r;
  }
}

// The block whose payload is ptr, found by searching the pool; sets *state
// to its state (0 when ptr is no block of the pool).
Block *findBlock(ShPool *p, void *ptr, uint16_t *state) {
  char *q = (char *)ptr;
  *state = 0;
  for (Chunk *c = p->pages; c; c = c->next) {
    if (q < c->start + kHeader || q >= c->bump) continue;
    for (char *at = c->start; at < c->bump;) {
      Block *b = (Block *)at;
      if (b->cls >= kClasses) return nullptr;
      if (payloadOf(b) == q) {
        *state = b->state;
        return b;
      }
      if (payloadOf(b) > q) return nullptr;
      at += strideOf(b);
    }
    return nullptr;
  }
  for (Chunk *c = p->bigs; c; c = c->next) {
    if (c->start + kHeader == q) {
      *state = ((Block *)c->start)->state;
      return (Block *)c->start;
    }
  }
  return nullptr;
}

int compareChunks(const void *a, const void *b) {
  const Chunk *x = *(Chunk *const *)a, *y = *(Chunk *const *)b;
  return x->start < y->start ? -1 : x->start > y->start;
}

// The page of pages (sorted by address) that holds address q, or null.
Chunk *pageHolding(Chunk **sorted, uint32_t n, const char *q) {
  uint32_t lo = 0, hi = n;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (q < sorted[mid]->start) hi = mid;
    else if (q >= sorted[mid]->bump) lo = mid + 1;
    else return sorted[mid];
  }
  return nullptr;
}

// Every invariant of the pool; the caller holds its lock.
bool checkLocked(ShPool *p) {
  size_t bytes = 0;
  uint32_t blocks = 0, chunks = 0, pages = 0, freeCount[kClasses] = {};
  for (Chunk *c = p->pages, *prev = nullptr; c; prev = c, c = c->next, chunks++, pages++) {
    if (c->magic != kChunkMagic || c->pool != p || c->big || c->prev != prev) return false;
    if (c->bump < c->start || c->bump > c->limit) return false;
    for (char *at = c->start; at < c->bump;) {
      Block *b = (Block *)at;
      // Any small class: blocks carved before a smaller page size was set
      // keep classes that new pages no longer take.
      if (b->chunk != c || b->cls >= kClasses || (size_t)(c->bump - at) < strideOf(b))
        return false;
      if (b->state == kInUse) {
        if (b->size > classSize(b->cls)) return false;
        bytes += b->size;
        blocks++;
      } else if (b->state == kFree) {
        freeCount[b->cls]++;
      } else {
        return false;
      }
      at += strideOf(b);
    }
  }
  for (Chunk *c = p->bigs, *prev = nullptr; c; prev = c, c = c->next, chunks++) {
    Block *b = (Block *)c->start;
    if (c->magic != kChunkMagic || c->pool != p || !c->big || c->prev != prev) return false;
    if (b->chunk != c || b->cls != kBigClass || b->state != kInUse ||
        c->start + kHeader + b->size != c->bump || c->bump > c->limit)
      return false;
    bytes += b->size;
    blocks++;
  }
  if (bytes != p->bytesInUse || blocks != p->blocksInUse || chunks != p->chunkCount) return false;

  // Each free list holds exactly the free blocks of its class.
  Chunk **sorted = pages ? (Chunk **)shMalloc(pages * sizeof(Chunk *)) : nullptr;
  if (pages && !sorted) return true; // nothing more can be checked without memory
  uint32_t n = 0;
  for (Chunk *c = p->pages; c; c = c->next) sorted[n++] = c;
  if (n) qsort(sorted, n, sizeof(Chunk *), compareChunks);
  bool ok = true;
  for (int cls = 0; cls < kClasses && ok; cls++) {
    uint32_t seen = 0;
    for (Block *b = p->freeList[cls]; b && ok;) {
      Chunk *c = pageHolding(sorted, n, (const char *)b);
      ok = c && b->chunk == c && b->state == kFree && b->cls == cls && ++seen <= freeCount[cls];
      if (ok) {
        SH_UNPOISON(payloadOf(b), sizeof(Block *));
        Block *next = *(Block **)payloadOf(b);
        SH_POISON(payloadOf(b), sizeof(Block *));
        b = next;
      }
    }
    ok = ok && seen == freeCount[cls];
  }
  free(sorted);
  return ok;
}

bool noPoolsSetting() {
  const char *v = getenv("SH21W32_NOPOOLS");
  return v && *v && strcmp(v, "0") != 0;
}

} // namespace

extern "C" {

ShFaultFn MemSetFaultHook(ShFaultFn hook) {
  return faultHook.exchange(hook, std::memory_order_acq_rel);
}

ShPool *MemPoolInit(unsigned flags) {
  if (noPoolsSetting()) return nullptr;
  void *mem = shMalloc(sizeof(ShPool));
  if (!mem) {
    report(SH_ERR_NO_MEMORY, "MemPoolInit", nullptr, nullptr, sizeof(ShPool));
    return nullptr;
  }
  ShPool *p = new (mem) ShPool();
  p->magic = kPoolMagic;
  p->flags = flags;
  p->pageSize = kDefaultPage;
  p->smallClasses = smallClassesFor(kDefaultPage);
  cachePages(nullptr, nullptr, 0, nowMs());
  registryLock.lock();
  p->nextPool = registry;
  if (registry) registry->prevPool = p;
  registry = p;
  registryLock.unlock();
  return p;
}

int MemPoolFree(ShPool *p) {
  if (!validPool(p)) {
    report(SH_ERR_BAD_POOL, "MemPoolFree", p, nullptr);
    return 0;
  }
  registryLock.lock();
  if (p->prevPool) p->prevPool->nextPool = p->nextPool;
  else registry = p->nextPool;
  if (p->nextPool) p->nextPool->prevPool = p->prevPool;
  registryLock.unlock();
  int64_t now = nowMs();
  Chunk *first = nullptr, *last = nullptr;
  size_t cached = 0;
  {
    Hold h(p);
    p->magic = 0;
    for (Chunk **list : {&p->pages, &p->bigs}) {
      for (Chunk *c = *list, *next; c; c = next) {
        next = c->next;
        indexChunk(c, false);
        c->magic = 0;
        if (c->big || c->bytes != kDefaultPage) {
          free(c);
          continue;
        }
        SH_POISON(c->start, c->limit - c->start);
        c->freedAt = now;
        c->prev = nullptr;
        c->next = first;
        if (first) first->prev = c;
        else last = c;
        first = c;
        cached += c->bytes;
      }
    }
  }
  cachePages(first, last, cached, now);
  p->~ShPool();
  free(p);
  return 1;
}

size_t MemPoolSize(ShPool *p) {
  // The pool is looked for in the list of pools before it is read: a pool
  // that MemPoolFirst or MemPoolNext gave out may be freed by another thread
  // before its size is asked for, and MemPoolFree takes a pool off the list
  // under the same lock before it frees it.
  size_t size = (size_t)-1;
  registryLock.lock();
  for (ShPool *q = registry; q; q = q->nextPool) {
    if (q == p) {
      Hold h(p);
      size = p->bytesInUse;
      break;
    }
  }
  registryLock.unlock();
  if (size == (size_t)-1) report(SH_ERR_BAD_POOL, "MemPoolSize", p, nullptr);
  return size;
}

int MemPoolCheck(ShPool *p) {
  if (!validPool(p)) {
    report(SH_ERR_BAD_POOL, "MemPoolCheck", p, nullptr);
    return 0;
  }
  bool ok;
  {
    Hold h(p);
    ok = checkLocked(p);
  }
  if (!ok) report(SH_ERR_CORRUPT, "MemPoolCheck", p, nullptr);
  return ok;
}

unsigned MemPoolSetPageSize(ShPool *p, size_t size) {
  if (!validPool(p)) {
    report(SH_ERR_BAD_POOL, "MemPoolSetPageSize", p, nullptr);
    return 0;
  }
  if (size < kMinPage) size = kMinPage;
  if (size > kMaxPage) size = kMaxPage;
  size = (size + kMinPage - 1) & ~(kMinPage - 1);
  Hold h(p);
  p->pageSize = (uint32_t)size;
  p->smallClasses = smallClassesFor(size);
  return p->pageSize;
}

int MemPoolInfo(ShPool *p, void *block, ShPoolInfo *info) {
  if (!p && block) {
    Chunk *c = chunkOfBlock(block);
    if (c) {
      Hold h(c->pool);
      if (headerIn(c, block)) p = c->pool;
    }
  }
  if (!validPool(p) || !info) {
    report(p ? SH_ERR_BAD_ARGUMENT : SH_ERR_BAD_POINTER, "MemPoolInfo", p, block);
    return 0;
  }
  Hold h(p);
  info->pool = p;
  info->flags = p->flags;
  info->smallLimit = p->smallClasses ? (uint32_t)classSize(p->smallClasses - 1) : 0;
  info->pageSize = p->pageSize;
  info->pageCount = p->chunkCount;
  info->blockCount = p->blocksInUse;
  info->bytesInUse = p->bytesInUse;
  info->bytesHeld = p->bytesHeld;
  return 1;
}

int MemPoolFirst(ShPool **pool, int allTasks) {
  if (!pool) return SH_WALK_END;
  registryLock.lock();
  *pool = registry;
  registryLock.unlock();
  return *pool ? SH_WALK_OK : SH_WALK_END;
}

int MemPoolNext(ShPool **pool, int allTasks) {
  if (!pool) return SH_WALK_END;
  registryLock.lock();
  ShPool *p = registry;
  while (p && p != *pool) p = p->nextPool;
  ShPool *next = p ? p->nextPool : nullptr;
  registryLock.unlock();
  if (!next) return SH_WALK_END;
  *pool = next;
  return SH_WALK_OK;
}

int MemPoolWalk(ShPool *p, ShPoolEntry *entry) {
  if (!validPool(p) || !entry) {
    report(SH_ERR_BAD_POOL, "MemPoolWalk", p, nullptr);
    return SH_WALK_CORRUPT;
  }
  Hold h(p);
  Chunk *c;
  char *at;
  if (!entry->entry) {
    c = p->pages ? p->pages : p->bigs;
    at = c ? c->start : nullptr;
  } else {
    c = (Chunk *)entry->cursor_;
    Block *b = headerOf(entry->entry);
    if (!c || c->magic != kChunkMagic || c->pool != p || b->chunk != c) return SH_WALK_CORRUPT;
    at = c->big ? c->bump : (char *)b + strideOf(b);
  }
  while (c && at >= c->bump) {
    c = c->next ? c->next : (!c->big && p->bigs ? p->bigs : nullptr);
    at = c ? c->start : nullptr;
  }
  if (!c) return SH_WALK_END;
  Block *b = (Block *)at;
  if (b->chunk != c || (b->state != kInUse && b->state != kFree)) return SH_WALK_CORRUPT;
  entry->entry = payloadOf(b);
  entry->pool = p;
  entry->isInUse = b->state == kInUse;
  entry->size = entry->isInUse ? b->size : classSize(b->cls);
  entry->cursor_ = c;
  return SH_WALK_OK;
}

void *MemAllocPtr(ShPool *p, size_t size, unsigned flags) {
  if (!validPool(p)) {
    report(SH_ERR_BAD_POOL, "MemAllocPtr", p, nullptr, size);
    return nullptr;
  }
  return allocate(p, size, flags, "MemAllocPtr");
}

void *MemReAllocPtr(void *block, size_t size, unsigned flags) {
  Chunk *c = chunkOfBlock(block);
  ShPool *p = c ? c->pool : nullptr;
  if (!p || size > kMaxBlock) {
    report(p ? SH_ERR_NO_MEMORY : SH_ERR_BAD_POINTER, "MemReAllocPtr", p, block, size);
    return nullptr;
  }
  for (;;) {
    int error = 0;
    void *result = nullptr;
    {
      Hold h(p);
      Block *b = headerIn(c, block);
      size_t old = b ? b->size : 0;
      size_t capacity = 0;
      if (!b) {
        error = SH_ERR_BAD_POINTER;
      } else if (!soundHeader(b)) {
        error = SH_ERR_CORRUPT;
      } else if (b->state == kFree) {
        error = SH_ERR_DOUBLE_FREE;
      } else if (size <= (capacity = b->cls == kBigClass
                                         ? (size_t)(b->chunk->limit - (char *)block)
                                         : classSize(b->cls))) {
        SH_UNPOISON(block, size);
        SH_POISON((char *)block + size, capacity - size);
        if ((flags & SH_ZEROINIT) && size > old) memset((char *)block + old, 0, size - old);
        p->bytesInUse += size - old;
        b->size = (uint32_t)size;
        if (b->cls == kBigClass) b->chunk->bump = (char *)block + size;
        result = block;
      } else if (!(flags & SH_RESIZEABLE)) {
        return nullptr;
      } else if ((result = allocLocked(p, size, flags & SH_ZEROINIT)) != nullptr) {
        memcpy(result, block, old);
        freeLocked(p, b);
      } else {
        error = SH_ERR_NO_MEMORY;
      }
    }
    if (!error) return result;
    if (!report(error, "MemReAllocPtr", p, block, size) || error != SH_ERR_NO_MEMORY)
      return nullptr;
  }
}

int MemFreePtr(void *block) {
  if (!block) return 0;
  Chunk *c = chunkOfBlock(block);
  ShPool *p = c ? c->pool : nullptr;
  int error = SH_ERR_BAD_POINTER;
  if (p) {
    Hold h(p);
    Block *b = headerIn(c, block);
    if (b) error = !soundHeader(b) ? SH_ERR_CORRUPT : b->state == kFree ? SH_ERR_DOUBLE_FREE : 0;
    if (!error) freeLocked(p, b);
  }
  if (error) report(error, "MemFreePtr", p, block);
  return !error;
}

size_t MemSizePtr(void *block) {
  Chunk *c = chunkOfBlock(block);
  ShPool *p = c ? c->pool : nullptr;
  if (p) {
    Hold h(p);
    Block *b = headerIn(c, block);
    if (b && b->state == kInUse && soundHeader(b)) return b->size;
  }
  report(SH_ERR_BAD_POINTER, "MemSizePtr", p, block);
  return (size_t)-1;
}

int MemCheckPtr(ShPool *p, void *block) {
  if (!validPool(p)) {
    report(SH_ERR_BAD_POOL, "MemCheckPtr", p, block);
    return SH_PTR_WILD;
  }
  uint16_t state;
  {
    Hold h(p);
    findBlock(p, block, &state);
  }
  return state == kInUse ? SH_PTR_OK : state == kFree ? SH_PTR_FREE : SH_PTR_WILD;
}

int MemRegisterTask(void) { return taskCount.fetch_add(1) + 1; }

ShErrorFn MemSetErrorHandler(ShErrorFn handler) {
  ShErrorFn old = errorHandler.exchange(handler, std::memory_order_acq_rel);
  return old ? old : MemDefaultErrorHandler;
}

int MemDefaultErrorHandler(ShErrorInfo *info) {
  static const char *const texts[] = {"error",
                                      "out of memory",
                                      "not a valid pool",
                                      "not a block of this library",
                                      "block freed twice",
                                      "pool is corrupt",
                                      "invalid argument"};
  int code = info && info->code > 0 && info->code <= SH_ERR_BAD_ARGUMENT ? info->code : 0;
  fprintf(stderr, "SH21W32: %s: %s\n", info && info->function ? info->function : "?",
          texts[code]);
  return 0;
}

} // extern "C"
