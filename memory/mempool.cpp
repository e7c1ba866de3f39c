// The pool base: the SH21W32 calls of mode 0 and the tracked block list of
// mode 1, whose lists all share one process-wide mutex.
#include "mfalint.h"

#include <kyt/base.h>
#include "smartheap/sh21w32.h"

#include <string.h>

KytMutex _MFALfallbackMutex;
std::atomic<int32_t> _MFALfallbackTally{0};

namespace {
inline void addTally(int64_t n) {
  _MFALfallbackTally.fetch_add((int32_t)n, std::memory_order_relaxed);
}
} // namespace

MemPool::MemPool()
    : holder_(nullptr), blockCount_(0), allocFlags_(0), status_(KYT__CORE_S_OK), option_(0) {
  holder_ = (Holder *)OSalloc(sizeof(Holder));
  if (!holder_) {
    status_ = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    return;
  }
  holder_->head = nullptr;
  holder_->pool = nullptr;
}

MemPool::~MemPool() {
  if (holder_) OSfree(holder_);
}

KytStatus MemPool::recreate() { return KYT__CORE_S_OK; }

KytStatus MemPool::hook() { return KYT__CORE_S_OK; }

// The node of block in the list and the link that points to it; the caller
// holds the fallback mutex.
MemPoolNode *MemPool::findNode(void *block, MemPoolNode ***link) {
  MemPoolNode **at = &holder_->head;
  while (*at && (*at)->block != block) at = &(*at)->next;
  *link = at;
  return *at;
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
  blockCount_++;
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
      *link = node->next;
      blockCount_--;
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
  {
    kyt::detail::RuntimeLockHold hold(_MFALfallbackMutex);
    if (hold.status() < 0) {
      KYT_ASSERT_FAILED();
      return;
    }
    list = holder_->head;
    holder_->head = nullptr;
    blockCount_ = 0;
    int64_t bytes = 0;
    for (MemPoolNode *n = list; n; n = n->next) bytes += (int64_t)n->size;
    addTally(-bytes);
  }
  while (list) {
    MemPoolNode *next = list->next;
    OSfree(list->block);
    OSfree(list);
    list = next;
  }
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
  size_t total = 0;
  for (MemPoolNode *n = holder_->head; n; n = n->next) total += n->size;
  info->totalBytes = (uint32_t)total;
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
