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

// The texts of a group, read once from where its binding says they are and
// kept as its ownedBuffer, one block: the entries, the slots, the texts. A
// string-table group's entries are its messages 0 to count - 1 in order
// (length 0: a message the table does not give). A catalogue group's are
// the first line of each of its numbers, found through the slots: open
// addressing on the number, at most half of them used.
struct IndexEntry {
  uint16_t number;
  uint32_t offset; // in texts
  uint32_t length; // kAskPlatform: too long to keep here
};
struct GroupIndex {
  RmgrModule *module; // the group's binding when it was read
  int32_t firstId;
  uint16_t groupCount;
  uint32_t count;    // entries used
  uint32_t slotMask; // slots - 1, a power of two less one (catalogues)
  uint32_t *slots;   // entry + 1, 0 for a free slot
  char *texts;
  IndexEntry entries[1];
};

const uint32_t kAskPlatform = UINT32_MAX;
// String tables of at most this many messages are indexed, texts shorter
// than kKeptText bytes kept.
const uint16_t kMaxIndexedStrings = 4096;
const int kKeptText = 1024;
// The most bytes a character of an ANSI code page takes (UTF-8: 4).
const int kMaxCharBytes = 4;

// A block for entries, slots (0 or a power of two) and textBytes of text,
// made for the group as it is bound now; null when memory runs out.
GroupIndex *newIndex(const RmgrGroup *group, size_t entries, size_t slots, size_t textBytes) {
  size_t entryBytes = sizeof(IndexEntry) * (entries ? entries : 1);
  size_t slotsAt = offsetof(GroupIndex, entries) + entryBytes;
  size_t textsAt = slotsAt + sizeof(uint32_t) * slots;
  GroupIndex *index = (GroupIndex *)OSalloc(textsAt + textBytes);
  if (!index) return nullptr;
  index->module = group->module;
  index->firstId = group->firstId;
  index->groupCount = group->count;
  index->count = 0;
  index->slotMask = slots ? (uint32_t)slots - 1 : 0;
  index->slots = (uint32_t *)((char *)index + slotsAt);
  index->texts = (char *)index + textsAt;
  memset(index->slots, 0, sizeof(uint32_t) * slots);
  return index;
}

// The group's index when it was read for the group as it is bound now (an
// index of a library rebinds a group to another module, first id or count).
// Only the group table's own records come here (knownGroup), so the buffer
// is one this module made for that record, never a copy's.
GroupIndex *currentIndex(const RmgrGroup *group) {
  GroupIndex *index = (GroupIndex *)group->ownedBuffer;
  return index && group->module && index->module == group->module &&
                 index->firstId == group->firstId && index->groupCount == group->count
             ? index
             : nullptr;
}

// The record of the group table that group names: group itself when it was
// found so lately, else the record found by its name (remembered when it is
// group itself); null when there is none.
RmgrGroup *knownGroup(RmgrContext *context, RmgrGroup *group) {
  uintptr_t hash = (uintptr_t)group / alignof(RmgrGroup);
  RmgrGroup **slot = &context->knownGroups[hash % RMGR_KNOWN_GROUPS];
  if (*slot == group) return group;
  RmgrGroup *known = group->name ? (RmgrGroup *)STPlookup(context->groups, group->name) : nullptr;
  if (known == group) *slot = group;
  return known;
}

// Replaces the group's index (null allowed).
void keepIndex(RmgrGroup *group, GroupIndex *index) {
  OSfree(group->ownedBuffer);
  group->ownedBuffer = index;
}

// The slot where a catalogue's number is, or the free slot where it goes.
uint32_t *catalogueSlot(const GroupIndex *index, uint16_t number) {
  uint32_t i = (uint32_t)(((uint64_t)number * 0x9E3779B97F4A7C15ull) >> 40) & index->slotMask;
  for (;; i = (i + 1) & index->slotMask) {
    uint32_t at = index->slots[i];
    if (at == 0 || index->entries[at - 1].number == number) return &index->slots[i];
  }
}

// The index of the open catalogue; null when memory runs out.
GroupIndex *indexCatalogue(const RmgrCursor *cursor, const RmgrGroup *group) {
  const char *start = (const char *)cursor->current, *end = textEnd(cursor), *p = start;
  CatalogueLine line;
  size_t lines = 0, textBytes = 0;
  while (nextLine(p, end, line))
    if (line.numbered) {
      lines++;
      textBytes += line.length;
    }
  size_t slots = 2;
  while (slots < 2 * lines) slots *= 2;
  GroupIndex *index = newIndex(group, lines, slots, textBytes);
  if (!index) return nullptr;
  uint32_t offset = 0;
  for (p = start; nextLine(p, end, line);) {
    if (!line.numbered) continue;
    // The first line of a number holds its text; later ones are never found.
    uint32_t *slot = catalogueSlot(index, line.number);
    if (*slot) continue;
    index->entries[index->count] = IndexEntry{line.number, offset, (uint32_t)line.length};
    *slot = ++index->count;
    memcpy(index->texts + offset, line.text, line.length);
    offset += (uint32_t)line.length;
  }
  return index;
}

