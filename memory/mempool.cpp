// The pool base: the SH21W32 calls of mode 0 and the tracked block list of
// mode 1, whose lists all share one process-wide mutex.
#include "mfalint.h"

#include <kyt/base.h>
#include "platform/platform.h"
#include "smartheap/sh21w32.h"

#include <stdlib.h>
#include <string.h>

KytMutex _MFALfallbackMutex;
std::atomic<int32_t> _MFALfallbackTally{0};

namespace {
// Every change of the tally is made under the fallback mutex, so a load and
// a store do it (without a locked add); readers get a whole value.
inline void addTally(int64_t n) {
  _MFALfallbackTally.store(_MFALfallbackTally.load(std::memory_order_relaxed) + (int32_t)n,
                           std::memory_order_relaxed);
}

// Emptying a fallback pool that held at least this many bytes asks the C
// library to merge its free chunks (PLATtrimHeap). Each block of such a
// pool has its small node beside it, and glibc keeps small chunks unmerged
// when they are freed, so a big pool emptied leaves its heap cut into two
// free chunks per block; the allocations after it then sort through them
// one by one. glibc merges on its own once a free leaves 64 KiB in one
// piece, which the nodes prevent. Below the limit the chunks are left for
// reuse.
constexpr size_t kTrimAfter = 4u << 20;
} // namespace

// Where each block of a fallback list has its node linked (the head, or the
// next field of the node before it), by block: an open-addressed table with
// linear probing, grown by doubling at half full, so that a free, a resize
// or a size query finds its node at once instead of walking the list. A pool
// makes it on its first lookup (a pool emptied all at once never needs one)
// and drops it when emptied. It is only a shortcut: when its memory runs
// out it is dropped and the list is walked as before. Its memory comes from
// the C library, not the counting wrappers, so that OSgetAllocCount still
// moves by exactly two per block. The caller holds the fallback mutex.
class MemPoolIndex {
public:
  // An index of the list at *head; null when memory runs out.
  static MemPoolIndex *build(MemPoolNode **head) {
    MemPoolIndex *index = (MemPoolIndex *)malloc(sizeof(MemPoolIndex));
    if (!index) return nullptr;
    index->slots_ = nullptr;
    index->mask_ = index->used_ = 0;
    for (MemPoolNode **link = head; *link; link = &(*link)->next) {
      if (!index->put((*link)->block, link)) {
        index->destroy();
        return nullptr;
      }
    }
    return index;
  }

  void destroy() {
    free(slots_);
    free(this);
  }

  // The link of block's node, or null.
  MemPoolNode **find(void *block) const {
    if (!slots_) return nullptr;
    for (size_t i = slotOf(block);; i = (i + 1) & mask_) {
      if (slots_[i].block == block) return slots_[i].link;
      if (!slots_[i].block) return nullptr;
    }
  }

  // Enters block with its link, or moves it there; false when the table
  // cannot grow.
  bool put(void *block, MemPoolNode **link) {
    if ((used_ + 1) * 2 > mask_ + 1 && !grow()) return false;
    size_t i = slotOf(block);
    while (slots_[i].block && slots_[i].block != block) i = (i + 1) & mask_;
    if (!slots_[i].block) used_++;
    slots_[i] = {block, link};
    return true;
  }

  // Moves a block that is entered to a new link (never grows the table).
  void move(void *block, MemPoolNode **link) {
    size_t i = slotOf(block);
    while (slots_[i].block != block) i = (i + 1) & mask_;
    slots_[i].link = link;
  }

  // Takes block out; the entries after it in its run move back to fill the
  // gap, so no search ever stops short of an entry.
  void erase(void *block) {
    size_t i = slotOf(block);
    while (slots_[i].block != block) {
      if (!slots_[i].block) return;
      i = (i + 1) & mask_;
    }
    used_--;
    for (size_t j = i;;) {
      slots_[i].block = nullptr;
      for (;;) {
        j = (j + 1) & mask_;
        if (!slots_[j].block) return;
        size_t home = slotOf(slots_[j].block);
        // The entry at j may fill slot i unless its home lies in (i, j].
        if (i <= j ? (home <= i || home > j) : (home <= i && home > j)) break;
      }
      slots_[i] = slots_[j];
      i = j;
    }
  }

private:
  struct Slot {
    void *block;
    MemPoolNode **link;
  };

