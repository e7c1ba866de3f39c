// Stand-ins for the Win32 services the runtime uses, on POSIX systems.
#include "../platform.h"
#include "../platfault.h"
#include "../platutil.h"
#include "platcase.h"

#include <ctype.h>
#include <errno.h>
#include <grp.h>
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
#include <sys/single_threaded.h>
#endif
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <new>
#include <string>

namespace {

// Runtime paths use backslashes; the host wants slashes.
void toRuntimeForm(char *s) {
  for (; *s; s++)
    if (*s == '/') *s = '\\';
}

// A host copy of a runtime path (backslashes become slashes), in buf.
char *hostPath(const char *path, char *buf, size_t size) {
  size_t n = platCopyOut(path, buf, size);
  for (size_t i = 0; i < n; i++)
    if (buf[i] == '\\') buf[i] = '/';
  return buf;
}

size_t dirSetting(const char *var, const char *def, char *buf, size_t size) {
  const char *v = getenv(var);
  size_t n = platCopyOut(v && *v ? v : def, buf, size);
  toRuntimeForm(buf);
  return n;
}

// Windows language codes for POSIX locale names: language, then language and
// territory where Windows tells them apart.
struct LangCode {
  const char *posix;
  const char *windows;
};
const LangCode kLangCodes[] = {
    {"en_GB", "eng"}, {"en_AU", "ena"}, {"en_CA", "enc"}, {"en", "enu"},
    {"de_CH", "des"}, {"de_AT", "dea"}, {"de", "deu"},    {"fr_CA", "frc"},
    {"fr_BE", "frb"}, {"fr_CH", "frs"}, {"fr", "fra"},    {"es", "esp"},
    {"it", "ita"},    {"nl_BE", "nlb"}, {"nl", "nld"},    {"sv", "sve"},
    {"da", "dan"},    {"fi", "fin"},    {"nb", "nor"},    {"no", "nor"},
    {"pt_BR", "ptb"}, {"pt", "ptg"},    {"ja", "jpn"},    {"ko", "kor"},
    {"zh_TW", "cht"}, {"zh", "chs"},    {"ru", "rus"},    {"pl", "plk"},
    {"cs", "csy"},    {"hu", "hun"},    {"el", "ell"},    {"tr", "trk"},
};

// The Windows profile's Intl/sLanguage, derived from the POSIX locale.
const char *systemLanguage() {
  const char *loc = getenv("LC_ALL");
  if (!loc || !*loc) loc = getenv("LC_MESSAGES");
  if (!loc || !*loc) loc = getenv("LANG");
  if (!loc || !*loc) return nullptr;
  for (const LangCode &c : kLangCodes) {
    size_t n = strlen(c.posix);
    if (strncmp(loc, c.posix, n) == 0 && (loc[n] == 0 || strchr("_.@", loc[n]))) {
      // "en" must not take "en_GB": the longer entries come first.
      return c.windows;
    }
  }
  return nullptr;
}

bool sameNoCase(const char *a, size_t an, const char *b, size_t bn) {
  if (an != bn) return false;
  for (size_t i = 0; i < an; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Narrows [*b, *e) to the text without its surrounding blanks.
void trim(const char **b, const char **e) {
  while (*b < *e && isBlank(**b)) (*b)++;
  while (*e > *b && isBlank((*e)[-1])) (*e)--;
}

// Finds section/key in a private-profile file with the rules of the Win32
// reader (as Wine implements them, which is what the win32 tests run on):
// - the names asked for and the names in the file are compared without regard
//   to case and without their surrounding blanks;
// - lines before the first section header belong to the section "";
// - a header is "[" up to the last "]" of the line; a line that begins with
//   "[" and has no "]" is ignored;
// - only the first section of a name is searched, and in it the first key;
// - every other line is a key: comment lines too (";x=1" is the key ";x");
//   a line without "=" is a key without a value, which reads as absent;
// Returns true and the value's bounds (without surrounding blanks; quotes are
// copyEntry's); *text is the file's text (free it).
bool profileLookup(const char *file, const char *section, const char *key,
                   char **text, const char **vbeg, const char **vend) {
  // A bare file name is looked for in the Windows directory, as on Win32.
  char full[4096], host[4096];
  if (!strchr(file, '/') && !strchr(file, '\\')) {
    size_t n = PLATwindowsDir(full, sizeof full);
    snprintf(full + n, sizeof full - n, "\\%s", file);
    file = full;
  }
  char *h = hostPath(file, host, sizeof host);
  FILE *f = platWithCase(h, [&] { return fopen(h, "rb"); });
  if (!f) return false;
  char *data = nullptr;
  size_t len = 0, cap = 0;
  char chunk[4096];
  size_t got;
  while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (len + got + 1 > cap) {
      cap = (len + got + 1) * 2;
      char *grown = (char *)realloc(data, cap);
      if (!grown) {
        free(data);
        fclose(f);
        return false;
      }
      data = grown;
    }
    memcpy(data + len, chunk, got);
    len += got;
  }
  fclose(f);
  if (!data) return false;
  data[len] = 0;
  *text = data;

  const char *sb = section, *se = section + strlen(section);
  const char *kb = key, *ke = key + strlen(key);
  trim(&sb, &se);
  trim(&kb, &ke);
  size_t sn = (size_t)(se - sb), kn = (size_t)(ke - kb);

  // 0: before the wanted section, 1: inside it, 2: past it.
  int state = sn == 0 ? 1 : 0;
  const char *p = data;
  if ((unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF)
    p += 3;
  while (*p && state < 2) {
    const char *end = p;
    while (*end && *end != '\n' && *end != '\r') end++;
    const char *next = *end ? end + 1 : end;
    const char *b = p, *e = end;
    p = next;
    trim(&b, &e);
    if (b == e) continue;
    if (*b == '[') {
      const char *close = e;
      while (close > b && close[-1] != ']') close--;
      if (close == b) continue; // no "]": not a header, and not a key
      const char *nb = b + 1, *ne = close - 1;
      trim(&nb, &ne);
      if (state == 1) state = 2;
      else if (sameNoCase(nb, (size_t)(ne - nb), sb, sn)) state = 1;
      continue;
    }
    if (state != 1) continue;
    const char *eq = (const char *)memchr(b, '=', (size_t)(e - b));
    const char *nb = b, *ne = eq ? eq : e;
    trim(&nb, &ne);
    if (!sameNoCase(nb, (size_t)(ne - nb), kb, kn)) continue;
    if (!eq) return false;
    const char *vb = eq + 1, *ve = e;
    trim(&vb, &ve);
    *vbeg = vb;
    *vend = ve;
    return true;
  }
  return false;
}

// Copies the n characters at s into buf (size bytes) as the Win32 reader
// copies a value or a default: one pair of equal quotes
// (" or ') around the text is removed, but the closing one only when the
// buffer had room for the text after the opening quote. So a cut text keeps
// what was cut, and a quoted text that just fits loses its last character.
size_t copyEntry(const char *s, size_t n, char *buf, size_t size) {
  bool quoted = n >= 2 && (s[0] == '"' || s[0] == '\'') && s[n - 1] == s[0];
  if (quoted) s++, n--;
  size_t k = n < size - 1 ? n : size - 1;
  memcpy(buf, s, k);
  buf[k] = 0;
  if (quoted && size >= n && k > 0) buf[--k] = 0;
  return k;
}

// The integer reading of a profile value, as the Win32 reader (Wine's, which
// the win32 tests run on) does it: every character up to the space is
// skipped, then an optional sign, then a decimal number or one with the
// prefix 0x, 0o or 0b (lower case only: "0X1F" is 0 and a letter); it ends at
// the first character that is not a digit of its base and wraps around in
// 32 bits.
int profileNumber(const char *s) {
  while (*s && (unsigned char)*s <= ' ') s++;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  unsigned base = 10;
  if (s[0] == '0' && s[1] == 'x') base = 16;
  else if (s[0] == '0' && s[1] == 'o') base = 8;
  else if (s[0] == '0' && s[1] == 'b') base = 2;
  if (base != 10) s += 2;
  uint32_t value = 0;
  for (;; s++) {
    unsigned d;
    if (*s >= '0' && *s <= '9') d = (unsigned)(*s - '0');
    else if (*s >= 'a' && *s <= 'z') d = (unsigned)(*s - 'a' + 10);
    else if (*s >= 'A' && *s <= 'Z') d = (unsigned)(*s - 'A' + 10);
    else break;
    if (d >= base) break;
    value = value * base + d;
  }
  return (int)(negative ? 0u - value : value);
}

long monotonicMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long)ts.tv_sec * 1000L + (long)(ts.tv_nsec / 1000000L);
}

// The moment the program was loaded, the zero of PLATclock.
const long processStartMs = monotonicMs();

// True when the environment entry ("NAME=value") is of the variable name
// (n characters) without regard to case.
bool entryOf(const char *entry, const char *name, size_t n) {
  return strncasecmp(entry, name, n) == 0 && entry[n] == '=';
}

} // namespace

