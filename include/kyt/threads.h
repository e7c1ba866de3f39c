// Threads and synchronization: thread objects with cooperative cancellation,
// guards, mutexes, read/write locks, semaphores, per-thread data, and the
// C-callable SYNCH functions through which modules create process-wide locks
// on first need.
//
// Every synchronization object is free to construct: constructors are
// constexpr, make no OS call and allocate nothing, so static objects need no
// start-up work. The guard and state record are made by the first operation.
// A blocked acquire spins briefly, yields a few times, then blocks in the
// system until a release (or a cancel) wakes it. Every operation except a
// release is a cancellation point: a release must never fail to give the
// lock back, nor throw from the destructor of a scoped holder.
//
// Cancellation unwinds a thread inside its start routine by an exception,
// so code that may be cancelled must let every exception pass (catch (...)
// handlers rethrow). (During the unwinding itself cancellation points do not
// throw.)
//
// The runtime's own locks follow one rule: cancellation is held off while a
// thread holds one. A per-thread depth (kyt::detail::CancelHoldOff) makes
// every cancellation point of the thread pass without acting while it is
// above 0; a pending cancel stays pending and is acted on at the thread's
// next cancellation point once the depth is back at 0, that is at the
// caller's own. The runtime's lock helpers (kyt::detail::FirstUseMutex,
// kyt::detail::RuntimeLockHold) raise the depth before they acquire and
// lower it after they release, so
// - a runtime lock is never left held by the unwinding of a cancel, also
//   when its section reaches further cancellation points (nested locks,
//   thread data, waiting);
// - a runtime-internal acquire never fails for a pending cancel (an adopted
//   thread, which is told of a cancel by status, is told by the caller's own
//   cancellation point instead).
// Destructors and clean-up paths (a thread's cleanup callbacks, the OS
// layer's exit and cleanup handlers, the destruction of pools and runtime
// objects) hold cancellation off for the same reason: a cancel acted on
// there would throw out of a destructor and end the process. Locks a caller
// takes through the public interface (KytLockHold, SYNCHlock*, STPlock*) do
// not hold cancellation off: a thread waiting there can be cancelled. Where
// the runtime itself takes such a lock for its own ends (the walks of its
// symbol tables), it holds cancellation off around the call (CancelHoldOff),
// as for its own locks.
#ifndef KYT_THREADS_H
#define KYT_THREADS_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <new>

#include <kyt/base.h>
#include <kyt/status.h>

struct PlatLock;
struct KytThreadRecord;
class KytErrorScope;
class Controller;

// The lowest primitive of the layer: a recursive OS lock, not owned at
// creation, held only for a few instructions.
class KytGuard {
public:
  constexpr KytGuard() = default;
  KytGuard(const KytGuard &) = delete;
  KytGuard &operator=(const KytGuard &) = delete;
  KytStatus create();
  KytStatus close();
  KytStatus lock();
  KytStatus unlock();
  bool exists() const { return lock_ != nullptr; }

private:
  PlatLock *lock_ = nullptr;
};

// Locks a guard for the life of the scope; unlocks it only if the lock
// succeeded.
class KytGuardHold {
public:
  explicit KytGuardHold(KytGuard &g) : guard_(g), status_(g.lock()) {}
  ~KytGuardHold() {
    if (status_ >= 0) guard_.unlock();
  }
  KytStatus status() const { return status_; }
  KytGuardHold(const KytGuardHold &) = delete;
  KytGuardHold &operator=(const KytGuardHold &) = delete;

private:
  KytGuard &guard_;
  KytStatus status_;
};

// A start function: takes the start argument, returns the exit value.
typedef int32_t (*KytThreadStart)(void *arg);

// The runtime's object for one thread. Threads the layer did not start (the
// program's first thread, or any thread a host made) are adopted the first
// time they use the layer: they get an object from current().
//
// Cancellation is cooperative: cancel() marks a thread, and the marked thread
// acts on it at its next cancellation point. A thread running inside its
// start routine is unwound back to it, with the destructors of every frame in
// between run. A thread without a return point (an adopted one) instead sees
// KYT__CORE_E_CANCELLED from that cancellation point, once per cancel.
class KytThread {
public:
  enum State { Running = 1, Suspended = 2, Cancelling = 3, Finished = 4 };
  enum Kind { Joinable = 0, Detached = 1, Adopted = 2 };

