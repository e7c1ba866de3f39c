// Threads and thread-local storage on pthreads, with the Win32 meaning: a
// thread handle can be waited on by anyone, any number of times, whether the
// thread was started here or only adopted.
#include "../platform.h"
#include "../platfault.h"

#include <pthread.h>

#include <atomic>
#include <new>

// One per OS thread that has a handle. The thread itself keeps a reference
// through selfKey; its destructor marks the end when the thread exits, which
// is also how the end of an adopted thread is seen.
struct PlatThread {
  std::atomic<int> refs{1};
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
  bool ended = false;
  PlatThreadFn fn = nullptr;
  void *arg = nullptr;
};

namespace {

pthread_key_t selfKey;
pthread_once_t selfOnce = PTHREAD_ONCE_INIT;
bool selfKeyMade = false;

void unref(PlatThread *t) {
  if (t->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    pthread_mutex_destroy(&t->mutex);
    pthread_cond_destroy(&t->cond);
    delete t;
  }
}

void threadEnded(void *p) {
  PlatThread *t = (PlatThread *)p;
  pthread_mutex_lock(&t->mutex);
  t->ended = true;
  pthread_cond_broadcast(&t->cond);
  pthread_mutex_unlock(&t->mutex);
  unref(t);
}

void makeSelfKey() { selfKeyMade = pthread_key_create(&selfKey, threadEnded) == 0; }

bool haveSelfKey() {
  pthread_once(&selfOnce, makeSelfKey);
  return selfKeyMade;
}

void *trampoline(void *p) {
  PlatThread *t = (PlatThread *)p;
  pthread_setspecific(selfKey, t); // the thread's own reference
  t->fn(t->arg);
  return nullptr;
}

} // namespace

extern "C" {

PlatThread *PLATthreadStart(PlatThreadFn fn, void *arg) {
  if (!fn || platFails(PLAT_FAULT_THREAD) || !haveSelfKey()) return nullptr;
  PlatThread *t = new (std::nothrow) PlatThread;
  if (!t) return nullptr;
  t->fn = fn;
  t->arg = arg;
  t->refs.store(2, std::memory_order_relaxed); // the caller's and the thread's
  pthread_attr_t attr;
  pthread_t id;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(&id, &attr, trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

PlatThread *PLATthreadCurrent(void) {
  if (platFails(PLAT_FAULT_THREAD) || !haveSelfKey()) return nullptr;
  PlatThread *t = (PlatThread *)pthread_getspecific(selfKey);
  if (!t) {
    t = new (std::nothrow) PlatThread;
    if (!t || pthread_setspecific(selfKey, t) != 0) {
      delete t;
      return nullptr;
    }
  }
  t->refs.fetch_add(1, std::memory_order_relaxed);
  return t;
}

PlatThread *PLATthreadDup(PlatThread *t) {
  if (platFails(PLAT_FAULT_THREAD)) return nullptr;
  if (t) t->refs.fetch_add(1, std::memory_order_relaxed);
  return t;
}

int PLATthreadWait(PlatThread *t) {
  if (!t) return -1;
  pthread_mutex_lock(&t->mutex);
  while (!t->ended) pthread_cond_wait(&t->cond, &t->mutex);
  pthread_mutex_unlock(&t->mutex);
  return 0;
}

int PLATthreadHasEnded(PlatThread *t) {
  if (!t) return -1;
  pthread_mutex_lock(&t->mutex);
  bool ended = t->ended;
  pthread_mutex_unlock(&t->mutex);
  return ended ? 1 : 0;
}

void PLATthreadClose(PlatThread *t) {
  if (t) unref(t);
}

int PLATthreadNoHandles(void) { return 0; }

int PLATtlsAlloc(PlatTlsKey *key) {
  pthread_key_t k;
  if (!key || platFails(PLAT_FAULT_TLS) || pthread_key_create(&k, nullptr) != 0) return -1;
  *key = (PlatTlsKey)k;
  return 0;
}

int PLATtlsFree(PlatTlsKey key) { return pthread_key_delete((pthread_key_t)key) == 0 ? 0 : -1; }

void *PLATtlsGet(PlatTlsKey key) { return pthread_getspecific((pthread_key_t)key); }

int PLATtlsSet(PlatTlsKey key, void *value) {
  if (platFails(PLAT_FAULT_TLS)) return -1;
  return pthread_setspecific((pthread_key_t)key, value) == 0 ? 0 : -1;
}

} // extern "C"
