// File-system stand-ins on POSIX: runtime paths (backslashes) become host
// paths, and the C run-time flags of Win32 become the host's.
#include "../platform.h"

#include <kyt/os.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

char PLAThostListSeparator(void) { return ':'; }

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
  char ba[4096], bb[4096];
  struct stat sa, sb;
  const char *ha = host(a, ba, sizeof ba), *hb = host(b, bb, sizeof bb);
  if (!ha || !hb || stat(ha, &sa) != 0 || stat(hb, &sb) != 0) return 0;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
  // mkstemp creates the file with O_EXCL and permission 0600.
  int fd = mkstemp(PLAThostPath(templ));
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

} // extern "C"