KytStatus findIndexed(const GroupIndex *index, int number, char *buffer, uint16_t capacity) {
  uint32_t at = *catalogueSlot(index, (uint16_t)number);
  if (at == 0) return KYT_E_FAIL;
  const IndexEntry &e = index->entries[at - 1];
  copyText(index->texts + e.offset, e.length, buffer, capacity);
  return 0;
}

// The index of a string-table group's messages, read through the platform
// (so it holds what the platform gives, byte for byte); null for a group
// without a count to bound it (the oldest generation of index), with more
// messages than kMaxIndexedStrings, or when memory runs out.
[[gnu::noinline]] GroupIndex *indexStrings(const RmgrGroup *group) {
  uint16_t count = group->count;
  if (count == 0 || count > kMaxIndexedStrings || group->module->header.version == 0)
    return nullptr;
  RmgrModuleHandle handle = group->module->handle;
  // Read with room past the longest text kept: a platform that cuts by
  // characters (win32, in a multi-byte code page) stops up to a character
  // short of the end, so a text longer than kept ones never reads as one.
  char text[kKeptText + kMaxCharBytes];
  auto kept = [](int n) { return n > 0 && n < kKeptText - 1 ? (uint32_t)n : 0; };
  size_t textBytes = 0;
  for (int i = 0; i < count; i++)
    textBytes += kept(PLATloadString(handle, (unsigned)stringId(group, i), text, sizeof text));
  GroupIndex *index = newIndex(group, count, 0, textBytes);
  if (!index) return nullptr;
  uint32_t offset = 0;
  for (int i = 0; i < count; i++) {
    int n = PLATloadString(handle, (unsigned)stringId(group, i), text, sizeof text);
    uint32_t length = kept(n);
    // (The table gives the same text both times; one that would not fit
    // is left to the platform.)
    if (offset + length > textBytes) length = 0;
    index->entries[i] = IndexEntry{(uint16_t)i, offset, n <= 0 ? 0 : length ? length : kAskPlatform};
    memcpy(index->texts + offset, text, length);
    offset += length;
  }
  index->count = count;
  return index;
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

// Reads the group's catalogue (searched from the module where it was last
// found) into a new index of the group. Without memory for the index this
// lookup scans the text: *indexOut is then null and the status the scan's.
[[gnu::noinline]] KytStatus readCatalogue(RmgrContext *context, RmgrGroup *group, int number,
                                          char *buffer, uint16_t capacity, GroupIndex **indexOut) {
  RmgrModule *module = group->module;
  KytStatus status = _RMGRopenResource(context, group->name, &module);
  if (module) group->module = module;
  if (status >= 0) {
    keepIndex(group, *indexOut = indexCatalogue(context->cursor, group));
    if (!*indexOut) status = scanCatalogue(context->cursor, number, buffer, capacity);
  }
  _RMGRcloseResource(context);
  return status;
}

// _RMGRfindCatalogueLine, inline in the lookup.
inline KytStatus findCatalogueLine(RmgrContext *context, RmgrGroup *group, int number,
                                   char *buffer, int length) {
  uint16_t capacity = (uint16_t)length;
  GroupIndex *index = currentIndex(group);
  KYT_BEGIN;
  if (capacity == 0) KYT_FAIL(KYT_E_UNEXPECTED);
  if (!index) {
    KYT_CHECK(readCatalogue(context, group, number, buffer, capacity, &index));
    if (!index) goto done; // scanned
  }
  KYT_CHECK(findIndexed(index, number, buffer, capacity));
done:
KYT_CLEANUP:
  KYT_END;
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
  return findCatalogueLine(context, group, number, buffer, length);
}

KytStatus _RMGRlookupString(RmgrContext *context, RmgrGroup *group, int number, char *buffer,
                            int length) {
  RmgrGroup *known;
  GroupIndex *index;
  uint16_t capacity = (uint16_t)length;
  KYT_BEGIN;
  if (!context || !buffer || capacity == 0 || !group) KYT_FAIL(KYT_E_UNEXPECTED);
  buffer[0] = 0;
  known = knownGroup(context, group);
  if (!known) KYT_FAIL(KYT_E_UNEXPECTED);
  if ((int16_t)known->firstId == 0) {
    KYT_CHECK(findCatalogueLine(context, known, number, buffer, length));
    goto done;
  }
  if (!known->module || !known->module->handle) KYT_FAIL(KYT_E_UNEXPECTED);
  if (known->module->header.version != 0 && (uint16_t)number > (uint16_t)(known->count - 1))
    KYT_FAIL(KYT__CORE_E_INVALIDARG);
  index = currentIndex(known);
  if (!index) keepIndex(known, index = indexStrings(known));
  if (index && (uint16_t)number < index->count) {
    const IndexEntry &e = index->entries[(uint16_t)number];
    if (e.length == 0) KYT_FAIL(KYT_E_FAIL);
    // Copied from the index when the text fits whole; a text to be cut is
    // cut by the platform, as it cuts (by characters on win32).
    if (e.length < capacity) {
      memcpy(buffer, index->texts + e.offset, e.length);
      buffer[e.length] = 0;
      goto done;
    }
  }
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
