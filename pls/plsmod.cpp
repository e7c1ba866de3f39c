// Loading of encoding and language modules: the module name, the search for
// its file, the library, its exports and the version check.
#include "plsint.h"

#include <kyt/base.h>
#include <kyt/errors.h>
#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/str.h>

#include "platform/platform.h"

#include <stdio.h>
#include <string.h>

namespace {

const size_t kPathSize = sizeof(kyt::detail::PlsModule::path);

// Names come from the mapping file and from settings: a name, never a path
// (no separator, drive, "..") nor anything the path template would expand.
bool isModuleName(const char *name) {
  if (!*name || *name == '.') return false;
  for (const char *p = name; *p; p++) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// dir, a separator and file into out (kPathSize bytes); false when that is
// too long.
bool joinPath(char *out, const char *dir, const char *file) {
  size_t d = strlen(dir), f = strlen(file);
  if (d + 1 + f >= kPathSize) return false;
  memmove(out + d + 1, file, f + 1);
  memmove(out, dir, d);
  out[d] = OS_DIR_SEP;
  return true;
}

// The program's directory: the system's own library search would try it
// first, and the current directory after it, which is never searched here.
bool findBesideProgram(const char *file, char *out) {
  char *dir = OSgetProgramDir();
  bool found = dir && joinPath(out, dir, file) && PLATlibraryExists(out);
  OSfree(dir);
  return found;
}

// A relative directory of a list names one below the current directory:
// the file found there is loaded by its full name, as it was found.
void makeAbsolute(char *path) {
  if (OSisAbsolutePath(path)) return;
  char dir[OS_PATH_MAX];
  if (OSgetCurrentDir(dir, sizeof dir)) joinPath(path, dir, path);
}

// The search path as the failure message shows it: the library path and
// PATH joined with ";", either alone when the other is absent.
void reportNotLoaded(const kyt::detail::PlsModuleKind &kind, const char *path,
                     const char *libraryPath, const char *hostPath, const char *error) {
  const char *a = libraryPath && *libraryPath ? libraryPath : "";
  const char *b = hostPath && *hostPath ? hostPath : "";
  size_t n = strlen(a) + strlen(b) + 2;
  char *search = (char *)OSalloc(n);
  if (search) snprintf(search, n, "%s%s%s", a, *a && *b ? ";" : "", b);
  ERRreport(nullptr, ERR_WARNING,
            "Warning: Could not load %s '%s' using search path '%s' [error was '%s']", kind.label,
            path, search ? search : "", error);
  OSfree(search);
}

} // namespace

namespace kyt {
namespace detail {

void plsLoadModule(const PlsModuleKind &kind, const char *name, const char *libraryPath,
                   PlsModule *m) {
  const char *hostPath = OSgetSearchPath();
  m->library = nullptr;
  if (!isModuleName(name)) {
    copyCut(m->path, name, kPathSize);
    reportNotLoaded(kind, m->path, libraryPath, hostPath, "not a module name");
    return;
  }
  char file[PATH_BUFFER_SIZE];
  PATHformat(file, kind.pathTemplate, name);
  if (strlen(file) >= kPathSize) {
    copyCut(m->path, name, kPathSize);
    reportNotLoaded(kind, m->path, libraryPath, hostPath, "the module name is too long");
    return;
  }
  // The library path, then PATH (null: the host's search path).
  bool found = (libraryPath && OSfindOnPath(libraryPath, file, nullptr, m->path)) ||
               OSfindOnPath(nullptr, file, nullptr, m->path) || findBesideProgram(file, m->path);
  if (found) {
    makeAbsolute(m->path);
    m->library = OSdlOpen(m->path);
  } else {
    copyCut(m->path, file, kPathSize);
  }
  if (!m->library) reportNotLoaded(kind, m->path, libraryPath, hostPath, OSdlError());
}

void plsFindExports(const PlsModule *m, const char *const *names, size_t count, void **raw) {
  for (size_t i = 0; i < count; i++) {
    raw[i] = OSdlSym(m->library, names[i]);
    if (!raw[i])
      ERRreport(nullptr, ERR_ERROR, "Could not load data symbol '%s' from '%s'", names[i],
                m->path);
  }
}

void plsCheckVersion(const PlsModuleKind &kind, const PlsModule *m) {
  if (m->majorVersion != PLS_MAJOR_VERSION || m->minorVersion < 0)
    ERRreport(nullptr, ERR_ERROR,
              "Error: %s specification mismatch for '%s' (major version of %d required, "
              "version %d.%d declared)",
              kind.label, m->path, (int)PLS_MAJOR_VERSION, (int)m->majorVersion,
              (int)m->minorVersion);
}

void plsUnloadModule(PlsModule *m) {
  if (m->library) OSdlClose(m->library);
  m->library = nullptr;
}

bool plsStartModule(const PlsModuleKind &kind, const char *name, const char *libraryPath,
                    PlsModule *m) {
  m->references = 1;
  if (!(m->name = strsave(name))) {
    OSfree(m);
    return false;
  }
  plsLoadModule(kind, name, libraryPath, m);
  return true;
}

void plsFreeModule(PlsModule *m) {
  plsUnloadModule(m);
  OSfree(m->name);
  OSfree(m->effectiveName);
  OSfree(m);
}

} // namespace detail
} // namespace kyt
