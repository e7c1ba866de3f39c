// The Controller: a state that publisher and reader share, a client
// callback, and the channels found by id (newest first).
#include "progint.h"

#include <kyt/base.h>

using namespace kyt::detail;

namespace {

// States outside 0 to 3 are refused: setState fails on -1 or 4, and inqState asserts when it reads
// one.
bool validState(int32_t s) { return s >= 0 && s <= 3; }

// The last channel of a list has no next link either.
bool inList(const ChannelRep *head, const ChannelRep *r) {
  for (; head; head = head->next)
    if (head == r) return true;
  return false;
}

} // namespace

// A lock failure shows up only through status, because setState(0) takes the lock and so retries
// making it.
Controller::Controller(KytStatus &status, ControllerClientFunction client, void *clientData)
    : own_{progressLock, progressUnlock, nullptr, client, clientData, 0, nullptr}, rep_(&own_),
      borrowed_(false) {
  // A lock that cannot be made now is tried again by every lock().
  progressMakeLock(&own_.lockData);
  status = setState(0);
}

// rep_ points at the caller's rep, not at the copy in own_, so state and channels are shared with
// it; that rep must outlive this object.
Controller::Controller(ControllerRep &rep) : own_(rep), rep_(&rep), borrowed_(true) {
  progressTrace("Controller::Controller(from rep)");
}

Controller::~Controller() {
  if (borrowed_) return; // the rep's owner destroys channels and lock
  progressTrace("Controller::~Controller(): starting...");
  KytStatus locked = lock();
  if (locked < 0) KYT_ASSERT_FAILED();
  deleteAll(); // the lock is held and is not recursive: the inner form
  rep_->state = 3;
  if (locked >= 0 && unlock() < 0) KYT_ASSERT_FAILED();
  progressDeleteLock(rep_->lockData);
  rep_->lockData = nullptr;
  progressTrace("Controller::~Controller(): done");
}

// The acquire load pairs with the publishing exchange in progressMakeLock, so a mutex made by
// another thread is seen fully built.
KytStatus Controller::ensureLock() {
  if (__atomic_load_n(&rep_->lockData, __ATOMIC_ACQUIRE)) return KYT__CORE_S_OK;
  return progressMakeLock(&rep_->lockData);
}

KytStatus Controller::callLock(ProgressLockFunction function) {
  KYT_BEGIN;
  if (!function) {
    KYT_ASSERT_FAILED();
    KYT_FAIL(KYT__CORE_E_EXCEPTION);
  }
  KYT_CHECK(ensureLock());
  // The pointer is read again because a racing thread's mutex may have been published in place of
  // ours.
  KYT_CHECK(function(__atomic_load_n(&rep_->lockData, __ATOMIC_ACQUIRE)));
KYT_CLEANUP:
  KYT_END;
}

KytStatus Controller::lock() { return callLock(rep_->lock); }

KytStatus Controller::unlock() { return callLock(rep_->unlock); }

KytStatus Controller::setState(int32_t state) {
  KYT_BEGIN;
  if (!validState(state)) {
    KYT_ASSERT_FAILED();
    KYT_FAIL(KYT__CORE_E_INVALIDARG);
  }
  KYT_CHECK(lock());
  rep_->state = state;
  KYT_CHECK(unlock());
KYT_CLEANUP:
  KYT_END;
}

// When the lock cannot be taken, the caller's variable stays untouched.
KytStatus Controller::inqState(int32_t &state) {
  KYT_BEGIN;
  progressTrace("Controller::inqState()");
  KYT_CHECK(lock());
  state = rep_->state;
  if (!validState(state)) KYT_ASSERT_FAILED();
  KYT_CHECK(unlock());
KYT_CLEANUP:
  KYT_END;
}

bool Controller::isStateOne() {
  int32_t state = 3;
  return inqState(state) >= 0 && state == 1;
}

KytStatus Controller::resetState() {
  KYT_BEGIN;
  KYT_CHECK(lock());
  rep_->state = 0;
  KYT_CHECK(unlock());
KYT_CLEANUP:
  KYT_END;
}

