// Mutexes: the readiness scheme every synchronization object shares, the
// plain and the recursive mutex, and their C-callable interface.
//
// Releases are not cancellation points: a thread unwound at a release would
// keep the lock for ever, and a release run by a scoped holder's destructor
// must not throw. A cancellation pending at a release is acted on at the
// thread's next cancellation point.
#include "thrint.h"

namespace {

// A thread that blocks counts itself in waiters, then runs the process-wide
// fence (PLATprocessFence) before it looks at the count again and blocks
// on it; the release is then a plain store followed by a plain look at the
// waiters: the fence orders the two sides, so either the release sees the
// waiter or the waiter sees the mutex free. A release no one waits for
// makes no atomic read-modify-write and no system call.
struct MutexState {
  explicit MutexState(unsigned) {}
  std::atomic<uint32_t> count{0}; // 0 free, 1 held
  std::atomic<KytThread *> owner{nullptr};
  std::atomic<uint32_t> waiters{0};
};

// Whether the system runs process-wide fences: without them both sides of
// the mutex fence for themselves. Decided by the first acquire that goes
// the whole way (the first of a thread whose object is not cached yet, or
// one that finds the mutex held), so that releases mostly know before anyone
// waits; until it is decided a release reads the waiters by a
// read-modify-write, and every waiter fences.
std::atomic<int> fencesKnown{0}; // 0 not yet, 1 usable, 2 missing

// Runs the process-wide fence; the first to run it decides fencesKnown.
// (Once the first finds fences missing every release fences; a release
// running meanwhile may not have, so its waiter relies on the bounded
// block of waitMutex.)
void processFence() {
  int usable = PLATprocessFence() ? 1 : 2;
  int unknown = 0;
  fencesKnown.compare_exchange_strong(unknown, usable, std::memory_order_acq_rel);
}

// The owner is cleared before the count drops to 0, so a thread that finds
// itself as owner is the holder.
struct RecursiveState {
  explicit RecursiveState(unsigned) {}
  std::atomic<KytThread *> owner{nullptr};
  std::atomic<uint16_t> count{0}; // nesting depth
  KytWaitPoint point;
};

// Serializes create-if-empty of the plain and recursive families.
KytMutex mutexCreation;

bool mutexHeld(const void *s) { return ((const MutexState *)s)->count.load() != 0; }
bool recursiveHeld(const void *s) { return ((const RecursiveState *)s)->count.load() != 0; }

// The C library's flag of a process that has only ever had one thread
// (null until this module's start-up has run: then locks use atomics).
// While it is set, nobody else can see a mutex, so a plain read and write
// take and free it, as the C library's own mutexes do then; the thread
// that starts the second one publishes them.
const volatile char *singleThreadedFlag = PLATsingleThreadedFlag();
inline bool singleThreaded() {
  const volatile char *flag = singleThreadedFlag;
  return flag && *flag;
}

template <class Count> bool takeFree(std::atomic<Count> &count) {
  Count expected = 0;
  return count.load(std::memory_order_relaxed) == 0 &&
         count.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                       std::memory_order_relaxed);
}

bool takeRecursive(void *s) { return takeFree(((RecursiveState *)s)->count); }

// The uncontended acquire of a plain mutex.
inline bool takeMutex(std::atomic<uint32_t> &count) {
  if (!singleThreaded()) {
    // No look first: a free mutex is taken in one exchange of its line.
    uint32_t expected = 0;
    return count.compare_exchange_strong(expected, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
  }
  if (count.load(std::memory_order_relaxed) != 0) return false;
  count.store(1, std::memory_order_relaxed);
  return true;
}

// Lets a held plain mutex's count drop to 0 and wakes one waiter when one
// may be blocked.
inline void openMutex(MutexState *s) {
  if (singleThreaded()) {
    s->count.store(0, std::memory_order_relaxed);
    return;
  }
  s->count.store(0, std::memory_order_release);
  uint32_t waiting;
  if (fencesKnown.load(std::memory_order_relaxed) == 1) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    waiting = s->waiters.load(std::memory_order_relaxed);
  } else {
    // Without the waiters' fence: a read-modify-write reads the latest count
    // of waiters, and the store above is ordered before it.
    waiting = s->waiters.fetch_add(0, std::memory_order_seq_cst);
  }
  if (waiting != 0) PLATwakeWord(&s->count, 0);
}

// A pause between two looks at a lock while spinning.
inline void spinPause() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_ia32_pause();
#endif
}

constexpr int kSpins = 2;
// Yields of a blocked acquire before it blocks in the system.
constexpr int kTurns = 8;

