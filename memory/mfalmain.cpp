// The MFAL functions: the C interface of pools behind an opaque handle, the
// process-wide pool mode and the total usage.
#include "mfalint.h"

#include <kyt/base.h>
#include "smartheap/sh21w32.h"

#include <new>
#include <string.h>

namespace {

bool probed = false;          // the decision's one-time side effect has run

int decideMode() {
  ShPool *test = MemPoolInit(MFAL_SH_SERIALIZE);
  int mode = test ? 0 : 1;
  if (test) MemPoolFree(test);
  // SH21W32's own allocations obey the runtime's fault hook from here on
  // (not in the probe above: a failure injected there would decide the
  // mode for the rest of the process).
  MemSetFaultHook([]() -> int { return kyt::detail::allocFails() ? 1 : 0; });
  if (!probed) {
    if (mode == 1) MemRegisterTask();
    probed = true;
  }
  _MFALpoolMode.store(mode, std::memory_order_release);
  return mode;
}

int quietHandler(ShErrorInfo *) { return 0; }

// The pool of a handle that must not be null.
inline MemPool *poolOf(MemPoolHandle handle) {
  if (handle && handle->pool) return handle->pool;
  KYT_ASSERT_FAILED();
  return nullptr;
}

KytStatus createPool(MemPoolHandle *out) {
  MemPoolCell *cell = nullptr;
  PrivateMemPool *pool = nullptr;
  KYT_BEGIN;
  MFALprobe();
  cell = (MemPoolCell *)OSalloc(sizeof(MemPoolCell));
  if (!cell) KYT_FAIL(KYT__CORE_E_MEMORY);
  pool = kyt::detail::newObject<PrivateMemPool>();
  if (!pool) KYT_FAIL(KYT__CORE_E_MEMORY);
  KYT_CHECK(pool->status());
  cell->pool = pool;
  *out = cell;
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) {
      delete pool;
      if (cell) OSfree(cell);
      *out = nullptr;
    }
  }
  KYT_END;
}

} // namespace

std::atomic<int> _MFALpoolMode{2};

void _MFALsetMode(int mode) {
  MFALprobe();
  _MFALpoolMode.store(mode, std::memory_order_release);
}

extern "C" {

int MFALprobe(void) {
  int mode = _MFALpoolMode.load(std::memory_order_acquire);
  if (mode != 2) return mode;
  static const int decided = decideMode(); // once, whichever thread comes first
  (void)decided;
  return _MFALpoolMode.load(std::memory_order_acquire);
}

MemPoolHandle MFALcreatePool(void) {
  MemPoolHandle handle = nullptr;
  createPool(&handle);
  return handle;
}

void MFALdestroyPool(MemPoolHandle handle) {
  if (!handle) return;
  delete handle->pool;
  OSfree(handle);
}

void *MFALalloc(MemPoolHandle handle, size_t size, int zeroed) {
  MemPool *pool = poolOf(handle);
  return pool ? MemPoolAccess::alloc(pool, size, zeroed != 0) : nullptr;
}

void MFALfree(MemPoolHandle handle, void *block) {
  MemPool *pool = poolOf(handle);
  if (pool && block) pool->freeBlock(block);
}

KytStatus MFALrealloc(MemPoolHandle handle, void **block, size_t size) {
  MemPool *pool = poolOf(handle);
  KYT_BEGIN;
  if (!pool || !block) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  KYT_CHECK(pool->resize(block, size));
KYT_CLEANUP:
  KYT_END;
}

char *MFALstrdup(MemPoolHandle handle, const char *s) {
  MemPool *pool = poolOf(handle);
  if (!pool || !s) return nullptr;
  size_t n = strlen(s) + 1;
  char *copy = (char *)MemPoolAccess::alloc(pool, n, false);
  if (copy) memcpy(copy, s, n);
  return copy;
}

KytStatus MFALfreeAll(MemPoolHandle handle) {
  MemPool *pool = poolOf(handle);
  KYT_BEGIN;
  if (!pool) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  KYT_CHECK(pool->freeAll());
KYT_CLEANUP:
  KYT_END;
}

KytStatus MFALclear(MemPoolHandle handle) { return MFALfreeAll(handle); }

void MFALsetPageSize(MemPoolHandle handle, size_t size) {
  if (MemPool *pool = poolOf(handle)) pool->setPageSize(size);
}

PoolInfo *MFALgetInfo(MemPoolHandle handle, PoolInfo *info) {
  MemPool *pool = poolOf(handle);
  KYT_ASSERT(info);
  return pool && info ? pool->getInfo(info) : info;
}

size_t MFALsizeOf(MemPoolHandle handle, void *block) {
  MemPool *pool = poolOf(handle);
  return pool ? pool->sizeOf(block) : 0;
}

int MFALcheckPtr(MemPoolHandle handle, void *block) {
  MemPool *pool = poolOf(handle);
  return pool && pool->checkPtr(block);
}

int MFALcheckPool(MemPoolHandle handle) {
  MemPool *pool = poolOf(handle);
  return pool && pool->checkPool();
}

// Mode 0 counts the blocks in use of every SH21W32 pool of the process once
// each, from the pool's own tally.
size_t MFALtotalUsage(void) {
  if (MFALprobe() != 0) {
    int32_t tally = _MFALfallbackTally.load(std::memory_order_relaxed);
    return tally > 0 ? (size_t)tally : 0;
  }
  size_t total = 0;
  ShPool *pool = nullptr;
  for (int more = MemPoolFirst(&pool, 0); more == SH_WALK_OK; more = MemPoolNext(&pool, 0)) {
    size_t size = MemPoolSize(pool);
    if (size != (size_t)-1) total += size;
  }
  return total;
}

void MFALsetQuietErrors(int quiet) {
  if (MFALprobe() == 0) MemSetErrorHandler(quiet == 1 ? quietHandler : MemDefaultErrorHandler);
}

} // extern "C"
