// Symbol tables: creation, insertion, lookup, removal and the table lock.
#include "stpint.h"

#include <kyt/base.h>

#include <string.h>

namespace {

struct KeyHash {
  unsigned bucket; // the byte sum, masked with size - 1
  uint32_t filter;
};

// The bucket is the sum of the key's bytes taken as signed 8-bit values,
// masked (as two's complement) with size - 1; the filter, taken in the same
// pass, is FNV-1a.
inline KeyHash hashKey(const SymbolTable *t, const char *key) {
  int sum = 0;
  uint32_t filter = 2166136261u;
  for (const unsigned char *p = (const unsigned char *)key; *p; ++p) {
    sum += (signed char)*p;
    filter = (filter ^ *p) * 16777619u;
  }
  return {(unsigned)sum & (unsigned)(t->size - 1), filter};
}

// Same key pointer, or same first byte and equal text.
inline bool sameKey(const StpEntry *e, const char *key, const KeyHash &h) {
  return e->key == key ||
         (e->filter == h.filter && e->key[0] == key[0] && strcmp(e->key, key) == 0);
}

StpEntry **makeBuckets(SymbolTable *t) {
  return (StpEntry **)MFALalloc(t->pool, sizeof(StpEntry *) * (size_t)t->size, 1);
}

void resetIteration(SymbolTable *t) { t->iteration = StpCursor{0, nullptr}; }

// Links a new entry in front of its bucket. The key text is shared when
// sharedKey is given, else copied into the pool behind the entry.
StpEntry *addEntry(SymbolTable *t, const char *key, const KeyHash &h, void *value,
                   const char *sharedKey) {
  size_t keySize = sharedKey ? 0 : strlen(key) + 1;
  StpEntry *e = (StpEntry *)MFALalloc(t->pool, sizeof(StpEntry) + keySize, 0);
  if (!e) return nullptr;
  if (sharedKey) {
    e->key = sharedKey;
  } else {
    char *copy = (char *)(e + 1);
    memcpy(copy, key, keySize);
    e->key = copy;
  }
  e->value = value;
  e->filter = h.filter;
  e->next = t->buckets[h.bucket];
  t->buckets[h.bucket] = e;
  return e;
}

// The first entry of key, or (withValue) the first one holding a value.
StpEntry *findEntry(const SymbolTable *t, const char *key, const KeyHash &h, bool withValue) {
  for (StpEntry *e = t->buckets[h.bucket]; e; e = e->next)
    if (sameKey(e, key, h) && (!withValue || e->value)) return e;
  return nullptr;
}

KytStatus lockWith(SymbolTable *t, KytStatus (*op)(KytRWLock *, int), int mode) {
  if (!t) return KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
  KytStatus s = op(t->lock, mode);
  if (s < 0) KytStatusTrace(s, __FILE__, __LINE__);
  return s;
}

} // namespace

extern "C" {

SymbolTable *STPcreate(int sizeClass) {
  int k = sizeClass <= 0 ? 3 : sizeClass > 8 ? 8 : sizeClass;
  SymbolTable *t = (SymbolTable *)OScalloc(sizeof *t);
  if (!t) {
    KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    return nullptr;
  }
  t->size = 1 << k;
  // Making the lock is a cancellation point: a cancelled thread's unwinding
  // frees the table too (where cancellation points do not throw).
  struct Unwinding {
    SymbolTable *t;
    ~Unwinding() { STPdestroy(t); }
  } unwinding{t};
  bool made = SYNCHnewRWLock(&t->lock) >= 0 && (t->pool = MFALcreatePool()) &&
              (t->buckets = makeBuckets(t));
  unwinding.t = nullptr;
  if (!made) {
    STPdestroy(t);
    return nullptr;
  }
  return t;
}

void STPdestroy(SymbolTable *table) {
  if (!table) return;
  SYNCHdeleteRWLock(table->lock);
  MFALdestroyPool(table->pool);
  OSfree(table);
}

SymbolTable *STPclear(SymbolTable *table) {
  if (!table) return nullptr;
  MFALfreeAll(table->pool);
  resetIteration(table);
  if (!(table->buckets = makeBuckets(table))) {
    STPdestroy(table);
    return nullptr;
  }
  return table;
}

int STPbucketCount(const SymbolTable *table) { return table ? table->size : 0; }

const char *STPinsert(SymbolTable *table, const char *key, void *value) {
  if (!table || !key) return nullptr;
  KeyHash h = hashKey(table, key);
  StpEntry *e = findEntry(table, key, h, false);
  if (e)
    e->value = value;
  else
    e = addEntry(table, key, h, value, nullptr);
  return e ? e->key : nullptr;
}

const char *STPinsertDuplicate(SymbolTable *table, const char *key, void *value) {
  if (!table || !key) return nullptr;
  KeyHash h = hashKey(table, key);
  StpEntry *existing = findEntry(table, key, h, false);
  StpEntry *e = addEntry(table, key, h, value, existing ? existing->key : nullptr);
  return e ? e->key : nullptr;
}

const char *STPinsertIfAbsent(SymbolTable *table, const char *key, void *value,
                              void **existingOut) {
  if (existingOut) *existingOut = nullptr;
  if (!table || !key) return nullptr;
  KeyHash h = hashKey(table, key);
  StpEntry *e = findEntry(table, key, h, true);
  if (e) {
    if (existingOut) *existingOut = e->value;
    return e->key;
  }
  e = findEntry(table, key, h, false);
  if (e)
    e->value = value;
  else
    e = addEntry(table, key, h, value, nullptr);
  return e ? e->key : nullptr;
}

const char *STPinsertString(SymbolTable *table, const char *key, const char *text) {
  if (!table || !key) return nullptr;
  const char *stored = nullptr;
  if (text) {
    KeyHash h = hashKey(table, text);
    StpEntry *e = findEntry(table, text, h, false);
    if (!e && !(e = addEntry(table, text, h, nullptr, nullptr))) return nullptr;
    stored = e->key;
  }
  return STPinsert(table, key, (void *)stored);
}

void *STPlookup(SymbolTable *table, const char *key) {
  if (!table || !key) return nullptr;
  StpEntry *e = findEntry(table, key, hashKey(table, key), true);
  return e ? e->value : nullptr;
}

const char *STPremove(SymbolTable *table, const char *key) {
  if (!table || !key) return nullptr;
  StpEntry *e = findEntry(table, key, hashKey(table, key), true);
  if (!e) return nullptr;
  e->value = nullptr;
  return e->key;
}

void STPforgetValue(SymbolTable *table, void *value) {
  if (!table || !value) return;
  for (int b = 0; b < table->size; ++b)
    for (StpEntry *e = table->buckets[b]; e; e = e->next)
      if (e->value == value) {
        e->value = nullptr;
        break;
      }
}

KytStatus STPlockShared(SymbolTable *table) { return lockWith(table, SYNCHlockRW, 0); }
KytStatus STPunlockShared(SymbolTable *table) { return lockWith(table, SYNCHunlockRW, 0); }
KytStatus STPlockExclusive(SymbolTable *table) { return lockWith(table, SYNCHlockRW, 1); }
KytStatus STPunlockExclusive(SymbolTable *table) { return lockWith(table, SYNCHunlockRW, 1); }

} // extern "C"
