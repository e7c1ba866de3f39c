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

int PLATlibraryExists(const char *path) {
  if (!path) return 0;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

PlatModule PLATloadLibrary(const char *path) {
  if (!path) return nullptr;
  // No "cannot find" box for a library that is missing or broken.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path);
  SetErrorMode(previous);
  return (PlatModule)module;
}

void PLATfreeLibrary(PlatModule module) {
  if (module) FreeLibrary((HMODULE)module);
}

const char *PLATcharNext(const char *p, const char *end) {
  if (p >= end || !*p) return p;
  // CharNextA may look at the byte after a lead byte: never past the end.
  if (p + 1 == end) return end;
  const char *next = CharNextA(p);
  return next > end ? end : next;
}

} // extern "C"
