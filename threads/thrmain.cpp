// Thread objects and the thread table: start-up and shut-down of the layer,
// adoption, registration in the table, destruction, join, cancellation and
// the per-thread accessors of this layer.
#include "thrint.h"

#include <exception>

std::atomic<KytThreadTable *> _THRtablePtr{nullptr};
thread_local KytThread *kyt::detail::startedObject = nullptr;

using kyt::detail::ownObject;
using kyt::detail::registerThread;

#if !defined(_WIN32)
KYT_THR_CACHE_TLS KytCurrentCache _THRcurrentCache = {0, nullptr};
#endif

namespace {

std::atomic<int> initBusy{0};
std::atomic<unsigned long> initOwner{0};
bool noHandles = false;

unsigned lastGeneration = 0;

// Marks a slot whose finished thread the registration scan is destroying:
// busy for every other scan until the scanning registration takes it.
KytThread *const kReclaiming = reinterpret_cast<KytThread *>(&initBusy);

// A created thread that destroys its own object: the object its destructor
// left for the start routine's end, which operator delete must not free.
thread_local KytThread *deferredObject = nullptr;

std::atomic<kyt::detail::ErrorScopeDeleter> scopeDeleter{nullptr};
std::atomic<kyt::detail::ThreadsEndHook> endHook{nullptr};

// Sets the limit to n, or as low as the occupied slots allow (S_FALSE).
KytStatus setLimit(KytThreadTable *t, unsigned n) {
  KYT_BEGIN;
  unsigned h = 0;
  KYT_CHECK(t->guard.lock());
  for (unsigned i = t->limit.load(std::memory_order_relaxed); i-- > 1;)
    if (t->slots[i]) {
      h = i;
      break;
    }
  if (h < n) {
    t->limit.store(n, std::memory_order_relaxed);
  } else {
    t->limit.store(h + 1, std::memory_order_relaxed);
    KYT_RESULT = KYT__CORE_S_FALSE;
  }
  KYT_CHECK(t->guard.unlock());
KYT_CLEANUP:
  KYT_END;
}

// Whether the registration scan may destroy the object in a busy slot: a
// finished detached thread that nobody else has claimed (it claims it), or
// an adopted one whose OS thread has ended.
bool reclaimable(KytThread *s) {
  KytGuard &g = KytThreadAccess::guard(s);
  KytThreadRecord *r;
  bool ended = false, take = false, adoptedThread = false;
  if (g.lock() < 0) return false;
  r = KytThreadAccess::record(s);
  if (r && r->state == KytThread::Finished && r->kind == KytThread::Detached && !r->claimed)
    take = r->claimed = true;
  adoptedThread = r && r->kind == KytThread::Adopted;
  if (g.unlock() < 0) KYT_ASSERT_FAILED();
  return take || (adoptedThread && s->hasEnded(ended) >= 0 && ended);
}

} // namespace

KytThread *kyt::detail::ownObject(KytThreadTable *t) {
  return t ? (KytThread *)PLATtlsGet(t->tlsKey) : nullptr;
}

void kyt::detail::deleteRecord(KytThreadRecord *rec) {
  if (rec->osHandle) PLATthreadClose(rec->osHandle);
  // The error scope is made by the start routine of created threads; adopted
  // threads never have one.
  if (rec->errorScope) {
    kyt::detail::ErrorScopeDeleter deleter = scopeDeleter.load(std::memory_order_acquire);
    if (deleter) deleter(rec->errorScope);
    else KYT_ASSERT_FAILED();
  }
  delete rec;
}

// Gives the object a slot of the table. An adopted thread may take the slot
// at the limit, which then grows by one (up to 100).
KytStatus kyt::detail::registerThread(KytThreadTable *t, KytThread *obj) {
  KYT_BEGIN;
  KytThreadRecord *rec = KytThreadAccess::record(obj);
  bool locked = false;
  int taken = -1;
  unsigned n, bound;
  KYT_CHECK(t->guard.lock());
  locked = true;
  n = t->limit.load(std::memory_order_relaxed);
  bound = n;
  if (rec->kind == KytThread::Adopted && bound < KYT_THREAD_SLOTS) bound++;
  for (unsigned i = 0; i < bound && taken < 0; i++) {
    KytThread *s = t->slots[i];
    if (!s) {
      taken = (int)i;
    } else if (s != kReclaiming && reclaimable(s)) {
      // Destroy it outside the table guard; the marker keeps every other
      // registration off the slot meanwhile.
      t->slots[i] = kReclaiming;
      locked = false;
      KYT_CHECK(t->guard.unlock());
      delete s;
      KYT_CHECK(t->guard.lock());
      locked = true;
      taken = (int)i;
    }
  }
  if (taken < 0) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
  t->slots[taken] = obj;
  rec->slot.store(taken, std::memory_order_relaxed);
  // The limit grows before the table guard goes: a registration that came
  // in between would otherwise scan the old bound and find no slot.
  if ((unsigned)taken == n) KYT_CHECK(setLimit(t, bound));
  locked = false;
  KYT_CHECK(t->guard.unlock());
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (locked && t->guard.unlock() < 0) KYT_ASSERT_FAILED();
  }
  KYT_END;
}