extern "C" {

int PLATmessageBox(const char *text, const char *caption, int buttons) {
  if (!isatty(0) || !isatty(2)) return 0;
  fprintf(stderr, "%s: %s%s", caption ? caption : "", text ? text : "",
          buttons == PLAT_MB_YESNO ? " [y/N] " : " [press Enter] ");
  fflush(stderr);
  char line[64];
  if (!fgets(line, sizeof line, stdin)) return 0;
  if (buttons != PLAT_MB_YESNO) return 1;
  return line[0] == 'y' || line[0] == 'Y';
}

void PLATabort(void) {
  // No handler of the runtime runs; the C library's abort may still raise
  // SIGABRT, which is what a debugger or a death test expects to see.
  abort();
}

long PLATprocessId(void) { return (long)getpid(); }

void PLATtrimHeap(void) {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

size_t PLATprogramPath(char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  ssize_t n = readlink("/proc/self/exe", buf, size - 1);
  if (n <= 0 || (size_t)n >= size - 1) return 0;
  buf[n] = 0;
  toRuntimeForm(buf);
  return (size_t)n;
}

size_t PLATwindowsDir(char *buf, size_t size) {
  return dirSetting("KYT_WINDIR", "/etc", buf, size);
}

size_t PLATsystemDir(char *buf, size_t size) {
  return dirSetting("KYT_SYSDIR", "/usr/lib", buf, size);
}

int PLATuserName(char *buf, size_t size) {
  struct passwd pw, *res = nullptr;
  char scratch[1024];
  if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &res) != 0 || !res)
    return -1;
  platCopyOut(res->pw_name, buf, size);
  return 0;
}

