// Character tables kept by the resource manager: translation tables (upper
// case, lower case, identity, accent stripping and up to eight named ones)
// and the global class table, built from static defaults and the files of
// the locale directory; and length-prefixed binary blocks read from named
// resources.
#include "rmgrint.h"

#include "strings/strint.h"

#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/str.h>

#include <stdio.h>
#include <string.h>

namespace {

using kyt::detail::directiveText;
using kyt::detail::formatTablePath;

// Slots of the context's table array.
enum {
  SLOT_GLOBAL = 0,
  SLOT_UPPER = RMGR_CLASS_TABLES, // translation 0
  SLOT_LOWER,
  SLOT_SAME,
  SLOT_ACCENT,
  SLOT_NAMED, // translations 4 to 11
};
const int kNamedMax = RMGR_TABLE_SLOTS - SLOT_NAMED;
const int kTableSize = 256;

struct Bytes {
  unsigned char b[kTableSize];
};

template <class F> constexpr Bytes makeTable(F f) {
  Bytes t{};
  for (int c = 0; c < kTableSize; ++c) t.b[c] = (unsigned char)f(c);
  return t;
}

// The defaults: case over ASCII letters only, and the static global classes
// without the bit of the no-break space, which no class file names.
constexpr Bytes kIdentity = makeTable([](int c) { return c; });
constexpr Bytes kAsciiUpper = makeTable(kyt::detail::asciiUpper);
constexpr Bytes kAsciiLower = makeTable(kyt::detail::asciiLower);
constexpr Bytes kGlobalClasses =
    makeTable([](int c) { return kyt::detail::staticClassBits(c) & ~STR_CLASS_NBSP; });

// File names are compared without regard to ASCII case.
bool sameName(const char *a, const char *b) { return strxcmp(kAsciiLower.b, a, b) == 0; }

bool endsWith(const char *name, const char *suffix) {
  size_t n = strlen(name), k = strlen(suffix);
  return n >= k && sameName(name + n - k, suffix);
}

RmgrCharTable *newTable(const unsigned char *initial, const char *name) {
  RmgrCharTable *table = (RmgrCharTable *)OScalloc(sizeof(RmgrCharTable));
  if (!table) return nullptr;
  table->data = (unsigned char *)OSalloc(kTableSize);
  table->length = kTableSize;
  if (name) table->name = strsave(name);
  if (!table->data || (name && !table->name)) {
    kyt::detail::freeCharTable(table);
    return nullptr;
  }
  memcpy(table->data, initial, kTableSize);
  return table;
}

void setTableName(RmgrCharTable *table, const char *name) {
  char *copy = strsave(name);
  if (!copy) return; // no memory: the table keeps its name
  OSfree(table->name);
  table->name = copy;
}

// The low 8 bits of the decimal number at p (0 when there is none), however
// long it is.
unsigned char lowByteOfDecimal(const char *p) {
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  unsigned value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = (value * 10 + (unsigned)(*p - '0')) & 0xFF;
  return (unsigned char)(negative ? 0u - value : value);
}

// Reads the table file of the data directory made from template index and
// base into slot, when that names a regular file.
void readFixedTable(RmgrContext *context, int slot, int index, const char *base) {
  char path[PATH_BUFFER_SIZE];
  if (!formatTablePath(path, index, OSgetDataDir(), base) || OSfileKind(path) != OS_KIND_FILE)
    return;
  if (slot == SLOT_GLOBAL)
    _RMGRreadClassFile(context->tables[slot], path);
  else
    _RMGRreadXlateFile(context->tables[slot], path);
}

// A named table from the file name of the locale directory dir, in the next
// free named slot; a file that cannot be opened is skipped.
void readNamedTable(RmgrContext *context, int *named, const char *dir, const char *name) {
  char path[PATH_BUFFER_SIZE];
  int n = snprintf(path, sizeof path, "%s%c%s", dir, OS_DIR_SEP, name);
  if (n < 0 || n >= (int)sizeof path) return;
  RmgrCharTable *table = _RMGRnewXlateTable(context, nullptr, name);
  if (table && _RMGRreadXlateFile(table, path))
    context->tables[SLOT_NAMED + (*named)++] = table;
  else
    kyt::detail::freeCharTable(table);
}

// Replaces the defaults from the files of the locale directory.
void readLocaleDirectory(RmgrContext *context) {
  const char *dataDir = OSgetDataDir();
  char dir[PATH_BUFFER_SIZE];
  if (!dataDir || !*dataDir || !formatTablePath(dir, PATH_LOCALE_DIR, dataDir, nullptr)) return;
  OSdir *listing = OSopenDir(dir);
  int named = 0;
  for (const char *name; (name = OSreadDir(listing, 0)) != nullptr;) {
    if (sameName(name, "upper.x"))
      readFixedTable(context, SLOT_UPPER, PATH_XLATE_TABLE, "upper");
    else if (sameName(name, "lower.x"))
      readFixedTable(context, SLOT_LOWER, PATH_XLATE_TABLE, "lower");
    else if (sameName(name, "accent.x"))
      readFixedTable(context, SLOT_ACCENT, PATH_XLATE_TABLE, "accent");
    else if (sameName(name, "global.i"))
      readFixedTable(context, SLOT_GLOBAL, PATH_CLASS_TABLE, "global");
    else if (endsWith(name, ".x") && named < kNamedMax)
      readNamedTable(context, &named, dir, name);
    // Any other class file, and any other name, is not read.
  }
  OScloseDir(listing);
}

void freeTables(RmgrContext *context) {
  for (RmgrCharTable *&table : context->tables) {
    kyt::detail::freeCharTable(table);
    table = nullptr;
  }
}

KytStatus buildTables(RmgrContext *context) {
  RmgrCharTable **slot = context->tables;
  KYT_BEGIN;
  slot[SLOT_SAME] = _RMGRnewXlateTable(context, nullptr, nullptr);
  slot[SLOT_LOWER] = _RMGRnewXlateTable(context, kAsciiLower.b, nullptr);
  slot[SLOT_UPPER] = _RMGRnewXlateTable(context, kAsciiUpper.b, nullptr);
  slot[SLOT_ACCENT] = _RMGRnewXlateTable(context, nullptr, nullptr);
  slot[SLOT_GLOBAL] = _RMGRnewClassTable(context, kGlobalClasses.b, nullptr);
  if (!slot[SLOT_SAME] || !slot[SLOT_LOWER] || !slot[SLOT_UPPER] || !slot[SLOT_ACCENT] ||
      !slot[SLOT_GLOBAL])
    KYT_FAIL(KYT__CORE_E_MEMORY);
  readLocaleDirectory(context);
  context->tablesLoaded = 1;
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) freeTables(context);
  }
  KYT_END;
}