namespace {

// Gives the calling thread an object of its own. Failures after the object
// exists go to the assertion hook; the object is returned all the same.
KytThread *adopt(KytThreadTable *t) {
  KYT_BEGIN;
  KytThread *obj = KytThreadAccess::make();
  KytThreadRecord *rec = nullptr;
  if (!obj) return nullptr;
  rec = kyt::detail::newObject<KytThreadRecord>();
  if (!rec) KYT_FAIL(KYT__CORE_E_MEMORY);
  if (!noHandles) {
    rec->osHandle = PLATthreadCurrent();
    if (!rec->osHandle) KYT_ASSERT_FAILED();
  }
  rec->kind = KytThread::Adopted;
  KytThreadAccess::record(obj) = rec;
  KYT_CHECK(KytThreadAccess::guard(obj).create());
  // The suspend semaphore is made ready here, outside every guard (the
  // first thread's once the layer has started).
  if (_THRtablePtr.load(std::memory_order_acquire)) KYT_CHECK(kyt::detail::readySuspend(rec));
  // The object is the thread's own before it registers: the registration
  // may destroy a reclaimed thread's object, whose cleanup callbacks run on
  // this thread and may ask for the current object (to take a lock).
  if (PLATtlsSet(t->tlsKey, obj) != 0) KYT_FAIL(KYT__CORE_E_FAILURE);
  KYT_CHECK(registerThread(t, obj));
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) KYT_ASSERT_FAILED();
  }
  return obj;
}

void shutdown() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  KytThread *first = nullptr;
  bool ended = false;
  if (!t) return;
  // The thread that started the layer goes with it. Should the process end
  // from another thread while that one still runs, its object is left alone
  // rather than waited for: the waiting could never end.
  if (t->guard.lock() >= 0) {
    first = t->slots[0];
    if (t->guard.unlock() < 0) KYT_ASSERT_FAILED();
  }
  if (first && first != kReclaiming &&
      (first == ownObject(t) || (first->hasEnded(ended) >= 0 && ended)))
    delete first;
  if (kyt::detail::ThreadsEndHook hook = endHook.load(std::memory_order_acquire)) {
    KytThread *before = ownObject(t);
    hook();
    // The hook's locks may have adopted the calling thread afresh.
    KytThread *again = ownObject(t);
    if (again && again != before) delete again;
  }
  _THRtablePtr.store(nullptr, std::memory_order_release);
  OSfree(t->slots);
  if (PLATtlsFree(t->tlsKey) != 0) KYT_ASSERT_FAILED();
  if (t->guard.close() < 0) KYT_ASSERT_FAILED();
  delete t;
}

KytThreadTable *startLayer() {
  KytThreadTable *t = kyt::detail::newObject<KytThreadTable>();
  if (!t) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  if (PLATtlsAlloc(&t->tlsKey) != 0) {
    KYT_ASSERT_FAILED();
    delete t;
    return nullptr;
  }
  noHandles = PLATthreadNoHandles() != 0;
  t->generation = ++lastGeneration;
  t->slots = (KytThread **)OScalloc(KYT_THREAD_SLOTS * sizeof(KytThread *));
  if (t->guard.create() < 0 || !t->slots) {
    KYT_ASSERT_FAILED();
    if (t->guard.exists()) t->guard.close();
    OSfree(t->slots);
    PLATtlsFree(t->tlsKey);
    delete t;
    return nullptr;
  }
  adopt(t); // slot 0
  setLimit(t, 1);
  return t;
}

} // namespace

void kyt::detail::setErrorScopeDeleter(ErrorScopeDeleter deleter) {
  scopeDeleter.store(deleter, std::memory_order_release);
}

