// Symbol tables: iteration in ascending bucket order, newest entry first
// within a bucket.
#include "stpint.h"

namespace {

// From bucket b on, the first bucket that is not empty, or the table's end.
void settleAt(SymbolTable *t, int b) {
  while (b < t->size && !t->buckets[b]) ++b;
  t->iterBucket = b;
  t->iterEntry = b < t->size ? t->buckets[b] : nullptr;
}

} // namespace

extern "C" {

void STPfirst(SymbolTable *table) {
  if (table) settleAt(table, 0);
}

bool STPnext(SymbolTable *table, const char **keyOut, void **valueOut) {
  if (!table || !table->iterEntry) return false;
  StpEntry *e = table->iterEntry;
  if (keyOut) *keyOut = e->key;
  if (valueOut) *valueOut = e->value;
  if (e->next)
    table->iterEntry = e->next;
  else
    settleAt(table, table->iterBucket + 1);
  return true;
}

} // extern "C"
