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
  uint16_t count; // 0 free, 1 held
  KytThread *owner;
};

struct RecursiveState {
  KytThread *owner; // kept after the count has dropped to 0
  uint16_t count;   // nesting depth
};

// Serializes create-if-empty of the plain and recursive families.
KytMutex mutexCreation;

bool mutexHeld(const void *s) { return ((const MutexState *)s)->count != 0; }
bool recursiveHeld(const void *s) { return ((const RecursiveState *)s)->count != 0; }

} // namespace

KytStatus _THRreadySlow(KytGuard &guard, std::atomic<void *> &state, const void *initial,
                        size_t size) {
  KYT_BEGIN;
  KytThreadTable *t = _THRtable();
  void *record = nullptr;
  if (!t) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(t->guard.lock());
  if (!state.load(std::memory_order_relaxed) && guard.create() >= 0) {
    record = OSalloc(size);
    if (record) {
      memcpy(record, initial, size);
      state.store(record, std::memory_order_release);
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
  OSfree(record);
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
  KYT_CHECK(_THRready(guard_, state_, MutexState{0, nullptr}));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  for (;;) {
    KYT_CHECK(guard_.lock());
    if (s->count == 0) {
      s->owner = self;
      s->count = 1;
      break;
    }
    if (self && s->owner == self) {
      // The holder asking again would wait for itself for ever.
      if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
      KYT_ASSERT_FAILED();
      KYT_FAIL(KYT__CORE_E_INTERNAL);
    }
    KYT_CHECK(guard_.unlock());
    KYT_CHECK(KytThread::yield());
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytMutex::release() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  MutexState *s;
  bool stranger;
  KYT_CHECK(_THRready(guard_, state_, MutexState{0, nullptr}));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (s->count == 0) {
    if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
    KYT_FAIL(KYT__CORE_E_INTERNAL);
  }
  stranger = s->owner != self;
  s->owner = nullptr;
  s->count = 0;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
  // Released by a thread other than its holder: reported, released anyway.
  if (stranger) KYT_ASSERT_FAILED();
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
  KYT_CHECK(_THRready(guard_, state_, MutexState{0, nullptr}));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (s->count == 0) {
    s->count = 1;
    s->owner = self;
    acquired = true;
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytMutex::isAvailable(bool &available) {
  KYT_BEGIN;
  MutexState *s;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, MutexState{0, nullptr}));
  s = (MutexState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  available = s->count == 0;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

// ---- KytRecursiveMutex ---------------------------------------------------------

KytRecursiveMutex::~KytRecursiveMutex() { _THRretire(guard_, state_, recursiveHeld); }

KytStatus KytRecursiveMutex::acquire() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  RecursiveState *s;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, RecursiveState{nullptr, 0}));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  for (;;) {
    KYT_CHECK(guard_.lock());
    if (s->count == 0) {
      s->count = 1;
      s->owner = self;
      break;
    }
    if (s->owner == self) {
      // The count is 16 bits wide: a nesting beyond it is refused.
      if (s->count == UINT16_MAX) {
        if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
        KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
      }
      s->count++;
      break;
    }
    KYT_CHECK(guard_.unlock());
    KYT_CHECK(KytThread::yield());
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRecursiveMutex::release() {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  RecursiveState *s;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRready(guard_, state_, RecursiveState{nullptr, 0}));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (s->count == 0 || s->owner != self)
    KYT_RESULT = KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
  else
    s->count--;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRecursiveMutex::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  RecursiveState *s;
  acquired = false;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, RecursiveState{nullptr, 0}));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (s->count == 0) {
    s->count = 1;
    s->owner = self;
    acquired = true;
  } else if (s->owner == self && s->count < UINT16_MAX) {
    s->count++;
    acquired = true;
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRecursiveMutex::isAvailable(bool &available) {
  KYT_BEGIN;
  RecursiveState *s;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, RecursiveState{nullptr, 0}));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  available = s->count == 0;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

// ---- C-callable interface --------------------------------------------------------

extern "C" {

KytStatus SYNCHnewMutex(KytMutex **m) { return _THRnewObject(mutexCreation, m, true); }

KytStatus SYNCHdeleteMutex(KytMutex *m) {
  delete m;
  return KYT__CORE_S_OK;
}

KytStatus SYNCHlockMutex(KytMutex *m) {
  return _THRvalid(m) ? m->acquire() : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHunlockMutex(KytMutex *m) {
  return _THRvalid(m) ? m->release() : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHtryLockMutex(KytMutex *m, bool *acquired) {
  return _THRvalid(m) && _THRvalid(acquired) ? m->tryAcquire(*acquired) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHisMutexFree(KytMutex *m, bool *available) {
  return _THRvalid(m) && _THRvalid(available) ? m->isAvailable(*available)
                                              : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHnewRecursiveMutex(KytRecursiveMutex **m) {
  return _THRnewObject(mutexCreation, m, false);
}

KytStatus SYNCHdeleteRecursiveMutex(KytRecursiveMutex *m) {
  delete m;
  return KYT__CORE_S_OK;
}

KytStatus SYNCHlockRecursiveMutex(KytRecursiveMutex *m) {
  return _THRvalid(m) ? m->acquire() : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHunlockRecursiveMutex(KytRecursiveMutex *m) {
  return _THRvalid(m) ? m->release() : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHtryLockRecursiveMutex(KytRecursiveMutex *m, bool *acquired) {
  return _THRvalid(m) && _THRvalid(acquired) ? m->tryAcquire(*acquired) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHisRecursiveMutexFree(KytRecursiveMutex *m, bool *available) {
  return _THRvalid(m) && _THRvalid(available) ? m->isAvailable(*available)
                                              : KYT__CORE_E_EXCEPTION;
}

} // extern "C"