// What a blocked acquire needs of the calling thread, as the yield of a
// polling acquire did: a cancellation point first, then the thread's object
// and its record (a thread without them cannot wait: KYT__CORE_E_EXCEPTION).
KytStatus waitingThread(KytThreadRecord **record) {
  KYT_BEGIN;
  KytThread *self;
  *record = nullptr;
  KYT_CHECK(_THRtestCancel());
  self = _THRcurrent();
  // Only the thread itself or its destructor changes its record pointer.
  if (!self || !KytThreadAccess::record(self)) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  *record = KytThreadAccess::record(self);
KYT_CLEANUP:
  KYT_END;
}

// The blocked acquire of a plain mutex: a short spin, then blocks on the
// count (set to 2) until a release wakes it, testing for a cancel before
// every block.
KytStatus waitMutex(MutexState *s) {
  std::atomic<uint32_t> &count = s->count;
  for (int spin = 0; spin < kSpins; spin++) {
    spinPause();
    if (takeFree(count)) return KYT__CORE_S_OK;
  }
  KytThreadRecord *record;
  KytStatus ready = waitingThread(&record);
  if (ready < 0) return ready;
  // Then a few turns of the processor to the holder, each a cancellation
  // point as before: a lock held for a short section is free again after
  // one, and costs neither a block nor the fence.
  for (int turn = 0; turn < kTurns; turn++) {
    PLATyield();
    if (takeFree(count)) return KYT__CORE_S_OK;
    if ((ready = _THRtestCancel()) < 0) return ready;
  }
  // Leaves however the wait ends (also unwound by a cancel); a waiter that
  // may have been woken but leaves without the mutex passes the wake on.
  struct Waiting {
    MutexState *s;
    KytThreadRecord *record;
    bool taken = false;
    ~Waiting() {
      record->waitingOn.store(nullptr, std::memory_order_release);
      s->waiters.fetch_sub(1, std::memory_order_relaxed);
      if (!taken) PLATwakeWord(&s->count, 0);
    }
  } waiting{s, record};
  record->waitingOn.store(&count, std::memory_order_release);
  s->waiters.fetch_add(1, std::memory_order_seq_cst);
  if (fencesKnown.load(std::memory_order_acquire) != 2) processFence();
  KYT_BEGIN;
  while (!takeFree(count)) {
    KYT_CHECK(_THRtestCancel());
    // Bounded, so that a cancel that came just before the block is still
    // seen soon.
    PLATwaitWord(&count, 1, 100);
  }
  waiting.taken = true;
KYT_CLEANUP:
  KYT_END;
}

// The uncontended take of a free recursive mutex; while the process has one
// thread, a plain read and write, as for the plain mutex.
inline bool takeRecursiveFree(std::atomic<uint16_t> &count) {
  if (!singleThreaded()) return takeFree(count);
  if (count.load(std::memory_order_relaxed) != 0) return false;
  count.store(1, std::memory_order_relaxed);
  return true;
}

// Lets a recursive mutex's count drop to 0 and wakes a waiter. The store
// and the waiters' count are ordered against a waiter's count and its try
// (KytWaitPoint). While the process has one thread nobody waits.
inline void freeRecursive(RecursiveState *s) {
  if (singleThreaded()) {
    s->count.store(0, std::memory_order_relaxed);
    return;
  }
  s->count.store(0, std::memory_order_seq_cst);
  s->point.wake(false);
}

// One more level of the caller's hold (only the holder changes the count
// while it is held); false at the deepest nesting the 16-bit count allows.
inline bool nestRecursive(RecursiveState *s) {
  uint16_t depth = s->count.load(std::memory_order_relaxed);
  if (depth == UINT16_MAX) return false;
  s->count.store(depth + 1, std::memory_order_relaxed);
  return true;
}

