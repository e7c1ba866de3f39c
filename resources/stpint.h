// Internal layout of the symbol tables, shared by their modules.
#ifndef KYT_RESOURCES_STPINT_H
#define KYT_RESOURCES_STPINT_H

#include <kyt/memory.h>
#include <kyt/stp.h>
#include <kyt/threads.h>

#include <stdint.h>

// One key with its value. The key text lives in the table's pool, right
// behind the entry, or belongs to another entry of the same key.
struct StpEntry {
  const char *key;
  void *value; // null: no value
  StpEntry *next;
  // A second hash of the key: keys whose filters differ are different, so a
  // bucket walk rarely touches the key texts of other keys.
  uint32_t filter;
};

struct SymbolTable {
  KytRWLock *lock;
  MemPoolHandle pool;
  int size; // buckets, a power of two from 2 to 256
  StpEntry **buckets;
  StpCursor iteration; // the position of STPfirst / STPnext
};

#endif
