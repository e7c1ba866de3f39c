// The resource back end: the list of modules searched for resources, the
// "index" resource that binds groups to string-table ranges, USER resources
// opened by name, string-table and catalogue lookups, and the per-locale
// resource libraries.
#include "rmgrint.h"

#include <kyt/os.h>
#include "platform/platform.h"
#include <kyt/stp.h>

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

namespace {

const char kResourceType[] = "USER";
const size_t kMaxGroupName = 63;
const int kPathSize = 256;
const int kBaseNameSize = 64;

// Set by tests to stand in for the running program.
RmgrModuleHandle programOverride = nullptr;

using kyt::detail::isBlank;
using kyt::detail::isSpace;
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The text of the open resource after the read position: it ends at the end
// of the data or at the first NUL, whichever comes first.
const char *textEnd(const RmgrCursor *cursor) {
  const char *p = (const char *)cursor->current;
  const char *end = (const char *)cursor->end;
  const void *nul = memchr(p, 0, (size_t)(end - p));
  return nul ? (const char *)nul : end;
}

// A decimal number at p (digits only, value kept modulo 2^32); false when
// there is no digit.
bool readNumber(const char *&p, const char *end, uint32_t &value) {
  if (p >= end || !isDigit(*p)) return false;
  value = 0;
  while (p < end && isDigit(*p)) value = value * 10 + (uint32_t)(*p++ - '0');
  return true;
}

void skipBlanks(const char *&p, const char *end) {
  while (p < end && isBlank(*p)) p++;
}

// The string id of message index of a group bound to a string table.
int32_t stringId(const RmgrGroup *group, int index) {
  return (int32_t)(uint16_t)((uint32_t)group->firstId + (uint32_t)index);
}

// One line of a catalogue: "<number> <text>", blanks allowed before either.
struct CatalogueLine {
  bool numbered; // false for a line without a number (the closing empty line)
  uint16_t number;
  const char *text; // up to the first CR or LF, or the end
  size_t length;
};

// Reads the line at p and moves p past it; false when the text is done. A
// last line without a line feed ends the text.
bool nextLine(const char *&p, const char *end, CatalogueLine &out) {
  if (p >= end) return false;
  const char *line = p;
  uint32_t value = 0;
  skipBlanks(line, end);
  out.numbered = readNumber(line, end, value);
  out.number = (uint16_t)value;
  skipBlanks(line, end);
  out.text = line;
  while (line < end && *line != '\r' && *line != '\n') line++;
  out.length = (size_t)(line - out.text);
  // Line ends are found character by character: a line feed byte inside a
  // double-byte character does not end the line.
  while (p < end && *p != '\n') p = PLATcharNext(p, end);
  if (p < end) p++;
  return true;
}

void copyText(const char *text, size_t length, char *buffer, uint16_t capacity) {
  if (length > (size_t)capacity - 1) length = (size_t)capacity - 1;
  memcpy(buffer, text, length);
  buffer[length] = 0;
}

// The numbers of a catalogue group with their texts, read once from its
// catalogue (the first line of a number holds its text). Kept as the group's
// ownedBuffer, one block: the entries in ascending number order, then the
// texts.
struct CatalogueEntry {
  uint16_t number;
  uint32_t offset; // of the text, behind the entries
  uint32_t length;
};
struct CatalogueIndex {
  RmgrModule *module; // where the catalogue was read
  uint32_t count;
  CatalogueEntry entries[1];
};

const char *indexTexts(const CatalogueIndex *index) {
  return (const char *)(index->entries + index->count);
}

// The index of the open catalogue; null when memory runs out.
CatalogueIndex *indexCatalogue(const RmgrCursor *cursor, RmgrModule *module) {
  const char *start = (const char *)cursor->current, *end = textEnd(cursor), *p = start;
  CatalogueLine line;
  size_t lines = 0, textBytes = 0;
  while (nextLine(p, end, line))
    if (line.numbered) {
      lines++;
      textBytes += line.length;
    }
  size_t entryBytes = sizeof(CatalogueEntry) * (lines ? lines : 1);
  CatalogueIndex *index =
      (CatalogueIndex *)OSalloc(offsetof(CatalogueIndex, entries) + entryBytes + textBytes);
  if (!index) return nullptr;
  index->module = module;
  index->count = (uint32_t)lines;
  char *texts = (char *)indexTexts(index);
  size_t n = 0, offset = 0;
  for (p = start; nextLine(p, end, line);)
    if (line.numbered) {
      index->entries[n++] = CatalogueEntry{line.number, (uint32_t)offset, (uint32_t)line.length};
      memcpy(texts + offset, line.text, line.length);
      offset += line.length;
    }
  // Ascending numbers, the first line of each number first (later lines of
  // a number are never found): an insertion sort, as catalogues are written
  // in order already.
  for (size_t i = 1; i < n; i++) {
    CatalogueEntry e = index->entries[i];
    size_t j = i;
    for (; j > 0 && index->entries[j - 1].number > e.number; j--) index->entries[j] = index->entries[j - 1];
    index->entries[j] = e;
  }
  return index;
}

KytStatus findIndexed(const CatalogueIndex *index, int number, char *buffer, uint16_t capacity) {
  const CatalogueEntry *end = index->entries + index->count;
  const CatalogueEntry *e = std::lower_bound(
      index->entries, end, (uint16_t)number,
      [](const CatalogueEntry &a, uint16_t n) { return a.number < n; });
  if (e == end || e->number != (uint16_t)number) return KYT_E_FAIL;
  copyText(indexTexts(index) + e->offset, e->length, buffer, capacity);
  return 0;
}

// The text of number in the open catalogue, read line by line.
KytStatus scanCatalogue(const RmgrCursor *cursor, int number, char *buffer, uint16_t capacity) {
  const char *p = (const char *)cursor->current, *end = textEnd(cursor);
  CatalogueLine line;
  while (nextLine(p, end, line))
    if (line.numbered && line.number == (uint16_t)number) {
      copyText(line.text, line.length, buffer, capacity);
      return 0;
    }
  return KYT_E_FAIL;
}

// Parses the index lines of the open resource and binds the groups they
// list to module.
KytStatus parseIndex(RmgrContext *context, RmgrModule *module) {
  const char *p = (const char *)context->cursor->current;
  const char *end = textEnd(context->cursor);
  char name[kMaxGroupName + 1];
  KYT_BEGIN;
  for (;;) {
    while (p < end && isSpace(*p)) p++;
    if (p >= end) break;
    size_t n = 0;
    for (; p < end && !isSpace(*p); p++)
      if (n < kMaxGroupName) name[n++] = *p;
    name[n] = 0;
    RmgrGroup *group = (RmgrGroup *)STPlookup(context->groups, name);
    if (group) group->bound = 0;
    group = _RMGRnewGroup(context, name, 0, module);
    if (!group) KYT_FAIL(KYT_E_UNEXPECTED);
    uint32_t value = 0;
    skipBlanks(p, end);
    if (readNumber(p, end, value)) group->firstId = (int32_t)value;
    if (module->header.version != 0) {
      skipBlanks(p, end);
      if (readNumber(p, end, value)) group->count = (uint16_t)value;
    }
    // Anything else on the line is ignored.
    while (p < end && *p != '\n') p++;
  }
KYT_CLEANUP:
  KYT_END;
}

// Unbinds every group bound to module (whose index was read only in part
// before a failure), so that none keeps a pointer to it once it is freed.
void unbindGroups(RmgrContext *context, RmgrModule *module) {
  const char *name;
  void *value;
  if (!context->groups) return;
  STPfirst(context->groups);
  while (STPnext(context->groups, &name, &value)) {
    RmgrGroup *group = (RmgrGroup *)value;
    if (group && group->module == module) {
      group->module = nullptr;
      group->bound = 0;
      // A catalogue index of the module goes with it.
      OSfree(group->ownedBuffer);
      group->ownedBuffer = nullptr;
    }
  }
}

bool addCandidate(char *path, const char *first, const char *second, const char *third) {
  int n = snprintf(path, kPathSize, "%s%s%s", first, second, third);
  return n > 0 && n < kPathSize;
}

} // namespace

