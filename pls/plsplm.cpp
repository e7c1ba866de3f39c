// Language modules: opening (through the cache), the handles with their
// option word, the record's fields and forwarders to its entry points,
// release, the walk of the cache and its clearing.
#include "plsint.h"
#include "plsplmc.h"

#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/str.h>

using namespace kyt::detail;

// One opening of a record: every opening makes its own handle.
struct PlmHandle {
  PlmRecord *record;
  uint16_t option;
  int32_t count; // changed under the cache lock only
};

// A walk of the cache: the read-locked table, the walk's position and the
// handle each record is given out in.
struct PlmIterator {
  SymbolTable *table;
  StpCursor cursor;
  PlmHandle handle;
};

namespace {

PlsCache plmCache;

const PlsModuleKind kPlmKind = {"PLM", PATH_LANGUAGE_MODULE};

// The exports in the contract's order: four data exports, then the twelve
// entry points in the record's order.
const char *const kExports[] = {
    "plm_description",
    "plm_majorVersion",
    "plm_minorVersion",
    "plm_buildNumber",
    "plm_dropIntermediateNewline",
    "plm_discardPrefix",
    "plm_beforePunctuation",
    "plm_afterPunctuation",
    "plm_scanWord",
    "plm_isAssociatedWithRegex",
    "plm_transform",
    "plm_inqUnicodeAttributes",
    "plm_inqUnicodeAttributeValue",
    "plm_isWordBreak",
    "plm_defineFonts",
    "plm_printText",
};
enum { kExportCount = sizeof kExports / sizeof kExports[0], kDataExports = 4 };

const uint16_t kBuiltinBuild = 877;

// An entry point of the loaded library, or the built-in module's where the
// library has none (address null).
template <class Entry> void bindEntry(Entry &slot, void *address, Entry builtIn) {
  slot = address ? reinterpret_cast<Entry>(address) : builtIn;
}

// The twelve entry points from their addresses (in the record's order,
// null where missing).
void bindEntries(PlmRecord *r, void *const *entry) {
  using namespace kyt::detail::plmspace;
  bindEntry(r->dropIntermediateNewline, entry[0], dropIntermediateNewline);
  bindEntry(r->discardPrefix, entry[1], discardPrefix);
  bindEntry(r->beforePunctuation, entry[2], beforePunctuation);
  bindEntry(r->afterPunctuation, entry[3], afterPunctuation);
  bindEntry(r->scanWord, entry[4], scanWord);
  bindEntry(r->isAssociatedWithRegex, entry[5], isAssociatedWithRegex);
  bindEntry(r->transform, entry[6], transform);
  bindEntry(r->inqUnicodeAttributes, entry[7], inqUnicodeAttributes);
  bindEntry(r->inqUnicodeAttributeValue, entry[8], inqUnicodeAttributeValue);
  bindEntry(r->isWordBreak, entry[9], isWordBreak);
  bindEntry(r->defineFonts, entry[10], defineFonts);
  bindEntry(r->printText, entry[11], printText);
}

// The loaded library's exports; the built-in module fills what is missing.
void bind(PlmRecord *r) {
  void *raw[kExportCount];
  plsFindExports(r, kExports, kExportCount, raw);
  r->description = plsReadData<const char *>(raw[0], nullptr);
  r->majorVersion = plsReadData<uint16_t>(raw[1], 1);
  r->minorVersion = plsReadData<int16_t>(raw[2], 0);
  r->buildNumber = plsReadData<uint16_t>(raw[3], kBuiltinBuild);
  bindEntries(r, raw + kDataExports);
  plsCheckVersion(kPlmKind, r);
}

// A new record of name; null when memory runs out (nothing is kept then:
// neither the record nor its library).
PlmRecord *makeRecord(const char *name, const char *libraryPath) {
  PlmRecord *r = (PlmRecord *)OScalloc(sizeof *r);
  if (!r || !plsStartModule(kPlmKind, name, libraryPath, r)) return nullptr;
  if (r->library) {
    bind(r);
    r->effectiveName = strsave(name);
  } else {
    r->majorVersion = PLS_MAJOR_VERSION;
    r->buildNumber = kBuiltinBuild;
    r->effectiveName = strsave("C");
    void *none[kExportCount - kDataExports] = {};
    bindEntries(r, none);
  }
  if (!r->description) r->description = "Unknown";
  if (!r->effectiveName) {
    plsFreeModule(r);
    return nullptr;
  }
  return r;
}

bool usable(const PlmHandle *plm) {
  KYT_ASSERT(plm && plm->record);
  return plm && plm->record;
}

// The handle's record when it has the entry point (as the forwarders need).
template <class Entry> const PlmRecord *withEntry(const PlmHandle *plm, Entry PlmRecord::*entry) {
  if (!usable(plm)) return nullptr;
  KYT_ASSERT(plm->record->*entry);
  return plm->record->*entry ? plm->record : nullptr;
}

bool usablePosition(const UCChar **position) {
  KYT_ASSERT(position && *position);
  return position && *position;
}

} // namespace

