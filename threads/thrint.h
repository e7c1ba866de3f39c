// Internals shared by the modules of the thread layer: the thread record and
// table, the cheap cancellation check, readiness of synchronization objects,
// and the return point to which a cancelled thread is unwound.
#ifndef KYT_THREADS_THRINT_H
#define KYT_THREADS_THRINT_H

#include <kyt/threads.h>

#include <kyt/base.h>
#include "platform/platform.h"

#include <string.h>

#include <new>

// A cleanup callback of a thread, run when its object is destroyed.
struct KytCleanupNode {
  KytCleanupNode *next;
  void (*fn)(void *);
  void *data;
};

// What a KytThread owns. Every field is read and written under the object's
// guard, except slot (read without it by getIndex) and the links of the
// thread tree (parent, firstChild, nextSibling), which the table guard
// protects. A record is taken out of its object only under both the table
// guard and the object's guard, so a thread in a child list always has its
// record, and a parent keeps its record while it has children.
struct KytThreadRecord {
  int state = KytThread::Running;
  unsigned char userFlag = 0;
  int32_t exitValue = 0;
  KytErrorScope *errorScope = nullptr; // made by the thread's start routine
  PlatThread *osHandle = nullptr;
  std::atomic<int> slot{-1};
  KytThreadStart start = nullptr;
  void *startArg = nullptr;
  // Nesting depth of return points recorded by _THRrunCancellable; a
  // cancelled thread with none is told by status instead of unwound.
  int returnPoints = 0;
  // The word of a lock the thread is blocked on (_THRwaitWord), so that a
  // cancel wakes it.
  std::atomic<const void *> waitingOn{nullptr};
  KytSemaphore suspend{0};
  Controller *controller = nullptr;
  int kind = KytThread::Joinable;
  KytThread *parent = nullptr;
  KytThread *firstChild = nullptr;
  KytThread *nextSibling = nullptr;
  KytCleanupNode *cleanups = nullptr;
  // A detached thread's destroyer (the registration scan, its parent, or
  // the thread itself) claims it first: one destroys it.
  bool claimed = false;
  // The thread destroyed its own object inside its start routine, which
  // tears it down at its end.
  bool selfDeleted = false;
};

// Access of the layer's modules to a thread object's own parts.
struct KytThreadAccess {
  static KytGuard &guard(KytThread *t) { return t->guard_; }
  static KytThreadRecord *&record(KytThread *t) { return t->record_; }
  static KytThread *make() {
    return kyt::detail::allocFails() ? nullptr : new (std::nothrow) KytThread;
  }
  static void teardown(KytThread *t) { t->teardown(); }
};

enum { KYT_THREAD_SLOTS = 100 };

// The process-wide table. The guard protects the slots; the limit and the
// pending-cancel count are atomics so that they can be read without it, and
// so that cancellation and thread end never need the table guard while they
// hold a thread guard (the registration scan takes thread guards inside the
// table guard; that is the only order in which the two are nested).
struct KytThreadTable {
  KytGuard guard;
  std::atomic<unsigned> limit{KYT_THREAD_SLOTS};
  KytThread **slots = nullptr;
  std::atomic<uint16_t> pendingCancels{0};
  PlatTlsKey tlsKey = 0; // the calling thread's KytThread
  unsigned generation = 0; // a new one each time the layer starts
};

extern std::atomic<KytThreadTable *> _THRtablePtr;

KytThreadTable *_THRinitialize();

// The table, initializing the layer on first use; null only if that failed.
inline KytThreadTable *_THRtable() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  return t ? t : _THRinitialize();
}

KytStatus _THRtestCancelSlow();

