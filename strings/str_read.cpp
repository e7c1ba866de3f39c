// Case, class and named translation tables read from the files of the
// locale directory, and the rebuilding of the tables from the C library.
#include <kyt/str.h>

#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/threads.h>

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

// ---- paths of the locale directory ------------------------------------------
const int kPathMax = PATH_BUFFER_SIZE;

// Formats path template index into buf (kPathMax bytes); false when the path
// does not fit, so that a cut path never names another file.
bool formatPath(char *buf, int index, const char *a, const char *b) {
  return PATHformat(buf, index, a ? a : "", b ? b : "") && strlen(buf) < (size_t)kPathMax - 1;
}

// ---- the named-table list ------------------------------------------------------
// Each table is its own allocation, so the pointer strFindXlateTable hands out
// stays valid when the list grows; the array of pointers grows by 5.
kyt::detail::FirstUseMutex<KytMutex> listMutex;
NamedXlateTable **named = nullptr;
int namedCount = 0;
const int kGrowBy = 5;

// Takes the list mutex, made on first use. A failure is an assertion failure.
bool lockList() {
  if (listMutex.lock() < 0) {
    KYT_ASSERT_FAILED();
    return false;
  }
  return true;
}

void unlockList() { listMutex.unlock(); }

bool appendNamed(NamedXlateTable *table) {
  if (namedCount % kGrowBy == 0) {
    void *grown = OSrealloc(named, sizeof *named * (size_t)(namedCount + kGrowBy));
    if (!grown) return false;
    named = (NamedXlateTable **)grown;
  }
  named[namedCount++] = table;
  return true;
}

// ---- reading the files ----------------------------------------------------------

const int kLineMax = 80; // lines of at most 79 characters

void setName(NamedXlateTable *namedOut, const char *text) {
  if (!namedOut) return;
  strncpy(namedOut->name, text, sizeof namedOut->name - 1);
  namedOut->name[sizeof namedOut->name - 1] = 0;
}

// Opens a table file for reading, the table's name defaulting to its path.
FILE *openTable(const char *path, NamedXlateTable *namedOut) {
  if (!path) return nullptr;
  setName(namedOut, path);
  return OSfopen(path, "rb");
}

// Reads the lines of f, handling "#name", comments and empty lines, and hands
// every other line to onLine; closes f.
template <class OnLine> void readLines(FILE *f, NamedXlateTable *namedOut, OnLine onLine) {
  char line[kLineMax], spill[kLineMax];
  for (int n; (n = OSreadLine(f, line, sizeof line)) >= 0;) {
    // The rest of an over-long line is dropped: read as a line of its own, the
    // tail of a comment could pass for a mapping.
    for (int rest = n; rest == kLineMax - 1;) rest = OSreadLine(f, spill, sizeof spill);
    if (strncmp(line, "#name", 5) == 0) {
      const char *rest = line + 5;
      while (kyt::detail::isBlank(*rest)) ++rest;
      setName(namedOut, rest);
    } else if (line[0] && line[0] != '#') {
      onLine(line);
    }
  }
  OSfclose(f);
}

inline bool isByte(int v) { return v >= 0 && v <= 255; }

// A number in the C library's %i notation (after white space: decimal, 0x
// hexadecimal or 0 octal) at p; *end is set past it. A value outside 0..255
// gives -1, however large: scanf's %i would wrap it into range on some hosts.
bool scanNumber(const char *p, int *v, const char **end) {
  char *stop;
  errno = 0;
  long long x = strtoll(p, &stop, 0);
  if (stop == p) return false;
  *v = errno == 0 && x >= 0 && x <= 255 ? (int)x : -1;
  *end = stop;
  return true;
}

// One mapping line: 'a' 'b', 'a' n, n 'b' or n n (numbers in %i notation).
bool parseMapping(const char *line, int *from, int *to) {
  char c1, c2;
  int at = -1;
  const char *end;
  if (sscanf(line, "'%c' '%c'", &c1, &c2) == 2) {
    *from = (unsigned char)c1;
    *to = (unsigned char)c2;
  } else if (sscanf(line, "'%c' %n", &c1, &at) == 1 && at >= 0 &&
             scanNumber(line + at, to, &end)) {
    *from = (unsigned char)c1;
  } else if (scanNumber(line, from, &end)) {
    if (sscanf(end, " '%c'", &c2) == 1)
      *to = (unsigned char)c2;
    else if (!scanNumber(end, to, &end))
      return false;
  } else {
    return false;
  }
  return isByte(*from) && isByte(*to);
}

// The items of a class line, separated by tabs and spaces: 'c' (which may
// quote a blank) or a number in %i notation. Calls onByte for each in 0..255.
template <class OnByte> void parseItems(const char *p, OnByte onByte) {
  for (;;) {
    while (kyt::detail::isBlank(*p)) ++p;
    if (!*p) return;
    if (p[0] == '\'' && p[1]) {
      onByte((unsigned char)p[1]);
      p += p[2] == '\'' ? 3 : 2;
    } else {
      char *end;
      long v = strtol(p, &end, 0);
      if (end != p && v >= 0 && v <= 255) onByte((int)v);
      p += strcspn(p, " \t");
    }
  }
}