  // Waits for the thread unless it is the caller's own, then tears it down.
  ~KytThread();
  KytThread(const KytThread &) = delete;
  KytThread &operator=(const KytThread &) = delete;

  // The calling thread's object, adopting the thread on first use; null only
  // if memory for the object runs out.
  static KytThread *current();
  KytStatus join();
  KytStatus hasEnded(bool &ended);
  // The state 1 to 4, or 0 when it cannot be read.
  int getState();
  KytStatus cancel();
  static KytStatus testCancel();
  static KytStatus yield();
  // The slot index, or -1.
  int getIndex();
  static KytStatus setThreadLimit(unsigned n);
  static unsigned getThreadLimit();
  // Adds a callback run (newest first) when the calling thread's object is
  // destroyed, in the thread that destroys it.
  static KytStatus atCleanup(void (*fn)(void *), void *data);

  // ---- thread creation: in the library kyt_thrcreate ----------------------
  // It stands above the progress controllers and the error scopes that a
  // created thread carries (kyt_threads holds them as opaque pointers), so a
  // program that creates threads links kyt_thrcreate (kyt::runtime has it).
  //
  // Makes and starts a joinable thread that runs start(arg) with controller
  // (not null) as its progress controller, under a quiet outermost error
  // scope of its own. status: 0, or the failure (KYT__CORE_E_OUTOFBOUNDS
  // when no slot is free within the limit or the system refuses the thread);
  // a failed object has no record, and its owner still destroys it. The
  // creating thread is the new one's parent: its start routine does not end
  // before every thread it created has ended.
  KytThread(KytStatus &status, Controller *controller, KytThreadStart start, void *arg);
  // The same for a detached thread: the layer owns its object and destroys
  // it once it has finished (when its slot is wanted, or with its parent).
  static KytStatus spawnDetached(Controller *controller, KytThreadStart start, void *arg);
  // The thread's controller; for a thread without one (an adopted thread)
  // the process default controller, made on first need and deleted at
  // shutdown. No cancellation point.
  Controller *getController();

  // ---- the life of a thread -------------------------------------------------
  // Waits until another thread resumes the caller; a resume that came first
  // is remembered, and the wait ends at once. The wait backs off (a few
  // yields, then sleeps of a few milliseconds at most) and stays a
  // cancellation point. A cancel that arrives meanwhile is kept.
  static KytStatus suspendCurrent();
  // Wakes the target from suspendCurrent (KYT__CORE_E_INTERNAL for the
  // caller's own object); only a suspended state becomes running.
  KytStatus resume();
  KytStatus setUserFlag();
  KytStatus getUserFlag(bool &flag);
  // Stores value as the exit value; a failure is stored instead.
  KytStatus setExitValue(int32_t value);
  // The exit value (the start function's result, KYT__CORE_E_CANCELLED for
  // a thread unwound by a cancel, or a failure of its start), or the failure
  // of reading it.
  int32_t getExitValue();
  // The finished thread's error scope (the thread object keeps owning it);
  // KYT__CORE_E_NOCONTENT and null before the thread has finished.
  KytStatus getErrorScope(KytErrorScope *&scope);

  // A created thread that destroys its own object inside its start function
  // keeps it until its start routine ends, where it is torn down.
  static void operator delete(void *p);
  static void operator delete(void *p, const std::nothrow_t &);
  static void *operator new(size_t size);
  static void *operator new(size_t size, const std::nothrow_t &) noexcept;

private:
  KytThread() = default;
  KytThread(KytStatus &status, Controller *controller, KytThreadStart start, void *arg, int kind);
  void teardown();
  friend struct KytThreadAccess;
  KytGuard guard_;
  KytThreadRecord *record_ = nullptr;
};

// An object with four operations in this order: acquire, release, try, test.
// The guard and the kind's state record are made on first use; the record
// keeps its fields in atomic words, and the guard serializes its teardown.
class KytLockable {
public:
  virtual KytStatus acquire() = 0;
  virtual KytStatus release() = 0;
  virtual KytStatus tryAcquire(bool &acquired) = 0;
  virtual KytStatus isAvailable(bool &available) = 0;

protected:
  constexpr KytLockable() = default;
  ~KytLockable() = default;
  KytLockable(const KytLockable &) = delete;
  KytLockable &operator=(const KytLockable &) = delete;
  KytGuard guard_;
  std::atomic<void *> state_{nullptr};
};

