// Private pools: each one an SH21W32 pool of its own in mode 0.
#include "mfalint.h"

#include "smartheap/sh21w32.h"

// In mode 0 each object gets one SH21W32 pool of its own; in other modes the fallback functions
// serve it. A failed creation is kept in status_, since a constructor returns nothing.
PrivateMemPool::PrivateMemPool() {
  if (status_ < 0 || _MFALmode() != 0) return;
  holder_->pool = MemPoolInit(MFAL_SH_SERIALIZE);
  if (!holder_->pool) status_ = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  allocFlags_ = MFAL_SH_BLOCK;
}

PrivateMemPool::~PrivateMemPool() {
  if (!holder_) return;
  if (_MFALmode() == 0) {
    if (holder_->pool) MemPoolFree(holder_->pool);
    holder_->pool = nullptr;
  } else {
    fallbackFreeAll();
  }
}

KytStatus PrivateMemPool::recreate() {
  if (_MFALmode() != 0) return KYT__CORE_S_OK;
  // The handle is overwritten, not freed, so an old pool must be released first.
  holder_->pool = MemPoolInit(MFAL_SH_SERIALIZE);
  return holder_->pool ? KYT__CORE_S_OK : KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
}

void PrivateMemPool::freeBlock(void *block) {
  if (_MFALmode() == 0) MemFreePtr(block);
  else fallbackFree(block);
}