// One level less of the caller's hold: the last one frees the mutex (the
// owner goes first).
inline void unnestRecursive(RecursiveState *s) {
  uint16_t depth = s->count.load(std::memory_order_relaxed);
  if (depth == 1) {
    s->owner.store(nullptr, std::memory_order_relaxed);
    freeRecursive(s);
  } else {
    s->count.store(depth - 1, std::memory_order_release);
  }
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

void KytWaitPoint::wakeSlow(bool all) {
  sequence.fetch_add(1, std::memory_order_seq_cst);
  PLATwakeWord(&sequence, all);
}

KytStatus _THRwaitFor(KytWaitPoint &point, bool (*tryTake)(void *), void *arg, bool all) {
  // A lock held for a few instructions is free again sooner than a block in
  // the system would start.
  for (int spin = 0; spin < kSpins; spin++) {
    spinPause();
    if (tryTake(arg)) return KYT__CORE_S_OK;
  }
  KytThreadRecord *record;
  KytStatus ready = waitingThread(&record);
  if (ready < 0) return ready;
  for (int turn = 0; turn < kTurns; turn++) {
    PLATyield();
    if (tryTake(arg)) return KYT__CORE_S_OK;
    if ((ready = _THRtestCancel()) < 0) return ready;
  }
  // Leaves the waiters however the wait ends (also unwound by a cancel); a
  // waiter that was woken but leaves without taking passes the wake on.
  struct Waiting {
    KytWaitPoint &point;
    KytThreadRecord *record;
    bool all, taken = false;
    ~Waiting() {
      record->waitingOn.store(nullptr, std::memory_order_release);
      point.waiters.fetch_sub(1, std::memory_order_seq_cst);
      if (!taken && !all) point.wake(false);
    }
  } waiting{point, record, all};
  point.waiters.fetch_add(1, std::memory_order_seq_cst);
  record->waitingOn.store(&point.sequence, std::memory_order_release);
  KYT_BEGIN;
  for (;;) {
    uint32_t seen = point.sequence.load(std::memory_order_seq_cst);
    if (tryTake(arg)) break;
    KYT_CHECK(_THRtestCancel());
    // Bounded, so that a cancel that came just before the block is still
    // seen soon.
    PLATwaitWord(&point.sequence, seen, 100);
  }
  waiting.taken = true;
KYT_CLEANUP:
  KYT_END;
}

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

namespace {

// The whole of acquire: current (null goes to the assertion hook), the
// cancellation point, readiness, then the take or the wait.
[[gnu::noinline]] KytStatus acquireMutex(KytGuard &guard, std::atomic<void *> &state) {
  KYT_BEGIN;
  KytThread *self = _THRcurrent();
  MutexState *s;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<MutexState>(guard, state));
  if (fencesKnown.load(std::memory_order_relaxed) == 0) processFence();
  s = (MutexState *)state.load(std::memory_order_relaxed);
  if (!takeMutex(s->count)) {
    if (self && s->owner.load(std::memory_order_relaxed) == self) {
      // The holder asking again would wait for itself for ever.
      KYT_ASSERT_FAILED();
      KYT_FAIL(KYT__CORE_E_INTERNAL);
    }
    KYT_CHECK(waitMutex(s));
  }
  s->owner.store(self, std::memory_order_relaxed);
KYT_CLEANUP:
  KYT_END;
}

// The whole of release: readiness, then the owner goes first (a thread that
// finds itself as owner is the holder); a free mutex has none and stays
// free (KYT__CORE_E_INTERNAL). Released by a thread other than its holder:
// reported, released anyway.
[[gnu::noinline]] KytStatus releaseMutex(KytGuard &guard, std::atomic<void *> &state) {
  KYT_BEGIN;
  KytThread *self = _THRcurrent();
  MutexState *s;
  KytThread *owner;
  KYT_CHECK(_THRready<MutexState>(guard, state));
  s = (MutexState *)state.load(std::memory_order_relaxed);
  owner = s->owner.load(std::memory_order_relaxed);
  if (owner) s->owner.store(nullptr, std::memory_order_relaxed);
  if (s->count.load(std::memory_order_relaxed) == 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
  openMutex(s);
  if (owner != self) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

// The calling thread's object when the layer has started and it is cached
// (what _THRcurrent would return without a call), else null.
inline KytThread *cachedSelf(KytThreadTable *t) { return t ? _THRcachedSelf(t) : nullptr; }

} // namespace

KytMutex::~KytMutex() { _THRretire(guard_, state_, mutexHeld); }

// acquire and release begin with their common case, inline: the caller's
// object is cached, the state record is made, and (for acquire) no thread
// of the process has a cancel pending and the mutex is free. Each step of
// the whole path then has nothing to do or report: current is found, the
// cancellation point passes on the same two reads it would make, readiness
// holds, the take succeeds at once. Anything else goes the whole way.
KytStatus KytMutex::acquire() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  auto *s = (MutexState *)state_.load(std::memory_order_acquire);
  KytThread *self = cachedSelf(t);
  if (self && s && t->pendingCancels.load(std::memory_order_relaxed) == 0 &&
      takeMutex(s->count)) {
    s->owner.store(self, std::memory_order_relaxed);
    return KYT__CORE_S_OK;
  }
  return acquireMutex(guard_, state_);
}

KytStatus KytMutex::release() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  auto *s = (MutexState *)state_.load(std::memory_order_acquire);
  KytThread *self = cachedSelf(t);
  // Only the holder sets the owner, after its take, and the owner is
  // cleared before the count drops: a caller that finds itself as owner
  // holds the mutex.
  if (self && s && s->owner.load(std::memory_order_relaxed) == self) {
    s->owner.store(nullptr, std::memory_order_relaxed);
    openMutex(s);
    return KYT__CORE_S_OK;
  }
  return releaseMutex(guard_, state_);
}

