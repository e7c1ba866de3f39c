// KytGuard: the recursive OS lock under every other object of the layer. It
// uses the platform's fastest recursive lock (a critical section on Win32, a
// recursive pthread mutex on posix).
#include "thrint.h"

KytStatus KytGuard::create() {
  if (!lock_) lock_ = PLATlockNew();
  return lock_ ? KYT__CORE_S_OK : KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
}

KytStatus KytGuard::close() {
  PlatLock *l = lock_;
  lock_ = nullptr;
  if (!l) return KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
  PLATlockDelete(l);
  return KYT__CORE_S_OK;
}

KytStatus KytGuard::lock() {
  return PLATlock(lock_) == 0 ? KYT__CORE_S_OK
                              : KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
}

KytStatus KytGuard::unlock() {
  return PLATunlock(lock_) == 0 ? KYT__CORE_S_OK
                                : KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
}
