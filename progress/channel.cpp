// Channels: the base that forwards through its rep, the ContinuousChannel
// that keeps the last measurement posted, and the NullChannel.
#include "progint.h"

#include <kyt/base.h>

using namespace kyt::detail;

namespace {

// Lets a measurement rep go through its owner and release function.
void letGo(MeasurementRep *m) {
  if (m && m->owner && m->release) m->release(m->owner);
}

// The rep functions of the channels here: each calls the channel's own slot.
KytStatus forwardSet(Channel *self, MeasurementRep *m) { return self->setCurrent(m); }
KytStatus forwardGet(Channel *self, MeasurementRep *m) { return self->readCurrent(m); }
void forwardDestroy(Channel *self) { delete self; }

KytStatus noLock(void *) { return KYT__CORE_S_OK; }

// A missing rep, function or self in a forwarding slot is a caller error.
bool present(bool cond) {
  if (cond) return true;
  KYT_ASSERT_FAILED();
  KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
  return false;
}

} // namespace

// ---- the base ---------------------------------------------------------------------

Channel::~Channel() { rep_ = nullptr; }

// A value of the rep, read under the channel's lock.
static KytStatus readUnderLock(Channel *ch, int32_t ChannelRep::*field, int32_t &value) {
  KYT_BEGIN;
  value = 0;
  if (!ch->getRep()) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(ch->lock());
  value = ch->getRep()->*field;
  KYT_CHECK(ch->unlock());
KYT_CLEANUP:
  KYT_END;
}

KytStatus Channel::getSecondValue(int32_t &value) {
  return readUnderLock(this, &ChannelRep::secondValue, value);
}

KytStatus Channel::getId(int32_t &id) { return readUnderLock(this, &ChannelRep::id, id); }

KytStatus Channel::setCurrent(MeasurementRep *m) {
  if (!present(rep_ && rep_->set && rep_->self)) {
    letGo(m); // the channel takes what it is given, also when it refuses it
    return KYT__CORE_E_EXCEPTION;
  }
  return rep_->set(rep_->self, m);
}

KytStatus Channel::readCurrent(MeasurementRep *m) {
  if (!present(rep_ && rep_->get && rep_->self)) return KYT__CORE_E_EXCEPTION;
  return rep_->get(rep_->self, m);
}

KytStatus Channel::lock() {
  if (!present(rep_ && rep_->lock)) return KYT__CORE_E_EXCEPTION;
  return rep_->lock(rep_->lockData);
}

KytStatus Channel::unlock() {
  if (!present(rep_ && rep_->unlock)) return KYT__CORE_E_EXCEPTION;
  return rep_->unlock(rep_->lockData);
}

KytStatus Channel::post(Measurement *&m) {
  Measurement *given = m;
  if (!given) return KYT__CORE_S_OK;
  m = nullptr;
  return setCurrent(given->getRep());
}

Measurement *Channel::snapshot() {
  Measurement *copy = newObject<Measurement>();
  if (copy) readCurrent(copy->getRep()); // a failure leaves it empty
  return copy;
}

// ---- ContinuousChannel ------------------------------------------------------------

ContinuousChannel::ContinuousChannel(KytStatus &status, int32_t id)
    : own_{this,    forwardSet, forwardGet, forwardDestroy, progressLock, progressUnlock,
           nullptr, id,         0,          nullptr} {
  progressTrace("ContinuousChannel::ContinuousChannel");
  KYT_ASSERT(rep_ == nullptr);
  rep_ = &own_;
  status = progressMakeLock(&own_.lockData);
}

ContinuousChannel::~ContinuousChannel() {
  letGo(current_);
  current_ = nullptr;
  progressDeleteLock(own_.lockData);
  own_.lockData = nullptr;
}

KytStatus ContinuousChannel::setCurrent(MeasurementRep *m) {
  MeasurementRep *old;
  KytStatus s = lock();
  if (s < 0) {
    letGo(m);
    return s;
  }
  old = current_;
  current_ = m;
  s = unlock();
  // The reading replaced goes after the lock: its destructor may report.
  if (old != m) letGo(old);
  return s;
}

KytStatus ContinuousChannel::readCurrent(MeasurementRep *m) {
  KYT_BEGIN;
  MeasurementRep copy;
  bool locked = false;
  KYT_CHECK(lock());
  locked = true;
  if (!m || !current_) KYT_FAIL(KYT__CORE_E_MEMORY);
  copy = *current_;
  copy.release = nullptr; // the copy owns no measurement
  // The text is copied under the lock: the next post frees the current one.
  if (copy.kind == Measurement::String && current_->value.text) {
    copy.value.text = dupString(current_->value.text);
    if (!copy.value.text) KYT_FAIL(KYT__CORE_E_MEMORY);
  }
  *m = copy;
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (locked && unlock() < 0) KYT_ASSERT_FAILED();
  }
  KYT_END;
}

// ---- NullChannel ------------------------------------------------------------------

NullChannel::NullChannel()
    : own_{this, forwardSet, forwardGet, nullptr, noLock, noLock, nullptr, 0, 0, nullptr} {
  rep_ = &own_;
}

NullChannel::~NullChannel() = default;

KytStatus NullChannel::getSecondValue(int32_t &value) {
  value = 0;
  return KYT__CORE_S_OK;
}

KytStatus NullChannel::getId(int32_t &id) {
  id = 0;
  return KYT__CORE_S_OK;
}

KytStatus NullChannel::setCurrent(MeasurementRep *m) {
  letGo(m); // nothing keeps it
  return KYT__CORE_S_OK;
}

KytStatus NullChannel::readCurrent(MeasurementRep *) { return KYT__CORE_S_OK; }
