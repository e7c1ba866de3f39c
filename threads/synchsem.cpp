// Counting semaphores without owner.
#include "thrint.h"

namespace {

// The count is the units left to take. Takers lower it by compare-and-swap and block on point when
// it is 0; a release raises it and then wakes one of them. No holder is recorded, so any thread
// may release.
struct SemState {
  explicit SemState(unsigned initial) : count((uint16_t)initial) {}
  std::atomic<uint16_t> count;
  KytWaitPoint point;
};

KytMutex semCreation;

bool take(SemState *s) {
  uint16_t c = s->count.load(std::memory_order_relaxed);
  // A failed swap reloads c, so the test runs again on the fresh value: of two takers that both
  // read 1, one swaps it to 0 and the other then sees 0 and gets false.
  while (c > 0)
    if (s->count.compare_exchange_weak(c, c - 1, std::memory_order_acquire,
                                       std::memory_order_relaxed))
      return true;
  return false;
}

bool takeOf(void *s) { return take((SemState *)s); }

} // namespace

// No held check is passed, since no count value shows whether units are still out.
KytSemaphore::~KytSemaphore() { _THRretire(guard_, state_, nullptr); }

KytStatus KytSemaphore::acquire() {
  KYT_BEGIN;
  SemState *s;
  KYT_CHECK(_THRtestCancel());
  // initialCount_ matters only to the use that makes the record; later uses find the record and
  // its current count.
  KYT_CHECK(_THRready<SemState>(guard_, state_, initialCount_));
  s = (SemState *)state_.load(std::memory_order_relaxed);
  if (!take(s)) KYT_CHECK(_THRwaitFor(s->point, takeOf, s, false));
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytSemaphore::release() {
  KYT_BEGIN;
  SemState *s;
  uint16_t c;
  KYT_CHECK(_THRready<SemState>(guard_, state_, initialCount_));
  s = (SemState *)state_.load(std::memory_order_relaxed);
  c = s->count.load(std::memory_order_relaxed);
  do {
    // The count is 16 bits wide: a release beyond it is refused rather than
    // wrapping the count to 0.
    if (c == UINT16_MAX) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
  } while (!s->count.compare_exchange_weak(c, c + 1, std::memory_order_seq_cst,
                                           std::memory_order_relaxed));
  // Wakes one waiter because one unit came back; it must follow the increment, or the woken thread
  // could find 0 and block again.
  s->point.wake(false);
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytSemaphore::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  acquired = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<SemState>(guard_, state_, initialCount_));
  acquired = take((SemState *)state_.load(std::memory_order_relaxed));
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytSemaphore::isAvailable(bool &available) {
  KYT_BEGIN;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<SemState>(guard_, state_, initialCount_));
  // Only a snapshot: another thread may take the last unit before the caller acts.
  available = ((SemState *)state_.load(std::memory_order_relaxed))
                  ->count.load(std::memory_order_acquire) > 0;
KYT_CLEANUP:
  KYT_END;
}

extern "C" {

KytStatus SYNCHnewSemaphore(KytSemaphore **semaphore, uint16_t initialCount) {
  return _THRnewObject(semCreation, semaphore, true, initialCount);
}

KytStatus SYNCHdeleteSemaphore(KytSemaphore *semaphore) { return _THRdelete(semaphore); }

} // extern "C"