void kyt::detail::shutdownThreads() { shutdown(); }

void kyt::detail::setThreadsEndHook(ThreadsEndHook hook) {
  endHook.store(hook, std::memory_order_release);
}

KytThreadTable *_THRinitialize() {
  KytThreadTable *t;
  int expected;
  for (;;) {
    t = _THRtablePtr.load(std::memory_order_acquire);
    if (t) return t;
    expected = 0;
    if (initBusy.compare_exchange_strong(expected, 1, std::memory_order_acquire)) break;
    // A use of the layer from inside its own start-up finds no table.
    if (initOwner.load(std::memory_order_relaxed) == PLATthreadId()) return nullptr;
    PLATyield();
  }
  t = _THRtablePtr.load(std::memory_order_acquire);
  if (!t) {
    initOwner.store(PLATthreadId(), std::memory_order_relaxed);
    t = startLayer();
    if (t) {
      _THRtablePtr.store(t, std::memory_order_release);
      if (t->slots[0] && kyt::detail::readySuspend(KytThreadAccess::record(t->slots[0])) < 0)
        KYT_ASSERT_FAILED();
    }
    initOwner.store(0, std::memory_order_relaxed);
  } else {
    t = nullptr; // another thread started it meanwhile: nothing to register
  }
  initBusy.store(0, std::memory_order_release);
  return t ? t : _THRtablePtr.load(std::memory_order_acquire);
}

// The calling thread's cancellation hold-off depth (threads.h): above 0,
// cancellation points pass without acting.
KYT_HOLD_OFF_TLS int kyt::detail::holdOffDepth = 0;

KytStatus _THRtestCancelSlow() {
  KytThread *self;
  KytThreadRecord *r;
  bool unwind = false, consumed = false;
  // Held off: the cancel stays pending for a later cancellation point.
  if (kyt::detail::holdOffDepth > 0) return KYT__CORE_S_OK;
  self = KytThread::current();
  if (!self) return KYT__CORE_S_OK;
  KytGuard &g = KytThreadAccess::guard(self);
  if (g.lock() < 0) {
    KYT_ASSERT_FAILED();
    return KYT__CORE_S_OK;
  }
  r = KytThreadAccess::record(self);
  if (r && r->state == KytThread::Cancelling) {
    if (r->returnPoints == 0) {
      // No return point to unwind to: the cancellation is told by status,
      // and is thereby done.
      r->state = KytThread::Running;
      _THRtablePtr.load(std::memory_order_relaxed)->pendingCancels.fetch_sub(1);
      consumed = true;
    } else {
      // While another exception unwinds the thread (a destructor reaching a
      // cancellation point), the cancellation waits for the next point.
      unwind = std::uncaught_exceptions() == 0;
    }
  }
  if (g.unlock() < 0) KYT_ASSERT_FAILED();
  if (unwind) throw KytCancelUnwind();
  return consumed ? KytStatusTrace(KYT__CORE_E_CANCELLED, __FILE__, __LINE__) : KYT__CORE_S_OK;
}

KytStatus _THRrunCancellable(KytThreadStart start, void *arg, int32_t *exitValue) {
  KYT_BEGIN;
  KytThread *self = KytThread::current();
  KytThreadRecord *r = nullptr;
  bool cancelled = false;
  if (!self || !start) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  {
    KytGuardHold hold(KytThreadAccess::guard(self));
    KYT_CHECK(hold.status());
    r = KytThreadAccess::record(self);
    if (!r) KYT_FAIL(KYT__CORE_E_EXCEPTION);
    r->returnPoints++;
  }
  {
    // Leaves the return point however the start function ends: by its
    // result, by the cancel, or by another exception passing on (a later
    // cancel must not then throw with nobody to catch it).
    struct Leave {
      KytThread *self;
      KytThreadRecord *r;
      bool cancelled;
      ~Leave() {
        KytGuardHold hold(KytThreadAccess::guard(self));
        if (hold.status() < 0) KYT_ASSERT_FAILED();
        if (--r->returnPoints == 0 && cancelled && r->state == KytThread::Cancelling) {
          r->state = KytThread::Running;
          _THRtablePtr.load(std::memory_order_relaxed)->pendingCancels.fetch_sub(1);
        }
      }
    } leave{self, r, false};
    try {
      int32_t v = start(arg);
      if (exitValue) *exitValue = v;
    } catch (const KytCancelUnwind &) {
      leave.cancelled = cancelled = true;
    }
  }
  if (cancelled) KYT_FAIL(KYT__CORE_E_CANCELLED);
KYT_CLEANUP:
  KYT_END;
}

