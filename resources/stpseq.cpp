// Symbol tables: iteration in ascending bucket order, newest entry first
// within a bucket, with the table's own position or a caller's cursor.
#include "stpint.h"

namespace {

// From bucket b on, the first bucket that is not empty, or the table's end.
void settleAt(const SymbolTable *t, StpCursor *c, int b) {
  while (b < t->size && !t->buckets[b]) ++b;
  c->bucket = b;
  c->entry = b < t->size ? t->buckets[b] : nullptr;
}

} // namespace

extern "C" {

void STPwalkFirst(const SymbolTable *table, StpCursor *cursor) {
  if (!cursor) return;
  if (table)
    settleAt(table, cursor, 0);
  else
    *cursor = StpCursor{0, nullptr};
}

bool STPwalkNext(const SymbolTable *table, StpCursor *cursor, const char **keyOut,
                 void **valueOut) {
  if (!table || !cursor || !cursor->entry) return false;
  const StpEntry *e = static_cast<const StpEntry *>(cursor->entry);
  if (keyOut) *keyOut = e->key;
  if (valueOut) *valueOut = e->value;
  if (e->next)
    cursor->entry = e->next;
  else
    settleAt(table, cursor, cursor->bucket + 1);
  return true;
}

void STPfirst(SymbolTable *table) {
  if (table) STPwalkFirst(table, &table->iteration);
}

bool STPnext(SymbolTable *table, const char **keyOut, void **valueOut) {
  return table && STPwalkNext(table, &table->iteration, keyOut, valueOut);
}

} // extern "C"
