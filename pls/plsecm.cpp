// Encoding conversion modules: opening (through the cache), the ECM record
// with its fields and conversions, release, the walk of the cache and its
// clearing.
#include "plsint.h"

#include <kyt/errors.h>
#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/str.h>

#include <string.h>

using namespace kyt::detail;

// A walk of the cache: the read-locked table and the walk's position.
struct EcmIterator {
  SymbolTable *table;
  StpCursor cursor;
};

namespace {

PlsCache ecmCache;

const PlsModuleKind kEcmKind = {"ECM", PATH_ENCODING_MODULE};

// The exports in the contract's order.
const char *const kExports[] = {
    "ecm_description",      "ecm_majorVersion",   "ecm_minorVersion",
    "ecm_buildNumber",      "ecm_maxBytesInCharacter",
    "ecm_bytesInCharacter", "ecm_native2unicode", "ecm_unicode2native",
};
enum { kExportCount = sizeof kExports / sizeof kExports[0] };

const uint16_t kBuiltinBuild = 896;
// Buffers are sized by a module's character size.
const uint16_t kMaxCharacterSize = 16;

void useBuiltIn(EcmRecord *r) {
  plsUnloadModule(r);
  r->description = nullptr;
  r->majorVersion = PLS_MAJOR_VERSION;
  r->minorVersion = 0;
  r->buildNumber = kBuiltinBuild;
  r->maxBytesInCharacter = 1;
  r->bytesInCharacter = nullptr;
  r->native2unicode = nullptr;
  r->unicode2native = nullptr;
}

// Binds the loaded library's exports; false when its character size is one
// no buffer can be sized by (the built-in module then stands in).
bool bind(EcmRecord *r) {
  void *raw[kExportCount];
  plsFindExports(r, kExports, kExportCount, raw);
  r->description = plsReadData<const char *>(raw[0], nullptr);
  r->majorVersion = plsReadData<uint16_t>(raw[1], 1);
  r->minorVersion = plsReadData<int16_t>(raw[2], 0);
  r->buildNumber = plsReadData<uint16_t>(raw[3], kBuiltinBuild);
  r->maxBytesInCharacter = plsReadData<uint16_t>(raw[4], 1);
  r->bytesInCharacter = reinterpret_cast<EcmBytesInCharacterEntry>(raw[5]);
  r->native2unicode = reinterpret_cast<EcmNative2UnicodeEntry>(raw[6]);
  r->unicode2native = reinterpret_cast<EcmUnicode2NativeEntry>(raw[7]);
  if (r->maxBytesInCharacter < 1 || r->maxBytesInCharacter > kMaxCharacterSize) {
    ERRreport(nullptr, ERR_ERROR,
              "Error: ECM '%s' declares %d bytes in a character (1 to %d are possible); the "
              "built-in module is used",
              r->path, (int)r->maxBytesInCharacter, (int)kMaxCharacterSize);
    return false;
  }
  plsCheckVersion(kEcmKind, r);
  return true;
}

EcmRecord *makeRecord(const char *name, const char *libraryPath) {
  EcmRecord *r = (EcmRecord *)OScalloc(sizeof *r);
  if (!r || !plsStartModule(kEcmKind, name, libraryPath, r)) return nullptr;
  if (r->library && bind(r)) {
    r->effectiveName = strsave(name);
  } else {
    useBuiltIn(r);
    r->effectiveName = strsave("C");
  }
  if (!r->description) r->description = "Unknown";
  if (!r->bytesInCharacter) r->bytesInCharacter = plsLatin1BytesInCharacter;
  if (!r->native2unicode) r->native2unicode = plsLatin1ToUnicode;
  if (!r->unicode2native) r->unicode2native = plsLatin1FromUnicode;
  if (!r->effectiveName) {
    plsFreeModule(r);
    return nullptr;
  }
  return r;
}

bool usable(const EcmRecord *ecm) {
  KYT_ASSERT(ecm);
  return ecm != nullptr;
}

// A whole text through one of the record's entries; a null state stands
// for a zero word of the call's own.
template <class Entry, class S, class D>
size_t convert(const EcmRecord *ecm, Entry EcmRecord::*entry, const S *src, D *dst, size_t size,
               uint32_t *state) {
  KYT_ASSERT(src && dst);
  if (!usable(ecm) || !src || !dst) return 0;
  uint32_t zero = 0;
  return (ecm->*entry)(src, dst, size, state ? state : &zero);
}

} // namespace