// Every lock operation asks for the calling thread's object, so it is
// cached per thread. _THRcachedSelf(t): the object the OS slot of the
// layer's table t gave the caller, or null when it is not cached (current()
// then looks it up, adopting the thread if need be, and caches it with
// _THRcacheSelf); _THRforgetSelf when the thread's object goes.
#if defined(_WIN32)
// MinGW emulates C++ thread-locals through winpthreads' keys (a spin lock
// and three system calls a read): the OS slot itself, read from the
// thread's environment block, is the cheaper cache there.
inline KytThread *_THRcachedSelf(KytThreadTable *t) {
  return (KytThread *)PLATtlsGet(t->tlsKey);
}
inline void _THRcacheSelf(KytThreadTable *, KytThread *) {}
inline void _THRforgetSelf() {}
#else
// The object as the OS slot last gave it, for the layer's generation it
// came from: a C++ thread-local read is cheaper than the OS slot's.
struct KytCurrentCache {
  unsigned generation;
  KytThread *self;
};
// (__thread: a plain thread-local with no initialisation wrapper to call.
// Initial-exec on ELF systems: the library is built position-independent,
// and the general model would make every read a call to __tls_get_addr,
// which also costs the fast lock paths their free registers; the 16 bytes
// fit the static TLS space the C library keeps for a library loaded late.)
#if defined(__ELF__)
#define KYT_THR_CACHE_TLS __thread __attribute__((tls_model("initial-exec")))
#else
#define KYT_THR_CACHE_TLS __thread
#endif
extern KYT_THR_CACHE_TLS KytCurrentCache _THRcurrentCache;
inline KytThread *_THRcachedSelf(KytThreadTable *t) {
  return _THRcurrentCache.generation == t->generation ? _THRcurrentCache.self : nullptr;
}
inline void _THRcacheSelf(KytThreadTable *t, KytThread *self) {
  _THRcurrentCache = {t->generation, self};
}
inline void _THRforgetSelf() { _THRcurrentCache = {0, nullptr}; }
#endif

// KytThread::current() with its common case inline.
inline KytThread *_THRcurrent() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  KytThread *self = t ? _THRcachedSelf(t) : nullptr;
  return self ? self : KytThread::current();
}

namespace kyt::detail {

// The object whose start routine the calling thread runs; null in threads
// the layer did not start.
extern thread_local KytThread *startedObject;

// The calling thread's object, without adopting it.
KytThread *ownObject(KytThreadTable *t);
// Gives the object (its record holds its kind) a slot of the table.
KytStatus registerThread(KytThreadTable *t, KytThread *obj);
// Closes the handle, deletes the error scope and the record.
void deleteRecord(KytThreadRecord *rec);
// Makes the record's suspend semaphore ready, so that resume can signal it
// under the thread's guard without making it (which takes the table guard).
KytStatus readySuspend(KytThreadRecord *rec);

// The steps of creation (the KytThread constructor), run by the creating
// thread: record, slot, link under the parent, and the OS thread, which
// runs routine(obj). On failure nothing is left in the table or the
// parent's list, and obj has no record.
KytStatus createThread(KytThread *obj, Controller *controller, KytThreadStart start, void *arg,
                       int kind, void (*routine)(void *));
// The first step of a created thread's start routine: the object goes into
// the thread's OS slot (so that every lock finds it), then the start
// function and argument are read.
KytStatus startBegin(KytThread *obj, KytThreadStart *start, void **arg);
// Stores the thread's error scope in its record (owned by it from then on).
KytStatus setThreadScope(KytThread *obj, KytErrorScope *scope);
// The last steps: wait for the thread's children, store the exit value, the
// state becomes finished; an object the thread destroyed itself is torn
// down now.
void startEnd(KytThread *obj, int32_t exitValue);

} // namespace kyt::detail

// The cancellation point. The cheap path is two plain reads, the table
// pointer and its pending-cancel count: no lock and no OS call.
inline KytStatus _THRtestCancel() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  if (!t || t->pendingCancels.load(std::memory_order_relaxed) == 0) return KYT__CORE_S_OK;
  return _THRtestCancelSlow();
}

// Thrown by a cancellation point to unwind a cancelled thread; caught only
// by _THRrunCancellable, so the destructors of every frame in between run
// (scoped holders release what they hold). It is not derived from
// std::exception, so handlers for ordinary exceptions let it through.
struct KytCancelUnwind {};

// Runs start(arg) with a return point recorded for the calling thread:
// a cancellation of the thread inside unwinds to here. Returns
// KYT__CORE_S_OK with *exitValue set, or KYT__CORE_E_CANCELLED (exit value
// untouched) when the thread was unwound; the cancellation is then complete
// (the pending count is taken back and the state is running again).
KytStatus _THRrunCancellable(KytThreadStart start, void *arg, int32_t *exitValue);

