// Per-thread data: a process-wide key under which every thread keeps one
// pointer of its own, on the OS's thread-local storage.
#include "thrint.h"

namespace {

struct DataState {
  PlatTlsKey key;
};

KytMutex dataCreation;

// Makes the guard and the OS slot once, under the table guard, so that two
// threads using a fresh object at the same moment make one slot.
KytStatus ready(KytGuard &guard, std::atomic<void *> &state) {
  KYT_BEGIN;
  KytThreadTable *t;
  DataState *s = nullptr;
  bool locked = false;
  if (state.load(std::memory_order_acquire)) return KYT__CORE_S_OK;
  t = _THRtable();
  if (!t) {
    KYT_ASSERT_FAILED();
    KYT_FAIL(KYT__CORE_E_EXCEPTION);
  }
  KYT_CHECK(t->guard.lock());
  locked = true;
  if (!state.load(std::memory_order_relaxed)) {
    s = (DataState *)OSalloc(sizeof *s);
    if (!s) KYT_FAIL(KYT__CORE_E_MEMORY);
    KYT_CHECK(guard.create());
    if (PLATtlsAlloc(&s->key) != 0) KYT_FAIL(KYT__CORE_E_INTERNAL);
    state.store(s, std::memory_order_release);
    s = nullptr;
  }
  locked = false;
  KYT_CHECK(t->guard.unlock());
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (s) {
      OSfree(s);
      if (guard.exists()) guard.close();
    }
    if (locked && t->guard.unlock() < 0) KYT_ASSERT_FAILED();
  }
  KYT_END;
}

} // namespace

KytThreadData::~KytThreadData() {
  DataState *s = (DataState *)state_.exchange(nullptr, std::memory_order_acq_rel);
  if (!s) return; // never used: no OS call
  if (guard_.lock() < 0) KYT_ASSERT_FAILED();
  if (PLATtlsFree(s->key) != 0) KYT_ASSERT_FAILED();
  OSfree(s);
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
  if (guard_.close() < 0) KYT_ASSERT_FAILED();
}

// Readiness, the cancellation point and the guard that set and get share;
// on success the guard is held and *out is the state record.
KytStatus KytThreadData::enter(void **out) {
  KYT_BEGIN;
  KYT_CHECK(ready(guard_, state_));
  *out = state_.load(std::memory_order_acquire);
  if (!*out) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(guard_.lock());
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytThreadData::set(void *value) {
  KYT_BEGIN;
  void *s = nullptr;
  KYT_CHECK(enter(&s));
  if (PLATtlsSet(((DataState *)s)->key, value) != 0)
    KYT_RESULT = KytStatusTrace(KYT__CORE_E_INTERNAL, __FILE__, __LINE__);
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytThreadData::get(void *&value) {
  KYT_BEGIN;
  void *s = nullptr;
  KYT_CHECK(enter(&s));
  value = PLATtlsGet(((DataState *)s)->key);
  if (guard_.unlock() < 0) KYT_ASSERT_FAILED();
KYT_CLEANUP:
  KYT_END;
}

extern "C" {

KytStatus SYNCHnewThreadData(KytThreadData **data) {
  KYT_BEGIN;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRnewObject(dataCreation, data, true));
KYT_CLEANUP:
  KYT_END;
}

KytStatus SYNCHdeleteThreadData(KytThreadData *data) { return _THRdelete(data); }

KytStatus SYNCHsetThreadData(KytThreadData *data, void *value) {
  return _THRvalid(data) ? data->set(value) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHgetThreadData(KytThreadData *data, void **value) {
  return _THRvalid(data) && _THRvalid(value) ? data->get(*value) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHatThreadCleanup(void (*fn)(void *), void *data) {
  return KytThread::atCleanup(fn, data);
}

} // extern "C"
