// Thread creation: the constructor and spawnDetached, the start routine that
// gives each new thread its own quiet outermost error scope and its return
// point for cancellation, and the process default progress controller. Its
// library, kyt_thrcreate, stands above the progress controllers and the
// error scopes; the thread layer below holds them as opaque pointers.
#include "thrint.h"

#include <kyt/errscope.h>
#include <kyt/progress.h>

using namespace kyt::detail;

namespace {

std::atomic<Controller *> defaultController{nullptr};

void deleteDefaultController() { delete defaultController.exchange(nullptr); }

// The OS thread's entry; its argument is the new thread's object.
void startRoutine(void *p) {
  KytThread *obj = (KytThread *)p;
  KytThreadStart start = nullptr;
  void *arg = nullptr;
  int32_t exitValue = 0;
  KytStatus s;
  if (!obj) {
    KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
    return;
  }
  {
    // A cancel that comes before the start function runs is acted on at
    // its first cancellation point, inside its return point.
    CancelHoldOff holdOff;
    s = startBegin(obj, &start, &arg);
    if (s >= 0) {
      // The thread's own quiet outermost scope: its entries stay for the
      // thread's owner, and go unseen with the thread's record.
      KytStatus made = 0;
      KytErrorScope *scope = KytErrorScope::newThreadScope(&made);
      s = scope ? setThreadScope(obj, scope) : made < 0 ? made : KYT__CORE_E_MEMORY;
      if (scope && s < 0) delete scope;
    }
    if (s >= 0 && !start) s = KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  }
  if (s >= 0) {
    s = _THRrunCancellable(start, arg, &exitValue);
    // A thread unwound by a cancel ends with that as its exit value.
    if (s < 0) exitValue = s;
  } else {
    exitValue = s; // a failure before the start function is the exit value
  }
  startEnd(obj, exitValue);
}

} // namespace

KytThread::KytThread(KytStatus &status, Controller *controller, KytThreadStart start, void *arg)
    : KytThread(status, controller, start, arg, Joinable) {}

KytThread::KytThread(KytStatus &status, Controller *controller, KytThreadStart start, void *arg,
                     int kind) {
  status = createThread(this, controller, start, arg, kind, startRoutine);
}

KytStatus KytThread::spawnDetached(Controller *controller, KytThreadStart start, void *arg) {
  KYT_BEGIN;
  KytStatus made = 0;
  // The layer owns the object from the start: it is detached before its
  // thread runs, so it never looks joinable to the registration scan.
  KytThread *obj =
      allocFails() ? nullptr : new (std::nothrow) KytThread(made, controller, start, arg, Detached);
  if (!obj) KYT_FAIL(KYT__CORE_E_MEMORY);
  if (made < 0) {
    delete obj;
    KYT_FAIL(made);
  }
KYT_CLEANUP:
  KYT_END;
}

Controller *KytThread::getController() {
  KytThreadRecord *r = record_; // read without the guard: set at creation
  if (r && r->controller) return r->controller;
  KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  Controller *c = defaultController.load(std::memory_order_acquire);
  if (c) return c;
  KytStatus status = 0;
  Controller *fresh = newObject<Controller>(status, nullptr, nullptr);
  if (fresh && status < 0) {
    delete fresh;
    fresh = nullptr;
  }
  if (!fresh) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  if (defaultController.compare_exchange_strong(c, fresh, std::memory_order_acq_rel)) {
    // Deleted at shutdown, once the threads the shutdown waits for are gone.
    kyt::detail::setThreadsEndHook(deleteDefaultController);
    return fresh;
  }
  delete fresh; // another thread's was published first
  return c;
}
