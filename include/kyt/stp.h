// Symbol tables: the runtime's hash table from NUL-terminated byte-string
// keys to opaque values.
//
// Keys and entries live in the table's own memory pool, so a whole table is
// emptied (STPclear) or destroyed (STPdestroy) in one call. A null value
// means "no value": removed keys stay in the table, and visible to
// iteration, with a null value. Keys are compared case-sensitively.
//
// The table functions take no lock. Callers that share a table between
// threads bracket their use with STPlockShared / STPunlockShared (readers)
// or STPlockExclusive / STPunlockExclusive (writers).
#ifndef KYT_STP_H
#define KYT_STP_H

#include <kyt/status.h>

typedef struct SymbolTable SymbolTable;

extern "C" {

// A table of 2^k buckets, k being sizeClass clamped to 1..8 (0 or less: 3).
// Null when memory runs out.
SymbolTable *STPcreate(int sizeClass);
// Destroys the table with its keys and entries; null is ignored.
void STPdestroy(SymbolTable *table);
// Empties the table and resets the iteration; returns the table, or null
// when a new bucket array cannot be made (the table is then destroyed).
SymbolTable *STPclear(SymbolTable *table);
// The number of buckets.
int STPbucketCount(const SymbolTable *table);

// The insertions return the table's key text, or null for a null table or
// key or when memory runs out.
// Replaces the value of an existing key (even a null one), or adds the key.
const char *STPinsert(SymbolTable *table, const char *key, void *value);
// Always adds an entry; an existing key's text is shared.
const char *STPinsertDuplicate(SymbolTable *table, const char *key, void *value);
// Keeps a non-null value already there and stores it into *existingOut;
// otherwise sets value and stores null.
const char *STPinsertIfAbsent(SymbolTable *table, const char *key, void *value,
                              void **existingOut);
// Keeps text once in the table (as a key without value) and makes that copy
// the value of key.
const char *STPinsertString(SymbolTable *table, const char *key, const char *text);

// The first non-null value of key; null otherwise.
void *STPlookup(SymbolTable *table, const char *key);
// Sets the value found by STPlookup to null; returns the key text or null.
const char *STPremove(SymbolTable *table, const char *key);
// In every bucket, sets the first value equal to value to null.
void STPforgetValue(SymbolTable *table, void *value);

// Iteration: ascending bucket, newest entry first within a bucket; entries
// with a null value are returned too. The table must not change meanwhile.
// STPfirst and STPnext keep the position in the table (one walk at a time);
// STPwalkFirst and STPwalkNext keep it in the caller's cursor, so several
// walks of one table can run at once (under its shared lock).
void STPfirst(SymbolTable *table);
// False when the iteration is finished; otherwise stores the current key and
// value (each output optional) and advances.
bool STPnext(SymbolTable *table, const char **keyOut, void **valueOut);
typedef struct StpCursor {
  int bucket;
  const void *entry;
} StpCursor;
void STPwalkFirst(const SymbolTable *table, StpCursor *cursor);
bool STPwalkNext(const SymbolTable *table, StpCursor *cursor, const char **keyOut,
                 void **valueOut);

// The table's read/write lock; the status of the lock operation.
KytStatus STPlockShared(SymbolTable *table);
KytStatus STPunlockShared(SymbolTable *table);
KytStatus STPlockExclusive(SymbolTable *table);
KytStatus STPunlockExclusive(SymbolTable *table);
}

#endif
