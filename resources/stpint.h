// Internal layout of the symbol tables, shared by their modules.
#ifndef KYT_RESOURCES_STPINT_H
#define KYT_RESOURCES_STPINT_H

#include <kyt/memory.h>
#include <kyt/stp.h>
#include <kyt/threads.h>

#include <stdint.h>

// One key with its value. The key text lives in the table's pool, right
// behind the entry, or belongs to another entry of the same key (all entries
// of a key share its first entry's text).
// The fields a lookup reads (key, value) come last, next to the key text, so
// that a lookup touches as few cache lines as it can.
struct StpEntry {
  StpEntry *next;
  // True when an older entry of the same key (sharing this key text) follows
  // further down the bucket.
  bool hasOlder;
  const char *key;
  void *value; // null: no value
};

// A slot of the table's index: the newest entry of one key, with the key's
// full hash (FNV-1a). An empty slot has no entry.
struct StpSlot {
  uint32_t hash;
  StpEntry *entry;
};

struct SymbolTable {
  KytRWLock *lock;
  MemPoolHandle pool;
  int size; // buckets, a power of two from 2 to 256
  StpEntry **buckets;
  // The index, in the pool: open addressing with linear probing over a
  // power-of-two number of slots, at most three quarters of them in use;
  // doubled when that is reached.
  StpSlot *index;
  int indexBits;  // slots = 2^indexBits
  uint32_t keys;  // the slots in use
  StpCursor iteration; // the position of STPfirst / STPnext
};

#endif
