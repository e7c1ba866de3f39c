// The module caches: records by name, with their reference counts, under a
// recursive cache lock made on first use.
#include "plsint.h"

namespace {
const int kSizeClass = 5; // 32 buckets
}

namespace kyt {
namespace detail {

PlsModule *PlsCache::find(const char *name) {
  SymbolTable *t = table_.load(std::memory_order_relaxed);
  if (!t || STPlockShared(t) < 0) return nullptr;
  PlsModule *m = (PlsModule *)STPlookup(t, name);
  STPunlockShared(t);
  return m;
}

bool PlsCache::add(PlsModule *m) {
  SymbolTable *t = table_.load(std::memory_order_relaxed);
  if (!t) {
    if (!(t = STPcreate(kSizeClass))) return false;
    table_.store(t, std::memory_order_release);
  }
  if (STPlockExclusive(t) < 0) return false;
  m->cached = STPinsert(t, m->name, m) != nullptr;
  STPunlockExclusive(t);
  return m->cached;
}

bool PlsCache::drop(PlsModule *m) {
  if (m->references <= 0) { // released once too often
    KYT_ASSERT_FAILED();
    return false;
  }
  if (--m->references > 0) return false;
  // Only this record leaves: another of the same name may be cached.
  SymbolTable *t = table_.load(std::memory_order_relaxed);
  if (m->cached && t && STPlockExclusive(t) >= 0) {
    if (STPlookup(t, m->name) == m) STPremove(t, m->name);
    STPunlockExclusive(t);
  }
  m->cached = false;
  return true;
}

SymbolTable *PlsCache::beginWalk(StpCursor *cursor) {
  SymbolTable *t = table_.load(std::memory_order_acquire);
  {
    // The walk's lock is the caller's to give back (endWalk); its taking is
    // held off cancellation, so a pending cancel fails no walk.
    CancelHoldOff holdOff;
    if (!t || STPlockShared(t) < 0) return nullptr;
  }
  STPwalkFirst(t, cursor);
  return t;
}

PlsModule *PlsCache::nextInWalk(SymbolTable *table, StpCursor *cursor) {
  void *value = nullptr;
  while (STPwalkNext(table, cursor, nullptr, &value))
    if (value) return (PlsModule *)value;
  return nullptr;
}

void PlsCache::endWalk(SymbolTable *table) { STPunlockShared(table); }

void PlsCache::clear() {
  {
    Hold hold(*this);
    if (!hold.held()) return;
    if (SymbolTable *t = table_.exchange(nullptr, std::memory_order_acq_rel)) {
      StpCursor cursor;
      STPwalkFirst(t, &cursor);
      while (PlsModule *r = nextInWalk(t, &cursor)) r->cached = false;
      STPdestroy(t);
    }
  }
  lock_.reset();
}

} // namespace detail
} // namespace kyt
