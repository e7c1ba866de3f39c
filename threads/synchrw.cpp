// Read/write locks with writer preference: as soon as a writer waits, new
// readers wait too. Holds are not owned.
#include "thrint.h"

namespace {

// The three counters of the lock share one atomic word, so that every
// transition is a single compare-and-swap: the writer (1 while a writer
// holds the lock) in bits 0-7, waiting writers in bits 8-23, readers from bit
// 32. A reader enters only by a swap that finds the entry allowed, so the
// readers field counts real holds and nothing else: a reader that is held
// back never shows as a hold to a writer, to isAvailable or to a release.
struct RWState {
  explicit RWState(unsigned) {}
  std::atomic<uint64_t> word{0};
  KytWaitPoint point;
};

const uint64_t kWriter = 1, kWaiter = 1ull << 8, kReader = 1ull << 32;
const uint64_t kMaxCount = 0xFFFF;
uint64_t writer(uint64_t w) { return w & 0xFF; }
uint64_t waiters(uint64_t w) { return (w >> 8) & 0xFFFF; }
uint32_t readers(uint64_t w) { return (uint32_t)(w >> 32); }

KytMutex rwCreation;

bool unheld(uint64_t w) { return readers(w) == 0 && writer(w) == 0; }

bool rwHeld(const void *p) { return !unheld(((const RWState *)p)->word.load()); }

bool validMode(int mode) { return mode == KytRWLock::Shared || mode == KytRWLock::Exclusive; }

// Applies change to the word while allowed says so; false when it did not.
template <class Allowed> bool transition(RWState *s, Allowed allowed, uint64_t change) {
  uint64_t w = s->word.load(std::memory_order_relaxed);
  while (allowed(w))
    if (s->word.compare_exchange_weak(w, w + change, std::memory_order_seq_cst,
                                      std::memory_order_seq_cst))
      return true;
  return false;
}

enum ReadEntry { Entered, Busy, Full };

// A read hold is granted when no writer holds or waits for the lock, and
// fewer than 65535 read holds exist; otherwise nothing changes.
ReadEntry enterShared(RWState *s) {
  uint64_t w = s->word.load(std::memory_order_relaxed);
  for (;;) {
    if (writer(w) != 0 || waiters(w) != 0) return Busy;
    if (readers(w) >= kMaxCount) return Full;
    if (s->word.compare_exchange_weak(w, w + kReader, std::memory_order_seq_cst,
                                      std::memory_order_seq_cst))
      return Entered;
  }
}

bool takeWrite(void *s) { return transition((RWState *)s, unheld, kWriter - kWaiter); }

// A reader's try; a read hold beyond the count's width ends the wait too,
// and is refused after it.
struct ReadTry {
  RWState *s;
  ReadEntry entry;
};
bool takeRead(void *p) {
  ReadTry *t = (ReadTry *)p;
  return (t->entry = enterShared(t->s)) != Busy;
}

// A writer that has announced itself and is unwound by a cancellation while
// it waits is taken off the waiting writers; readers would wait for ever.
struct Announcement {
  RWState *s;
  bool waiting = true;
  ~Announcement() {
    if (!waiting) return;
    // Readers held back by this writer may enter now.
    s->word.fetch_sub(kWaiter, std::memory_order_seq_cst);
    s->point.wake(true);
  }
};

} // namespace

KytRWLock::~KytRWLock() { _THRretire(guard_, state_, rwHeld); }

KytStatus KytRWLock::acquire(int mode) {
  KYT_BEGIN;
  RWState *s;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RWState>(guard_, state_));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  if (mode == Exclusive) {
    if (!transition(s, [](uint64_t w) { return waiters(w) < kMaxCount; }, kWaiter))
      KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
    Announcement announced{s};
    if (!takeWrite(s)) KYT_CHECK(_THRwaitFor(s->point, takeWrite, s, true));
    announced.waiting = false;
  } else {
    ReadTry attempt{s, enterShared(s)};
    if (attempt.entry == Busy) KYT_CHECK(_THRwaitFor(s->point, takeRead, &attempt, true));
    // The count is 16 bits wide: a read hold beyond it is refused.
    if (attempt.entry == Full) KYT_FAIL(KYT__CORE_E_OUTOFBOUNDS);
  }
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRWLock::release(int mode) {
  KYT_BEGIN;
  RWState *s;
  KYT_CHECK(_THRready<RWState>(guard_, state_));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  if (mode == Exclusive) {
    if (!transition(s, [](uint64_t w) { return writer(w) != 0; }, 0 - kWriter))
      KYT_FAIL(KYT__CORE_E_FAILURE); // no write hold
  } else if (!transition(s, [](uint64_t w) { return readers(w) != 0; }, 0 - kReader)) {
    KYT_FAIL(KYT__CORE_E_FAILURE); // no read hold
  }
  s->point.wake(true);
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRWLock::tryAcquire(bool &acquired, int mode) {
  KYT_BEGIN;
  RWState *s;
  acquired = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RWState>(guard_, state_));
  s = (RWState *)state_.load(std::memory_order_relaxed);
  // A try for writing does not count as a waiting writer.
  acquired = mode == Exclusive ? transition(s, unheld, kWriter) : enterShared(s) == Entered;
KYT_CLEANUP:
  KYT_END;
}

KytStatus KytRWLock::isAvailable(bool &available) {
  KYT_BEGIN;
  available = false;
  KYT_CHECK(_THRtestCancel());
  KYT_CHECK(_THRready<RWState>(guard_, state_));
  available = unheld(((RWState *)state_.load(std::memory_order_relaxed))
                         ->word.load(std::memory_order_acquire));
KYT_CLEANUP:
  KYT_END;
}

extern "C" {

KytStatus SYNCHnewRWLock(KytRWLock **lock) { return _THRnewObject(rwCreation, lock, true); }

KytStatus SYNCHdeleteRWLock(KytRWLock *lock) { return _THRdelete(lock); }

// A mode other than 0 and 1 is refused at once, without a trace.
KytStatus SYNCHlockRW(KytRWLock *lock, int mode) {
  if (!validMode(mode)) return KYT__CORE_E_FAILURE;
  return _THRvalid(lock) ? lock->acquire(mode) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHunlockRW(KytRWLock *lock, int mode) {
  if (!validMode(mode)) return KYT__CORE_E_FAILURE;
  return _THRvalid(lock) ? lock->release(mode) : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHtryLockRW(KytRWLock *lock, bool *acquired, int mode) {
  if (!validMode(mode)) return KYT__CORE_E_FAILURE;
  return _THRvalid(lock) && _THRvalid(acquired) ? lock->tryAcquire(*acquired, mode)
                                                : KYT__CORE_E_EXCEPTION;
}

KytStatus SYNCHisRWFree(KytRWLock *lock, bool *available) {
  return _THRcallOut(lock, available, &KytRWLock::isAvailable);
}

} // extern "C"
