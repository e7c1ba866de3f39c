// Module resources and string tables on posix: a module carries the table
// resforge generated from the resource sources, with the same bytes windres
// puts into a Win32 module. The program's table is linked into it; a
// resource library is a shared object that exports its table.
#include "../platform.h"
#include "platrestable.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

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

// The host name of a library path: slashes, and ".so" for ".dll".
bool hostLibraryPath(const char *path, char *buf, size_t size) {
  size_t n = strlen(path);
  if (n + 1 > size) return false;
  for (size_t i = 0; i <= n; i++) buf[i] = path[i] == '\\' ? '/' : path[i];
  if (n >= 4 && strcasecmp(buf + n - 4, ".dll") == 0) strcpy(buf + n - 4, ".so");
  return true;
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
  char host[4096];
  struct stat st;
  return path && hostLibraryPath(path, host, sizeof host) && stat(host, &st) == 0 &&
         S_ISREG(st.st_mode);
}

PlatModule PLATloadLibrary(const char *path) {
  char host[4096];
  if (!path || !hostLibraryPath(path, host, sizeof host)) return nullptr;
  // A bare name would be searched for along the library path: keep it here.
  if (!strchr(host, '/')) {
    if (strlen(host) + 3 > sizeof host) return nullptr;
    memmove(host + 2, host, strlen(host) + 1);
    host[0] = '.';
    host[1] = '/';
  }
  void *library = dlopen(host, RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  PlatModuleRecord *record = new (std::nothrow) PlatModuleRecord;
  if (!record) {
    dlclose(library);
    return nullptr;
  }
  record->table = validTable((const PlatResTable *)dlsym(library, "kytResourceTable"));
  record->library = library;
  return record;
}

void PLATfreeLibrary(PlatModule module) {
  PlatModuleRecord *record = (PlatModuleRecord *)module;
  if (!record || !record->library) return;
  dlclose(record->library);
  delete record;
}

const char *PLATcharNext(const char *p, const char *end) {
  // The ANSI text of the posix stand-in is single-byte.
  return p < end && *p ? p + 1 : p;
}

} // extern "C"
