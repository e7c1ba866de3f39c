// Mutexes: the readiness scheme every synchronization object shares, the
// plain and the recursive mutex, and their C-callable interface.
//
// Releases are not cancellation points: a thread unwound at a release would
// keep the lock for ever, and a release run by a scoped holder's destructor
// must not throw. A cancellation pending at a release is acted on at the
// thread's next cancellation point.
#include "thrint.h"

namespace {

struct MutexState {
  explicit MutexState(unsigned) {}
  std::atomic<uint16_t> count{0}; // 0 free, 1 held
  std::atomic<KytThread *> owner{nullptr};
};

// The owner is cleared before the count drops to 0, so a thread that finds
// itself as owner is the holder.
struct RecursiveState {
  explicit RecursiveState(unsigned) {}
  std::atomic<KytThread *> owner{nullptr};
  std::atomic<uint16_t> count{0}; // nesting depth
};

// Serializes create-if-empty of the plain and recursive families.
KytMutex mutexCreation;

bool mutexHeld(const void *s) { return ((const MutexState *)s)->count.load() != 0; }
bool recursiveHeld(const void *s) { return ((const RecursiveState *)s)->count.load() != 0; }

bool takeFree(std::atomic<uint16_t> &count) {
  uint16_t expected = 0;
  return count.load(std::memory_order_relaxed) == 0 &&
         count.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

// isAvailable of both mutex kinds: free when the count is 0 (for a recursive
// mutex also when the caller is the holder).
template <class State, class Guard>
KytStatus countIsZero(Guard &guard, std::atomic<void *> &state, bool &available) {
  KYT_BEGIN;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<State>(guard, state));
  available = ((State *)state.load(std::memory_order_relaxed))
                  ->count.load(std::memory_order_acquire) == 0;
KYT_CLEANUP:
  KYT_END;
}

} // namespace

KytStatus _THRreadySlow(KytGuard &guard, std::atomic<void *> &state, size_t size,
                        void (*construct)(void *record, unsigned initial), unsigned initial) {
  KYT_BEGIN;
  KytThreadTable *t = _THRtable();
  void *record = nullptr;
  if (!t) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(t->guard.lock());
  if (!state.load(std::memory_order_relaxed) && guard.create() >= 0) {
    record = OSalloc(size);
    if (record) {
      construct(record, initial);
      state.store(record, std::memory_order_release);
    } else if (guard.close() < 0) {
      // Unready as before: the next use makes the guard again.
      KYT_ASSERT_FAILED();
    }
  }
  KYT_CHECK(t->guard.unlock());
  if (!state.load(std::memory_order_relaxed)) KYT_FAIL(KYT__CORE_E_UNINITIALIZED);
KYT_CLEANUP:
  KYT_END;
}

void _THRretire(KytGuard &guard, std::atomic<void *> &state, bool (*held)(const void *)) {
  void *record = state.exchange(nullptr, std::memory_order_acq_rel);
  if (!record) return; // never used: no OS call
  if (guard.lock() < 0) KYT_ASSERT_FAILED();
  if (held && held(record)) KYT_ASSERT_FAILED();
  OSfree(record); // the records are trivially destructible
  if (guard.unlock() < 0) KYT_ASSERT_FAILED();
  if (guard.close() < 0) KYT_ASSERT_FAILED();
}

// ---- KytMutex ----------------------------------------------------------------

KytMutex::~KytMutex() { _THRretire(guard_, state_, mutexHeld); }

KytStatus KytMutex::acquire() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  MutexState *s;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<MutexState>(guard_, state_));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  while (!takeFree(s->count)) {
    if (self && s->owner.load(std::memory_order_relaxed) == self) {
      // The holder asking again would wait for itself for ever.
      KYT_ASSERT_FAILED();
      KYT_FAIL(KYT__CORE_E_INTERNAL);
    }
    KYT_CHECK(KytThread::yield());
  }
  s->owner.store(self, std::memory_order_relaxed);
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytMutex::release() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  MutexState *s;
  KytThread *owner;
  KYT_CHECK(_THRready<MutexState>(guard_, state_));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  if (s->count.load(std::memory_order_relaxed) == 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
  owner = s->owner.load(std::memory_order_relaxed);
  s->owner.store(nullptr, std::memory_order_relaxed);
  s->count.store(0, std::memory_order_release);
  // Released by a thread other than its holder: reported, released anyway.
  if (owner != self) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytMutex::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  MutexState *s;
  acquired = false;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<MutexState>(guard_, state_));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  if (takeFree(s->count)) {
    s->owner.store(self, std::memory_order_relaxed);
    acquired = true;
  }
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytMutex::isAvailable(bool &available) {
  return countIsZero<MutexState>(guard_, state_, available);
}