// The table of slot first + index, index below count, loading the tables on
// first use.
KytStatus getTable(int first, int count, int index, RmgrCharTable **tableOut) {
  RmgrContext *context = _RMGRinitialize();
  KYT_BEGIN;
  KYT_ASSERT(tableOut != nullptr);
  _RMGRlock();
  if (tableOut) *tableOut = nullptr;
  if (index < 0 || index >= count) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  if (!context || !tableOut || RMGRloadTables(context) < 0) KYT_FAIL(KYT_E_UNEXPECTED);
  if (!context->tables[first + index]) KYT_FAIL(KYT_E_UNEXPECTED);
  *tableOut = context->tables[first + index];
KYT_CLEANUP:
  _RMGRunlock();
  KYT_END;
}

} // namespace

namespace kyt::detail {

void freeCharTable(RmgrCharTable *table) {
  if (!table) return;
  OSfree(table->name);
  OSfree(table->data);
  OSfree(table);
}

} // namespace kyt::detail

extern "C" {

RmgrCharTable *_RMGRnewXlateTable(RmgrContext *context, const unsigned char *initial,
                                  const char *name) {
  return newTable(initial ? initial : kIdentity.b, name);
}

RmgrCharTable *_RMGRnewClassTable(RmgrContext *context, const unsigned char *initial,
                                  const char *name) {
  static const Bytes kNoClasses{};
  return newTable(initial ? initial : kNoClasses.b, name);
}

int _RMGRreadXlateFile(RmgrCharTable *table, const char *path) {
  FILE *f = table && table->data && path ? OSfopen(path, "rb") : nullptr;
  if (!f) return 0;
  memcpy(table->data, kIdentity.b, kTableSize);
  kyt::detail::readTableLines<80>(f, [&](const char *line) {
    int from, to;
    if (const char *name = directiveText(line, "#name"))
      setTableName(table, name);
    else if (line[0] != '#' && kyt::detail::parseMapping(line, &from, &to))
      table->data[from] = (unsigned char)to;
  });
  return 1;
}

int _RMGRreadClassFile(RmgrCharTable *table, const char *path) {
  FILE *f = table && table->data && path ? OSfopen(path, "rb") : nullptr;
  if (!f) return 0;
  unsigned char mask = 0; // items before the first "#bits" line set nothing
  kyt::detail::readTableLines<128>(f, [&](const char *line) {
    if (const char *bits = directiveText(line, "#bits")) {
      mask = lowByteOfDecimal(bits);
      for (int c = 0; c < kTableSize; ++c) table->data[c] &= (unsigned char)~mask;
    } else if (line[0] != '#') {
      kyt::detail::parseClassItems(line, [&](int c) { table->data[c] |= mask; });
    }
  });
  return 1;
}

KytStatus RMGRloadTables(RmgrContext *context) {
  KYT_BEGIN;
  _RMGRlock();
  if (!context) KYT_FAIL(KYT_E_UNEXPECTED);
  // Once per context: callers read the tables without a lock, so they are
  // never replaced or freed before the context goes.
  if (!context->tablesLoaded) KYT_CHECK(buildTables(context));
KYT_CLEANUP:
  _RMGRunlock();
  KYT_END;
}

KytStatus RMGRgetXlateTable(int index, RmgrCharTable **tableOut) {
  return getTable(RMGR_CLASS_TABLES, RMGR_XLATE_TABLES, index, tableOut);
}

KytStatus RMGRgetClassTable(int index, RmgrCharTable **tableOut) {
  return getTable(0, RMGR_CLASS_TABLES, index, tableOut);
}

KytStatus RMGRgetBlobResource(const char *name, RmgrBlob **blobOut) {
  RmgrContext *context = _RMGRinitialize();
  RmgrModule *module = nullptr;
  KYT_BEGIN;
  KYT_ASSERT(blobOut != nullptr);
  _RMGRlock();
  if (!context || !blobOut) KYT_FAIL(KYT_E_UNEXPECTED);
  *blobOut = nullptr;
  KYT_CHECK(_RMGRopenResource(context, name, &module));
  *blobOut = _RMGRreadBlob(context);
  if (!*blobOut) KYT_FAIL(KYT_E_UNEXPECTED);
KYT_CLEANUP:
  _RMGRcloseResource(context);
  _RMGRunlock();
  KYT_END;
}

} // extern "C"