  size_t slotOf(const void *block) const {
    uint64_t h = (uint64_t)(uintptr_t)block * 0x9E3779B97F4A7C15ull;
    return (size_t)(h >> 32) & mask_;
  }

  bool grow() {
    size_t capacity = slots_ ? (mask_ + 1) * 2 : 64;
    Slot *old = slots_, *fresh = (Slot *)calloc(capacity, sizeof(Slot));
    if (!fresh) return false;
    size_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = fresh;
    mask_ = capacity - 1;
    for (size_t k = 0; k < oldCapacity; k++) {
      if (!old[k].block) continue;
      size_t i = slotOf(old[k].block);
      while (slots_[i].block) i = (i + 1) & mask_;
      slots_[i] = old[k];
    }
    free(old);
    return true;
  }

  Slot *slots_;
  size_t mask_, used_;
};

MemPool::MemPool()
    : holder_(nullptr), blockCount_(0), allocFlags_(0), status_(KYT__CORE_S_OK), option_(0) {
  holder_ = (Holder *)OSalloc(sizeof(Holder));
  if (!holder_) {
    status_ = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    return;
  }
  holder_->head = nullptr;
  holder_->pool = nullptr;
  holder_->index = nullptr;
  holder_->bytes = 0;
}

MemPool::~MemPool() {
  if (!holder_) return;
  dropIndex();
  OSfree(holder_);
}

void MemPool::dropIndex() {
  if (holder_->index) holder_->index->destroy();
  holder_->index = nullptr;
}

KytStatus MemPool::recreate() { return KYT__CORE_S_OK; }

KytStatus MemPool::hook() { return KYT__CORE_S_OK; }

// The node of block in the list and the link that points to it (null, with
// *link null, when the list has no such block); the caller holds the
// fallback mutex.
MemPoolNode *MemPool::findNode(void *block, MemPoolNode ***link) {
  if (!holder_->index) holder_->index = MemPoolIndex::build(&holder_->head);
  MemPoolNode **at;
  if (holder_->index) {
    at = holder_->index->find(block);
  } else {
    at = &holder_->head;
    while (*at && (*at)->block != block) at = &(*at)->next;
    if (!*at) at = nullptr;
  }
  *link = at;
  return at ? *at : nullptr;
}

// Takes the node at *link out of the list; the caller holds the fallback
// mutex.
void MemPool::unlinkNode(MemPoolNode **link) {
  MemPoolNode *node = *link;
  *link = node->next;
  if (MemPoolIndex *index = holder_->index) {
    if (node->next) index->move(node->next->block, link);
    index->erase(node->block);
  }
}

void *MemPool::alloc(size_t size, bool zeroed) {
  void *block = nullptr;
  MemPoolNode *node = nullptr;
  if (_MFALmode() == 0) {
    if (!holder_->pool && recreate() < 0) return nullptr;
    block = MemAllocPtr(holder_->pool, size, allocFlags_ | (zeroed ? MFAL_SH_ZERO : 0));
    if (!block) KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    return block;
  }
  // An empty block still gets an address of its own.
  block = zeroed ? OScalloc(size ? size : 1) : OSalloc(size ? size : 1);
  node = block ? (MemPoolNode *)OSalloc(sizeof(MemPoolNode)) : nullptr;
  if (!node) {
    if (block) OSfree(block);
    KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    return nullptr;
  }
  node->block = block;
  node->size = size;
  kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
  if (hold.status() < 0) {
    KYT_ASSERT_FAILED();
    OSfree(node);
    OSfree(block);
    return nullptr;
  }
  node->next = holder_->head;
  holder_->head = node;
  if (MemPoolIndex *index = holder_->index) {
    if (node->next) index->move(node->next->block, &node->next);
    if (!index->put(block, &holder_->head)) dropIndex();
  }
  blockCount_++;
  holder_->bytes += size;
  addTally((int64_t)size);
  return block;
}

