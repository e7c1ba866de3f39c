// File-system stand-ins on POSIX: runtime paths (backslashes) become host
// paths, and the C run-time flags of Win32 become the host's.
#include "../platform.h"
#include "../platutil.h"

#include <kyt/os.h>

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
const char *host(const char *path, char *buf, size_t size) {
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
  int f = (flags & OS_O_RDWR) ? O_RDWR : (flags & OS_O_WRONLY) ? O_WRONLY : O_RDONLY;
  if (flags & OS_O_APPEND) f |= O_APPEND;
  if (flags & OS_O_CREAT) f |= O_CREAT;
  if (flags & OS_O_TRUNC) f |= O_TRUNC;
  if (flags & OS_O_EXCL) f |= O_EXCL;
  return f; // text and binary are the same here
}

} // namespace

extern "C" {

char *PLAThostPath(char *path) {
  for (char *p = path; p && *p; p++)
    if (*p == '\\') *p = '/';
  return path;
}

char PLAThostSeparator(void) { return '/'; }

int PLATstat(const char *path, OSfileStatus *status) {
  char buf[4096];
  struct stat st;
  const char *h = host(path, buf, sizeof buf);
  if (!h || stat(h, &st) != 0) return -1;
  status->device = (long)st.st_dev;
  status->size = (int64_t)st.st_size;
  status->accessed = st.st_atime;
  status->modified = st.st_mtime;
  status->changed = st.st_ctime;
  status->mode = (unsigned)(st.st_mode & 0777);
  status->kind = S_ISDIR(st.st_mode) ? OS_KIND_DIR : OS_KIND_FILE;
  return 0;
}

int PLATsameFile(const char *a, const char *b) {
  PlatFileInfo ia, ib;
  return PLATpathInfo(a, &ia) == 0 && PLATpathInfo(b, &ib) == 0 && PLATsameIdentity(&ia, &ib);
}

int PLATfileInfo(int fd, PlatFileInfo *info) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -1;
  fillInfo(st, info);
  return 0;
}

int PLATpathInfo(const char *path, PlatFileInfo *info) {
  char buf[4096];
  struct stat st;
  const char *h = host(path, buf, sizeof buf);
  if (!h || stat(h, &st) != 0) return -1;
  fillInfo(st, info);
  return 0;
}

int PLATisTerminal(int fd) { return isatty(fd); }

void PLATsetBinaryMode(int) {}

int PLATsetFileMode(int fd, unsigned mode) { return fchmod(fd, (mode_t)(mode & 0777)); }

int PLATreplaceFile(const char *from, const char *to) {
  char ba[4096], bb[4096];
  const char *ha = host(from, ba, sizeof ba), *hb = host(to, bb, sizeof bb);
  return ha && hb ? rename(ha, hb) : -1;
}

int PLATopen(const char *path, int flags, int perm) {
  char buf[4096];
  const char *h = host(path, buf, sizeof buf);
  return h ? open(h, hostFlags(flags), (mode_t)perm) : -1;
}

int PLATclose(int fd) { return close(fd); }
int PLATread(int fd, void *buf, unsigned n) { return (int)read(fd, buf, n); }
int PLATwrite(int fd, const void *buf, unsigned n) { return (int)write(fd, buf, n); }
long PLATlseek(int fd, long offset, int origin) { return (long)lseek(fd, (off_t)offset, origin); }

int PLATaccess(const char *path, int mode) {
  char buf[4096];
  const char *h = host(path, buf, sizeof buf);
  return h ? access(h, mode & (R_OK | W_OK | X_OK)) : -1;
}

int PLATmkdir(const char *path) {
  char buf[4096];
  const char *h = host(path, buf, sizeof buf);
  return h ? mkdir(h, 0777) : -1;
}

int PLATrmdir(const char *path) {
  char buf[4096];
  const char *h = host(path, buf, sizeof buf);
  return h ? rmdir(h) : -1;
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
  for (int attempt = 0; attempt < 1000; attempt++) {
    platNextTempName(templ + n - 6, &seed);
    int fd = open(templ, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, (mode_t)perm);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1; // errno stays EEXIST
}

} // extern "C"
