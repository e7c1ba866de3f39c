// Stand-ins for the Win32 services the runtime uses, on POSIX systems.
#include "../platform.h"
#include "../platutil.h"

#include <ctype.h>
#include <errno.h>
#include <grp.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <new>

namespace {

// Runtime paths use backslashes; the host wants slashes.
void toRuntimeForm(char *s) {
  for (; *s; s++)
    if (*s == '/') *s = '\\';
}

// A host copy of a runtime path (backslashes become slashes), in buf.
const char *hostPath(const char *path, char *buf, size_t size) {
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

bool sameNoCase(const char *a, size_t an, const char *b) {
  size_t bn = strlen(b);
  if (an != bn) return false;
  for (size_t i = 0; i < an; i++)
    if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
  return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Finds section/key in a private-profile file with the Win32 rules. Returns
// true and the value's bounds (quotes and blanks removed) in out.
bool profileLookup(const char *file, const char *section, const char *key,
                   char **text, const char **vbeg, const char **vend) {
  // A bare file name is looked for in the Windows directory, as on Win32.
  char full[4096], host[4096];
  if (!strchr(file, '/') && !strchr(file, '\\')) {
    size_t n = PLATwindowsDir(full, sizeof full);
    snprintf(full + n, sizeof full - n, "\\%s", file);
    file = full;
  }
  FILE *f = fopen(hostPath(file, host, sizeof host), "rb");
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

  bool inSection = false;
  char *p = data;
  while (*p) {
    char *end = p;
    while (*end && *end != '\n') end++;
    char *next = *end ? end + 1 : end;
    char *b = p, *e = end;
    while (b < e && isBlank(*b)) b++;
    while (e > b && isBlank(e[-1])) e--;
    if (b < e && *b == '[') {
      char *close = (char *)memchr(b + 1, ']', (size_t)(e - b - 1));
      if (close) {
        char *nb = b + 1, *ne = close;
        while (nb < ne && isBlank(*nb)) nb++;
        while (ne > nb && isBlank(ne[-1])) ne--;
        inSection = sameNoCase(nb, (size_t)(ne - nb), section);
        p = next;
        continue;
      }
    }
    if (inSection && b < e && *b != ';') {
      char *eq = (char *)memchr(b, '=', (size_t)(e - b));
      char *ke = eq ? eq : e;
      while (ke > b && isBlank(ke[-1])) ke--;
      if (sameNoCase(b, (size_t)(ke - b), key)) {
        const char *vb = eq ? eq + 1 : e;
        const char *ve = e;
        while (vb < ve && isBlank(*vb)) vb++;
        if (ve - vb >= 2 && (*vb == '"' || *vb == '\'') && ve[-1] == *vb) {
          vb++;
          ve--;
        }
        *vbeg = vb;
        *vend = ve;
        return true;
      }
    }
    p = next;
  }
  return false;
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

int PLATsetenv(const char *name, const char *value) {
  if (!name) return -1;
  return value ? setenv(name, value, 1) : unsetenv(name);
}

size_t PLATprofileString(const char *section, const char *key, const char *def,
                         char *buf, size_t size, const char *file) {
  if (!buf || size == 0) return 0;
  if (!def) def = "";
  if (!section || !key) return platCopyOut(def, buf, size);
  if (!file) {
    // The Windows profile: only what the runtime reads has a value here.
    const char *lang = sameNoCase(section, strlen(section), "Intl") &&
                               sameNoCase(key, strlen(key), "sLanguage")
                           ? systemLanguage()
                           : nullptr;
    return platCopyOut(lang ? lang : def, buf, size);
  }
  char *text = nullptr;
  const char *vb, *ve;
  size_t n;
  if (profileLookup(file, section, key, &text, &vb, &ve)) {
    n = (size_t)(ve - vb);
    if (n >= size) n = size - 1;
    memcpy(buf, vb, n);
    buf[n] = 0;
  } else {
    // Like Win32, the default loses its trailing blanks.
    n = platCopyOut(def, buf, size);
    while (n > 0 && buf[n - 1] == ' ') buf[--n] = 0;
  }
  free(text);
  return n;
}

int PLATprofileInt(const char *section, const char *key, int def,
                   const char *file) {
  char value[64];
  char *text = nullptr;
  const char *vb, *ve;
  int result = def;
  if (file && section && key && profileLookup(file, section, key, &text, &vb, &ve)) {
    size_t n = (size_t)(ve - vb);
    if (n >= sizeof value) n = sizeof value - 1;
    memcpy(value, vb, n);
    value[n] = 0;
    // Win32 reads leading decimal digits (with a sign, or 0x hex); no digits
    // give 0, an empty value the default.
    if (n > 0) result = (int)strtol(value, nullptr, value[0] == '0' && (value[1] == 'x' || value[1] == 'X') ? 16 : 10);
  }
  free(text);
  return result;
}

char *PLATcurrentDir(char *buf, size_t size) {
  if (!buf || size == 0 || !getcwd(buf, size)) return nullptr;
  toRuntimeForm(buf);
  return buf;
}

int PLATfileKind(const char *path) {
  struct stat st;
  char host[4096];
  if (!path || stat(hostPath(path, host, sizeof host), &st) != 0) return PLAT_NONE;
  if (S_ISREG(st.st_mode)) return PLAT_FILE;
  if (S_ISDIR(st.st_mode)) return PLAT_DIR;
  return PLAT_OTHER;
}

struct PlatLock {
  pthread_mutex_t mutex;
};

PlatLock *PLATlockNew(void) {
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

int PLATlock(PlatLock *lock) { return lock ? pthread_mutex_lock(&lock->mutex) : -1; }
int PLATunlock(PlatLock *lock) { return lock ? pthread_mutex_unlock(&lock->mutex) : -1; }

unsigned long PLATthreadId(void) { return (unsigned long)pthread_self(); }
void PLATyield(void) { sched_yield(); }
void PLATsleep(unsigned long ms) {
  struct timespec ts;
  ts.tv_sec = (time_t)(ms / 1000);
  ts.tv_nsec = (long)(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

} // extern "C"
