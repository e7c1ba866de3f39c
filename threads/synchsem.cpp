// Counting semaphores without owner.
#include "thrint.h"

namespace {

struct SemState {
  uint16_t count;
};

KytMutex semCreation;

} // namespace

KytSemaphore::~KytSemaphore() { _THRretire(guard_, state_, nullptr); }

KytStatus KytSemaphore::acquire() {
  KYT_BEGIN;
  SemState *s;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, SemState{initialCount_}));
  s = (SemState *)state_.load(std::memory_order_relaxed);
  for (;;) {
    KYT_CHECK(guard_.lock());
    if (s->count > 0) {
      s->count--;
      break;
    }
    KYT_CHECK(guard_.unlock());
    KYT_CHECK(KytThread::yield());
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytSemaphore::release() {
  KYT_BEGIN;
  SemState *s;
  KYT_CHECK(_THRready(guard_, state_, SemState{initialCount_}));
  s = (SemState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  // The count is 16 bits wide: a release beyond it is refused rather than
  // wrapping the count to 0.
  if (s->count == UINT16_MAX)
    KYT_RESULT = KytStatusTrace(KYT__CORE_E_OUTOFBOUNDS, __FILE__, __LINE__);
  else
    s->count++;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytSemaphore::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  SemState *s;
  acquired = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, SemState{initialCount_}));
  s = (SemState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (s->count > 0) {
    s->count--;
    acquired = true;
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytSemaphore::isAvailable(bool &available) {
  KYT_BEGIN;
  SemState *s;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, SemState{initialCount_}));
  s = (SemState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  available = s->count > 0;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

extern "C" {

KytStatus SYNCHnewSemaphore(KytSemaphore **semaphore, uint16_t initialCount) {
  return _THRnewObject(semCreation, semaphore, true, initialCount);
}

KytStatus SYNCHdeleteSemaphore(KytSemaphore *semaphore) {
  delete semaphore;
  return KYT__CORE_S_OK;
}

} // extern "C"
