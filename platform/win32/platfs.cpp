// File-system services of Win32 and its C run-time library.
#include "../platform.h"
#include "../platfault.h"
#include "../platutil.h"

#include <windows.h>

#include <direct.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The C run-time's errno for a failure of the Win32 API, so that callers
// can report it with strerror as on posix.
int errnoOf(DWORD error) {
  switch (error) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
    return ENOENT;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
    return EACCES;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS:
    return EEXIST;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL:
    return ENOSPC;
  case ERROR_NOT_SAME_DEVICE:
    return EXDEV;
  case ERROR_WRITE_PROTECT:
    return EROFS;
  case ERROR_FILENAME_EXCED_RANGE:
    return ENAMETOOLONG;
  default:
    return EIO;
  }
}

int failWith(DWORD error) {
  errno = errnoOf(error);
  return -1;
}

// Kind, size, mode and identity of an open handle.
int handleInfo(HANDLE h, PlatFileInfo *info) {
  memset(info, 0, sizeof *info);
  info->mode = 0666;
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return failWith(GetLastError());
    info->kind = PLAT_OTHER;
    return 0;
  }
  BY_HANDLE_FILE_INFORMATION fi;
  if (GetFileInformationByHandle(h, &fi)) {
    info->kind = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PLAT_DIR : PLAT_FILE;
    info->size = (int64_t)((uint64_t)fi.nFileSizeHigh << 32 | fi.nFileSizeLow);
    if (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) info->mode = 0444;
    info->volume = fi.dwVolumeSerialNumber;
    info->index = (uint64_t)fi.nFileIndexHigh << 32 | fi.nFileIndexLow;
    return 0;
  }
  // Some handles answer only the smaller queries (Wine's standard handles
  // on a host file): kind and size, but no identity.
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return failWith(GetLastError());
  info->kind = standard.Directory ? PLAT_DIR : PLAT_FILE;
  info->size = (int64_t)standard.EndOfFile.QuadPart;
  return 0;
}

} // namespace

