// Language services (PLS): which language and which native byte encoding
// belong to a locale, and the conversion of text between Unicode and the
// native encodings.
//
// The PLS mapping file (pls.map in the data directory) maps locales to a
// language and an encoding, languages to language modules, encodings to
// encoding conversion modules (ECM) and character-set names to numbers. An
// ECM is a dynamic library found along the library path and bound by the
// names of its exports (the module contract below); a module that cannot be
// loaded is replaced by the built-in ISO 8859-1 module, named "C". Opened
// modules are cached: every open of one name shares one reference-counted
// record.
//
// Language modules (PLM), chosen through the language of a locale, supply
// word finding, character attributes, case transformation and PostScript
// printing; they are loaded and cached the same way, and the built-in module
// for space-delimited languages (ISO 8859-1 text, ISO Latin-1 PostScript)
// stands in for one that cannot be loaded. Every opening gets a handle of
// its own on the shared record.
//
// Texts follow the Unicode layer's rules: sizes count the terminator, a
// size of 0 writes nothing, otherwise at most size - 1 units or bytes and a
// terminator are written.
#ifndef KYT_PLS_H
#define KYT_PLS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <iosfwd>

#include <kyt/unicode.h>

// ---------------------------------------------------------------------------
// The encoding module contract. A module exports, all optional, with the C calling
// convention:
//   const char *const ecm_description        the module's description
//   const uint16_t ecm_majorVersion          interface major version, 2
//   const int16_t ecm_minorVersion           interface minor version, not negative
//   const uint16_t ecm_buildNumber           the module's build number
//   const uint16_t ecm_maxBytesInCharacter   most bytes one character takes (1 to 16)
//   and the three entry points below. The state word is never null; it is 0
// at the start of a conversion unless the caller passes its own.
typedef uint16_t (*EcmBytesInCharacterEntry)(const char *native);
// Converts terminated native text into at most size units (terminator
// included); returns the bytes consumed.
typedef size_t (*EcmNative2UnicodeEntry)(const char *src, UCChar *dst, size_t size,
                                         uint32_t *state);
// Converts terminated Unicode text into at most size bytes (terminator
// included); returns the units consumed.
typedef size_t (*EcmUnicode2NativeEntry)(const UCChar *src, char *dst, size_t size,
                                         uint32_t *state);

// The language module contract (PLM). A module exports, all optional, with
// the C calling convention:
//   const char *const plm_description        the module's description
//   const uint16_t plm_majorVersion          interface major version, 2
//   const int16_t plm_minorVersion           interface minor version, not negative
//   const uint16_t plm_buildNumber           the module's build number
//   and the twelve entry points below, in this order. A position variable
// points to a Unicode text pointer that the entry advances; the option word
// is the handle's.
typedef bool (*PlmDropIntermediateNewlineEntry)(int32_t a, int32_t b);
typedef void (*PlmDiscardPrefixEntry)(const UCChar **position, uint16_t option);
typedef void (*PlmBeforePunctuationEntry)(const UCChar **position, uint16_t option);
typedef void (*PlmAfterPunctuationEntry)(const UCChar **position, uint16_t option);
// Advances over the word at the position; returns the new position.
typedef const UCChar *(*PlmScanWordEntry)(const UCChar **position, uint16_t option);
typedef bool (*PlmIsAssociatedWithRegexEntry)(int32_t a, int32_t b);
// Copies src into dst (size units, terminator included, at least 1),
// transformed as kind and flags say; true when the copy was cut short.
typedef bool (*PlmTransformEntry)(const UCChar *src, UCChar *dst, size_t size, uint32_t kind,
                                  uint32_t flags);
// The unit's attribute bits within mask.
typedef uint16_t (*PlmInqUnicodeAttributesEntry)(UCChar unit, uint16_t mask);
// One of the unit's 2-bit attribute values (selector 0 or 1).
typedef uint16_t (*PlmInqUnicodeAttributeValueEntry)(UCChar unit, uint16_t selector);
typedef bool (*PlmIsWordBreakEntry)(UCChar a, UCChar b);
// PostScript that makes fontName print in the encoding on the stream.
typedef void (*PlmDefineFontsEntry)(FILE *stream, const char *encoding, const char *fontName,
                                    int32_t value);
// PostScript that shows count native bytes at x, y.
typedef void (*PlmPrintTextEntry)(FILE *stream, const char *bytes, size_t count, int32_t x,
                                  int32_t y);

