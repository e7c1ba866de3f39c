// The life of a created thread: the steps of its creation and of its start
// routine that need nothing above this layer, waiting for its children,
// suspend and resume, and the per-thread accessors.
#include "thrint.h"

using namespace kyt::detail;

namespace {

// The object's record under its guard, or the reason there is none.
class RecordHold {
public:
  explicit RecordHold(KytThread *t) : hold_(KytThreadAccess::guard(t)) {
    status_ = hold_.status();
    if (status_ >= 0 && !(record_ = KytThreadAccess::record(t)))
      status_ = KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  }
  KytStatus status() const { return status_; }
  KytThreadRecord *operator->() const { return record_; }
  KytThreadRecord *record() const { return record_; }

private:
  KytGuardHold hold_;
  KytStatus status_;
  KytThreadRecord *record_ = nullptr;
};

// An accessor of a thread object: a cancellation point, then op(record)
// under the object's guard.
template <class F> KytStatus accessRecord(KytThread *t, F op) {
  KYT_BEGIN;
  KYT_CHECK(_THRtestCancel());
  if (!KytThreadAccess::guard(t).exists()) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  {
    RecordHold rec(t);
    KYT_CHECK(rec.status());
    KYT_CHECK(op(rec.record()));
  }
KYT_CLEANUP:
  KYT_END;
}

// Waits, without any guard held, for every thread the object created. Only
// the thread itself creates its children, so none is added meanwhile; a
// child destroyed meanwhile closes its own handle, hence the reference of
// our own to each handle waited on.
KytStatus joinChildren(KytThread *obj) {
  KytThreadTable *t = _THRtable();
  if (!t || !KytThreadAccess::record(obj))
    return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  for (;;) {
    PlatThread *running = nullptr;
    bool busy = false; // a child still runs
    {
      KytGuardHold tree(t->guard);
      if (tree.status() < 0) return tree.status();
      KytThreadRecord *rec = KytThreadAccess::record(obj);
      for (KytThread *c = rec ? rec->firstChild : nullptr; c && !busy;) {
        KytThreadRecord *cr = KytThreadAccess::record(c); // in a list: it has one
        KytGuardHold hold(KytThreadAccess::guard(c));
        if (hold.status() < 0) return hold.status();
        if (cr->osHandle && PLATthreadHasEnded(cr->osHandle) == 0) {
          busy = true;
          running = PLATthreadDup(cr->osHandle);
        }
        c = cr->nextSibling;
      }
    }
    if (!busy) return KYT__CORE_S_OK;
    if (!running) {
      // No reference of our own could be had: look again in a while.
      PLATsleep(1);
      continue;
    }
    int waited = PLATthreadWait(running);
    PLATthreadClose(running);
    if (waited != 0) return KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
  }
}

// One round of a suspended thread's wait: a few yields, then sleeps that
// grow to a few milliseconds, so that a long suspension costs no processor.
void backOff(unsigned round) {
  if (round < 8) PLATyield();
  else PLATsleep(round < 10 ? 1 : round < 12 ? 2 : 4);
}

} // namespace

KytStatus kyt::detail::readySuspend(KytThreadRecord *rec) {
  CancelHoldOff holdOff; // not a cancellation point of the caller's
  bool taken = false;    // the count is 0: nothing is taken
  return rec->suspend.tryAcquire(taken);
}

KytStatus kyt::detail::createThread(KytThread *obj, Controller *controller, KytThreadStart start,
                                    void *arg, int kind, void (*routine)(void *)) {
  KYT_BEGIN;
  KytThreadTable *t = nullptr;
  KytThreadRecord *rec = newObject<KytThreadRecord>();
  KytThread *parent;
  PlatThread *handle;
  bool registered = false;
  if (!rec) KYT_FAIL(KYT__CORE_E_MEMORY);
  t = _THRtable();
  if (!t) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(KytThreadAccess::guard(obj).create());
  if (!controller || !start) KYT_ASSERT_FAILED();
  rec->controller = controller;
  rec->start = start;
  rec->startArg = arg;
  rec->kind = kind;
  KYT_CHECK(readySuspend(rec));
  KytThreadAccess::record(obj) = rec;
  KYT_CHECK(registerThread(t, obj));
  registered = true;
  // The creating thread is the parent; the new object heads its child list.
  parent = KytThread::current();
  {
    KytGuardHold tree(t->guard);
    KYT_CHECK(tree.status());
    KytThreadRecord *pr = parent ? KytThreadAccess::record(parent) : nullptr;
    if (pr) { // a parent being torn down has none: the thread is an orphan
      rec->parent = parent;
      rec->nextSibling = pr->firstChild;
      pr->firstChild = obj;
    }
  }
  {
    // The new thread's first step waits for this guard, so that the handle
    // is in the record before anyone can wait for the thread.
    KytGuardHold hold(KytThreadAccess::guard(obj));
    KYT_CHECK(hold.status());
    handle = PLATthreadStart(routine, obj);
    if (!handle) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
    rec->osHandle = handle;
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT && rec) {
      if (registered) {
        KytThreadAccess::teardown(obj); // out of the list and the table; frees rec
      } else {
        KytThreadAccess::record(obj) = nullptr;
        deleteRecord(rec);
      }
    }
  }
  KYT_END;
}