// A plain mutex owned by the KytThread that holds it; not recursive.
class KytMutex : public KytLockable {
public:
  constexpr KytMutex() = default;
  virtual ~KytMutex();
  KytStatus acquire() override;
  KytStatus release() override;
  KytStatus tryAcquire(bool &acquired) override;
  KytStatus isAvailable(bool &available) override;
};

// A mutex its holder may take again, up to 65535 deep.
class KytRecursiveMutex final : public KytLockable {
public:
  constexpr KytRecursiveMutex() = default;
  virtual ~KytRecursiveMutex();
  KytStatus acquire() override;
  KytStatus release() override;
  KytStatus tryAcquire(bool &acquired) override;
  KytStatus isAvailable(bool &available) override;
};

// Many readers or one writer; a waiting writer holds new readers back. Not
// owned: any thread may release a hold. The four lockable operations act in
// exclusive mode.
class KytRWLock : public KytLockable {
public:
  enum Mode { Shared = 0, Exclusive = 1 };
  constexpr KytRWLock() = default;
  virtual ~KytRWLock();
  KytStatus acquire(int mode);
  KytStatus release(int mode);
  KytStatus tryAcquire(bool &acquired, int mode);
  KytStatus acquire() override { return acquire(Exclusive); }
  KytStatus release() override { return release(Exclusive); }
  KytStatus tryAcquire(bool &acquired) override { return tryAcquire(acquired, Exclusive); }
  // True when there is neither a reader nor a writer.
  KytStatus isAvailable(bool &available) override;
};

// A counting semaphore without owner; counts up to 65535.
class KytSemaphore : public KytLockable {
public:
  constexpr explicit KytSemaphore(uint16_t initialCount = 0) : initialCount_(initialCount) {}
  virtual ~KytSemaphore();
  KytStatus acquire() override;
  KytStatus release() override;
  KytStatus tryAcquire(bool &acquired) override;
  KytStatus isAvailable(bool &available) override;

private:
  uint16_t initialCount_;
};

// A process-wide key under which every thread keeps one pointer of its own
// (null until the thread sets it). Values are not owned.
class KytThreadData {
public:
  constexpr KytThreadData() = default;
  virtual ~KytThreadData();
  KytThreadData(const KytThreadData &) = delete;
  KytThreadData &operator=(const KytThreadData &) = delete;
  virtual KytStatus set(void *value);
  virtual KytStatus get(void *&value);

private:
  KytStatus enter(void **state);
  KytGuard guard_;
  std::atomic<void *> state_{nullptr};
};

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

KytStatus SYNCHnewRWLock(KytRWLock **lock);
KytStatus SYNCHdeleteRWLock(KytRWLock *lock);
KytStatus SYNCHlockRW(KytRWLock *lock, int mode);
KytStatus SYNCHunlockRW(KytRWLock *lock, int mode);
KytStatus SYNCHtryLockRW(KytRWLock *lock, bool *acquired, int mode);
KytStatus SYNCHisRWFree(KytRWLock *lock, bool *available);

KytStatus SYNCHnewSemaphore(KytSemaphore **semaphore, uint16_t initialCount);
KytStatus SYNCHdeleteSemaphore(KytSemaphore *semaphore);

KytStatus SYNCHnewThreadData(KytThreadData **data);
KytStatus SYNCHdeleteThreadData(KytThreadData *data);
KytStatus SYNCHsetThreadData(KytThreadData *data, void *value);
KytStatus SYNCHgetThreadData(KytThreadData *data, void **value);
KytStatus SYNCHatThreadCleanup(void (*fn)(void *), void *data);
}

