// File-system services of Win32 and its C run-time library.
#include "../platform.h"

#include <kyt/os.h>

#include <windows.h>

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

namespace {

// The file's volume and index, for PLATsameFile.
bool fileIdentity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, info) != 0;
  CloseHandle(h);
  return ok;
}

} // namespace

extern "C" {

char *PLAThostPath(char *path) { return path; }

char PLAThostSeparator(void) { return '\\'; }

char PLAThostListSeparator(void) { return ';'; }

int PLATstat(const char *path, OSfileStatus *status) {
  struct _stat64 st;
  char trimmed[MAX_PATH];
  if (!path) return -1;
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
  status->kind = (st.st_mode & _S_IFDIR) ? OS_KIND_DIR : OS_KIND_FILE;
  return 0;
}

int PLATsameFile(const char *a, const char *b) {
  BY_HANDLE_FILE_INFORMATION ia, ib;
  if (!a || !b || !fileIdentity(a, &ia) || !fileIdentity(b, &ib)) return 0;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

// The runtime's flags are the C run-time's own here.
int PLATopen(const char *path, int flags, int perm) {
  int pmode = _S_IREAD | ((perm & 0200) ? _S_IWRITE : 0);
  return path ? _open(path, flags, pmode) : -1;
}

int PLATclose(int fd) { return _close(fd); }
int PLATread(int fd, void *buf, unsigned n) { return _read(fd, buf, n); }
int PLATwrite(int fd, const void *buf, unsigned n) { return _write(fd, buf, n); }
long PLATlseek(int fd, long offset, int origin) { return _lseek(fd, offset, origin); }

// The C run-time knows no execute permission: that bit asks for existence.
int PLATaccess(const char *path, int mode) { return path ? _access(path, mode & 6) : -1; }

int PLATmkdir(const char *path) { return path ? _mkdir(path) : -1; }
int PLATrmdir(const char *path) { return path ? _rmdir(path) : -1; }

size_t PLATtempDir(char *buf, size_t size) {
  DWORD n = GetTempPathA((DWORD)size, buf);
  return n > 0 && n < size ? n : 0;
}

int PLATmakeTempFile(char *templ) {
  size_t n = templ ? strlen(templ) : 0;
  if (n < 6 || strcmp(templ + n - 6, "XXXXXX") != 0) return -1;
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static LONG counter = 0;
  LARGE_INTEGER tick;
  QueryPerformanceCounter(&tick);
  unsigned long long seed = (unsigned long long)tick.QuadPart ^
                            ((unsigned long long)GetCurrentProcessId() << 32);
  for (int attempt = 0; attempt < 1000; attempt++) {
    // A guessed name only costs another attempt: the file is made with
    // CREATE_NEW, and never opened when it already exists.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL +
           (unsigned long long)InterlockedIncrement(&counter);
    unsigned long long v = seed >> 16;
    for (int i = 0; i < 6; i++, v /= 36) templ[n - 6 + i] = kDigits[v % 36];
    HANDLE h = CreateFileA(templ, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      return 0;
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) return -1;
  }
  return -1;
}

} // extern "C"