int PLATgroupName(char *buf, size_t size) {
  struct group gr, *res = nullptr;
  char scratch[4096];
  if (getgrgid_r(getegid(), &gr, scratch, sizeof scratch, &res) != 0 || !res)
    return (int)0x80004005;
  platCopyOut(res->gr_name, buf, size);
  return 0;
}

int PLATcomputerName(char *buf, size_t size) {
  char name[256];
  if (gethostname(name, sizeof name) != 0) return -1;
  name[sizeof name - 1] = 0;
  platCopyOut(name, buf, size);
  return 0;
}

char *PLATgetenv(const char *name) {
  if (!name || platFails(PLAT_FAULT_ENV)) return nullptr;
  if (char *value = getenv(name)) return value;
  size_t n = strlen(name);
  for (char **entry = environ; entry && *entry; entry++)
    if (entryOf(*entry, name, n)) return *entry + n + 1;
  return nullptr;
}

int PLATsetenv(const char *name, const char *value) {
  if (!name || !*name || strchr(name, '=')) {
    errno = EINVAL;
    return -1;
  }
  // Win32 holds one variable of a name whatever the case of its letters:
  // the other spellings go first, so that a lookup without regard to case
  // finds this value and a removal leaves none behind.
  size_t n = strlen(name);
  for (;;) {
    char **entry = environ;
    while (entry && *entry && !(entryOf(*entry, name, n) && strncmp(*entry, name, n) != 0)) entry++;
    if (!entry || !*entry) break;
    std::string other(*entry, n);
    if (unsetenv(other.c_str()) != 0) return -1;
  }
  // As on Win32, an empty value removes the variable.
  return value && *value ? setenv(name, value, 1) : unsetenv(name);
}

