// Resolution of host paths without regard to letter case (platcase.h).
#include "platcase.h"

#include <dirent.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

namespace {

// The directory the component at name (inside path) belongs to, opened.
DIR *openParent(char *path, char *name) {
  if (name == path) return opendir(".");
  if (name - 1 == path) return opendir("/");
  char slash = name[-1];
  name[-1] = 0;
  DIR *dir = opendir(path);
  name[-1] = slash;
  return dir;
}

// Replaces the component at name (terminated, the last of path for now) by
// the entry of its directory equal to it without regard to case; of several,
// the first in byte order, so the answer does not depend on the listing's
// order. False when there is none.
bool matchEntry(char *path, char *name) {
  size_t n = strlen(name);
  if (strspn(name, ".") == n) return false; // "", "." and ".." are what they are
  DIR *dir = openParent(path, name);
  if (!dir) return false;
  char best[256];
  bool found = false;
  while (struct dirent *e = readdir(dir)) {
    if (strlen(e->d_name) != n || n >= sizeof best || strcasecmp(e->d_name, name) != 0) continue;
    if (!found || strcmp(e->d_name, best) < 0) memcpy(best, e->d_name, n + 1);
    found = true;
  }
  closedir(dir);
  if (found) memcpy(name, best, n);
  return found;
}

} // namespace

bool platResolveCase(char *path) {
  struct stat st;
  if (lstat(path, &st) == 0) return false; // there as given
  bool changed = false;
  char *name = path;
  while (*name == '/') name++;
  while (*name) {
    char *end = name;
    while (*end && *end != '/') end++;
    char after = *end;
    *end = 0;
    bool exists = lstat(path, &st) == 0;
    if (!exists && matchEntry(path, name)) exists = changed = true;
    *end = after;
    if (!exists) break;
    name = end;
    while (*name == '/') name++;
  }
  return changed;
}