// The attribute masks the built-in language module's functions test.
enum {
  PLM_ATTR_CONTROL = 0x0001,
  PLM_ATTR_PUNCTUATION = 0x0002,
  PLM_ATTR_SPACE = 0x0004,
  PLM_ATTR_SPACE_OR_PUNCTUATION = 0x0006,
  PLM_ATTR_BLANK = 0x0008,
  PLM_ATTR_LINE_END = 0x0010
};
// The transform kind that changes case (both bits), and its flags.
enum { PLM_TRANSFORM_CASE = 0x41, PLM_TO_LOWER = 0x1, PLM_TO_UPPER = 0x2 };

// The interface major version modules declare.
enum { PLS_MAJOR_VERSION = 2 };

// Marks a module's exports.
#if defined(_WIN32)
#define PLS_MODULE_EXPORT extern "C" __declspec(dllexport)
#else
#define PLS_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// An opened encoding module: shared by every holder of the same name.
typedef struct EcmRecord EcmRecord;
// A walk of the ECM cache (PLSecmIterBegin .. PLSecmIterEnd).
typedef struct EcmIterator EcmIterator;
// An opened language module: a handle of one opening, with its option word,
// on a record shared by every holder of the same name.
typedef struct PlmHandle PlmHandle;
// A walk of the PLM cache (PLSplmIterBegin .. PLSplmIterEnd).
typedef struct PlmIterator PlmIterator;

