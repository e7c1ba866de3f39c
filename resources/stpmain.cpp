// Symbol tables: creation, insertion, lookup, removal and the table lock.
#include "stpint.h"

#include <kyt/base.h>

#include <string.h>

namespace {

struct KeyHash {
  unsigned bucket; // the byte sum, masked with size - 1
  uint32_t full;   // FNV-1a: the key's slot in the index
};

// The bucket is the sum of the key's bytes taken as signed 8-bit values,
// masked (as two's complement) with size - 1; the full hash, taken in the
// same pass, is FNV-1a.
inline KeyHash hashKey(const SymbolTable *t, const char *key) {
  int sum = 0;
  uint32_t full = 2166136261u;
  for (const unsigned char *p = (const unsigned char *)key; *p; ++p) {
    sum += (signed char)*p;
    full = (full ^ *p) * 16777619u;
  }
  return {(unsigned)sum & (unsigned)(t->size - 1), full};
}

const int kFirstIndexBits = 4;

// The first slot to probe: the high bits of the hash spread by a Fibonacci
// multiplier, so keys differing in their last byte land far apart.
inline uint32_t homeSlot(uint32_t hash, int bits) {
  return (uint32_t)(hash * 2654435769u) >> (32 - bits);
}

// The slot of key: the one holding its newest entry, or the empty slot where
// it would go.
inline StpSlot *findSlot(const SymbolTable *t, const char *key, const KeyHash &h) {
  uint32_t mask = (1u << t->indexBits) - 1;
  for (uint32_t i = homeSlot(h.full, t->indexBits);; i = (i + 1) & mask) {
    StpSlot *s = &t->index[i];
    if (!s->entry) return s;
    // The slot's hash first: a slot of another key is passed over without
    // touching its entry (a cache miss each), and a key's own text has its hash.
    if (s->hash != h.full) continue;
    const char *k = s->entry->key;
    if (k == key || strcmp(k, key) == 0) return s;
  }
}

StpSlot *makeIndex(SymbolTable *t, int bits) {
  return (StpSlot *)MFALalloc(t->pool, sizeof(StpSlot) << bits, 1);
}

// Fresh buckets and a fresh index, for a new or emptied table.
bool makeArrays(SymbolTable *t) {
  t->keys = 0;
  t->indexBits = kFirstIndexBits;
  t->buckets = (StpEntry **)MFALalloc(t->pool, sizeof(StpEntry *) * (size_t)t->size, 1);
  return t->buckets && (t->index = makeIndex(t, kFirstIndexBits));
}

// Doubles the index. False when memory runs out (the index stays as it was).
bool growIndex(SymbolTable *t) {
  int bits = t->indexBits + 1;
  StpSlot *grown = makeIndex(t, bits);
  if (!grown) return false;
  uint32_t mask = (1u << bits) - 1;
  StpSlot *old = t->index, *end = old + ((size_t)1 << t->indexBits);
  for (StpSlot *s = old; s < end; ++s) {
    if (!s->entry) continue;
    uint32_t i = homeSlot(s->hash, bits);
    while (grown[i].entry) i = (i + 1) & mask;
    grown[i] = *s;
  }
  t->index = grown;
  t->indexBits = bits;
  MFALfree(t->pool, old);
  return true;
}

void resetIteration(SymbolTable *t) { t->iteration = StpCursor{0, nullptr}; }

// Links a new entry in front of its bucket and makes it the newest entry of
// its key in slot (found by findSlot just before). The key text is shared
// with the older entry of the key, else copied into the pool behind the entry.
StpEntry *addEntry(SymbolTable *t, StpSlot *slot, const char *key, const KeyHash &h,
                   void *value) {
  StpEntry *older = slot->entry;
  if (!older && (t->keys + 1) * 4 > (3u << t->indexBits)) {
    // Full: a grown index, or the last free slots when memory runs out.
    if (growIndex(t))
      slot = findSlot(t, key, h);
    else if (t->keys + 1 > (1u << t->indexBits) - 1)
      return nullptr;
  }
  size_t keySize = older ? 0 : strlen(key) + 1;
  StpEntry *e = (StpEntry *)MFALalloc(t->pool, sizeof(StpEntry) + keySize, 0);
  if (!e) return nullptr;
  if (older) {
    e->key = older->key;
  } else {
    char *copy = (char *)(e + 1);
    memcpy(copy, key, keySize);
    e->key = copy;
    slot->hash = h.full;
    ++t->keys;
  }
  slot->entry = e;
  e->value = value;
  e->hasOlder = older != nullptr;
  e->next = t->buckets[h.bucket];
  t->buckets[h.bucket] = e;
  return e;
}

// The newest entry of a key holding a value, from its newest entry on: the
// older entries of the key follow in the same bucket, with the same text.
StpEntry *withValue(StpEntry *e) {
  while (e && !e->value) {
    if (!e->hasOlder) return nullptr;
    const char *key = e->key;
    do e = e->next;
    while (e->key != key);
  }
  return e;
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
  bool made = SYNCHnewRWLock(&t->lock) >= 0 && (t->pool = MFALcreatePool()) && makeArrays(t);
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
  if (!makeArrays(table)) {
    STPdestroy(table);
    return nullptr;
  }
  return table;
}

int STPbucketCount(const SymbolTable *table) { return table ? table->size : 0; }

const char *STPinsert(SymbolTable *table, const char *key, void *value) {
  if (!table || !key) return nullptr;
  KeyHash h = hashKey(table, key);
  StpSlot *slot = findSlot(table, key, h);
  StpEntry *e = slot->entry;
  if (e)
    e->value = value;
  else
    e = addEntry(table, slot, key, h, value);
  return e ? e->key : nullptr;
}

const char *STPinsertDuplicate(SymbolTable *table, const char *key, void *value) {
  if (!table || !key) return nullptr;
  KeyHash h = hashKey(table, key);
  StpEntry *e = addEntry(table, findSlot(table, key, h), key, h, value);
  return e ? e->key : nullptr;
}

const char *STPinsertIfAbsent(SymbolTable *table, const char *key, void *value,
                              void **existingOut) {
  if (existingOut) *existingOut = nullptr;
  if (!table || !key) return nullptr;
  KeyHash h = hashKey(table, key);
  StpSlot *slot = findSlot(table, key, h);
  StpEntry *e = withValue(slot->entry);
  if (e) {
    if (existingOut) *existingOut = e->value;
    return e->key;
  }
  e = slot->entry;
  if (e)
    e->value = value;
  else
    e = addEntry(table, slot, key, h, value);
  return e ? e->key : nullptr;
}

const char *STPinsertString(SymbolTable *table, const char *key, const char *text) {
  if (!table || !key) return nullptr;
  const char *stored = nullptr;
  if (text) {
    KeyHash h = hashKey(table, text);
    StpSlot *slot = findSlot(table, text, h);
    StpEntry *e = slot->entry;
    if (!e && !(e = addEntry(table, slot, text, h, nullptr))) return nullptr;
    stored = e->key;
  }
  return STPinsert(table, key, (void *)stored);
}

void *STPlookup(SymbolTable *table, const char *key) {
  if (!table || !key) return nullptr;
  StpEntry *e = withValue(findSlot(table, key, hashKey(table, key))->entry);
  return e ? e->value : nullptr;
}

const char *STPremove(SymbolTable *table, const char *key) {
  if (!table || !key) return nullptr;
  StpEntry *e = withValue(findSlot(table, key, hashKey(table, key))->entry);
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
