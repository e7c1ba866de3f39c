// Dynamic libraries and directory search on POSIX: dlopen with the Win32
// naming (a module named ".dll" is the ".so" of that name), and opendir with
// Win32 find records (a name beginning with "." is hidden).
#include "../platform.h"
#include "../platfault.h"
#include "../platutil.h"
#include "platcase.h"

#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <new>

struct PlatFind {
  DIR *dir;
  char path[4096]; // the directory, with a trailing '/'
  size_t pathLen;
};

namespace {

// Fills data from the next directory entry: 1, 0 at the end, -1 when the
// listing fails.
int nextEntry(PlatFind *f, PlatFindData *data) {
  if (platFails(PLAT_FAULT_LIST)) return -1;
  errno = 0;
  struct dirent *e = readdir(f->dir);
  if (!e) return errno ? -1 : 0;
  size_t n = platCopyOut(e->d_name, data->name, sizeof data->name);

  data->attributes = 0;
  data->created = data->accessed = data->written = 0;
  data->size = 0;
  struct stat st;
  bool known = false;
  if (f->pathLen + n < sizeof f->path) {
    memcpy(f->path + f->pathLen, data->name, n + 1);
    known = lstat(f->path, &st) == 0;
    f->path[f->pathLen] = 0;
  }
  if (known) {
    if (S_ISLNK(st.st_mode)) data->attributes |= PLAT_ATTR_REPARSE;
    else if (S_ISDIR(st.st_mode)) data->attributes |= PLAT_ATTR_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) data->attributes |= PLAT_ATTR_READONLY;
    data->created = (int64_t)st.st_ctime;
    data->accessed = (int64_t)st.st_atime;
    data->written = (int64_t)st.st_mtime;
    data->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
  }
  if (data->name[0] == '.') data->attributes |= PLAT_ATTR_HIDDEN;
  if (data->attributes == 0) data->attributes = PLAT_ATTR_NORMAL;
  return 1;
}

// Loads the library at the host path path, which may be spelt otherwise
// (the loader sets no errno to tell why it failed).
void *loadWithCase(char *path) {
  void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h && platResolveCase(path)) h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  return h;
}

} // namespace

extern "C" {

void *PLATdlOpen(const char *fileName) {
  char name[4096], beside[4096];
  size_t n = fileName ? strlen(fileName) : 0;
  if (n == 0 || n + 1 >= sizeof name || platFails(PLAT_FAULT_LOAD)) return nullptr;
  memcpy(name, fileName, n + 1);
  PLAThostPath(name);
  if (n >= 4 && strcasecmp(name + n - 4, ".dll") == 0) memcpy(name + n - 4, ".so", 4);
  // A bare name is looked for beside the program first, as Win32 does.
  if (!strchr(name, '/')) {
    size_t dn = PLATprogramPath(beside, sizeof beside);
    char *slash = dn ? strrchr(PLAThostPath(beside), '/') : nullptr;
    if (slash && (size_t)(slash - beside) + 1 + strlen(name) < sizeof beside) {
      strcpy(slash + 1, name);
      if (void *h = loadWithCase(beside)) return h;
    }
    return dlopen(name, RTLD_NOW | RTLD_LOCAL); // the loader's own search
  }
  return loadWithCase(name);
}

void *PLATdlSym(void *handle, const char *name) {
  return platFails(PLAT_FAULT_SYMBOL) ? nullptr : dlsym(handle, name);
}

int PLATdlClose(void *handle) { return dlclose(handle) == 0 ? 0 : -1; }

PlatFind *PLATfindFirst(const char *pattern, PlatFindData *data) {
  if (!pattern || !data) return nullptr;
  PlatFind *f = new (std::nothrow) PlatFind;
  if (!f) return nullptr;
  // The directory part of "dir/*.*"; the pattern itself matches every name.
  size_t n = strlen(pattern);
  while (n > 0 && pattern[n - 1] != '/' && pattern[n - 1] != '\\') n--;
  if (n == 0) {
    memcpy(f->path, "./", 3);
    n = 2;
  } else if (n < sizeof f->path) {
    memcpy(f->path, pattern, n);
    f->path[n] = 0;
    PLAThostPath(f->path);
  } else {
    delete f;
    return nullptr;
  }
  f->pathLen = n;
  f->dir = platWithCase(f->path, [f] { return opendir(f->path); });
  if (!f->dir || nextEntry(f, data) <= 0) {
    if (f->dir) closedir(f->dir);
    delete f;
    return nullptr;
  }
  return f;
}

int PLATfindNext(PlatFind *find, PlatFindData *data) {
  return find ? nextEntry(find, data) : 0;
}

void PLATfindClose(PlatFind *find) {
  if (!find) return;
  closedir(find->dir);
  delete find;
}

} // extern "C"