namespace kyt::detail {

// How the error scope of a thread record is deleted with the record (the
// scope layer above installs it when it starts; a record that has a scope
// without it is an assertion failure, and the scope is left).
typedef void (*ErrorScopeDeleter)(KytErrorScope *scope);
void setErrorScopeDeleter(ErrorScopeDeleter deleter);

// Holds cancellation off for the calling thread while it lives (see the
// rule at the top). Nests; cheap: a thread-local count, inline, as every
// runtime lock raises and lowers it. (__thread: no initialisation wrapper
// to call; initial-exec on ELF systems, so that the position-independent
// libraries read it without a call to __tls_get_addr.)
#if defined(__ELF__)
#define KYT_HOLD_OFF_TLS __thread __attribute__((tls_model("initial-exec")))
#else
#define KYT_HOLD_OFF_TLS __thread
#endif
extern KYT_HOLD_OFF_TLS int holdOffDepth;
inline void holdOffCancel() { holdOffDepth++; }
inline void resumeCancel() {
  if (holdOffDepth > 0) holdOffDepth--;
}
class CancelHoldOff {
public:
  CancelHoldOff() { holdOffCancel(); }
  ~CancelHoldOff() { resumeCancel(); }
  CancelHoldOff(const CancelHoldOff &) = delete;
  CancelHoldOff &operator=(const CancelHoldOff &) = delete;
};

// A scoped hold of one of the runtime's own locks: cancellation is held off
// from before the acquire until after the release.
class RuntimeLockHold {
public:
  explicit RuntimeLockHold(KytLockable &l) : lock_(l), status_((holdOffCancel(), l.acquire())) {}
  ~RuntimeLockHold() {
    if (status_ >= 0) lock_.release();
    resumeCancel();
  }
  KytStatus status() const { return status_; }
  RuntimeLockHold(const RuntimeLockHold &) = delete;
  RuntimeLockHold &operator=(const RuntimeLockHold &) = delete;

private:
  KytLockable &lock_;
  KytStatus status_;
};

// A process-wide mutex (KytMutex or KytRecursiveMutex) made on first use.
// Threads that race to make it publish one, atomically, and drop their own
// (a mutex never used costs no OS call); every thread that finds it reads a
// fully made one, and finding it takes no lock. Free to construct, so a
// static one needs no start-up work.
template <class M> class FirstUseMutex {
public:
  constexpr FirstUseMutex() = default;
  FirstUseMutex(const FirstUseMutex &) = delete;
  FirstUseMutex &operator=(const FirstUseMutex &) = delete;

  // The mutex, made on first use; null when memory for it runs out.
  M *get() {
    M *m = mutex_.load(std::memory_order_acquire);
    if (m) return m;
    M *fresh = kyt::detail::newObject<M>();
    if (!fresh) return nullptr;
    if (mutex_.compare_exchange_strong(m, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return m;
  }
  // Takes the mutex, made first if need be: the status of acquire, or
  // KYT__CORE_E_MEMORY when it cannot be made. A runtime lock: cancellation
  // is held off from a successful lock until the unlock. An unlock that gives
  // nothing back (the mutex never made, or not held: a caller whose failed
  // lock was only an assertion goes on) fails and leaves the depth alone, so
  // an enclosing hold-off stays in force; the release of a mutex held does
  // not fail.
  KytStatus lock() {
    holdOffCancel();
    M *m = get();
    KytStatus s = m ? m->acquire() : KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    if (s < 0) resumeCancel();
    return s;
  }
  KytStatus unlock() {
    M *m = mutex_.load(std::memory_order_acquire);
    KytStatus s = m ? m->release() : KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
    if (s >= 0) resumeCancel();
    return s;
  }
  // Deletes the mutex (exit handlers, once no other thread can use it); the
  // next use makes a fresh one.
  void reset() { delete mutex_.exchange(nullptr, std::memory_order_acq_rel); }

private:
  std::atomic<M *> mutex_{nullptr};
};

// Tears the layer down (OSterminate calls it after the cleanup handlers):
// the object of the thread that started the layer, the table and the
// per-thread slot go. A later use starts the layer again.
void shutdownThreads();
// Run by shutdownThreads once the first thread's object is gone (and with it
// the detached threads it waited for), while the layer still works: the
// layer above deletes what those threads may have used. One hook; null
// removes it.
typedef void (*ThreadsEndHook)(void);
void setThreadsEndHook(ThreadsEndHook hook);
} // namespace kyt::detail

#endif