extern "C" {

// ---- the PLS state -----------------------------------------------------------
// Reads the settings and the mapping file and opens the default modules, once;
// every query below calls it first. Other threads wait until it is done.
void PLSinitialize(void);
// The exit handler: frees the mapping tables, clears the module caches and
// the settings. A later query initializes again.
void PLSterminate(void);
// Reads the mapping file at path into fresh tables (PLSinitialize does this).
void PLSreadMappingFile(const char *path);

// The library path (";"-separated directories searched for module files).
// Setting it (null unsets it) keeps the next initialization from reading
// LIBRARY_PATH from the settings.
void PLSsetLibraryPath(const char *path);
const char *PLSgetLibraryPath(void);
// The configuration whose settings give LIBRARY_PATH (unset: "lumadoc");
// ignored once PLS is initialized.
void PLSsetConfigName(const char *name);
const char *PLSgetConfigName(void);

// ---- mapping queries (results belong to the tables: do not free) -------------
// A null locale means the current one (OSgetSystemLanguage).
const char *PLSencodingOfLocale(const char *locale);
const char *PLSecmOfEncoding(const char *encoding);
const char *PLSecmOfLocale(const char *locale);
const char *PLSlanguageOfLocale(const char *locale);
const char *PLSplmOfLanguage(const char *language);
const char *PLSplmOfLocale(const char *locale);
// The first locale whose language is language; null gives the current locale.
const char *PLSlocaleOfLanguage(const char *language);
// The language module of the first locale whose encoding uses module ecm.
const char *PLSplmOfEcm(const char *ecm);
const char *PLSplmOfEncoding(const char *encoding);
bool PLSsameEncoding(const char *a, const char *b);
bool PLSsameEcm(const char *a, const char *b);
// The number of the character set (name compared without regard to case), -1
// when there is none.
int PLScharacterSet(const char *name);
// The module of the encoding whose name the text is or, failing that, of the
// longest encoding name inside the text; null when none occurs.
const char *PLSecmMatchName(const char *text);

// ---- encoding modules ----------------------------------------------------------
// The record of module name (null: the current locale's, or "C"), with one
// more reference; null when memory runs out. Never fails for a module that
// cannot be loaded: its record converts as ISO 8859-1.
EcmRecord *PLSecmOpen(const char *name);
EcmRecord *PLSecmRetain(EcmRecord *ecm);
// Drops one reference of the record (null is ignored); the last one unloads
// the module and frees the record.
void PLSecmRelease(EcmRecord *ecm);

const char *PLSecmName(const EcmRecord *ecm);
// The module name when a module file was loaded, "C" for the built-in module.
const char *PLSecmEffectiveName(const EcmRecord *ecm);
const char *PLSecmModulePath(const EcmRecord *ecm);
const char *PLSecmDescription(const EcmRecord *ecm);
uint16_t PLSecmMajorVersion(const EcmRecord *ecm);
int16_t PLSecmMinorVersion(const EcmRecord *ecm);
uint16_t PLSecmBuildNumber(const EcmRecord *ecm);
uint16_t PLSecmMaxBytesInCharacter(const EcmRecord *ecm);
// References held on the record.
int32_t PLSecmReferenceCount(const EcmRecord *ecm);

uint16_t PLSecmBytesInCharacter(const EcmRecord *ecm, const char *native);
// One character: stores its unit (0 at the terminator) and returns the bytes
// consumed.
size_t PLSecmDecodeChar(const EcmRecord *ecm, const char *native, UCChar *unit);
// One unit into native, which holds PLSecmMaxBytesInCharacter + 1 bytes;
// returns the bytes written before the terminator.
size_t PLSecmEncodeChar(const EcmRecord *ecm, UCChar unit, char *native);
// Whole texts; a null state stands for a zero word of the call's own.
size_t PLSecmToUnicode(const EcmRecord *ecm, const char *src, UCChar *dst, size_t size,
                       uint32_t *state);
size_t PLSecmFromUnicode(const EcmRecord *ecm, const UCChar *src, char *dst, size_t size,
                         uint32_t *state);

// A walk of the cached records, under the cache's read lock: the walk must
// not open or release modules. Null when there is no cache.
EcmIterator *PLSecmIterBegin(void);
EcmRecord *PLSecmIterNext(EcmIterator *it);
void PLSecmIterEnd(EcmIterator *it);
// Releases PLS's own default module and empties the cache. Records still
// held elsewhere stay valid until their last release.
void PLSecmCacheClear(void);

// ---- language modules ----------------------------------------------------------
// A new handle (option word 0) on the record of module name (null: the
// current locale's, or "C"), which gains one reference; null when memory
// runs out. A module that cannot be loaded gives the built-in module for
// space-delimited languages.
PlmHandle *PLSplmOpen(const char *name);
// One more count on the handle and one more reference on its record.
PlmHandle *PLSplmRetain(PlmHandle *plm);
// Drops one reference of the record (while it is cached) and one count of
// the handle (null is ignored); the last ones free them.
void PLSplmRelease(PlmHandle *plm);

const char *PLSplmName(const PlmHandle *plm);
// The module name when a module file was loaded, "C" for the built-in module.
const char *PLSplmEffectiveName(const PlmHandle *plm);
const char *PLSplmModulePath(const PlmHandle *plm);
const char *PLSplmDescription(const PlmHandle *plm);
uint16_t PLSplmMajorVersion(const PlmHandle *plm);
int16_t PLSplmMinorVersion(const PlmHandle *plm);
uint16_t PLSplmBuildNumber(const PlmHandle *plm);
// References held on the handle's record.
int32_t PLSplmReferenceCount(const PlmHandle *plm);
// Stores the option word the entries get; returns the previous one. The
// word is not guarded: a handle whose option changes is not shared.
uint16_t PLSplmSetOption(PlmHandle *plm, uint16_t option);

void PLSplmDiscardPrefix(const PlmHandle *plm, const UCChar **position);
void PLSplmBeforePunctuation(const PlmHandle *plm, const UCChar **position);
void PLSplmAfterPunctuation(const PlmHandle *plm, const UCChar **position);
const UCChar *PLSplmScanWord(const PlmHandle *plm, const UCChar **position);
bool PLSplmDropIntermediateNewline(const PlmHandle *plm, int32_t a, int32_t b);
bool PLSplmIsAssociatedWithRegex(const PlmHandle *plm, int32_t a, int32_t b);
bool PLSplmIsWordBreak(const PlmHandle *plm, UCChar a, UCChar b);
uint16_t PLSplmAttributes(const PlmHandle *plm, UCChar unit, uint16_t mask);
uint16_t PLSplmAttributeValue(const PlmHandle *plm, UCChar unit, uint16_t selector);
// True when the unit has every bit of mask (the attributes equal the mask).
bool PLSplmHasAttributes(const PlmHandle *plm, UCChar unit, uint16_t mask);
bool PLSplmTransform(const PlmHandle *plm, const UCChar *src, UCChar *dst, size_t size,
                     uint32_t kind, uint32_t flags);
void PLSplmDefineFonts(const PlmHandle *plm, FILE *stream, const char *encoding,
                       const char *fontName, int32_t value);
void PLSplmPrintText(const PlmHandle *plm, FILE *stream, const char *bytes, size_t count,
                     int32_t x, int32_t y);

// A walk of the cached records, under the cache's read lock: the walk must
// not open or release modules. Null when there is no cache. Each record
// comes as a handle of the walk's own, valid until the next step.
PlmIterator *PLSplmIterBegin(void);
PlmHandle *PLSplmIterNext(PlmIterator *it);
void PLSplmIterEnd(PlmIterator *it);
// Releases PLS's own default handle and empties the cache. Records still
// held elsewhere stay valid until their last release.
void PLSplmCacheClear(void);

// ---- native text through an encoding module ---------------------------------------
// Each form takes a record; the form without one uses the default module
// (UCSTRensureDefaultEcm). Temporary Unicode texts come from OSalloc; when
// one cannot be had the destination gets an empty text (if its size is not
// 0). The forms without a size write as much as the text needs; the
// runtime's own callers use the sized forms with the room they allocated.

// Opens the default module of the current locale once; it stays open for the
// life of the process. Returns it.
EcmRecord *UCSTRensureDefaultEcm(void);
EcmRecord *UCSTRopenEcm(const char *name);
void UCSTRreleaseEcm(EcmRecord *ecm);

UCChar *UCSTRfromNative(const char *native, EcmRecord *ecm, UCChar *dst);
UCChar *UCSTRnfromNative(const char *native, EcmRecord *ecm, UCChar *dst, size_t size);
char *UCSTRtoNative(const UCChar *src, char *native, EcmRecord *ecm);
char *UCSTRntoNative(const UCChar *src, char *native, EcmRecord *ecm, size_t size);
// One character: returns the bytes consumed (unit may be null).
size_t UCSTRcharFromNative(const char *native, EcmRecord *ecm, UCChar *unit);
// One unit and a terminator (native holds UCSTRnativeMaxBytes + 1 bytes).
char *UCSTRcharToNative(UCChar unit, char *native, EcmRecord *ecm);
char *UCSTRnativeToUTF8(const char *native, EcmRecord *ecm, char *utf8);
char *UCSTRnnativeToUTF8(const char *native, EcmRecord *ecm, char *utf8, size_t size);
char *UCSTRutf8ToNative(const char *utf8, char *native, EcmRecord *ecm);
char *UCSTRnutf8ToNative(const char *utf8, char *native, EcmRecord *ecm, size_t size);
// From one module's native text to another's; the same record copies.
char *UCSTRrecode(const char *native, EcmRecord *from, char *dst, EcmRecord *to);
char *UCSTRnrecode(const char *native, EcmRecord *from, char *dst, EcmRecord *to, size_t size);
uint16_t UCSTRnativeCharBytes(const char *native, EcmRecord *ecm);
uint16_t UCSTRnativeMaxBytes(EcmRecord *ecm);

} // extern "C"