KytThread *KytThread::current() {
  KytThreadTable *t = _THRtable();
  KytThread *self;
  if (!t) return nullptr;
  if ((self = _THRcachedSelf(t))) return self;
  self = (KytThread *)PLATtlsGet(t->tlsKey);
  if (!self) self = adopt(t);
  // Only an object the OS slot holds is remembered (adoption may fail to
  // store it there).
  if (self && PLATtlsGet(t->tlsKey) == self) _THRcacheSelf(t, self);
  return self;
}

KytThread::~KytThread() {
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  if (this == kyt::detail::startedObject && this == ownObject(t)) {
    // A created thread destroys its own object: the start routine still
    // uses it, and tears it down at its end. It claims it, so that neither
    // the registration scan nor its parent destroys it as well.
    kyt::detail::CancelHoldOff holdOff;
    KytGuardHold hold(guard_);
    if (hold.status() < 0) KYT_ASSERT_FAILED();
    if (record_ && !record_->claimed) record_->claimed = record_->selfDeleted = true;
    deferredObject = this;
    return;
  }
  teardown();
}

void *KytThread::operator new(size_t size) { return ::operator new(size); }

void *KytThread::operator new(size_t size, const std::nothrow_t &) noexcept {
  return ::operator new(size, std::nothrow);
}

void KytThread::operator delete(void *p, const std::nothrow_t &) { operator delete(p); }

void KytThread::operator delete(void *p) {
  if (p && p == deferredObject) {
    deferredObject = nullptr; // kept for the start routine's end
    return;
  }
  ::operator delete(p);
}

void KytThread::teardown() {
  kyt::detail::CancelHoldOff holdOff; // the cleanup callbacks take locks
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  KytThreadRecord *rec = nullptr;
  KytThread *doomed = nullptr; // detached children this object destroys
  bool own = ownObject(t) == this;
  bool tableLocked, guarded;
  if (!own && join() < 0) KYT_ASSERT_FAILED();
  t = _THRtable();
  // The record leaves the object under both guards, together with its place
  // in the thread tree and in the table.
  tableLocked = t && t->guard.lock() >= 0;
  if (t && !tableLocked) KYT_ASSERT_FAILED();
  guarded = guard_.exists() && guard_.lock() >= 0;
  if (guard_.exists() && !guarded) KYT_ASSERT_FAILED();
  rec = record_;
  record_ = nullptr;
  if (rec && tableLocked) {
    if (KytThread *p = rec->parent) {
      // A parent keeps its record while it has children; each child in its
      // list keeps its own.
      KytThread **link = p->record_ ? &p->record_->firstChild : nullptr;
      while (link && *link && *link != this) link = &(*link)->record_->nextSibling;
      if (link && *link) *link = rec->nextSibling;
      else KYT_ASSERT_FAILED();
    }
    rec->parent = rec->nextSibling = nullptr;
    // Children: detached ones are destroyed (which waits for them) unless
    // another destroyer claimed them first; the others become orphans.
    for (KytThread *c = rec->firstChild, *next; c; c = next) {
      KytThreadRecord *cr = c->record_;
      if (!cr) {
        KYT_ASSERT_FAILED(); // a broken child list
        break;
      }
      next = cr->nextSibling;
      cr->parent = cr->nextSibling = nullptr;
      if (cr->kind != Detached) continue;
      if (c->guard_.lock() < 0) KYT_ASSERT_FAILED();
      if (!cr->claimed) {
        cr->claimed = true;
        cr->nextSibling = doomed; // a list of this destructor's own
        doomed = c;
      }
      if (c->guard_.unlock() < 0) KYT_ASSERT_FAILED();
    }
    rec->firstChild = nullptr;
    int slot = rec->slot.load(std::memory_order_relaxed);
    if (slot >= 0 && t->slots[slot] == this) t->slots[slot] = nullptr;
  }
  if (guarded && guard_.unlock() < 0) KYT_ASSERT_FAILED();
  if (tableLocked && t->guard.unlock() < 0) KYT_ASSERT_FAILED();
  while (KytThread *c = doomed) {
    doomed = c->record_->nextSibling;
    c->record_->nextSibling = nullptr;
    delete c;
  }
  if (rec) {
    // A thread whose cancellation was never acted on (an adopted one that
    // ended without passing a cancellation point) takes its count back.
    if (rec->state == Cancelling && t) t->pendingCancels.fetch_sub(1);
    while (KytCleanupNode *node = rec->cleanups) {
      rec->cleanups = node->next;
      node->fn(node->data);
      delete node;
    }
    kyt::detail::deleteRecord(rec);
  }
  if (own && t) PLATtlsSet(t->tlsKey, nullptr);
  if (own) _THRforgetSelf();
  if (guard_.exists() && guard_.close() < 0) KYT_ASSERT_FAILED();
}