size_t PLATprofileString(const char *section, const char *key, const char *def,
                         char *buf, size_t size, const char *file) {
  if (!buf || size == 0) return 0;
  if (!def) def = "";
  if (!section || !key || platFails(PLAT_FAULT_PROFILE)) return platCopyOut(def, buf, size);
  if (!file) {
    // The Windows profile: only what the runtime reads has a value here.
    const char *lang = sameNoCase(section, strlen(section), "Intl", 4) &&
                               sameNoCase(key, strlen(key), "sLanguage", 9)
                           ? systemLanguage()
                           : nullptr;
    return platCopyOut(lang ? lang : def, buf, size);
  }
  char *text = nullptr;
  const char *vb, *ve;
  size_t n;
  // Like Win32, the default loses its trailing blanks (but not its first
  // character) and is then copied as a value is.
  size_t dn = strlen(def);
  while (dn > 1 && def[dn - 1] == ' ') dn--;
  if (profileLookup(file, section, key, &text, &vb, &ve))
    n = copyEntry(vb, (size_t)(ve - vb), buf, size);
  else
    n = copyEntry(def, dn, buf, size);
  free(text);
  return n;
}

int PLATprofileInt(const char *section, const char *key, int def,
                   const char *file) {
  // As on Win32: the string read (quotes removed) of at most 29 characters;
  // an absent or empty value gives the default.
  char value[30];
  if (!file || !section || !key) return def;
  if (PLATprofileString(section, key, "", value, sizeof value, file) == 0) return def;
  return profileNumber(value);
}

char *PLATcurrentDir(char *buf, size_t size) {
  if (!buf || size == 0 || !getcwd(buf, size)) return nullptr;
  toRuntimeForm(buf);
  return buf;
}

int PLATfileKind(const char *path) {
  struct stat st;
  char host[4096];
  if (!path || platFails(PLAT_FAULT_STAT)) return PLAT_NONE;
  char *h = hostPath(path, host, sizeof host);
  if (platWithCase(h, [&] { return stat(h, &st); }) != 0) return PLAT_NONE;
  if (S_ISREG(st.st_mode)) return PLAT_FILE;
  if (S_ISDIR(st.st_mode)) return PLAT_DIR;
  return PLAT_OTHER;
}

struct PlatLock {
  pthread_mutex_t mutex;
};

PlatLock *PLATlockNew(void) {
  if (platFails(PLAT_FAULT_LOCK_NEW)) return nullptr;
  PlatLock *l = new (std::nothrow) PlatLock;
  if (!l) return nullptr;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  int rc = pthread_mutex_init(&l->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) {
    delete l;
    return nullptr;
  }
  return l;
}

void PLATlockDelete(PlatLock *lock) {
  if (!lock) return;
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
}

int PLATlock(PlatLock *lock) {
  return lock && !platFails(PLAT_FAULT_LOCK) ? pthread_mutex_lock(&lock->mutex) : -1;
}
int PLATunlock(PlatLock *lock) { return lock ? pthread_mutex_unlock(&lock->mutex) : -1; }

unsigned long PLATthreadId(void) { return (unsigned long)pthread_self(); }
void PLATyield(void) { sched_yield(); }

// The futex of the word: private to the process.
void PLATwaitWord(const void *address, uint32_t expected, unsigned long ms) {
  struct timespec limit = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  syscall(SYS_futex, address, FUTEX_WAIT_PRIVATE, expected, &limit, nullptr, 0);
}

int PLATprocessFence(void) {
  // Registered once; a system without the expedited command answers -1.
  static const bool usable =
      syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return usable && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

const volatile char *PLATsingleThreadedFlag(void) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  return (const volatile char *)&__libc_single_threaded;
#else
  static const char never = 0;
  return &never;
#endif
}

void PLATwakeWord(const void *address, int all) {
  syscall(SYS_futex, address, FUTEX_WAKE_PRIVATE, all ? INT32_MAX : 1, nullptr, nullptr, 0);
}
void PLATsleep(unsigned long ms) {
  struct timespec ts;
  ts.tv_sec = (time_t)(ms / 1000);
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

long PLATclock(void) { return monotonicMs() - processStartMs; }

} // extern "C"