void MemPool::fallbackFree(void *block) {
  MemPoolNode **link, *node;
  {
    kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
    if (hold.status() < 0) {
      KYT_ASSERT_FAILED();
      return;
    }
    node = findNode(block, &link);
    if (node) {
      unlinkNode(link);
      blockCount_--;
      holder_->bytes -= node->size;
      addTally(-(int64_t)node->size);
    }
  }
  if (!node) {
    KYT_ASSERT_FAILED(); // not a block of this pool
    return;
  }
  OSfree(node->block);
  OSfree(node);
}

void MemPool::fallbackFreeAll() {
  MemPoolNode *list;
  size_t bytes;
  {
    kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
    if (hold.status() < 0) {
      KYT_ASSERT_FAILED();
      return;
    }
    list = holder_->head;
    bytes = holder_->bytes;
    holder_->head = nullptr;
    holder_->bytes = 0;
    dropIndex();
    blockCount_ = 0;
    addTally(-(int64_t)bytes);
  }
  // One pass, newest first: the list is read as it is freed, so each node
  // is touched once.
  while (list) {
    MemPoolNode *next = list->next;
    OSfree(list->block);
    OSfree(list);
    list = next;
  }
  if (bytes >= kTrimAfter) PLATtrimHeap();
}

KytStatus MemPool::resize(void **block, size_t size) {
  void *moved = nullptr;
  MemPoolNode **link, *node;
  KYT_BEGIN;
  if (_MFALmode() == 0) {
    moved = MemReAllocPtr(*block, size, allocFlags_);
    if (!moved) KYT_FAIL(KYT__CORE_E_MEMORY);
    *block = moved;
  } else {
    kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
    KYT_CHECK(hold.status());
    node = findNode(*block, &link);
    if (!node) {
      KYT_ASSERT_FAILED(); // not a block of this pool
      KYT_FAIL(KYT__CORE_E_MEMORY);
    }
    // Never size 0: the C library's realloc would free the block.
    moved = OSrealloc(node->block, size ? size : 1);
    if (!moved) KYT_FAIL(KYT__CORE_E_MEMORY);
    addTally((int64_t)size - (int64_t)node->size);
    holder_->bytes += size - node->size;
    if (moved != node->block && holder_->index) {
      holder_->index->erase(node->block);
      if (!holder_->index->put(moved, link)) dropIndex();
    }
    node->block = *block = moved;
    node->size = size;
  }
KYT_CLEANUP:
  KYT_END;
}

KytStatus MemPool::freeAll() {
  KYT_BEGIN;
  if (_MFALmode() == 0) {
    if (holder_->pool) MemPoolFree(holder_->pool);
    holder_->pool = nullptr;
    KYT_CHECK(recreate());
  } else {
    fallbackFreeAll();
  }
KYT_CLEANUP:
  KYT_END;
}

void MemPool::setPageSize(size_t size) {
  if (_MFALmode() == 0 && holder_->pool) MemPoolSetPageSize(holder_->pool, size);
}

PoolInfo *MemPool::getInfo(PoolInfo *info) {
  ShPoolInfo record;
  memset(info, 0, sizeof(*info));
  if (_MFALmode() == 0) {
    if (holder_->pool && MemPoolInfo(holder_->pool, nullptr, &record)) {
      info->totalBytes = (uint32_t)MemPoolSize(holder_->pool);
      info->pageSize = record.pageSize;
    }
    return info;
  }
  info->pageSize = 64;
  kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
  if (hold.status() < 0) return info;
  info->totalBytes = (uint32_t)holder_->bytes;
  return info;
}

size_t MemPool::sizeOf(void *block) {
  MemPoolNode **link, *node;
  if (_MFALmode() == 0) return holder_->pool ? MemSizePtr(block) : 0;
  kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
  node = hold.status() < 0 ? nullptr : findNode(block, &link);
  return node ? node->size : 0;
}

bool MemPool::checkPtr(void *block) {
  if (_MFALmode() != 0) return true;
  return holder_->pool && MemCheckPtr(holder_->pool, block) == SH_PTR_OK;
}

bool MemPool::checkPool() {
  if (_MFALmode() != 0 || !holder_->pool) return true;
  return MemPoolCheck(holder_->pool) != 0;
}
