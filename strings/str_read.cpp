// Case, class and named translation tables read from the files of the
// locale directory, and the rebuilding of the tables from the C library.
#include <kyt/str.h>

#include "strings/strint.h"

#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/threads.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {

// ---- paths of the locale directory ------------------------------------------
const int kPathMax = PATH_BUFFER_SIZE;
using kyt::detail::formatTablePath;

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

using kyt::detail::directiveText;

const int kLineMax = 80; // lines of at most 79 characters

void setName(NamedXlateTable *namedOut, const char *text) {
  if (namedOut) kyt::detail::copyCut(namedOut->name, text, sizeof namedOut->name);
}

// Opens a table file for reading, the table's name defaulting to its path.
FILE *openTable(const char *path, NamedXlateTable *namedOut) {
  if (!path) return nullptr;
  setName(namedOut, path);
  return OSfopen(path, "rb");
}

// Reads the lines of f, handling "#name" and comments, and hands every other
// line to onLine; closes f.
template <class OnLine> void readLines(FILE *f, NamedXlateTable *namedOut, OnLine onLine) {
  kyt::detail::readTableLines<kLineMax>(f, [&](const char *line) {
    if (const char *name = directiveText(line, "#name"))
      setName(namedOut, name);
    else if (line[0] != '#')
      onLine(line);
  });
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
  if (formatTablePath(path, PATH_DIR_FILE, dir, name) && lockList()) {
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
    if (kyt::detail::parseMapping(line, &from, &to)) table[from] = (unsigned char)to;
  });
  return 1;
}

int strReadClassFile(unsigned char *table, int bit, const char *path, NamedXlateTable *namedOut) {
  if (!table) return 0;
  FILE *f = openTable(path, namedOut);
  if (!f) return 0;
  for (int c = 0; c < 256; ++c) table[c] &= (unsigned char)~bit;
  readLines(f, namedOut, [&](const char *line) {
    kyt::detail::parseClassItems(line, [&](int c) { table[c] |= (unsigned char)bit; });
  });
  return 1;
}

void strReadTables(const char *dataDir) {
  if (!dataDir || !*dataDir) return;
  char dir[kPathMax], path[kPathMax];
  if (!formatTablePath(dir, PATH_LOCALE_DIR, dataDir, nullptr)) return;
  OSdir *listing = OSopenDir(dir);
  for (const char *name = OSreadDir(listing, 0); name; name = OSreadDir(listing, 0)) {
    if (!isXlateName(name)) continue;
    bool upper = strxcmp(strXtab_lower, name, "upper.x") == 0;
    bool lower = !upper && strxcmp(strXtab_lower, name, "lower.x") == 0;
    if (upper || lower) {
      if (formatTablePath(path, PATH_XLATE_TABLE, dataDir, upper ? "upper" : "lower") &&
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
    if (formatTablePath(path, PATH_CLASS_TABLE, dataDir, c.name) &&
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