extern "C" {

RmgrModuleHandle _RMGRsetProgramModule(RmgrModuleHandle module) {
  RmgrModuleHandle previous = programOverride;
  programOverride = module;
  return previous;
}

KytStatus _RMGRaddModule(RmgrModuleHandle handle) {
  RmgrContext *context = _RMGRinitialize();
  RmgrModule *module = nullptr;
  KYT_BEGIN;
  _RMGRlock();
  KYT_ASSERT(handle != nullptr);
  if (!handle || !context) KYT_FAIL(KYT_E_UNEXPECTED);
  module = (RmgrModule *)OScalloc(sizeof(RmgrModule));
  if (!module) KYT_FAIL(KYT__CORE_E_MEMORY);
  module->handle = handle;
  module->next = context->modules;
  context->modules = module;
  KYT_CHECK(_RMGRreadIndex(context));
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT && module && context->modules == module) {
      context->modules = module->next;
      unbindGroups(context, module);
      OSfree(module);
    }
  }
  _RMGRunlock();
  KYT_END;
}

KytStatus _RMGRaddProgramModule(RmgrContext *context) {
  KYT_BEGIN;
  KYT_CHECK(_RMGRaddModule(programOverride ? programOverride : PLATprogramModule()));
KYT_CLEANUP:
  return 0;
}