extern "C" {

PlmHandle *PLSplmOpen(const char *name) {
  PlmHandle *plm = (PlmHandle *)OScalloc(sizeof *plm);
  if (!plm) return nullptr;
  plm->count = 1;
  PLSinitialize();
  if (!name && !(name = PLSplmOfLocale(nullptr))) name = "C";
  // Taken before the cache lock: the PLS lock never waits inside it.
  char *libraryPath = plsCopyLibraryPath();
  {
    // Looked up under the lock, so two first openers share one record.
    PlsCache::Hold hold(plmCache);
    PlmRecord *r = nullptr;
    if (hold.held() && (r = static_cast<PlmRecord *>(plmCache.find(name))) != nullptr)
      plmCache.retain(r);
    else if (hold.held() && (r = makeRecord(name, libraryPath)) != nullptr)
      plmCache.add(r); // without memory for the entry it stays uncached
    plm->record = r;
  }
  OSfree(libraryPath);
  if (!plm->record) {
    OSfree(plm);
    return nullptr;
  }
  return plm;
}

PlmHandle *PLSplmRetain(PlmHandle *plm) {
  if (!usable(plm)) return plm;
  PlsCache::Hold hold(plmCache);
  if (hold.held()) {
    plm->count++;
    plmCache.retain(plm->record);
  }
  return plm;
}

void PLSplmRelease(PlmHandle *plm) {
  if (!plm) return;
  PlmRecord *last = nullptr;
  bool freeHandle = false;
  {
    PlsCache::Hold hold(plmCache);
    if (!hold.held()) return;
    // The handle's record is the one released, cached or not (a holder may
    // outlive a cache clear).
    if (plm->record && plmCache.drop(plm->record)) last = plm->record;
    freeHandle = --plm->count <= 0;
  }
  if (last) plsFreeModule(last);
  if (freeHandle) OSfree(plm);
}

const char *PLSplmName(const PlmHandle *plm) { return usable(plm) ? plm->record->name : nullptr; }
const char *PLSplmEffectiveName(const PlmHandle *plm) {
  return usable(plm) ? plm->record->effectiveName : nullptr;
}
const char *PLSplmModulePath(const PlmHandle *plm) {
  return usable(plm) ? plm->record->path : nullptr;
}
const char *PLSplmDescription(const PlmHandle *plm) {
  return usable(plm) ? plm->record->description : nullptr;
}
uint16_t PLSplmMajorVersion(const PlmHandle *plm) {
  return usable(plm) ? plm->record->majorVersion : 0;
}
int16_t PLSplmMinorVersion(const PlmHandle *plm) {
  return usable(plm) ? plm->record->minorVersion : 0;
}
uint16_t PLSplmBuildNumber(const PlmHandle *plm) {
  return usable(plm) ? plm->record->buildNumber : 0;
}

int32_t PLSplmReferenceCount(const PlmHandle *plm) {
  if (!usable(plm)) return 0;
  PlsCache::Hold hold(plmCache);
  return hold.held() ? plm->record->references : 0;
}

uint16_t PLSplmSetOption(PlmHandle *plm, uint16_t option) {
  KYT_ASSERT(plm);
  if (!plm) return 0;
  uint16_t previous = plm->option;
  plm->option = option;
  return previous;
}

void PLSplmDiscardPrefix(const PlmHandle *plm, const UCChar **position) {
  if (const PlmRecord *r = withEntry(plm, &PlmRecord::discardPrefix))
    if (usablePosition(position)) r->discardPrefix(position, plm->option);
}

void PLSplmBeforePunctuation(const PlmHandle *plm, const UCChar **position) {
  if (const PlmRecord *r = withEntry(plm, &PlmRecord::beforePunctuation))
    if (usablePosition(position)) r->beforePunctuation(position, plm->option);
}

void PLSplmAfterPunctuation(const PlmHandle *plm, const UCChar **position) {
  if (const PlmRecord *r = withEntry(plm, &PlmRecord::afterPunctuation))
    if (usablePosition(position)) r->afterPunctuation(position, plm->option);
}

const UCChar *PLSplmScanWord(const PlmHandle *plm, const UCChar **position) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::scanWord);
  if (!r || !usablePosition(position)) return position ? *position : nullptr;
  return r->scanWord(position, plm->option);
}