KytStatus kyt::detail::startBegin(KytThread *obj, KytThreadStart *start, void **arg) {
  KYT_BEGIN;
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  if (!t) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  // First of all the object becomes the thread's own: every lock taken from
  // here on finds it instead of adopting the thread.
  if (PLATtlsSet(t->tlsKey, obj) != 0) KYT_FAIL(KYT__CORE_E_FAILURE);
  startedObject = obj;
  {
    RecordHold rec(obj);
    KYT_CHECK(rec.status());
    *start = rec->start;
    *arg = rec->startArg;
  }
KYT_CLEANUP:
  KYT_END;
}

KytStatus kyt::detail::setThreadScope(KytThread *obj, KytErrorScope *scope) {
  RecordHold rec(obj);
  if (rec.status() >= 0) rec->errorScope = scope;
  return rec.status();
}

void kyt::detail::startEnd(KytThread *obj, int32_t exitValue) {
  CancelHoldOff holdOff; // no return point any more
  KytThreadTable *t = _THRtablePtr.load(std::memory_order_acquire);
  bool selfDeleted = false;
  if (joinChildren(obj) < 0) KYT_ASSERT_FAILED();
  {
    RecordHold rec(obj);
    if (rec.status() < 0) {
      KYT_ASSERT_FAILED();
    } else {
      rec->exitValue = exitValue;
      if (rec->state == KytThread::Cancelling) {
        if (t && t->pendingCancels.load() > 0) t->pendingCancels.fetch_sub(1);
        else KYT_ASSERT_FAILED();
      }
      rec->state = KytThread::Finished;
      selfDeleted = rec->selfDeleted;
    }
  }
  startedObject = nullptr;
  if (selfDeleted) {
    KytThreadAccess::teardown(obj);
    ::operator delete(obj);
  }
}

// ---- suspend and resume --------------------------------------------------------

KytStatus KytThread::suspendCurrent() {
  KYT_BEGIN;
  KytThread *self = current();
  KytThreadRecord *r = nullptr;
  bool woken = false;
  if (!self) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(_THRtestCancel());
  {
    RecordHold rec(self);
    KYT_CHECK(rec.status());
    r = KytThreadAccess::record(self);
    // Only a running thread becomes suspended: a cancel that came after the
    // cancellation point above stays.
    if (r->state == Running) r->state = Suspended;
  }
  for (unsigned round = 0;; round++) {
    KYT_CHECK(r->suspend.tryAcquire(woken)); // a cancellation point each round
    if (woken) break;
    backOff(round);
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (r) {
      KytGuardHold hold(self->guard_);
      if (hold.status() >= 0 && r->state == Suspended) r->state = Running;
    }
  }
  KYT_END;
}

KytStatus KytThread::resume() {
  if (ownObject(_THRtablePtr.load(std::memory_order_acquire)) == this)
    return KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
  // Under the guard: the record (and its semaphore) cannot go meanwhile.
  return accessRecord(this, [](KytThreadRecord *r) -> KytStatus {
    KytStatus released = r->suspend.release();
    if (released >= 0 && r->state == Suspended) r->state = Running;
    return released;
  });
}

// ---- accessors ------------------------------------------------------------------

KytStatus KytThread::setUserFlag() {
  return accessRecord(this, [](KytThreadRecord *r) -> KytStatus {
    r->userFlag = 1;
    return KYT__CORE_S_OK;
  });
}

KytStatus KytThread::getUserFlag(bool &flag) {
  flag = false;
  return accessRecord(this, [&](KytThreadRecord *r) -> KytStatus {
    flag = r->userFlag != 0;
    return KYT__CORE_S_OK;
  });
}

KytStatus KytThread::setExitValue(int32_t value) {
  KytStatus s = _THRtestCancel();
  if (!guard_.exists()) return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  RecordHold rec(this);
  if (rec.status() < 0) return rec.status();
  rec->exitValue = s < 0 ? s : value; // a failure is stored instead of the value
  return s;
}

int32_t KytThread::getExitValue() {
  KytStatus s = _THRtestCancel();
  if (s < 0) return s;
  if (!guard_.exists()) return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  RecordHold rec(this);
  return rec.status() < 0 ? rec.status() : rec->exitValue;
}

KytStatus KytThread::getErrorScope(KytErrorScope *&scope) {
  scope = nullptr;
  return accessRecord(this, [&](KytThreadRecord *r) -> KytStatus {
    if (r->state != Finished) return KytStatusTrace(KYT__CORE_E_NOCONTENT, __FILE__, __LINE__);
    scope = r->errorScope;
    return KYT__CORE_S_OK;
  });
}