// The same conversions through the default module.
UCChar *UCSTRfromNative(const char *native, UCChar *dst);
UCChar *UCSTRnfromNative(const char *native, UCChar *dst, size_t size);
char *UCSTRtoNative(const UCChar *src, char *native);
char *UCSTRntoNative(const UCChar *src, char *native, size_t size);
size_t UCSTRcharFromNative(const char *native, UCChar *unit);
char *UCSTRcharToNative(UCChar unit, char *native);
char *UCSTRnativeToUTF8(const char *native, char *utf8);
// At most min(size, strlen) characters are converted.
char *UCSTRnnativeToUTF8(const char *native, char *utf8, size_t size);
char *UCSTRutf8ToNative(const char *utf8, char *native);
char *UCSTRnutf8ToNative(const char *utf8, char *native, size_t size);
// From the default module's text to another module's (to), and back (from).
char *UCSTRrecode(const char *native, char *dst, EcmRecord *to);
char *UCSTRrecode(const char *native, EcmRecord *from, char *dst);
char *UCSTRnrecode(const char *native, char *dst, EcmRecord *to, size_t size);
char *UCSTRnrecode(const char *native, EcmRecord *from, char *dst, size_t size);
uint16_t UCSTRnativeCharBytes(const char *native);
uint16_t UCSTRnativeMaxBytes(void);

// Unicode text on a byte stream, in the default module's encoding: a nil
// string or null text writes "(NULL)"; without memory nothing is written.
std::ostream &operator<<(std::ostream &os, const UnicodeString &s);
std::ostream &operator<<(std::ostream &os, const UCChar *text);

#endif