bool PLSplmDropIntermediateNewline(const PlmHandle *plm, int32_t a, int32_t b) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::dropIntermediateNewline);
  return r && r->dropIntermediateNewline(a, b);
}

bool PLSplmIsAssociatedWithRegex(const PlmHandle *plm, int32_t a, int32_t b) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::isAssociatedWithRegex);
  return r && r->isAssociatedWithRegex(a, b);
}

bool PLSplmIsWordBreak(const PlmHandle *plm, UCChar a, UCChar b) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::isWordBreak);
  return r && r->isWordBreak(a, b);
}

uint16_t PLSplmAttributes(const PlmHandle *plm, UCChar unit, uint16_t mask) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::inqUnicodeAttributes);
  return r ? r->inqUnicodeAttributes(unit, mask) : 0;
}

uint16_t PLSplmAttributeValue(const PlmHandle *plm, UCChar unit, uint16_t selector) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::inqUnicodeAttributeValue);
  return r ? r->inqUnicodeAttributeValue(unit, selector) : 0;
}

bool PLSplmHasAttributes(const PlmHandle *plm, UCChar unit, uint16_t mask) {
  return PLSplmAttributes(plm, unit, mask) == mask;
}

bool PLSplmTransform(const PlmHandle *plm, const UCChar *src, UCChar *dst, size_t size,
                     uint32_t kind, uint32_t flags) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::transform);
  KYT_ASSERT(src && dst);
  if (!r || !src || !dst) return false;
  return r->transform(src, dst, size, kind, flags);
}

void PLSplmDefineFonts(const PlmHandle *plm, FILE *stream, const char *encoding,
                       const char *fontName, int32_t value) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::defineFonts);
  KYT_ASSERT(stream);
  if (r && stream) r->defineFonts(stream, encoding, fontName, value);
}

void PLSplmPrintText(const PlmHandle *plm, FILE *stream, const char *bytes, size_t count,
                     int32_t x, int32_t y) {
  const PlmRecord *r = withEntry(plm, &PlmRecord::printText);
  KYT_ASSERT(stream && (bytes || count == 0));
  if (r && stream && (bytes || count == 0)) r->printText(stream, bytes, count, x, y);
}

PlmIterator *PLSplmIterBegin(void) {
  PlmIterator *it = (PlmIterator *)OScalloc(sizeof *it);
  if (!it) return nullptr;
  if (!(it->table = plmCache.beginWalk(&it->cursor))) {
    OSfree(it);
    return nullptr;
  }
  it->handle.count = 1;
  return it;
}

PlmHandle *PLSplmIterNext(PlmIterator *it) {
  if (!it) return nullptr;
  it->handle.record = static_cast<PlmRecord *>(PlsCache::nextInWalk(it->table, &it->cursor));
  return it->handle.record ? &it->handle : nullptr;
}

void PLSplmIterEnd(PlmIterator *it) {
  if (!it) return;
  PlsCache::endWalk(it->table);
  OSfree(it);
}

void PLSplmCacheClear(void) {
  PLSplmRelease(plsTakeDefaultPlm());
  plmCache.clear();
}

} // extern "C"
