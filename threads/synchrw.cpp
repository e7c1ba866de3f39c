// Read/write locks with writer preference: as soon as a writer waits, new
// readers wait too. Holds are not owned.
#include "thrint.h"

namespace {

struct RWState {
  uint16_t readers;
  uint8_t writer; // 1 while a writer holds the lock
  uint16_t waitingWriters;
};

const RWState kFree = {0, 0, 0};

KytMutex rwCreation;

bool rwHeld(const void *p) {
  const RWState *s = (const RWState *)p;
  return s->readers != 0 || s->writer != 0;
}

bool validMode(int mode) { return mode == KytRWLock::Shared || mode == KytRWLock::Exclusive; }

} // namespace

KytRWLock::~KytRWLock() { _THRretire(guard_, state_, rwHeld); }

KytStatus KytRWLock::acquire(int mode) {
  KYT_BEGIN;
  RWState *s = nullptr;
  bool announced = false, locked = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, kFree));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  try {
    if (mode == Exclusive) {
      KYT_CHECK(guard_.lock());
      if (s->waitingWriters == UINT16_MAX) {
        if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
        KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
      }
      s->waitingWriters++;
      announced = true;
      KYT_CHECK(guard_.unlock());
    }
    for (;;) {
      KYT_CHECK(guard_.lock());
      locked = true;
      if (mode == Exclusive) {
        if (s->readers == 0 && s->writer == 0) {
          s->waitingWriters--;
          announced = false;
          s->writer = 1;
          break;
        }
      } else if (s->writer == 0 && s->waitingWriters == 0) {
        // The count is 16 bits wide: a read hold beyond it is refused.
        if (s->readers == UINT16_MAX) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
        s->readers++;
        break;
      }
      locked = false;
      KYT_CHECK(guard_.unlock());
      KYT_CHECK(KytThread::yield());
    }
  } catch (...) {
    // A writer unwound by cancellation while it waits is no longer waiting.
    if (announced && guard_.lock() >= 0) {
      s->waitingWriters--;
      if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
    }
    throw;
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (locked && guard_.unlock() < 0) KYT_ASSERT_FAILED();
    if (announced && guard_.lock() >= 0) {
      s->waitingWriters--;
      if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
    }
  }
  KYT_END;
}

KytStatus KytRWLock::release(int mode) {
  KYT_BEGIN;
  RWState *s;
  KYT_CHECK(_THRready(guard_, state_, kFree));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (mode == Exclusive ? s->writer == 0 : s->readers == 0)
    KYT_RESULT = KytStatusTrace(KYT__CORE_E_FAILURE, __FILE__, __LINE__);
  else if (mode == Exclusive)
    s->writer = 0;
  else
    s->readers--;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRWLock::tryAcquire(bool &acquired, int mode) {
  KYT_BEGIN;
  RWState *s;
  acquired = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, kFree));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  if (mode == Exclusive) {
    // A try for writing does not count as a waiting writer.
    if (s->readers == 0 && s->writer == 0) {
      s->writer = 1;
      acquired = true;
    }
  } else if (s->writer == 0 && s->waitingWriters == 0 && s->readers < UINT16_MAX) {
    s->readers++;
    acquired = true;
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRWLock::isAvailable(bool &available) {
  KYT_BEGIN;
  RWState *s;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready(guard_, state_, kFree));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  KYT_CHECK(guard_.lock());
  available = s->readers == 0 && s->writer == 0;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

extern "C" {

KytStatus SYNCHnewRWLock(KytRWLock **lock) { return _THRnewObject(rwCreation, lock, true); }

KytStatus SYNCHdeleteRWLock(KytRWLock *lock) {
  delete lock;
  return KYT__CORE_S_OK;
}

// A mode other than 0 and 1 is refused at once, without a trace.
KytStatus SYNCHlockRW(KytRWLock *lock, int mode) {
  if (!validMode(mode)) return KYT__CORE_E_FAILURE;
  return _THRvalid(lock) ? lock->acquire(mode) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHunlockRW(KytRWLock *lock, int mode) {
  if (!validMode(mode)) return KYT__CORE_E_FAILURE;
  return _THRvalid(lock) ? lock->release(mode) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHtryLockRW(KytRWLock *lock, bool *acquired, int mode) {
  if (!validMode(mode)) return KYT__CORE_E_FAILURE;
  return _THRvalid(lock) && _THRvalid(acquired) ? lock->tryAcquire(*acquired, mode)
                                                : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHisRWFree(KytRWLock *lock, bool *available) {
  return _THRvalid(lock) && _THRvalid(available) ? lock->isAvailable(*available)
                                                 : KYT__CORE_E_EXCEPTION;
}

} // extern "C"
