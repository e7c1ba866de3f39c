// The running process: its id, program location, account and computer
// names, system files, the search path, delays and sorting.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"
#include <kyt/str.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
long processId = 0;
char userName[32];
char groupName[32];
char computerName[32];
} // namespace

extern "C" {

long OSgetProcessId(void) {
  processId = PLATprocessId();
  return processId;
}

const char *OSgetUserName(void) {
  char name[32];
  if (PLATuserName(name, sizeof name) != 0) kyt::detail::copyCut(name, "unknown", sizeof name);
  kyt::detail::copyCut(userName, name, sizeof userName);
  return userName;
}

const char *OSgetGroupName(void) {
  char name[256];
  int rc = PLATgroupName(name, sizeof name);
  if (rc != 0) {
    KytStatusTrace(rc < 0 ? rc : KYT_E_FAIL, __FILE__, __LINE__);
    kyt::detail::copyCut(name, "unknown", sizeof name);
  }
  kyt::detail::copyCut(groupName, name, sizeof groupName);
  return groupName;
}

const char *OSgetComputerName(void) {
  char name[256];
  if (PLATcomputerName(name, sizeof name) != 0) name[0] = 0;
  kyt::detail::copyCut(computerName, name, sizeof computerName);
  return computerName;
}

char *OSgetProgramPath(void) {
  char *buf = (char *)OSalloc(257);
  if (!buf) return nullptr;
  if (PLATprogramPath(buf, 257) == 0) {
    OSfree(buf);
    return nullptr;
  }
  return buf;
}

char *OSgetProgramDir(void) {
  char *path = OSgetProgramPath();
  if (!path) return nullptr;
  char *sep = strrchr(path, OS_DIR_SEP);
  if (sep) *sep = 0;
  return path;
}

char *OSfindSystemFile(const char *name) {
  if (!name) return nullptr;
  char *buf = (char *)OSalloc(256);
  if (!buf) return nullptr;
  char dir[256];
  // A name that does not fit is not tried as given: cut short, it would
  // name another file.
  if (strlen(name) < 256) {
    strcpy(buf, name);
    if (PLATfileKind(buf) == PLAT_FILE) return buf;
  }
  if (PLATwindowsDir(dir, sizeof dir) && _OSjoinPath(buf, dir, name) && PLATfileKind(buf) == PLAT_FILE)
    return buf;
  if (PLATsystemDir(dir, sizeof dir) && _OSjoinPath(buf, dir, name) && PLATfileKind(buf) == PLAT_FILE)
    return buf;
  char *program = OSgetProgramDir();
  bool found = program && _OSjoinPath(buf, program, name) && PLATfileKind(buf) == PLAT_FILE;
  OSfree(program);
  if (found) return buf;
  OSfree(buf);
  return nullptr;
}

int OSfindOnPath(const char *dirList, const char *name, char *dirOut, char *pathOut) {
  // Lists the runtime builds are kept with ";"; the host's search path is
  // split at the host's separator and its directories read in runtime form.
  char separator[2] = {';', 0};
  bool hostList = !dirList;
  if (hostList) {
    dirList = OSgetSearchPath();
    separator[0] = PLAThostListSeparator();
  }
  if (!name || !dirList) return 0;
  char *copy = strsave(dirList);
  if (!copy) return 0;
  int found = 0;
  char *state = nullptr;
  char path[256];
  for (char *dir = strnexttok(copy, separator, &state); dir;
       dir = strnexttok(nullptr, separator, &state)) {
    if (hostList)
      for (char *c = dir; *c; c++)
        if (*c == PLAThostSeparator()) *c = OS_DIR_SEP;
    if (!_OSjoinPath(path, dir, name)) continue;
    // A module name ("x.dll") counts when the library loader would find it.
    if (PLATfileKind(path) != PLAT_NONE || PLATlibraryExists(path)) {
      if (dirOut) strcpy(dirOut, dir);
      if (pathOut) strcpy(pathOut, path);
      found = 1;
      break;
    }
  }
  OSfree(copy);
  return found;
}

long OSdelay(int seconds, int milliseconds) {
  // The clock of Win32's C library: elapsed milliseconds, on every target.
  long start = PLATclock();
  double ticks = (double)seconds * 1000.0 + milliseconds;
  long now = start;
  while ((double)(now - start) < ticks) now = PLATclock();
  return now;
}

void OSsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *)) {
  if (base && count > 1 && compare) qsort(base, count, size, compare);
}

} // extern "C"