// Readiness of a synchronization object: the guard and the state record
// (constructed from initial) are made once, under the table guard.
KytStatus _THRreadySlow(KytGuard &guard, std::atomic<void *> &state, size_t size,
                        void (*construct)(void *record, unsigned initial), unsigned initial);
template <class R>
inline KytStatus _THRready(KytGuard &guard, std::atomic<void *> &state, unsigned initial = 0) {
  if (state.load(std::memory_order_acquire)) return KYT__CORE_S_OK;
  return _THRreadySlow(
      guard, state, sizeof(R), [](void *p, unsigned v) { new (p) R(v); }, initial);
}

// The state records keep their fields in atomic words changed by
// compare-and-swap, so an operation needs no guard section: the record
// protects itself, which keeps an uncontended acquire and release near the
// cost of one OS mutex lock and unlock. The guard serializes teardown. A
// blocked acquire spins a little and yields a few times, then blocks in the
// system (_THRwaitFor), testing for a cancel before every yield and block.

// Where a blocked acquire waits: a sequence word that every release seen by a
// waiter moves on, and the number of waiters. A waiter counts itself, reads
// the sequence, tries once more, and only then blocks while the sequence is
// unchanged, so a release between its try and its wait is never missed.
struct KytWaitPoint {
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint32_t> waiters{0};
  // After a release: wakes one (or every) waiter, when there is one.
  void wake(bool all) {
    if (waiters.load(std::memory_order_seq_cst) != 0) wakeSlow(all);
  }
  void wakeSlow(bool all);
};

// Waits until tryTake() succeeds: a short spin, a few yields, then blocks in
// the system on the wait point between attempts, testing for a cancel (a cancellation
// point) before every block. all: a release wakes every waiter (readers).
// Returns 0 when taken, or the status of the cancellation test.
KytStatus _THRwaitFor(KytWaitPoint &point, bool (*tryTake)(void *), void *arg, bool all);

// Destruction of a ready synchronization object: under its guard, report a
// hold that is still there (held), free the state record, then close the
// guard. Guard failures go to the assertion hook.
void _THRretire(KytGuard &guard, std::atomic<void *> &state, bool (*held)(const void *));

// Create-if-empty of the C-callable interface, under a family's creation
// lock. Without mustLock a failed acquire of that lock is passed over. The
// call is a cancellation point of the caller's; the creation lock is one of
// the runtime's own (held with cancellation held off).
template <class T, class... A>
KytStatus _THRnewObject(KytMutex &creation, T **object, bool mustLock, A... args) {
  KYT_BEGIN;
  KytStatus lockStatus = 0;
  if (!object) {
    KYT_ASSERT_FAILED();
    KYT_FAIL(KYT__CORE_E_EXCEPTION);
  }
  lockStatus = _THRtestCancel();
  if (lockStatus < 0 && mustLock) KYT_FAIL(lockStatus);
  {
    kyt::detail::RuntimeLockHold hold(creation);
    lockStatus = hold.status();
    if (lockStatus < 0 && mustLock) KYT_FAIL(lockStatus);
    if (!*object) {
      *object = kyt::detail::newObject<T>(args...);
      if (!*object) KYT_FAIL(KYT__CORE_E_MEMORY);
    }
  }
KYT_CLEANUP:
  KYT_END;
}

// The object a C-callable function works on; null is a caller error.
template <class T> inline bool _THRvalid(T *object) {
  if (object) return true;
  KYT_ASSERT_FAILED();
  KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  return false;
}

// The C-callable forms of an object's operations: a null object or out
// pointer is a caller error; the operation's status passes through unchanged.
template <class T> inline KytStatus _THRcall(T *object, KytStatus (T::*op)()) {
  return _THRvalid(object) ? (object->*op)() : KYT__CORE_E_EXCEPTION;
}
template <class T>
inline KytStatus _THRcallOut(T *object, bool *out, KytStatus (T::*op)(bool &)) {
  return _THRvalid(object) && _THRvalid(out) ? (object->*op)(*out) : KYT__CORE_E_EXCEPTION;
}
template <class T> inline KytStatus _THRdelete(T *object) {
  delete object;
  return KYT__CORE_S_OK;
}

#endif
