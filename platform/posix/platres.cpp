// Module resources and string tables on posix: a module carries the table
// resforge generated from the resource sources, with the same bytes windres
// puts into a Win32 module. The program's table is linked into it; a
// resource library is a shared object that exports its table, loaded with
// the dynamic-library layer.
#include "../platform.h"
#include "platrestable.h"

#include <string.h>
#include <strings.h>

#include <new>

// The program's own table, when the program links one.
extern "C" const PlatResTable kytResourceTable __attribute__((weak));

namespace {

struct PlatModuleRecord {
  const PlatResTable *table;
  void *library; // dlopen handle; null for the program
};

const PlatResTable *validTable(const PlatResTable *table) {
  return table && table->magic == PLAT_RES_TABLE_MAGIC ? table : nullptr;
}

PlatModuleRecord programModule = {nullptr, nullptr};

const PlatResTable *tableOf(PlatModule module) {
  return module ? ((PlatModuleRecord *)module)->table : nullptr;
}

} // namespace

extern "C" {

PlatModule PLATprogramModule(void) {
  programModule.table = validTable(&kytResourceTable);
  return &programModule;
}

void *PLATfindResource(PlatModule module, const char *name, const char *type) {
  const PlatResTable *table = tableOf(module);
  if (!table || !name || !type) return nullptr;
  for (uint32_t i = 0; i < table->userCount; i++) {
    const PlatResUser &r = table->users[i];
    if (strcasecmp(r.name, name) == 0 && strcasecmp(r.type, type) == 0) return (void *)&r;
  }
  return nullptr;
}

void *PLATloadResource(PlatModule module, void *resource) {
  return module && resource ? resource : nullptr;
}

const void *PLATlockResource(void *loaded) {
  return loaded ? ((const PlatResUser *)loaded)->data : nullptr;
}

unsigned long PLATsizeofResource(PlatModule module, void *resource) {
  return module && resource ? ((const PlatResUser *)resource)->size : 0;
}

int PLATloadString(PlatModule module, unsigned id, char *buf, int size) {
  const PlatResTable *table = tableOf(module);
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  if (!table || id > 0xFFFF) return 0;
  // The entries are in ascending id order.
  uint32_t low = 0, high = table->stringCount;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (table->strings[mid].id < id) low = mid + 1;
    else high = mid;
  }
  if (low == table->stringCount || table->strings[low].id != id) return 0;
  const PlatResString &s = table->strings[low];
  int n = s.length < size ? s.length : size - 1;
  memcpy(buf, s.text, (size_t)n);
  buf[n] = 0;
  return n;
}

int PLATlibraryExists(const char *path) {
  // The file the library loader would open: ".dll" is looked up as ".so".
  char name[4096];
  size_t n = path ? strlen(path) : 0;
  if (n + 1 > sizeof name) return 0;
  memcpy(name, path, n + 1);
  if (n >= 4 && strcasecmp(name + n - 4, ".dll") == 0) memcpy(name + n - 4, ".so", 4);
  return PLATfileKind(name) == PLAT_FILE;
}

PlatModule PLATloadLibrary(const char *path) {
  void *library = PLATdlOpen(path);
  if (!library) return nullptr;
  PlatModuleRecord *record = new (std::nothrow) PlatModuleRecord;
  if (!record) {
    PLATdlClose(library);
    return nullptr;
  }
  record->table = validTable((const PlatResTable *)PLATdlSym(library, "kytResourceTable"));
  record->library = library;
  return record;
}

void PLATfreeLibrary(PlatModule module) {
  PlatModuleRecord *record = (PlatModuleRecord *)module;
  if (!record || !record->library) return;
  PLATdlClose(record->library);
  delete record;
}

const char *PLATcharNext(const char *p, const char *end) {
  // The ANSI text of the posix stand-in is single-byte.
  return p < end && *p ? p + 1 : p;
}

} // extern "C"
