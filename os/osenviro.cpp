// Environment variables, the settings-file location, the memory-size
// setting, variable expansion in configured paths, locale and language.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"
#include <kyt/threads.h>

#include <atomic>
#include <ctype.h>
#include <limits.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

namespace {

// The settings-file path cache, 256 bytes. It is filled and changed under
// the OS mutex; the cheap path once it is set reads it without the lock, so
// it is published with release and read with acquire.
std::atomic<char *> iniPath{nullptr};

char localeName[9];
// The markers are read without the lock (the cheap path once a name is
// set), so they are published with release and read with acquire.
std::atomic<const char *> localeSet{nullptr};
kyt::detail::FirstUseMutex<KytRecursiveMutex> localeMutex;

char systemLanguage[16];
std::atomic<const char *> languageSet{nullptr};
kyt::detail::FirstUseMutex<KytMutex> languageMutex;

bool isRegularFile(const char *path) { return PLATfileKind(path) == PLAT_FILE; }

// The first of the Windows directory's and the program directory's name
// that is a regular file, newly allocated (256 bytes); null when neither is.
char *searchIniFile(const char *name) {
  char *candidate = (char *)OSalloc(256);
  if (!candidate) return nullptr;
  bool found = false;
  char dir[256];
  size_t n = PLATwindowsDir(dir, sizeof dir);
  if (n > 0 && n < 256 && n + 1 + strlen(name) < 256) {
    strcpy(candidate, dir);
    strcat(candidate, OS_DIR_SEP_STR);
    strcat(candidate, name);
    found = isRegularFile(candidate);
  }
  if (!found) {
    char *program = OSgetProgramPath();
    char *sep = program ? strrchr(program, OS_DIR_SEP) : nullptr;
    if (sep && (size_t)(sep + 1 - program) + strlen(name) < 256) {
      sep[1] = 0;
      strcpy(candidate, program);
      strcat(candidate, name);
      found = isRegularFile(candidate);
    }
    OSfree(program);
  }
  if (!found) {
    OSfree(candidate);
    return nullptr;
  }
  return candidate;
}

// Appends src to buf (which holds bufLen characters and a terminator) at
// *pos, copying at most the remaining room, and terminates the output.
void appendCut(char *buf, int bufLen, int *pos, const char *src, size_t n) {
  size_t room = (size_t)(bufLen - *pos);
  if (n > room) n = room;
  memcpy(buf + *pos, src, n);
  *pos += (int)n;
  if (*pos > bufLen) KytAssertFailed(__FILE__, __LINE__);
  buf[*pos] = 0;
}

const char kNameChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";

} // namespace

void _OSfreeIniCache(void) { OSfree(iniPath.exchange(nullptr, std::memory_order_acq_rel)); }

