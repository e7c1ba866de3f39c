// Internal interface between the modules of the language services: the
// PLS state, the mapping tables, and the loading and caching that encoding
// and language modules share.
#ifndef KYT_PLS_PLSINT_H
#define KYT_PLS_PLSINT_H

#include <kyt/pls.h>
#include <kyt/stp.h>
#include <kyt/threads.h>

#include <atomic>

namespace kyt {
namespace detail {

// Holds a lock made on first use for the life of the scope, so that a
// cancelled thread's unwinding gives it back too. held() is false when the
// lock could not be made or taken.
template <class M> class PlsHold {
public:
  explicit PlsHold(FirstUseMutex<M> &mutex) : mutex_(mutex), status_(mutex.lock()) {}
  ~PlsHold() {
    if (status_ >= 0) mutex_.unlock();
  }
  PlsHold(const PlsHold &) = delete;
  PlsHold &operator=(const PlsHold &) = delete;
  bool held() const { return status_ >= 0; }

private:
  FirstUseMutex<M> &mutex_;
  KytStatus status_;
};

// ---- the PLS state (plsmain) -------------------------------------------------
// The five mapping tables; null until a mapping file has been read.
struct PlsTables {
  SymbolTable *localeLanguage;
  SymbolTable *localeEncoding;
  SymbolTable *languagePlm;
  SymbolTable *encodingEcm;
  SymbolTable *characterSets; // lower-cased name -> number + 1
};
extern PlsTables plsTables;
// Destroys the mapping tables (their texts live in the tables' pools).
void plsFreeTables(void);
// A copy of the library path (OSalloc), null when it is unset or memory
// runs out. Safe against a concurrent PLSsetLibraryPath.
char *plsCopyLibraryPath(void);
// Take PLS's own default encoding or language module out of the state (null
// when none is held); the caller releases it.
EcmRecord *plsTakeDefaultEcm(void);
PlmHandle *plsTakeDefaultPlm(void);
// Installs the resource manager's conversion through the default module
// (ucstrecm); later calls do nothing.
void plsInstallResourceConversion(void);

// The text a mapping table holds for key; null for a missing table or key.
const char *plsLookup(SymbolTable *table, const char *key);

// ---- modules (plsmod) -----------------------------------------------------------
// What differs between the kinds of module in loading and reporting.
struct PlsModuleKind {
  const char *label; // "ECM" or "PLM", as the messages name the kind
  int pathTemplate;  // the path template of the module file name
};

// The part of an ECM or PLM record that loading and the cache keep.
struct PlsModule {
  char *name;          // the name opened (the cache key)
  char *effectiveName; // the name when a module file was loaded, else "C"
  char path[256];      // the file loaded or attempted
  void *library;       // the loaded library, null for the built-in module
  const char *description;
  uint16_t majorVersion;
  int16_t minorVersion;
  uint16_t buildNumber;
  int32_t references; // changed under the cache lock only
  bool cached;        // entered in its cache, and not yet taken out
};

// Finds and loads the module file of name: a name of letters, digits, "_",
// "-" and "." (not first) is looked for as the template's file name along
// libraryPath (";"-separated), then PATH, then in the program's directory;
// never in the current directory. Sets path, and library when one loaded;
// otherwise reports that the module could not be loaded.
void plsLoadModule(const PlsModuleKind &kind, const char *name, const char *libraryPath,
                   PlsModule *m);
// Starts a record made with OScalloc (its module part first): one reference,
// its name, and its module file found and loaded as plsLoadModule does.
// False when the name cannot be copied; the record is then freed.
bool plsStartModule(const PlsModuleKind &kind, const char *name, const char *libraryPath,
                    PlsModule *m);
// Looks each export up in the loaded library: raw[i] is its address, or
// null when it is missing (each missing export is reported).
void plsFindExports(const PlsModule *m, const char *const *names, size_t count, void **raw);
// Reports a module that declares another major version or a negative minor
// version; such a module is used all the same.
void plsCheckVersion(const PlsModuleKind &kind, const PlsModule *m);
// Unloads the library, if any.
void plsUnloadModule(PlsModule *m);
// Unloads the library and frees the record (allocated with OScalloc, its
// module part first) with its names.
void plsFreeModule(PlsModule *m);
// The value of a data export at address, or missing when it is absent.
template <class T> T plsReadData(void *address, T missing) {
  return address ? *static_cast<const T *>(address) : missing;
}

// ---- the module caches (plscache) ------------------------------------------------
// Records by name, shared by their holders. The cache lock is recursive and
// made on first use (again after clear); the table's own lock guards lookups
// (shared) and changes (exclusive). Reference counts change under the cache
// lock only.
class PlsCache {
public:
  constexpr PlsCache() = default;
  PlsCache(const PlsCache &) = delete;
  PlsCache &operator=(const PlsCache &) = delete;