KytStatus KytMutex::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  KytThread *self = _THRcurrent();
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

namespace {

// The whole of a recursive acquire: current (null goes to the assertion
// hook), the cancellation point, readiness, then a nesting, the take or the
// wait.
[[gnu::noinline]] KytStatus acquireRecursive(KytGuard &guard, std::atomic<void *> &state) {
  KYT_BEGIN;
  KytThread *self = _THRcurrent();
  RecursiveState *s;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RecursiveState>(guard, state));
  s = (RecursiveState *)state.load(std::memory_order_relaxed);
  if (self && s->owner.load(std::memory_order_relaxed) == self) {
    // A nesting beyond the 16-bit count is refused.
    if (!nestRecursive(s)) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
  } else {
    if (!takeRecursiveFree(s->count)) KYT_CHECK(_THRwaitFor(s->point, takeRecursive, s, false));
    s->owner.store(self, std::memory_order_relaxed);
  }
KYT_CLEANUP:
  KYT_END;
}

// The whole of a recursive release: current, readiness, then the caller
// must be the holder (free, or held by another thread: nothing changes).
[[gnu::noinline]] KytStatus releaseRecursive(KytGuard &guard, std::atomic<void *> &state) {
  KYT_BEGIN;
  KytThread *self = _THRcurrent();
  RecursiveState *s;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRready<RecursiveState>(guard, state));
  s = (RecursiveState *)state.load(std::memory_order_relaxed);
  if (!self || s->owner.load(std::memory_order_relaxed) != self) KYT_FAIL(KYT__CORE_E_INTERNAL);
  unnestRecursive(s);
KYT_CLEANUP:
  KYT_END;
}

// The common case of acquire: the caller's object is cached and the state
// record is made, no thread of the process has a cancel pending, and the
// caller holds the mutex below the deepest nesting or finds it free. Each
// step of the whole path then has nothing to do or report: current is
// found, the cancellation point passes on the same two reads it would make,
// readiness holds, the nesting or the take succeeds at once.
inline bool acquireAtOnce(std::atomic<void *> &state) {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  auto *s = (RecursiveState *)state.load(std::memory_order_acquire);
  KytThread *self = cachedSelf(t);
  if (!self || !s || t->pendingCancels.load(std::memory_order_relaxed) != 0) return false;
  if (s->owner.load(std::memory_order_relaxed) == self) return nestRecursive(s);
  if (!takeRecursiveFree(s->count)) return false;
  s->owner.store(self, std::memory_order_relaxed);
  return true;
}

// The common case of release: the caller's object is cached, the record
// made, and the caller finds itself as owner. Only the holder sets the
// owner, after its take, and the owner is cleared before the count drops:
// a caller that finds itself as owner holds the mutex.
inline bool releaseAtOnce(std::atomic<void *> &state) {
  KytThread *self = cachedSelf(_THRtablePtr.load(std::memory_order_acquire));
  auto *s = (RecursiveState *)state.load(std::memory_order_acquire);
  if (!self || !s || s->owner.load(std::memory_order_relaxed) != self) return false;
  unnestRecursive(s);
  return true;
}

} // namespace

KytRecursiveMutex::~KytRecursiveMutex() { _THRretire(guard_, state_, recursiveHeld); }

// acquire and release begin with their common case, inline; anything else
// goes the whole way.
KytStatus KytRecursiveMutex::acquire() {
  if (acquireAtOnce(state_)) return KYT__CORE_S_OK;
  return acquireRecursive(guard_, state_);
}

KytStatus KytRecursiveMutex::release() {
  if (releaseAtOnce(state_)) return KYT__CORE_S_OK;
  return releaseRecursive(guard_, state_);
}

KytStatus KytRecursiveMutex::tryAcquire(bool &acquired) {
  KYT_BEGIN;
  KytThread *self = _THRcurrent();
  RecursiveState *s;
  acquired = false;
  if (!self) KYT_ASSERT_FAILED();
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RecursiveState>(guard_, state_));
  s = (RecursiveState *)state_.load(std::memory_order_relaxed);
  if (self && s->owner.load(std::memory_order_relaxed) == self) {
    acquired = nestRecursive(s);
  } else if (takeRecursiveFree(s->count)) {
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