extern "C" {

char *OSgetCurrentDir(char *buf, int size) {
  return size > 0 ? PLATcurrentDir(buf, (size_t)size) : nullptr;
}

char *OSgetenv(const char *name) { return kyt::detail::getEnv(name); }

int OSputenv(const char *name, const char *value) {
  // The C library copies the entry, so no buffer of ours stays with the
  // environment to be freed or overrun later.
  if (!name || !value) return -1;
  return PLATsetenv(name, value) == 0 ? 0 : -1;
}

char *OSgetSearchPath(void) { return OSgetenv("PATH"); }

char *OSgetIniFilePath(const char *name) {
  if (char *cached = iniPath.load(std::memory_order_acquire)) return cached;
  if (!name) return nullptr;
  // Threads that search at once share one result: the first to finish
  // fixes the path, and no buffer is left behind.
  _OSlock();
  char *path = iniPath.load(std::memory_order_relaxed);
  if (!path) {
    path = searchIniFile(name);
    if (path) iniPath.store(path, std::memory_order_release);
  }
  _OSunlock();
  return path;
}

int OSsetIniFilePath(const char *path) {
  // A path longer than the cache holds is refused: cut short, the cached
  // path would name another file.
  if (!path || strlen(path) >= 256 || !isRegularFile(path)) return 0;
  _OSlock();
  char *cache = iniPath.load(std::memory_order_relaxed);
  if (!cache) cache = (char *)OSalloc(256);
  if (cache) {
    kyt::detail::copyCut(cache, path, 256);
    iniPath.store(cache, std::memory_order_release);
  }
  _OSunlock();
  return cache != nullptr;
}

long OSgetAvailableRam(void) {
  // Kilobytes in the file, bytes in the result: multiplied in 64 bits and
  // held to what a long can carry (32 bits on win32, where 2 GB or more would
  // otherwise wrap, 4 GB to 0).
  long long bytes = (long long)PLATprofileInt("ldoc", "AVAILABLE_RAM", 4096, "lumadoc.ini") * 1024LL;
  if (bytes > LONG_MAX) return LONG_MAX;
  if (bytes < LONG_MIN) return LONG_MIN;
  return (long)bytes;
}

char *OSexpandVariables(const char *text, char *buf, int bufLen) {
  if (!buf || bufLen < 0) return buf;
  int pos = 0;
  buf[0] = 0;
  if (!text) return buf;
  const char *p = text;
  while (*p && pos < bufLen) {
    const char *start = p;
    if (*p == '"' || *p == '\'') {
      char q = *p++;
      while (*p && *p != q && *p != '\n') p++;
      if (*p == q) p++;
      appendCut(buf, bufLen, &pos, start, (size_t)(p - start));
    } else if (*p == '$') {
      p++;
      p += strspn(p, kNameChars);
      size_t n = (size_t)(p - start);
      if (n == 1) {
        appendCut(buf, bufLen, &pos, start, 1);
      } else if (n == 7 && strncmp(start, "$LOCALE", 7) == 0) {
        const char *loc = OSgetLocale();
        appendCut(buf, bufLen, &pos, loc, strlen(loc));
      } else {
        // The whole name is looked up, however long: a cut name would be
        // another variable's.
        char *name = (char *)OSalloc(n);
        if (name) {
          memcpy(name, start + 1, n - 1);
          name[n - 1] = 0;
          const char *value = OSgetenv(name);
          if (value) appendCut(buf, bufLen, &pos, value, strlen(value));
          OSfree(name);
        }
      }
    } else if (*p == '~') {
      p++;
      const char *home = OSgetenv("HOME");
      if (home) appendCut(buf, bufLen, &pos, home, strlen(home));
    } else if (*p == '/') {
      p++;
      appendCut(buf, bufLen, &pos, OS_DIR_SEP_STR, 1);
    } else if (*p == '\n') {
      p++;
      appendCut(buf, bufLen, &pos, start, 1);
    } else {
      // A leading blank or backslash belongs to the run.
      p++;
      while (*p && !strchr(" \t\"'$~/\\\n", *p)) p++;
      appendCut(buf, bufLen, &pos, start, (size_t)(p - start));
    }
  }
  return buf;
}

void OSsetLocale(const char *name) {
  if (!name) return;
  if (localeMutex.lock() < 0) return;
  kyt::detail::copyCut(localeName, name, sizeof localeName);
  localeSet.store(localeName, std::memory_order_release);
  localeMutex.unlock();
}

const char *OSgetLocale(void) {
  if (const char *set = localeSet.load(std::memory_order_acquire)) return set;
  if (localeMutex.lock() < 0) return "C";
  if (!localeSet) {
    char value[17] = {0};
    const char *ini = OSgetIniFilePath("lumadoc.ini");
    if (ini) PLATprofileString("Ldoc", "LOCALE", "", value, sizeof value, ini);
    OSsetLocale(value[0] ? value : OSgetSystemLanguage());
  }
  localeMutex.unlock();
  const char *set = localeSet.load(std::memory_order_acquire);
  return set ? set : "C";
}

const char *OSgetSystemLanguage(void) {
  if (const char *set = languageSet.load(std::memory_order_acquire)) return set;
  if (languageMutex.lock() < 0) return "C";
  if (!languageSet) {
    char value[17] = {0};
    PLATprofileString("Intl", "sLanguage", "enu", value, sizeof value, nullptr);
    for (char *c = value; *c; c++) *c = (char)tolower((unsigned char)*c);
    kyt::detail::copyCut(systemLanguage, value[0] ? value : "C", sizeof systemLanguage);
    languageSet.store(systemLanguage, std::memory_order_release);
  }
  languageMutex.unlock();
  return languageSet.load(std::memory_order_acquire);
}

int OSsetDefaultLocale(void) {
  setlocale(LC_ALL, "");
  return 0;
}

} // extern "C"
