// Dynamic libraries and directory search with the Win32 loader and find
// functions.
#include "../platform.h"
#include "../platfault.h"
#include "../platutil.h"

#include <windows.h>

#include <string.h>

#include <new>

// Hands library loading and directory listing to the Win32 loader and find functions.
// PLATfindFirst returns the first entry together with a heap record that keeps the search handle;
// PLATfindNext advances that record and PLATfindClose ends the search and frees it. Entries from
// both pass through fill, which converts times, size and name.
struct PlatFind {
  HANDLE handle;
};

namespace {

// FILETIME counts 100-nanosecond ticks from 1601. The subtraction moves the start to 1970 and the
// division leaves whole seconds: 116444736010000000 gives 1.
int64_t unixSeconds(const FILETIME &ft) {
  ULARGE_INTEGER v;
  v.LowPart = ft.dwLowDateTime;
  v.HighPart = ft.dwHighDateTime;
  return (int64_t)((v.QuadPart - 116444736000000000ULL) / 10000000ULL);
}

void fill(const WIN32_FIND_DATAA &w, PlatFindData *data) {
  data->attributes = (uint32_t)w.dwFileAttributes;
  data->created = unixSeconds(w.ftCreationTime);
  data->accessed = unixSeconds(w.ftLastAccessTime);
  data->written = unixSeconds(w.ftLastWriteTime);
  // The high half is widened before the shift, which would be undefined on 32 bits. High 1 and low
  // 0 give 4294967296.
  data->size = ((uint64_t)w.nFileSizeHigh << 32) | w.nFileSizeLow;
  platCopyOut(w.cFileName, data->name, sizeof data->name);
}

} // namespace

extern "C" {

void *PLATdlOpen(const char *fileName) {
  HMODULE h = fileName && !platFails(PLAT_FAULT_LOAD) ? LoadLibraryA(fileName) : nullptr;
  // Old loaders returned error numbers below 32 instead of null.
  return (uintptr_t)h < 32 ? nullptr : (void *)h;
}

void *PLATdlSym(void *handle, const char *name) {
  return platFails(PLAT_FAULT_SYMBOL) ? nullptr : (void *)GetProcAddress((HMODULE)handle, name);
}

int PLATdlClose(void *handle) { return FreeLibrary((HMODULE)handle) ? 0 : -1; }

PlatFind *PLATfindFirst(const char *pattern, PlatFindData *data) {
  if (!pattern || !data || platFails(PLAT_FAULT_LIST)) return nullptr;
  WIN32_FIND_DATAA w;
  HANDLE h = FindFirstFileA(pattern, &w);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  PlatFind *f = new (std::nothrow) PlatFind;
  // No record exists to carry the open search handle, so it is closed here or it would leak.
  if (!f) {
    FindClose(h);
    return nullptr;
  }
  f->handle = h;
  fill(w, data);
  return f;
}

int PLATfindNext(PlatFind *find, PlatFindData *data) {
  WIN32_FIND_DATAA w;
  if (!find) return 0;
  if (platFails(PLAT_FAULT_LIST)) return -1;
  // A failed call means either the end of the listing (0) or a real error (-1); only the last
  // error tells them apart.
  if (!FindNextFileA(find->handle, &w)) return GetLastError() == ERROR_NO_MORE_FILES ? 0 : -1;
  fill(w, data);
  return 1;
}

void PLATfindClose(PlatFind *find) {
  if (!find) return;
  FindClose(find->handle);
  delete find;
}

} // extern "C"
