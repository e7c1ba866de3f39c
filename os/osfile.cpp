// Files and directories: single removals, renames and creations, and the
// operations on whole files and trees (copy, append, move, remove, measure).
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"

#include <stdio.h>
#include <string.h>

namespace {

const size_t kChunk = 1024;

// A directory entry that is a directory of its own, not a link to one: the
// tree operations descend only into these, so they never leave the tree.
bool isRealDir(const PlatFindData *e) {
  return (e->attributes & PLAT_ATTR_DIRECTORY) && !(e->attributes & PLAT_ATTR_REPARSE);
}

// The checks shared by copy and append: from is an existing file, to is not
// a directory, and the two are not the same file (which would be truncated,
// or grow without end).
bool copyable(const char *from, const char *to) {
  char a[OS_PATH_MAX], b[OS_PATH_MAX];
  if (OSfileKind(from) != OS_KIND_FILE || OSfileKind(to) == OS_KIND_DIR) return false;
  if (!_OSconvertPath(from, a) || !_OSconvertPath(to, b)) return false;
  return !PLATsameFile(a, b);
}

// Copies the rest of in to out; -2 when a write (or the final flush, which
// the caller checks) falls short, -1 when reading fails, else 0.
int copyStream(FILE *in, FILE *out) {
  char chunk[kChunk];
  size_t got;
  while ((got = PLATfread(in, chunk, sizeof chunk)) > 0)
    if (PLATfwrite(out, chunk, got) != got) return -2;
  return PLATferror(in) ? -1 : 0;
}

// Calls fn(entry-path, entry) for every entry of dir (hidden ones included)
// until fn returns a negative value; returns the last result, or -1 when
// dir cannot be listed or its listing breaks off.
template <class F> int eachEntry(const char *dir, F fn) {
  char child[OS_PATH_MAX];
  OSdir *d = OSopenDir(dir);
  if (!d) return -1;
  int rc = 0;
  const char *name;
  while ((name = OSreadDir(d, 0)) != nullptr) {
    if (!_OSjoinPath(child, dir, name)) {
      rc = -1;
      break;
    }
    rc = fn(child, _OSdirEntry(d));
    if (rc < 0) break;
  }
  if (rc >= 0 && _OSdirFailed(d)) rc = -1;
  OScloseDir(d);
  return rc;
}

} // namespace

extern "C" {

int OSremove(const char *path) {
  char native[OS_PATH_MAX];
  return _OSconvertPath(path, native) ? PLATremove(native) : -1;
}

int OSrename(const char *from, const char *to) {
  char a[OS_PATH_MAX], b[OS_PATH_MAX];
  if (!_OSconvertPath(from, a) || !_OSconvertPath(to, b)) return -1;
  return PLATrename(a, b);
}

int OSmkdir(const char *path) {
  char native[OS_PATH_MAX];
  return _OSconvertPath(path, native) ? PLATmkdir(native) : -1;
}

int OSrmdir(const char *path) {
  char native[OS_PATH_MAX];
  return _OSconvertPath(path, native) ? PLATrmdir(native) : -1;
}

int OSmakePath(const char *path) {
  char prefix[OS_PATH_MAX];
  if (!path || !*path) return -1;
  size_t n = strlen(path);
  for (size_t i = 1; i < n && i < sizeof prefix; i++) {
    if (path[i] != '\\') continue;
    memcpy(prefix, path, i);
    prefix[i] = 0;
    OSmkdir(prefix); // existing levels (and a drive) fail harmlessly
  }
  return OSmkdir(path);
}

int OSremoveDir(const char *path, int recursive) {
  if (!path || !*path) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  if (recursive) {
    eachEntry(path, [](const char *child, const PlatFindData *e) {
      if (isRealDir(e)) OSremoveDir(child, 1);
      else if (e->attributes & PLAT_ATTR_DIRECTORY) OSrmdir(child); // a link
      else OSremove(child);
      return 0;
    });
  }
  return OSrmdir(path);
}

int OScopyFile(const char *from, const char *to) {
  if (!copyable(from, to)) return -1;
  FILE *in = OSfopen(from, "rb");
  if (!in) return -1;
  FILE *out = OSfopen(to, "wb");
  if (!out) {
    PLATfclose(in);
    return -1;
  }
  int rc = copyStream(in, out);
  PLATfclose(in);
  if (PLATfclose(out) != 0 && rc == 0) rc = -2;
  return rc;
}

int OSappendFile(const char *from, const char *to) {
  if (!copyable(from, to)) return -1;
  FILE *in = OSfopen(from, "rb");
  if (!in) return -1;
  FILE *out = OSfopen(to, "ab");
  if (!out) {
    PLATfclose(in);
    return -1;
  }
  // A write that falls short, or a flush at the close that fails, leaves
  // the source appended in part: that is a failure, not a success.
  int rc = copyStream(in, out);
  PLATfclose(in);
  if (PLATfclose(out) != 0 && rc == 0) rc = -1;
  return rc < 0 ? -1 : 0;
}

int OStouchFile(const char *path) {
  FILE *f = OSfopen(path, "ab");
  if (!f) return -1;
  return PLATfclose(f) == 0 ? 0 : -1;
}

int OSmoveFile(const char *from, const char *to) {
  if (OSrename(from, to) == 0) return 0;
  if (OScopyFile(from, to) != 0) return -1;
  OSremove(from);
  return 0;
}

int OScopyDir(const char *from, const char *to) {
  if (OSfileKind(from) != OS_KIND_DIR) return -1;
  if (OSfileKind(to) != OS_KIND_DIR) OSmakePath(to);
  if (OSfileKind(to) != OS_KIND_DIR) return -1;
  return eachEntry(from, [to](const char *child, const PlatFindData *e) {
    char target[OS_PATH_MAX];
    if (!_OSjoinPath(target, to, e->name)) return -1;
    return OSfileKind(child) == OS_KIND_DIR ? OScopyDir(child, target)
                                            : OScopyFile(child, target);
  });
}

int OSmoveDir(const char *from, const char *to) {
  if (OSfileKind(from) != OS_KIND_DIR) return -1;
  OSmakePath(to);
  if (OSfileKind(to) != OS_KIND_DIR) return -1;
  if (OSrename(from, to) == 0) return 0;
  int rc = eachEntry(from, [to](const char *child, const PlatFindData *e) {
    char target[OS_PATH_MAX];
    if (!_OSjoinPath(target, to, e->name)) return -1;
    return isRealDir(e) ? OSmoveDir(child, target) : OSmoveFile(child, target);
  });
  if (rc == 0) OSrmdir(from);
  return rc;
}

int64_t OSdiskUsage(const char *path) {
  OSfileStatus st;
  if (OSstat(path, &st) != 0) return -1;
  int64_t total = st.size;
  if (st.kind != OS_KIND_DIR) return total;
  // A directory that cannot be listed whole, or a subdirectory that cannot
  // be measured, makes the total short: that is a failure, not a usage.
  int rc = eachEntry(path, [&total](const char *child, const PlatFindData *e) {
    if (!isRealDir(e)) {
      total += (int64_t)e->size;
      return 0;
    }
    int64_t sub = OSdiskUsage(child);
    if (sub < 0) return -1;
    total += sub;
    return 0;
  });
  return rc < 0 ? -1 : total;
}

} // extern "C"
