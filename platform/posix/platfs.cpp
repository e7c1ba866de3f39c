// File-system stand-ins on POSIX: runtime paths (backslashes) become host
// paths, found without regard to letter case as Win32 finds them, and the C
// run-time flags of Win32 become the host's.
#include "../platform.h"
#include "../platfault.h"
#include "../platutil.h"
#include "platcase.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// A host copy of path in buf; null when it does not fit.
char *host(const char *path, char *buf, size_t size) {
  size_t n = path ? strlen(path) : 0;
  if (!path || n >= size) {
    errno = path ? ENAMETOOLONG : EINVAL;
    return nullptr;
  }
  memcpy(buf, path, n + 1);
  return PLAThostPath(buf);
}

void fillInfo(const struct stat &st, PlatFileInfo *info) {
  info->kind = S_ISREG(st.st_mode) ? PLAT_FILE : S_ISDIR(st.st_mode) ? PLAT_DIR : PLAT_OTHER;
  info->size = (int64_t)st.st_size;
  info->mode = (unsigned)(st.st_mode & 0777);
  info->volume = (uint64_t)st.st_dev;
  info->index = (uint64_t)st.st_ino;
}

int hostFlags(int flags) {
  int f = (flags & PLAT_O_RDWR) ? O_RDWR : (flags & PLAT_O_WRONLY) ? O_WRONLY : O_RDONLY;
  if (flags & PLAT_O_APPEND) f |= O_APPEND;
  if (flags & PLAT_O_CREAT) f |= O_CREAT;
  if (flags & PLAT_O_TRUNC) f |= O_TRUNC;
  if (flags & PLAT_O_EXCL) f |= O_EXCL;
  return f; // text and binary are the same here
}

// Opens the host path h as Win32 opens a file: a file of another spelling is
// the one found, and the one a create opens, truncates or refuses (O_EXCL).
int openWithCase(char *h, int flags, mode_t perm) {
  if ((flags & O_CREAT) && (flags & O_EXCL)) {
    platResolveCase(h); // made new: missing under every spelling
    return open(h, flags, perm);
  }
  int fd = platWithCase(h, [&] { return open(h, flags & ~O_CREAT, perm); });
  if (fd < 0 && errno == ENOENT && (flags & O_CREAT)) fd = open(h, flags, perm);
  return fd;
}

// The open flags of a C library stream mode ("r", "wb", "a+", "wx" ...).
int streamFlags(const char *mode) {
  bool update = strchr(mode, '+') != nullptr;
  int f = mode[0] == 'r' ? 0 : mode[0] == 'w' ? O_CREAT | O_TRUNC : O_CREAT | O_APPEND;
  f |= update ? O_RDWR : mode[0] == 'r' ? O_RDONLY : O_WRONLY;
  if (strchr(mode, 'x')) f |= O_EXCL;
  return f;
}

// True when the host paths a and b name the same entry.
bool sameEntry(const char *a, const char *b) {
  struct stat sa, sb;
  return lstat(a, &sa) == 0 && lstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// rename of the host paths a and b (the C library's rename, which replaces
// what b names), either of which may be spelt otherwise. As on Win32, the
// target of another spelling is the entry replaced, so no second entry of
// the name is made; unless it is the source itself: then only the letter
// case of the name changes, to b's.
int renameWithCase(char *a, char *b) {
  char given[4096];
  size_t n = strlen(b);
  memcpy(given, b, n + 1); // b is a host() copy, below that size
  if (platResolveCase(b)) {
    platResolveCase(a);
    if (sameEntry(a, b)) {
      // The components before the name stay resolved (the length never changes).
      size_t leaf = n;
      while (leaf > 0 && b[leaf - 1] != '/') leaf--;
      memcpy(b + leaf, given + leaf, n - leaf);
    }
  }
  int rc = rename(a, b);
  if (rc != 0 && platRetryCase(a)) rc = rename(a, b);
  return rc;
}

// After a create in the directory of the host path path failed: true when
// the directory is spelt otherwise and path now names it so (errno kept).
bool resolveDirectoryOf(char *path) {
  char *slash = strrchr(path, '/');
  if (!slash || slash == path) return false;
  *slash = 0;
  bool changed = platRetryCase(path);
  *slash = '/';
  return changed;
}

} // namespace

