// Threads and synchronization: lockable objects and the C-callable SYNCH
// functions through which modules create process-wide locks on first need.
#ifndef KYT_THREADS_H
#define KYT_THREADS_H

#include "status.h"

struct PlatLock;

// An object with four operations in this order: acquire, release, try, test.
class KytLockable {
public:
  virtual KytStatus acquire() = 0;
  virtual KytStatus release() = 0;
  virtual KytStatus tryAcquire(bool &acquired) = 0;
  virtual KytStatus isAvailable(bool &available) = 0;

protected:
  ~KytLockable() = default;
};

// Interim mutexes on the platform's recursive OS lock, made on first use so
// that construction costs nothing. The thread layer replaces them.
class KytRecursiveMutex : public KytLockable {
public:
  KytRecursiveMutex() = default;
  virtual ~KytRecursiveMutex();
  KytRecursiveMutex(const KytRecursiveMutex &) = delete;
  KytRecursiveMutex &operator=(const KytRecursiveMutex &) = delete;
  KytStatus acquire() override;
  KytStatus release() override;
  KytStatus tryAcquire(bool &acquired) override;
  KytStatus isAvailable(bool &available) override;

protected:
  KytStatus ready();
  PlatLock *lock_ = nullptr;
  unsigned long owner_ = 0;
  unsigned count_ = 0;
};

class KytMutex : public KytRecursiveMutex {};

// Acquires a lockable for the life of the scope; releases it only if the
// acquire succeeded.
class KytLockHold {
public:
  explicit KytLockHold(KytLockable &l) : lock_(l), status_(l.acquire()) {}
  ~KytLockHold() {
    if (status_ >= 0) lock_.release();
  }
  KytStatus status() const { return status_; }
  KytLockHold(const KytLockHold &) = delete;
  KytLockHold &operator=(const KytLockHold &) = delete;

private:
  KytLockable &lock_;
  KytStatus status_;
};

extern "C" {
KytStatus SYNCHnewMutex(KytMutex **mutex);
KytStatus SYNCHdeleteMutex(KytMutex *mutex);
KytStatus SYNCHlockMutex(KytMutex *mutex);
KytStatus SYNCHunlockMutex(KytMutex *mutex);
KytStatus SYNCHtryLockMutex(KytMutex *mutex, bool *acquired);
KytStatus SYNCHisMutexFree(KytMutex *mutex, bool *available);
KytStatus SYNCHnewRecursiveMutex(KytRecursiveMutex **mutex);
KytStatus SYNCHdeleteRecursiveMutex(KytRecursiveMutex *mutex);
KytStatus SYNCHlockRecursiveMutex(KytRecursiveMutex *mutex);
KytStatus SYNCHunlockRecursiveMutex(KytRecursiveMutex *mutex);
KytStatus SYNCHtryLockRecursiveMutex(KytRecursiveMutex *mutex, bool *acquired);
KytStatus SYNCHisRecursiveMutexFree(KytRecursiveMutex *mutex, bool *available);
}

#endif
