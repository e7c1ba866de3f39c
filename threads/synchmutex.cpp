// Interim recursive mutexes on the platform's OS lock (see threads.h).
#include "threads.h"

#include "os.h"
#include "platform/platform.h"

#include <new>

namespace {
PlatLock *creationLock() {
  static PlatLock *lock = PLATlockNew();
  return lock;
}
} // namespace

KytRecursiveMutex::~KytRecursiveMutex() {
  if (lock_) PLATlockDelete(lock_);
}

KytStatus KytRecursiveMutex::ready() {
  if (lock_) return KYT__CORE_S_OK;
  PlatLock *guard = creationLock();
  PLATlock(guard);
  if (!lock_) lock_ = PLATlockNew();
  PLATunlock(guard);
  return lock_ ? KYT__CORE_S_OK : KytStatusTrace(KYT__CORE_E_UNINITIALIZED, __FILE__, __LINE__);
}

KytStatus KytRecursiveMutex::acquire() {
  KytStatus s = ready();
  if (s < 0) return s;
  PLATlock(lock_);
  owner_ = PLATthreadId();
  count_++;
  return KYT__CORE_S_OK;
}

KytStatus KytRecursiveMutex::release() {
  KytStatus s = ready();
  if (s < 0) return s;
  if (count_ == 0 || owner_ != PLATthreadId())
    return KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
  count_--;
  PLATunlock(lock_);
  return KYT__CORE_S_OK;
}

KytStatus KytRecursiveMutex::tryAcquire(bool &acquired) {
  acquired = false;
  KytStatus s = acquire();
  if (s >= 0) acquired = true;
  return s;
}

KytStatus KytRecursiveMutex::isAvailable(bool &available) {
  available = count_ == 0;
  return ready();
}

namespace {
template <class M> KytStatus newLock(M **m) {
  if (!m) return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  PlatLock *guard = creationLock();
  PLATlock(guard);
  KytStatus s = KYT__CORE_S_OK;
  if (!*m) {
    *m = new (std::nothrow) M;
    if (!*m) s = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  }
  PLATunlock(guard);
  return s;
}
template <class M> KytStatus call(M *m, KytStatus (KytLockable::*op)()) {
  if (!m) return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  return (m->*op)();
}
template <class M> KytStatus callOut(M *m, bool *out, KytStatus (KytLockable::*op)(bool &)) {
  if (!m || !out) return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  return (m->*op)(*out);
}
} // namespace

extern "C" {
KytStatus SYNCHnewMutex(KytMutex **m) { return newLock(m); }
KytStatus SYNCHdeleteMutex(KytMutex *m) { delete m; return KYT__CORE_S_OK; }
KytStatus SYNCHlockMutex(KytMutex *m) { return call(m, &KytLockable::acquire); }
KytStatus SYNCHunlockMutex(KytMutex *m) { return call(m, &KytLockable::release); }
KytStatus SYNCHtryLockMutex(KytMutex *m, bool *a) { return callOut(m, a, &KytLockable::tryAcquire); }
KytStatus SYNCHisMutexFree(KytMutex *m, bool *a) { return callOut(m, a, &KytLockable::isAvailable); }
KytStatus SYNCHnewRecursiveMutex(KytRecursiveMutex **m) { return newLock(m); }
KytStatus SYNCHdeleteRecursiveMutex(KytRecursiveMutex *m) { delete m; return KYT__CORE_S_OK; }
KytStatus SYNCHlockRecursiveMutex(KytRecursiveMutex *m) { return call(m, &KytLockable::acquire); }
KytStatus SYNCHunlockRecursiveMutex(KytRecursiveMutex *m) { return call(m, &KytLockable::release); }
KytStatus SYNCHtryLockRecursiveMutex(KytRecursiveMutex *m, bool *a) { return callOut(m, a, &KytLockable::tryAcquire); }
KytStatus SYNCHisRecursiveMutexFree(KytRecursiveMutex *m, bool *a) { return callOut(m, a, &KytLockable::isAvailable); }
}
