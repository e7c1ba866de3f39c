// What the modules of the memory layer share among themselves.
#ifndef KYT_MEMORY_MFALINT_H
#define KYT_MEMORY_MFALINT_H

#include <kyt/base.h>
#include <kyt/memory.h>
#include <kyt/threads.h>
#include "smartheap/sh21w32fast.h"

#include <atomic>

// SH21W32 pool and block flags the pools use.
enum {
  MFAL_SH_SERIALIZE = 0x8000, // a pool many threads may use at once
  MFAL_SH_BLOCK = 4,          // blocks may move when resized
  MFAL_SH_ZERO = 1            // zero-filled
};

// The pool mode: 2 until MFALprobe has decided.
extern std::atomic<int> _MFALpoolMode;
// The mode as MFALprobe decided it.
inline int _MFALmode(void) {
  int mode = _MFALpoolMode.load(std::memory_order_acquire);
  return mode != 2 ? mode : MFALprobe();
}
// Bytes held by fallback pools; changed under the fallback mutex.
extern std::atomic<int32_t> _MFALfallbackTally;
// Guards every fallback list of every pool.
extern KytMutex _MFALfallbackMutex;
// For benchmarks that compare both modes in one run: sets the mode after
// the decision. Never call it while a pool exists.
void _MFALsetMode(int mode);

// The allocation of mode 0 inlined into its callers down to SH21W32's fast
// path (the pool's lock, then its free list or current page); everything
// else goes to MemPool::alloc. Only a pool of mode 0 has an SH21W32 pool,
// so having one decides the mode.
struct MemPoolAccess {
  static void *alloc(MemPool *pool, size_t size, bool zeroed) {
    if (ShPool *sh = pool->holder_->pool)
      if (void *block = MemAllocPtrFast(sh, size, zeroed)) return block;
    return pool->alloc(size, zeroed);
  }
};

#endif
