// Module resources and string tables through the Win32 resource API: the
// USER resources and STRINGTABLEs that windres compiled into the program or
// into a resource library.
#include "../platform.h"

#include <windows.h>

extern "C" {

PlatModule PLATprogramModule(void) { return (PlatModule)GetModuleHandleA(nullptr); }

void *PLATfindResource(PlatModule module, const char *name, const char *type) {
  if (!module || !name || !type) return nullptr;
  return (void *)FindResourceA((HMODULE)module, name, type);
}

void *PLATloadResource(PlatModule module, void *resource) {
  if (!module || !resource) return nullptr;
  return (void *)LoadResource((HMODULE)module, (HRSRC)resource);
}

const void *PLATlockResource(void *loaded) {
  return loaded ? LockResource((HGLOBAL)loaded) : nullptr;
}

unsigned long PLATsizeofResource(PlatModule module, void *resource) {
  if (!module || !resource) return 0;
  return SizeofResource((HMODULE)module, (HRSRC)resource);
}

int PLATloadString(PlatModule module, unsigned id, char *buf, int size) {
  if (!module || !buf || size <= 0) return 0;
  buf[0] = 0;
  return LoadStringA((HINSTANCE)module, id, buf, size);
}

int PLATlibraryExists(const char *path) { return PLATfileKind(path) == PLAT_FILE; }

PlatModule PLATloadLibrary(const char *path) { return PLATdlOpen(path); }

void PLATfreeLibrary(PlatModule module) {
  if (module) PLATdlClose(module);
}

const char *PLATcharNext(const char *p, const char *end) {
  if (p >= end || !*p) return p;
  // CharNextA may look at the byte after a lead byte: never past the end.
  if (p + 1 == end) return end;
  const char *next = CharNextA(p);
  return next > end ? end : next;
}

} // extern "C"