// Runs the client without taking the lock, so the client may itself call methods that lock, such
// as inqState.
KytStatus Controller::invokeCallback() {
  if (!rep_->client) return KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  return rep_->client(rep_->clientData);
}

// The caller must hold the lock. With ids 7, 5, 2 from the head, a search for 5 skips 7 and stops;
// an unknown id gives null.
Channel *Controller::findChannel(int32_t id) {
  ChannelRep *r = rep_->channels;
  progressTrace("Controller::findChannel(): starting");
  for (; r && r->id != id; r = r->next)
    progressTrace("Skipping channel &channel;", {NamedArg("channel", UnicodeString(r->id))});
  progressTrace("Controller::findChannel(): done");
  return r ? r->self : nullptr;
}

// Takes no lock itself: getChannel calls it with the lock already held.
KytStatus Controller::addChannel(Channel *channel) {
  KYT_BEGIN;
  ChannelRep *r;
  progressTrace("Controller::addChannel(): starting");
  if (!channel) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  r = channel->getRep();
  if (!r) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  // A non-null next proves membership at once; the last channel has none, so the list must be
  // walked too.
  if (r->next || inList(rep_->channels, r)) {
    KYT_ASSERT_FAILED(); // in a list already: adding it again would loop it
    KYT_FAIL(KYT__CORE_E_INVALIDARG);
  }
  r->next = rep_->channels;
  rep_->channels = r;
  progressTrace("Controller::addChannel(): done");
KYT_CLEANUP:
  KYT_END;
}

// Finds or creates under one hold of the lock, so two threads asking for the same new id get one
// channel. Any failure returns the address of null_ instead of a null pointer.
Channel *Controller::getChannel(int32_t id) {
  KYT_BEGIN;
  Channel *result = nullptr;
  ContinuousChannel *made = nullptr;
  KytStatus madeStatus = 0;
  KytStatus locked;
  progressTrace("Controller::getChannel(): starting");
  locked = lock();
  KYT_CHECK(locked);
  result = findChannel(id);
  if (!result) {
    made = newObject<ContinuousChannel>(madeStatus, id);
    if (!made) KYT_FAIL(KYT__CORE_E_MEMORY);
    // The constructor reports through madeStatus, so a non-null object can still have failed;
    // cleanup then deletes it before it was ever linked.
    KYT_CHECK(madeStatus);
    addChannel(made);
    result = made;
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) {
      delete made;
      result = &null_;
    }
    if (locked >= 0 && unlock() < 0) KYT_ASSERT_FAILED();
  }
  KYT_ASSERT(result != nullptr);
  progressTrace("Controller::getChannel(): done");
  return result;
}

// The caller must hold the lock. The head is unlinked before destroy runs, since destroy may free
// the rep that holds next.
void Controller::deleteFirst() {
  ChannelRep *head = rep_->channels;
  if (head) {
    rep_->channels = head->next;
    head->next = nullptr;
    if (head->destroy && head->self) head->destroy(head->self);
  }
  progressTrace("Controller::deleteFirstChannel(): done");
}

// Ends even when a rep has no destroy function, because each pass unlinks the head first.
KytStatus Controller::deleteAll() {
  while (rep_->channels) deleteFirst();
  progressTrace("Controller::deleteAllChannels(): done");
  return KYT__CORE_S_OK;
}

// An empty list is no error.
KytStatus Controller::deleteFirstChannel() {
  KYT_BEGIN;
  KYT_CHECK(lock());
  deleteFirst();
  KYT_CHECK(unlock());
KYT_CLEANUP:
  KYT_END;
}

// Channels are destroyed with the lock held, so with the default lock their destroy functions must
// not call this controller's locking methods.
KytStatus Controller::deleteAllChannels() {
  KYT_BEGIN;
  KYT_CHECK(lock());
  deleteAll();
  KYT_CHECK(unlock());
KYT_CLEANUP:
  KYT_END;
}
