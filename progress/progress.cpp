// What the progress objects share: their diagnostic lines and their default
// locks.
#include "progint.h"

#include <kyt/errscope.h>

void kyt::detail::progressTrace(const char *text, std::initializer_list<NamedArg> args) {
  if (!KytVerbose()) return;
  // A scope that reuses the caller's current one: the line is an entry of
  // it (or shown at once when the thread has no scope).
  KytStatus status = 0;
  KytErrorScope lines(&status, KytErrorScope::reuse);
  lines << KytErrorMessage(text);
  for (const NamedArg &a : args) lines << a;
  lines << commit;
}

KytStatus kyt::detail::progressLock(void *lockData) {
  if (!lockData) return KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  return ((KytMutex *)lockData)->acquire();
}

KytStatus kyt::detail::progressUnlock(void *lockData) {
  if (!lockData) return KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  return ((KytMutex *)lockData)->release();
}

KytStatus kyt::detail::progressMakeLock(void **lockData) {
  void *seen = __atomic_load_n(lockData, __ATOMIC_ACQUIRE);
  KytMutex *fresh = nullptr;
  if (seen) return KYT__CORE_S_OK;
  SYNCHnewMutex(&fresh);
  if (!fresh) return KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  if (!__atomic_compare_exchange_n(lockData, &seen, (void *)fresh, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE))
    SYNCHdeleteMutex(fresh); // another thread's lock was published first
  return KYT__CORE_S_OK;
}

void kyt::detail::progressDeleteLock(void *lockData) {
  if (lockData) SYNCHdeleteMutex((KytMutex *)lockData);
}
