// Path conversion, file status, access tests, 8.3 names, the temporary
// directory and temporary names.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace {

// Collects converted characters; counts what did not fit.
struct PathOut {
  char *buf;
  size_t capacity, length = 0;
  void put(char c) {
    if (length + 1 < capacity) buf[length] = c;
    length++;
  }
  void put(const char *s, size_t n) {
    for (size_t i = 0; i < n; i++) put(s[i]);
  }
  void finish() {
    if (capacity == 0) return;
    buf[length < capacity ? length : capacity - 1] = 0;
  }
};

// Converts path into out; returns the length the whole result needs.
size_t convert(const char *path, char *out, size_t capacity) {
  PathOut o{out, capacity};
  if (path) {
    // A colon other than a drive letter's makes "name:rest" a network path.
    const char *colon = strchr(path, ':');
    if (colon == path + 1) colon = strchr(path + 2, ':');
    if (colon) {
      const char *rest = colon + 1;
      if (*rest == '\\') rest++;
      o.put("\\\\", 2);
      o.put(path, (size_t)(colon - path));
      o.put('\\');
      o.put(rest, strlen(rest));
    } else {
      o.put(path, strlen(path));
    }
  }
  o.finish();
  if (capacity) PLAThostPath(out);
  return o.length;
}

bool isAlnumRun(const char *s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (!isalnum((unsigned char)s[i])) return false;
  return true;
}

} // namespace

bool _OSconvertPath(const char *path, char *out) {
  if (!path) {
    out[0] = 0;
    return false;
  }
  return convert(path, out, OS_PATH_MAX) < OS_PATH_MAX;
}

bool _OSjoinPath(char *out, const char *dir, const char *name) {
  int n = snprintf(out, OS_PATH_MAX, "%s%c%s", dir, OS_DIR_SEP, name);
  return n >= 0 && n < OS_PATH_MAX;
}

extern "C" {

char *OSnativePath(const char *path, char *out, int capacity) {
  if (out && capacity > 0) convert(path, out, (size_t)capacity);
  return out;
}

int OSstat(const char *path, OSfileStatus *status) {
  char native[OS_PATH_MAX];
  PlatFileStatus st;
  if (!_OSconvertPath(path, native) || PLATstat(native, &st) != 0) return -1;
  if (status)
    *status = {st.device, st.size, st.accessed, st.modified, st.changed, st.mode,
               st.kind == PLAT_DIR ? OS_KIND_DIR : OS_KIND_FILE};
  return 0;
}

int OSfileKind(const char *path) {
  OSfileStatus st;
  if (OSstat(path, &st) != 0) return OS_KIND_NONE;
  return st.kind == OS_KIND_DIR ? OS_KIND_DIR : OS_KIND_FILE;
}

long OSgetFileDevice(const char *path) {
  OSfileStatus st;
  return OSstat(path, &st) == 0 ? st.device : -1;
}

time_t OSgetFileTime(const char *path) {
  OSfileStatus st;
  return OSstat(path, &st) == 0 ? st.modified : (time_t)-1;
}

intptr_t OSgetFileId(const char *path, const void *identity) {
  return OSstat(path, nullptr) == 0 ? (intptr_t)identity : -1;
}

int OSaccess(const char *path, int mode) {
  char native[OS_PATH_MAX];
  if (!_OSconvertPath(path, native)) return -1;
  int cmode = ((mode & OS_ACCESS_READ) ? 4 : 0) | ((mode & OS_ACCESS_WRITE) ? 2 : 0) |
              ((mode & OS_ACCESS_EXEC) ? 1 : 0);
  return PLATaccess(native, cmode);
}

int OSstrEqual(const char *a, const char *b) {
  if (!a || !b) return a == b;
  return strcmp(a, b) == 0;
}

int OSis83Name(const char *name) {
  if (!name || !*name) return 0;
  const char *dot = strchr(name, '.');
  size_t base = dot ? (size_t)(dot - name) : strlen(name);
  const char *ext = dot ? dot + 1 : "";
  size_t extLen = strlen(ext);
  return base >= 1 && base <= 8 && extLen < 4 && isAlnumRun(name, base) &&
         isAlnumRun(ext, extLen);
}

int OSgetTempDir(char *buffer, int size) {
  if (!buffer) {
    KYT_ASSERT_FAILED();
    KytStatusTrace(KYT_E_UNEXPECTED, __FILE__, __LINE__);
    return 0;
  }
  if (size < 1) return 0;
  buffer[0] = 0;
  static const char *const kVars[] = {"TMP", "TEMP", "TMPDIR"};
  for (const char *var : kVars) {
    const char *value = OSgetenv(var);
    if (value) {
      kyt::detail::copyCut(buffer, value, (size_t)size);
      return 1;
    }
  }
  if (PLATtempDir(buffer, (size_t)size) == 0) {
    buffer[0] = 0;
    KytStatusTrace(KYT_E_FAIL, __FILE__, __LINE__);
    return 0;
  }
  return 1;
}

// A name guessed here and opened later could be taken first by someone else,
// so the name returned is that of a file created exclusively, owner-only, in
// the temporary directory. An empty buffer means no such file could be made.
char *OStempName(char *buffer, int size) {
  char dir[OS_PATH_MAX];
  if (!buffer || size < 1) return buffer;
  buffer[0] = 0;
  // The full path needs room whatever the directory, so that a small buffer
  // fails alike on every target (Win32's temporary paths are long).
  if (size < OS_TEMP_NAME_SIZE || !OSgetTempDir(dir, sizeof dir)) return buffer;
  size_t n = strlen(dir);
  if (n > 1 && (dir[n - 1] == '\\' || dir[n - 1] == '/')) dir[n - 1] = 0;
  OSmakeTempName(dir, buffer, size);
  return buffer;
}

char *OSmakeTempName(const char *dir, char *buffer, int size) {
  char native[OS_PATH_MAX];
  if (!dir) return OStempName(buffer, size);
  if (!buffer || size < 1) return nullptr;
  size_t len = strlen(dir) + 7;
  if ((size_t)size < len + 1) {
    buffer[0] = 0;
    return nullptr;
  }
  snprintf(buffer, (size_t)size, "%s%cXXXXXX", dir, OS_DIR_SEP);
  if (!_OSconvertPath(buffer, native) || PLATmakeTempFile(native) != 0) {
    buffer[0] = 0;
    return nullptr;
  }
  // The unique part is the last six characters in both forms.
  memcpy(buffer + len - 6, native + strlen(native) - 6, 6);
  return buffer;
}

} // extern "C"