// ---- KytRecursiveMutex ---------------------------------------------------------

KytRecursiveMutex::~KytRecursiveMutex() { _THRretire(guard_, state_, recursiveHeld); }

KytStatus KytRecursiveMutex::acquire() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  RecursiveState *s;
  uint16_t depth;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RecursiveState>(guard_, state_));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  if (self && s->owner.load(std::memory_order_relaxed) == self) {
    // Only the holder changes the count while it is held.
    depth = s->count.load(std::memory_order_relaxed);
    // The count is 16 bits wide: a nesting beyond it is refused.
    if (depth == UINT16_MAX) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
    s->count.store(depth + 1, std::memory_order_relaxed);
  } else {
    while (!takeFree(s->count))
      KYT_CHECK(KytThread::yield());
    s->owner.store(self, std::memory_order_relaxed);
  }
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRecursiveMutex::release() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  RecursiveState *s;
  uint16_t depth;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRready<RecursiveState>(guard_, state_));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  // Free, or held by another thread: nothing changes.
  if (!self || s->owner.load(std::memory_order_relaxed) != self) KYT_FAIL(KYT__CORE_E_INTERNAL);
  depth = s->count.load(std::memory_order_relaxed);
  if (depth == 1) s->owner.store(nullptr, std::memory_order_relaxed);
  s->count.store(depth - 1, std::memory_order_release);
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRecursiveMutex::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  RecursiveState *s;
  uint16_t depth;
  acquired = false;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RecursiveState>(guard_, state_));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  if (self && s->owner.load(std::memory_order_relaxed) == self) {
    depth = s->count.load(std::memory_order_relaxed);
    if (depth < UINT16_MAX) {
      s->count.store(depth + 1, std::memory_order_relaxed);
      acquired = true;
    }
  } else if (takeFree(s->count)) {
    s->owner.store(self, std::memory_order_relaxed);
    acquired = true;
  }
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRecursiveMutex::isAvailable(bool &available) {
  return countIsZero<RecursiveState>(guard_, state_, available);
}

// ---- C-callable interface --------------------------------------------------------

extern "C" {

KytStatus SYNCHnewMutex(KytMutex **m) { return _THRnewObject(mutexCreation, m, true); }
KytStatus SYNCHdeleteMutex(KytMutex *m) { return _THRdelete(m); }
KytStatus SYNCHlockMutex(KytMutex *m) { return _THRcall(m, &KytMutex::acquire); }
KytStatus SYNCHunlockMutex(KytMutex *m) { return _THRcall(m, &KytMutex::release); }
KytStatus SYNCHtryLockMutex(KytMutex *m, bool *acquired) {
  return _THRcallOut(m, acquired, &KytMutex::tryAcquire);
}
KytStatus SYNCHisMutexFree(KytMutex *m, bool *available) {
  return _THRcallOut(m, available, &KytMutex::isAvailable);
}

// A recursive mutex is made even when the creation lock cannot be taken.
KytStatus SYNCHnewRecursiveMutex(KytRecursiveMutex **m) {
  return _THRnewObject(mutexCreation, m, false);
}
KytStatus SYNCHdeleteRecursiveMutex(KytRecursiveMutex *m) { return _THRdelete(m); }
KytStatus SYNCHlockRecursiveMutex(KytRecursiveMutex *m) {
  return _THRcall(m, &KytRecursiveMutex::acquire);
}
KytStatus SYNCHunlockRecursiveMutex(KytRecursiveMutex *m) {
  return _THRcall(m, &KytRecursiveMutex::release);
}
KytStatus SYNCHtryLockRecursiveMutex(KytRecursiveMutex *m, bool *acquired) {
  return _THRcallOut(m, acquired, &KytRecursiveMutex::tryAcquire);
}
KytStatus SYNCHisRecursiveMutexFree(KytRecursiveMutex *m, bool *available) {
  return _THRcallOut(m, available, &KytRecursiveMutex::isAvailable);
}

} // extern "C"