  // The cache lock for the life of a scope.
  class Hold : public PlsHold<KytRecursiveMutex> {
  public:
    explicit Hold(PlsCache &cache) : PlsHold(cache.lock_) {}
  };
  // With the lock held: the record cached under name, or null.
  PlsModule *find(const char *name);
  // With the lock held: enters the record under its name (making the table
  // on first use); false when memory runs out, and the record stays
  // uncached.
  bool add(PlsModule *m);
  // With the lock held: one reference more.
  void retain(PlsModule *m) { m->references++; }
  // With the lock held: one reference less. True when that was the last:
  // the record has left the cache and the caller frees it.
  bool drop(PlsModule *m);
  // A walk of the cached records: the table, read-locked, or null when
  // there is none; next gives the records in turn; end unlocks the table.
  SymbolTable *beginWalk(StpCursor *cursor);
  static PlsModule *nextInWalk(SymbolTable *table, StpCursor *cursor);
  static void endWalk(SymbolTable *table);
  // Takes every record out of the cache (records still held stay valid and
  // are freed by their last release), destroys the table and the lock.
  void clear();

private:
  FirstUseMutex<KytRecursiveMutex> lock_;
  std::atomic<SymbolTable *> table_{nullptr};
};

} // namespace detail
} // namespace kyt

// An ECM record: what loading keeps, the character size and the entry
// points (the module's own, or the built-in module's where it has none).
struct EcmRecord : kyt::detail::PlsModule {
  uint16_t maxBytesInCharacter;
  EcmBytesInCharacterEntry bytesInCharacter;
  EcmNative2UnicodeEntry native2unicode;
  EcmUnicode2NativeEntry unicode2native;
};

namespace kyt {
namespace detail {
// The built-in ISO 8859-1 module (plsecmc).
uint16_t plsLatin1BytesInCharacter(const char *native);
size_t plsLatin1ToUnicode(const char *src, UCChar *dst, size_t size, uint32_t *state);
size_t plsLatin1FromUnicode(const UCChar *src, char *dst, size_t size, uint32_t *state);
} // namespace detail
} // namespace kyt

// A PLM record: what loading keeps and the twelve entry points (the
// module's own, or the built-in module's where it has none), in the order
// of the module contract.
struct PlmRecord : kyt::detail::PlsModule {
  PlmDropIntermediateNewlineEntry dropIntermediateNewline;
  PlmDiscardPrefixEntry discardPrefix;
  PlmBeforePunctuationEntry beforePunctuation;
  PlmAfterPunctuationEntry afterPunctuation;
  PlmScanWordEntry scanWord;
  PlmIsAssociatedWithRegexEntry isAssociatedWithRegex;
  PlmTransformEntry transform;
  PlmInqUnicodeAttributesEntry inqUnicodeAttributes;
  PlmInqUnicodeAttributeValueEntry inqUnicodeAttributeValue;
  PlmIsWordBreakEntry isWordBreak;
  PlmDefineFontsEntry defineFonts;
  PlmPrintTextEntry printText;
};

#endif