KytStatus KytThread::join() {
  KYT_BEGIN;
  PlatThread *handle = nullptr;
  bool hasRecord;
  if (!guard_.exists()) return KYT__CORE_S_OK;
  if (guard_.lock() < 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
  hasRecord = record_ != nullptr;
  if (hasRecord) handle = record_->osHandle;
  if (guard_.unlock() < 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
  if (!hasRecord) KYT_FAIL(KYT__CORE_S_OK);
  if (ownObject(_THRtablePtr.load(std::memory_order_acquire)) == this)
    KYT_FAIL(KYT__CORE_E_INTERNAL);
  if (handle && PLATthreadWait(handle) != 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytThread::hasEnded(bool &ended) {
  KYT_BEGIN;
  ended = false;
  if (!guard_.exists()) return KYT__CORE_S_OK;
  if (guard_.lock() < 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
  if (record_ && record_->osHandle) ended = PLATthreadHasEnded(record_->osHandle) == 1;
  if (guard_.unlock() < 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
KYT_CLEANUP:
  KYT_END;
}

int KytThread::getState() {
  int state = 0;
  if (_THRtestCancel() < 0) return 0;
  if (!guard_.exists() || guard_.lock() < 0) return 0;
  if (record_) state = record_->state;
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
  return state;
}

KytStatus KytThread::cancel() {
  KYT_BEGIN;
  KytThreadTable *t = _THRtable();
  if (!t) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  if (!guard_.exists()) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(guard_.lock());
  // A second cancel of a thread that is already cancelling is not counted
  // again: the thread's end takes the count back once.
  if (record_ && record_->state != Finished && record_->state != Cancelling) {
    t->pendingCancels.fetch_add(1);
    record_->state = Cancelling;
    // A thread blocked on a lock wakes to act on it.
    if (const void *word = record_->waitingOn.load(std::memory_order_acquire))
      PLATwakeWord(word, 1);
  }
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
  // A thread that cancels itself is acted on at once.
  KYT_CHECK(_THRtestCancel());
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytThread::testCancel() { return _THRtestCancel(); }

KytStatus KytThread::yield() {
  KYT_BEGIN;
  KytThread *self = current();
  KYT_CHECK(_THRtestCancel());
  // Only the thread itself or its destructor changes its record pointer.
  if (!self || !self->record_) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  PLATyield();
KYT_CLEANUP:
  KYT_END;
}

int KytThread::getIndex() {
  if (_THRtestCancel() < 0) return -1;
  // The record pointer and the slot are read without the guard.
  KytThreadRecord *r = record_;
  if (!r) {
    KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
    return -1;
  }
  return r->slot.load(std::memory_order_relaxed);
}

KytStatus KytThread::setThreadLimit(unsigned n) {
  KYT_BEGIN;
  KytThreadTable *t;
  if (n == 0) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  if (n > KYT_THREAD_SLOTS) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
  t = _THRtable();
  if (!t) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_FAIL(setLimit(t, n)); // S_OK, S_FALSE or the guard's failure
KYT_CLEANUP:
  KYT_END;
}

unsigned KytThread::getThreadLimit() {
  KytThreadTable *t = _THRtable();
  return t ? t->limit.load(std::memory_order_relaxed) : 0;
}

KytStatus KytThread::atCleanup(void (*fn)(void *), void *data) {
  KYT_BEGIN;
  KytThread *self = current();
  KytCleanupNode *node = nullptr;
  bool locked = false;
  if (!self || !fn) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(self->guard_.lock());
  locked = true;
  if (!self->record_) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  node = kyt::detail::newObject<KytCleanupNode>(KytCleanupNode{self->record_->cleanups, fn, data});
  if (!node) KYT_FAIL(KYT__CORE_E_MEMORY);
  self->record_->cleanups = node;
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (locked && self->guard_.unlock() < 0) KYT_ASSERT_FAILED();
  }
  KYT_END;
}