extern "C" {

EcmRecord *PLSecmOpen(const char *name) {
  PLSinitialize();
  if (!name && !(name = PLSecmOfLocale(nullptr))) name = "C";
  // Taken before the cache lock: the PLS lock never waits inside it.
  char *libraryPath = plsCopyLibraryPath();
  EcmRecord *r = nullptr;
  {
    // Looked up under the lock, so two first openers share one record.
    PlsCache::Hold hold(ecmCache);
    if (hold.held() && (r = static_cast<EcmRecord *>(ecmCache.find(name))) != nullptr)
      ecmCache.retain(r);
    else if (hold.held() && (r = makeRecord(name, libraryPath)) != nullptr)
      ecmCache.add(r); // without memory for the entry it stays uncached
  }
  OSfree(libraryPath);
  return r;
}

EcmRecord *PLSecmRetain(EcmRecord *ecm) {
  if (!usable(ecm)) return ecm;
  PlsCache::Hold hold(ecmCache);
  if (hold.held()) ecmCache.retain(ecm);
  return ecm;
}

void PLSecmRelease(EcmRecord *ecm) {
  if (!ecm) return;
  bool last = false;
  {
    PlsCache::Hold hold(ecmCache);
    // The record given is the one released, cached or not (a holder may
    // outlive a cache clear).
    last = hold.held() && ecmCache.drop(ecm);
  }
  if (last) plsFreeModule(ecm);
}

const char *PLSecmName(const EcmRecord *ecm) { return usable(ecm) ? ecm->name : nullptr; }
const char *PLSecmEffectiveName(const EcmRecord *ecm) {
  return usable(ecm) ? ecm->effectiveName : nullptr;
}
const char *PLSecmModulePath(const EcmRecord *ecm) { return usable(ecm) ? ecm->path : nullptr; }
const char *PLSecmDescription(const EcmRecord *ecm) {
  return usable(ecm) ? ecm->description : nullptr;
}
uint16_t PLSecmMajorVersion(const EcmRecord *ecm) { return usable(ecm) ? ecm->majorVersion : 0; }
int16_t PLSecmMinorVersion(const EcmRecord *ecm) { return usable(ecm) ? ecm->minorVersion : 0; }
uint16_t PLSecmBuildNumber(const EcmRecord *ecm) { return usable(ecm) ? ecm->buildNumber : 0; }
uint16_t PLSecmMaxBytesInCharacter(const EcmRecord *ecm) {
  return usable(ecm) ? ecm->maxBytesInCharacter : 1;
}

int32_t PLSecmReferenceCount(const EcmRecord *ecm) {
  if (!usable(ecm)) return 0;
  PlsCache::Hold hold(ecmCache);
  return hold.held() ? ecm->references : 0;
}

uint16_t PLSecmBytesInCharacter(const EcmRecord *ecm, const char *native) {
  if (!usable(ecm) || !native) {
    KYT_ASSERT(native);
    return 1;
  }
  return ecm->bytesInCharacter(native);
}

size_t PLSecmDecodeChar(const EcmRecord *ecm, const char *native, UCChar *unit) {
  KYT_ASSERT(native && unit);
  if (!usable(ecm) || !native || !unit) return 0;
  UCChar one[2] = {0, 0};
  uint32_t state = 0;
  size_t n = ecm->native2unicode(native, one, 2, &state);
  *unit = one[0];
  return n;
}

size_t PLSecmEncodeChar(const EcmRecord *ecm, UCChar unit, char *native) {
  KYT_ASSERT(native);
  if (!usable(ecm) || !native) return 0;
  // Converted with the room one character takes, into a buffer of ours.
  const UCChar text[2] = {unit, 0};
  char bytes[kMaxCharacterSize + 1] = {};
  uint32_t state = 0;
  ecm->unicode2native(text, bytes, (size_t)ecm->maxBytesInCharacter + 1, &state);
  size_t n = strnlen(bytes, ecm->maxBytesInCharacter);
  memcpy(native, bytes, n);
  native[n] = 0;
  return n;
}

size_t PLSecmToUnicode(const EcmRecord *ecm, const char *src, UCChar *dst, size_t size,
                       uint32_t *state) {
  return convert(ecm, &EcmRecord::native2unicode, src, dst, size, state);
}

size_t PLSecmFromUnicode(const EcmRecord *ecm, const UCChar *src, char *dst, size_t size,
                         uint32_t *state) {
  return convert(ecm, &EcmRecord::unicode2native, src, dst, size, state);
}

EcmIterator *PLSecmIterBegin(void) {
  EcmIterator *it = (EcmIterator *)OScalloc(sizeof *it);
  if (!it) return nullptr;
  if (!(it->table = ecmCache.beginWalk(&it->cursor))) {
    OSfree(it);
    return nullptr;
  }
  return it;
}

EcmRecord *PLSecmIterNext(EcmIterator *it) {
  return it ? static_cast<EcmRecord *>(PlsCache::nextInWalk(it->table, &it->cursor)) : nullptr;
}

void PLSecmIterEnd(EcmIterator *it) {
  if (!it) return;
  PlsCache::endWalk(it->table);
  OSfree(it);
}

void PLSecmCacheClear(void) {
  PLSecmRelease(plsTakeDefaultEcm());
  ecmCache.clear();
}

} // extern "C"