extern "C" {

char *PLAThostPath(char *path) {
  for (char *p = path; p && *p; p++)
    if (*p == '\\') *p = '/';
  return path;
}

char PLAThostSeparator(void) { return '/'; }
char PLAThostListSeparator(void) { return ':'; }

int PLATstat(const char *path, PlatFileStatus *status) {
  char buf[4096];
  struct stat st;
  if (platFails(PLAT_FAULT_STAT)) return -1;
  char *h = host(path, buf, sizeof buf);
  if (!h || platWithCase(h, [&] { return stat(h, &st); }) != 0) return -1;
  status->device = (long)st.st_dev;
  status->size = (int64_t)st.st_size;
  status->accessed = st.st_atime;
  status->modified = st.st_mtime;
  status->changed = st.st_ctime;
  status->mode = (unsigned)(st.st_mode & 0777);
  status->kind = S_ISDIR(st.st_mode) ? PLAT_DIR : PLAT_FILE;
  return 0;
}

int PLATsameFile(const char *a, const char *b) {
  PlatFileInfo ia, ib;
  return PLATpathInfo(a, &ia) == 0 && PLATpathInfo(b, &ib) == 0 && PLATsameIdentity(&ia, &ib);
}

int PLATfileInfo(int fd, PlatFileInfo *info) {
  struct stat st;
  if (platFails(PLAT_FAULT_STAT) || fstat(fd, &st) != 0) return -1;
  fillInfo(st, info);
  return 0;
}

int PLATpathInfo(const char *path, PlatFileInfo *info) {
  char buf[4096];
  struct stat st;
  if (platFails(PLAT_FAULT_STAT)) return -1;
  char *h = host(path, buf, sizeof buf);
  if (!h || platWithCase(h, [&] { return stat(h, &st); }) != 0) return -1;
  fillInfo(st, info);
  return 0;
}

int PLATisTerminal(int fd) { return isatty(fd); }

void PLATsetBinaryMode(int) {}

int PLATsetFileMode(int fd, unsigned mode) { return fchmod(fd, (mode_t)(mode & 0777)); }

int PLATreplaceFile(const char *from, const char *to) {
  char ba[4096], bb[4096];
  if (platFails(PLAT_FAULT_RENAME)) return -1;
  char *ha = host(from, ba, sizeof ba), *hb = host(to, bb, sizeof bb);
  return ha && hb ? renameWithCase(ha, hb) : -1;
}

int PLATopen(const char *path, int flags, int perm) {
  char buf[4096];
  if (platFails(PLAT_FAULT_OPEN)) return -1;
  char *h = host(path, buf, sizeof buf);
  return h ? openWithCase(h, hostFlags(flags), (mode_t)perm) : -1;
}

FILE *PLATfopen(const char *path, const char *mode) {
  char buf[4096];
  char *h = host(path, buf, sizeof buf);
  if (!h || !mode || !mode[0] || !strchr("rwa", mode[0])) {
    errno = EINVAL;
    return nullptr;
  }
  if (platFails(PLAT_FAULT_OPEN)) return nullptr;
  int fd = openWithCase(h, streamFlags(mode), 0666);
  if (fd < 0) return nullptr;
  FILE *f = fdopen(fd, mode);
  if (!f) close(fd);
  platForgetStream(f);
  return f;
}

int PLATremove(const char *path) {
  char buf[4096];
  char *h = host(path, buf, sizeof buf);
  if (platFails(PLAT_FAULT_REMOVE)) return -1;
  return h ? platWithCase(h, [&] { return remove(h); }) : -1;
}

int PLATrename(const char *from, const char *to) {
  char ba[4096], bb[4096];
  if (platFails(PLAT_FAULT_RENAME)) return -1;
  char *a = host(from, ba, sizeof ba), *b = host(to, bb, sizeof bb);
  return a && b ? renameWithCase(a, b) : -1;
}

int PLATclose(int fd) { return close(fd); }
int PLATread(int fd, void *buf, unsigned n) {
  return platFails(PLAT_FAULT_READ) ? -1 : (int)read(fd, buf, n);
}
int PLATwrite(int fd, const void *buf, unsigned n) {
  return platFails(PLAT_FAULT_WRITE) ? -1 : (int)write(fd, buf, n);
}
long PLATlseek(int fd, long offset, int origin) {
  return platFails(PLAT_FAULT_SEEK) ? -1 : (long)lseek(fd, (off_t)offset, origin);
}

int PLATaccess(const char *path, int mode) {
  char buf[4096];
  char *h = host(path, buf, sizeof buf);
  if (platFails(PLAT_FAULT_STAT)) return -1;
  return h ? platWithCase(h, [&] { return access(h, mode & (R_OK | W_OK | X_OK)); }) : -1;
}

int PLATmkdir(const char *path) {
  char buf[4096];
  char *h = host(path, buf, sizeof buf);
  if (!h) return -1;
  platResolveCase(h); // an entry of another spelling is there already
  return mkdir(h, 0777);
}

int PLATrmdir(const char *path) {
  char buf[4096];
  char *h = host(path, buf, sizeof buf);
  if (platFails(PLAT_FAULT_REMOVE)) return -1;
  return h ? platWithCase(h, [&] { return rmdir(h); }) : -1;
}

size_t PLATtempDir(char *buf, size_t size) {
  const char *dir = P_tmpdir;
  size_t n = strlen(dir);
  if (!buf || n >= size) return 0;
  memcpy(buf, dir, n + 1);
  for (char *p = buf; *p; p++)
    if (*p == '/') *p = '\\';
  return n;
}

int PLATmakeTempFile(char *templ) {
  int fd = PLATcreateTempFile(templ, 0600);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

int PLATcreateTempFile(char *templ, int perm) {
  size_t n = templ ? strlen(templ) : 0;
  if (n < 6 || strcmp(templ + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  PLAThostPath(templ);
  unsigned long long seed;
  if (getentropy(&seed, sizeof seed) != 0)
    seed = (unsigned long long)time(nullptr) ^ ((unsigned long long)getpid() << 32);
  bool resolved = false; // the directory may be spelt otherwise
  for (int attempt = 0; attempt < 1000; attempt++) {
    platNextTempName(templ + n - 6, &seed);
    int fd = open(templ, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)perm);
    if (fd >= 0) return fd;
    if (errno == EEXIST) continue;
    if (resolved || !resolveDirectoryOf(templ)) return -1;
    resolved = true;
  }
  return -1; // errno stays EEXIST
}

} // extern "C"