KytStatus _RMGRreadIndex(RmgrContext *context) {
  RmgrModule *found = nullptr;
  KYT_BEGIN;
  _RMGRlock();
  if (!context->modules) {
    _RMGRaddProgramModule(context);
    goto done;
  }
  KYT_CHECK(_RMGRopenResource(context, "index", &found));
  // An index found only in an older module binds nothing new.
  if (found == context->modules) KYT_CHECK(parseIndex(context, found));
KYT_CLEANUP:
  _RMGRcloseResource(context);
done:
  _RMGRunlock();
  KYT_END;
}

KytStatus _RMGRopenResource(RmgrContext *context, const char *name, RmgrModule **moduleInOut) {
  RmgrModule *module;
  void *resource = nullptr, *loaded = nullptr;
  const unsigned char *data;
  KYT_BEGIN;
  KYT_ASSERT(context && name && *name);
  if (!context || !name || !*name) KYT_FAIL(KYT_E_UNEXPECTED);
  module = moduleInOut && *moduleInOut ? *moduleInOut : context->modules;
  for (; module; module = module->next) {
    resource = PLATfindResource(module->handle, name, kResourceType);
    loaded = resource ? PLATloadResource(module->handle, resource) : nullptr;
    if (loaded) break;
  }
  if (!loaded) KYT_FAIL(KYT_E_UNEXPECTED);
  data = (const unsigned char *)PLATlockResource(loaded);
  if (!context->cursor || !data) KYT_FAIL(KYT_E_UNEXPECTED);
  context->cursor->start = context->cursor->current = data;
  context->cursor->end = data + PLATsizeofResource(module->handle, resource);
  context->openResource = loaded;
  if (moduleInOut) *moduleInOut = module;
  KYT_CHECK(_RMGRcheckHeader(context, &module->header));
KYT_CLEANUP:
  KYT_END;
}

KytStatus _RMGRfindCatalogueLine(RmgrContext *context, RmgrGroup *group, int number,
                                 char *buffer, int length) {
  uint16_t capacity = (uint16_t)length;
  CatalogueIndex *index = (CatalogueIndex *)group->ownedBuffer;
  KYT_BEGIN;
  if (capacity == 0) KYT_FAIL(KYT_E_UNEXPECTED);
  if (!index || !group->module || index->module != group->module) {
    RmgrModule *module = group->module;
    KytStatus opened = _RMGRopenResource(context, group->name, &module);
    if (module) group->module = module;
    KYT_CHECK(opened);
    OSfree(group->ownedBuffer);
    group->ownedBuffer = index = indexCatalogue(context->cursor, group->module);
    if (!index) {
      // No memory for the index: this lookup scans the text.
      KytStatus found = scanCatalogue(context->cursor, number, buffer, capacity);
      _RMGRcloseResource(context);
      KYT_CHECK(found);
      goto done;
    }
    _RMGRcloseResource(context);
  }
  KYT_CHECK(findIndexed(index, number, buffer, capacity));
done:
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) _RMGRcloseResource(context);
  }
  KYT_END;
}

KytStatus _RMGRlookupString(RmgrContext *context, RmgrGroup *group, int number, char *buffer,
                            int length) {
  RmgrGroup *known;
  uint16_t capacity = (uint16_t)length;
  KYT_BEGIN;
  if (!context || !buffer || capacity == 0 || !group) KYT_FAIL(KYT_E_UNEXPECTED);
  buffer[0] = 0;
  known = group->name ? (RmgrGroup *)STPlookup(context->groups, group->name) : nullptr;
  if (!known) KYT_FAIL(KYT_E_UNEXPECTED);
  if ((int16_t)known->firstId == 0) {
    KYT_CHECK(_RMGRfindCatalogueLine(context, known, number, buffer, length));
    goto done;
  }
  if (!known->module || !known->module->handle) KYT_FAIL(KYT_E_UNEXPECTED);
  if (known->module->header.version != 0 && (uint16_t)number > (uint16_t)(known->count - 1))
    KYT_FAIL(KYT__CORE_E_INVALIDARG);
  if (PLATloadString(known->module->handle, (unsigned)stringId(known, number), buffer, capacity) == 0)
    KYT_FAIL(KYT_E_FAIL);
done:
KYT_CLEANUP:
  KYT_END;
}