// The name ends in ".x" without regard to case.
bool isXlateName(const char *name) {
  size_t n = strlen(name);
  return n >= 2 && strxcmp(strXtab_lower, name + n - 2, ".x") == 0;
}

void readNamedTable(const char *dir, const char *name) {
  NamedXlateTable *table = (NamedXlateTable *)OScalloc(sizeof *table);
  if (!table) return;
  char path[kPathMax];
  bool kept = false;
  if (formatPath(path, PATH_DIR_FILE, dir, name) && lockList()) {
    // An unreadable file adds no table of its own.
    kept = strReadXlateFile(table->table, path, table) && appendNamed(table);
    unlockList();
  }
  if (!kept) OSfree(table);
}

std::atomic<bool> tablesInitialized{false};

} // namespace

extern "C" {

int strReadXlateFile(unsigned char *table, const char *path, NamedXlateTable *namedOut) {
  if (!table) return 0;
  FILE *f = openTable(path, namedOut);
  if (!f) return 0;
  for (int c = 0; c < 256; ++c) table[c] = (unsigned char)c;
  readLines(f, namedOut, [&](const char *line) {
    int from, to;
    if (parseMapping(line, &from, &to)) table[from] = (unsigned char)to;
  });
  return 1;
}

int strReadClassFile(unsigned char *table, int bit, const char *path, NamedXlateTable *namedOut) {
  if (!table) return 0;
  FILE *f = openTable(path, namedOut);
  if (!f) return 0;
  for (int c = 0; c < 256; ++c) table[c] &= (unsigned char)~bit;
  readLines(f, namedOut, [&](const char *line) {
    parseItems(line, [&](int c) { table[c] |= (unsigned char)bit; });
  });
  return 1;
}

void strReadTables(const char *dataDir) {
  if (!dataDir || !*dataDir) return;
  char dir[kPathMax], path[kPathMax];
  if (!formatPath(dir, PATH_LOCALE_DIR, dataDir, nullptr)) return;
  OSdir *listing = OSopenDir(dir);
  for (const char *name = OSreadDir(listing, 0); name; name = OSreadDir(listing, 0)) {
    if (!isXlateName(name)) continue;
    bool upper = strxcmp(strXtab_lower, name, "upper.x") == 0;
    bool lower = !upper && strxcmp(strXtab_lower, name, "lower.x") == 0;
    if (upper || lower) {
      if (formatPath(path, PATH_XLATE_TABLE, dataDir, upper ? "upper" : "lower") &&
          OSfileKind(path) == OS_KIND_FILE)
        strReadXlateFile(upper ? strXtab_upper : strXtab_lower, path, nullptr);
    } else {
      readNamedTable(dir, name);
    }
  }
  OScloseDir(listing);

  static const struct {
    const char *name;
    int bit;
  } classes[] = {
      {"upper", STR_CLASS_UPPER}, {"lower", STR_CLASS_LOWER}, {"punct", STR_CLASS_PUNCT},
      {"space", STR_CLASS_SPACE}, {"digit", STR_CLASS_DIGIT}, {"control", STR_CLASS_CONTROL},
  };
  for (const auto &c : classes) {
    if (formatPath(path, PATH_CLASS_TABLE, dataDir, c.name) &&
        OSfileKind(path) == OS_KIND_FILE)
      strReadClassFile(strItab_global, c.bit, path, nullptr);
  }
}

void strInitTables(void) {
  if (tablesInitialized.exchange(true)) return;
  OSaddExitHandler(strFreeTables);
  strReadTables(OSgetDataDir());
  MBCinitTables();
}

unsigned char *strFindXlateTable(const char *name) {
  if (!name || !lockList()) return nullptr;
  unsigned char *found = nullptr;
  for (int i = namedCount; i-- > 0;)
    if (strxcmp(strXtab_lower, named[i]->name, name) == 0) {
      found = named[i]->table;
      break;
    }
  unlockList();
  return found;
}

void strFreeTables(void) {
  if (!lockList()) return;
  for (int i = 0; i < namedCount; ++i) OSfree(named[i]);
  OSfree(named);
  named = nullptr;
  namedCount = 0;
  unlockList();
}

void strResetTables(void) {
  for (int c = 0; c < 256; ++c) {
    int bits = 0;
    if (isupper(c)) bits |= STR_CLASS_UPPER;
    if (islower(c)) bits |= STR_CLASS_LOWER;
    if (ispunct(c)) bits |= STR_CLASS_PUNCT;
    if (isspace(c)) bits |= STR_CLASS_SPACE;
    strItab_global[c] = (unsigned char)bits;
    strXtab_upper[c] = (unsigned char)(islower(c) ? toupper(c) : c);
    strXtab_lower[c] = (unsigned char)(isupper(c) ? tolower(c) : c);
    strXtab_same[c] = (unsigned char)c;
  }
}

} // extern "C"