extern "C" {

char *PLAThostPath(char *path) { return path; }

char PLAThostSeparator(void) { return '\\'; }
char PLAThostListSeparator(void) { return ';'; }

int PLATstat(const char *path, PlatFileStatus *status) {
  struct _stat64 st;
  char trimmed[MAX_PATH];
  if (!path || platFails(PLAT_FAULT_STAT)) return -1;
  // The C run-time finds no directory named with a trailing separator
  // ("c:\dir\", as GetTempPath gives), except a root. Those separators are
  // dropped, so the name means what it does on posix (there a file named so
  // is not found either); a network path is left as it is (its share needs
  // the separator).
  size_t n = strlen(path);
  bool trailing = false;
  bool network = n >= 2 && (path[0] == '\\' || path[0] == '/') &&
                 (path[1] == '\\' || path[1] == '/');
  if (!network && n > 1 && n < sizeof trimmed &&
      (path[n - 1] == '\\' || path[n - 1] == '/')) {
    memcpy(trimmed, path, n + 1);
    while (n > 1 && (trimmed[n - 1] == '\\' || trimmed[n - 1] == '/') &&
           !(n == 3 && trimmed[1] == ':'))
      trimmed[--n] = 0;
    path = trimmed;
    trailing = true;
  }
  if (_stat64(path, &st) != 0 || (trailing && !(st.st_mode & _S_IFDIR))) return -1;
  status->device = (long)st.st_dev;
  status->size = (int64_t)st.st_size;
  status->accessed = (time_t)st.st_atime;
  status->modified = (time_t)st.st_mtime;
  status->changed = (time_t)st.st_ctime;
  status->mode = (unsigned)(st.st_mode & 0777);
  status->kind = (st.st_mode & _S_IFDIR) ? PLAT_DIR : PLAT_FILE;
  return 0;
}

int PLATsameFile(const char *a, const char *b) {
  PlatFileInfo ia, ib;
  return PLATpathInfo(a, &ia) == 0 && PLATpathInfo(b, &ib) == 0 && PLATsameIdentity(&ia, &ib);
}

int PLATfileInfo(int fd, PlatFileInfo *info) {
  if (platFails(PLAT_FAULT_STAT)) return -1;
  HANDLE h = (HANDLE)_get_osfhandle(fd);
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  return handleInfo(h, info);
}

int PLATpathInfo(const char *path, PlatFileInfo *info) {
  if (!path) {
    errno = EINVAL;
    return -1;
  }
  if (platFails(PLAT_FAULT_STAT)) return -1;
  // No access asked: the object is only described, never read, and a
  // directory opens too (backup semantics).
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failWith(GetLastError());
  int rc = handleInfo(h, info);
  CloseHandle(h);
  return rc;
}

int PLATisTerminal(int fd) {
  DWORD mode;
  HANDLE h = (HANDLE)_get_osfhandle(fd);
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

void PLATsetBinaryMode(int fd) { _setmode(fd, _O_BINARY); }

int PLATsetFileMode(int, unsigned) { return 0; }

int PLATreplaceFile(const char *from, const char *to) {
  if (!from || !to) {
    errno = EINVAL;
    return -1;
  }
  if (platFails(PLAT_FAULT_RENAME)) return -1;
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) ? 0 : failWith(GetLastError());
}

// The runtime's flags are the C run-time's own here.
int PLATopen(const char *path, int flags, int perm) {
  int pmode = _S_IREAD | ((perm & 0200) ? _S_IWRITE : 0);
  return path && !platFails(PLAT_FAULT_OPEN) ? _open(path, flags, pmode) : -1;
}

FILE *PLATfopen(const char *path, const char *mode) {
  FILE *f = path && mode && !platFails(PLAT_FAULT_OPEN) ? fopen(path, mode) : nullptr;
  platForgetStream(f);
  return f;
}
int PLATremove(const char *path) {
  return path && !platFails(PLAT_FAULT_REMOVE) ? remove(path) : -1;
}
int PLATrename(const char *from, const char *to) {
  return from && to && !platFails(PLAT_FAULT_RENAME) ? rename(from, to) : -1;
}

int PLATclose(int fd) { return _close(fd); }
int PLATread(int fd, void *buf, unsigned n) {
  return platFails(PLAT_FAULT_READ) ? -1 : _read(fd, buf, n);
}
int PLATwrite(int fd, const void *buf, unsigned n) {
  return platFails(PLAT_FAULT_WRITE) ? -1 : _write(fd, buf, n);
}
long PLATlseek(int fd, long offset, int origin) {
  return platFails(PLAT_FAULT_SEEK) ? -1 : _lseek(fd, offset, origin);
}

// The C run-time knows no execute permission: that bit asks for existence.
int PLATaccess(const char *path, int mode) {
  return path && !platFails(PLAT_FAULT_STAT) ? _access(path, mode & 6) : -1;
}

int PLATmkdir(const char *path) { return path ? _mkdir(path) : -1; }
int PLATrmdir(const char *path) {
  return path && !platFails(PLAT_FAULT_REMOVE) ? _rmdir(path) : -1;
}

size_t PLATtempDir(char *buf, size_t size) {
  DWORD n = GetTempPathA((DWORD)size, buf);
  return n > 0 && n < size ? n : 0;
}

int PLATmakeTempFile(char *templ) {
  int fd = PLATcreateTempFile(templ, 0600);
  if (fd < 0) return -1;
  _close(fd);
  return 0;
}

int PLATcreateTempFile(char *templ, int perm) {
  size_t n = templ ? strlen(templ) : 0;
  if (n < 6 || strcmp(templ + n - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return -1;
  }
  static LONG counter = 0;
  LARGE_INTEGER tick;
  QueryPerformanceCounter(&tick);
  unsigned long long seed = (unsigned long long)tick.QuadPart ^
                            ((unsigned long long)GetCurrentProcessId() << 32) ^
                            (unsigned long long)InterlockedIncrement(&counter);
  DWORD attributes = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  for (int attempt = 0; attempt < 1000; attempt++) {
    platNextTempName(templ + n - 6, &seed);
    // CREATE_NEW never opens a file that already exists.
    HANDLE h = CreateFileA(templ, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           attributes, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      int fd = _open_osfhandle((intptr_t)h, _O_RDWR | _O_BINARY);
      if (fd < 0) CloseHandle(h);
      return fd;
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return failWith(err);
  }
  return failWith(ERROR_FILE_EXISTS);
}

} // extern "C"