int32_t _RMGRstringId(RmgrContext *context, RmgrGroup *group, int index) {
  RmgrGroup *known = context && group && group->name
                         ? (RmgrGroup *)STPlookup(context->groups, group->name)
                         : nullptr;
  return known ? stringId(known, index) : -1;
}

KytStatus _RMGRgetCount(RmgrGroup *group, uint16_t *countOut) {
  char *text = nullptr;
  KYT_BEGIN;
  KYT_ASSERT(group && countOut);
  if (!group || !countOut) KYT_FAIL(KYT_E_UNEXPECTED);
  if (!group->bound) {
    // Binds a catalogue group to the module of its catalogue.
    KYT_CHECK(RMGRdupString(group, 0, &text));
  }
  KYT_ASSERT(group->module && group->module->header.version != 0 && group->count != 0);
  *countOut = group->count;
KYT_CLEANUP:
  RMGRfreeString(text);
  KYT_END;
}

KytStatus _RMGRfreeModules(RmgrContext *context) {
  _RMGRlock();
  while (context->modules) {
    RmgrModule *module = context->modules;
    context->modules = module->next;
    if (module->owned) PLATfreeLibrary(module->handle);
    OSfree(module);
  }
  _RMGRunlock();
  return 0;
}

KytStatus _RMGRlibraryBaseName(const char *locale, const char *name, char *out) {
  snprintf(out, 9, "%.5s%.3s", name, locale);
  return 0;
}

KytStatus _RMGRfindLibrary(RmgrContext *context, const char *locale, const char *baseName,
                           RmgrModuleHandle *handleOut) {
  char file[kBaseNameSize];
  char path[kPathSize];
  char candidates[2][kPathSize];
  int count = 0;
  const char *dataDir = OSgetDataDir();
  char *programDir = OSgetProgramDir();
  RmgrModuleHandle handle = nullptr;
  KYT_BEGIN;
  *handleOut = nullptr;
  snprintf(file, sizeof file, "%s.dll", baseName);
  // Without a data directory there is no config folder to look in.
  if (dataDir && *dataDir && addCandidate(path, dataDir, "\\config\\", locale) &&
      addCandidate(candidates[count], path, "\\", file))
    count++;
  if (programDir && addCandidate(candidates[count], programDir, "\\", file)) count++;
  for (int i = 0; i < count; i++) {
    _RMGRlog(context, "Searching for %s.", candidates[i]);
    if (!PLATlibraryExists(candidates[i])) continue;
    handle = PLATloadLibrary(candidates[i]);
    if ((uintptr_t)handle <= 32) KYT_FAIL(KYT_E_FAIL);
    _RMGRlog(context, "Found dll %s.", candidates[i]);
    *handleOut = handle;
    goto done;
  }
  KYT_FAIL(KYT_E_FAIL);
done:
KYT_CLEANUP:
  OSfree(programDir);
  KYT_END;
}

KytStatus RMGRloadLanguageLibrary(const char *name) {
  RmgrContext *context = _RMGRinitialize();
  char *baseName = (char *)OSalloc(9);
  const char *locale;
  RmgrModuleHandle handle = nullptr;
  KytStatus found = KYT_E_FAIL;
  KYT_BEGIN;
  _RMGRlock();
  if (!baseName) KYT_FAIL(KYT__CORE_E_MEMORY);
  if (!name || !context) KYT_FAIL(KYT_E_UNEXPECTED);
  locale = OSgetLocale();
  // A locale name longer than three characters names no library: only the
  // "C" library can serve it.
  if (locale && strlen(locale) <= 3) {
    _RMGRlibraryBaseName(locale, name, baseName);
    found = _RMGRfindLibrary(context, locale, baseName, &handle);
  } else {
    KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
  }
  if (found < 0) {
    _RMGRlibraryBaseName("C", name, baseName);
    KYT_CHECK(_RMGRfindLibrary(context, "C", baseName, &handle));
  }
  {
    KytStatus added = _RMGRaddModule(handle);
    if (added < 0) PLATfreeLibrary(handle);
    KYT_CHECK(added);
  }
  context->modules->owned = 1;
KYT_CLEANUP:
  OSfree(baseName);
  _RMGRunlock();
  KYT_END;
}

} // extern "C"
