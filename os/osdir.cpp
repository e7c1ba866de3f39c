// Directory listings on the platform's search, and absolute-path tests.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"

#include <string.h>

// Lists a directory through a platform search on its path plus a wildcard. Opening the search
// already fetches the first entry, so reads advance only after that one. The handle holds a single
// current entry, so a returned name or _OSdirEntry pointer changes with the next read and dies
// with OScloseDir. After a null name, _OSdirFailed tells a broken listing from a finished one.
struct OSdir {
  bool firstPending;
  bool ended;
  bool failed; // the listing broke off before its end
  PlatFind *find;
  PlatFindData entry;
};

namespace {
bool isDotName(const char *name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}
} // namespace

const PlatFindData *_OSdirEntry(const OSdir *dir) { return &dir->entry; }

bool _OSdirFailed(const OSdir *dir) { return dir->failed; }

// Advances the search; an unsuccessful advance ends it.
static void advance(OSdir *dir) {
  int rc = PLATfindNext(dir->find, &dir->entry);
  if (rc <= 0) dir->ended = true;
  if (rc < 0) dir->failed = true;
}

extern "C" {

OSdir *OSopenDir(const char *path) {
  char pattern[OS_PATH_MAX + 4];
  // Only an empty path converts to the empty string.
  if (!path || !*path) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  if (!_OSconvertPath(path, pattern)) return nullptr;
  size_t n = strlen(pattern);
  // The converted path has at most OS_PATH_MAX - 1 characters, so separator, wildcard and
  // terminator just fit.
  pattern[n] = PLAThostSeparator();
  memcpy(pattern + n + 1, "*.*", 4);
  OSdir *dir = (OSdir *)OSalloc(sizeof(OSdir));
  if (!dir) return nullptr;
  dir->firstPending = true;
  dir->ended = false;
  dir->failed = false;
  dir->find = PLATfindFirst(pattern, &dir->entry);
  if (!dir->find) {
    OSfree(dir);
    return nullptr;
  }
  return dir;
}

const char *OSreadDir(OSdir *dir, int skipFlags) {
  if (!dir || dir->ended) return nullptr;
  if (!dir->firstPending) advance(dir);
  dir->firstPending = false;
  // Only the hidden bit of skipFlags counts; with 0, hidden entries are returned too.
  while (!dir->ended && (isDotName(dir->entry.name) ||
                         (dir->entry.attributes & (uint32_t)skipFlags & PLAT_ATTR_HIDDEN)))
    advance(dir);
  return dir->ended ? nullptr : dir->entry.name;
}

void OScloseDir(OSdir *dir) {
  if (!dir) return;
  PLATfindClose(dir->find);
  OSfree(dir);
}

int OScountDirEntries(const char *path) {
  if (!path || !*path) return 0;
  OSdir *dir = OSopenDir(path);
  if (!dir) return 0;
  int count = 0;
  while (OSreadDir(dir, 0)) count++;
  OScloseDir(dir);
  return count;
}

int OSisAbsolutePath(const char *path) {
  char native[OS_PATH_MAX];
  if (!path) return 0;
  // Tested after conversion, so "host:dir", which becomes a network path with leading separators,
  // counts as absolute.
  OSnativePath(path, native, sizeof native);
  return native[0] == '\\' || native[0] == PLAThostSeparator() ||
         (native[0] && native[1] == ':');
}

} // extern "C"
