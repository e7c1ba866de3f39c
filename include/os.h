// Operating-system services: process start-up and shut-down, environment,
// settings file, locale, encoding kinds, allocation wrappers.
#ifndef KYT_OS_H
#define KYT_OS_H

#include <stddef.h>
#include <stdint.h>

#include "status.h"

// The directory separator, and the same as a one-character string.
#define OS_DIR_SEP '\\'
#define OS_DIR_SEP_STR "\\"

// Encoding kinds.
enum {
  OS_ENC_DEFAULT = 1,
  OS_ENC_UNICODE = 2,
  OS_ENC_SJIS = 8,
  OS_ENC_UTF8 = 9,
  OS_ENC_EUCJP = 10,
  OS_ENC_EUCCN = 15,
};

extern "C" {

typedef void (*OSHandler)(void);

// ---- start-up and shut-down ---------------------------------------------
void OSinitialize(const char *dataDir);
const char *OSgetDataDir(void);
void OSaddExitHandler(OSHandler fn);
void OSaddCleanupHandler(OSHandler fn);
void OSterminate(void);
void OSexit(int status);
void OSabort(void);
void OSshowAssertion(const char *text, int line);

// ---- build identification -------------------------------------------------
long OSgetBuildNumber(long offset);
long OSsetBuildNumber(long n);
const char *OSgetBuildDate(void);
const char *OSgetPlatformName(void);
const char *OSgetSystemFamily(void);

// ---- environment and process ----------------------------------------------
char *OSgetCurrentDir(char *buf, int size);
char *OSgetenv(const char *name);
int OSputenv(const char *name, const char *value);
char *OSgetSearchPath(void);
long OSgetProcessId(void);
const char *OSgetUserName(void);
const char *OSgetGroupName(void);
const char *OSgetComputerName(void);
char *OSgetProgramPath(void);
char *OSgetProgramDir(void);
char *OSfindSystemFile(const char *name);
int OSfindOnPath(const char *dirList, const char *name, char *dirOut, char *pathOut);
long OSdelay(int seconds, int milliseconds);
void OSsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
int OSprintError(const char *format, ...);
int OSprintErrorLine(const char *format, ...);
int OSgetMaxOpenFiles(void);
int OSsetMaxOpenFiles(int n);

// ---- settings file ----------------------------------------------------------
char *OSgetIniFilePath(const char *name);
int OSsetIniFilePath(const char *path);
long OSgetAvailableRam(void);

// ---- variable expansion -------------------------------------------------------
char *OSexpandVariables(const char *text, char *buf, int bufLen);

// ---- locale -------------------------------------------------------------------
const char *OSgetLocale(void);
void OSsetLocale(const char *name);
const char *OSgetSystemLanguage(void);
int OSsetDefaultLocale(void);

// ---- encoding kinds -----------------------------------------------------------
int OSgetLocaleEncoding(void);
int OSencodingClass(int kind);
const char *OSencodingLanguage(int kind);
const char *OSencodingName(int kind);
int OSparseEncodingName(const char *name);
int OSdefaultEncoding(int kind);
int OSsameEncoding(int a, int b);

// ---- file system and temporary files (osfsys, osfile, osfileio, ostime) ----
// (declarations of the file-system layer go here)

// ---- dynamic libraries and directories (osdl, osdir) -----------------------
// (declarations of the library and directory layer go here)

// ---- settings lookup and configuration files (osconfig) --------------------
// Kinds of a setting.
enum {
  OS_SETTING_INT = 0,    // a number
  OS_SETTING_CHAR = 1,   // a single character
  OS_SETTING_STRING = 2, // a newly allocated string
  OS_SETTING_LIST = 3,   // all values of the key joined by ";", newly allocated
};

// One entry of a settings table; a table ends with an entry whose key is null.
// The destination cell receives the number, the character, or the pointer to
// the string. For strings and lists it holds either the entry's default
// pointer itself or a newly allocated text (free it with OSfree when it is
// not the default). The cell is pointer-sized, so it can keep a pointer.
typedef struct SettingDescriptor {
  const char *key;        // compared without regard to case
  int kind;               // OS_SETTING_*
  intptr_t *destination;
  intptr_t def;           // number, character, or default string (may be null)
} SettingDescriptor;

// The setting key of section, first from the named value pool, then from the
// settings file product.ini (or the name given to OSsetConfigFileName). With
// asList the key is read as a list setting (all its values, configuration
// files named by SYSCONFIG included). Returns dst holding at most dstLen-1
// characters, or null, with dst empty, when the setting is absent, empty or
// cannot be read.
char *OSgetConfigValue(const char *product, const char *section, const char *key,
                       int asList, char *dst, int dstLen);
// Makes name (non-empty, shorter than 256 characters) the settings-file name
// OSgetConfigValue uses; anything else is ignored.
void OSsetConfigFileName(const char *name);
// Fills table from section of the settings file found by OSgetIniFilePath
// (fileName). KYT__CORE_E_FILE_NOT_FOUND when there is none (the
// destinations are not touched); KYT__CORE_E_MEMORY stops at the current
// entry, whose destination becomes 0.
KytStatus OSreadIniSettings(SettingDescriptor *table, const char *fileName,
                            const char *section, const char *product);
// Fills table from the configuration text file filePath: "key=value" lines,
// "#" and ";" comment lines, "[name]" sections (only section's lines count
// when section is given), SYSCONFIG naming further files (read with the
// section "Windows" up to depth 2). The destinations must hold their defaults
// when the reading starts: for numbers, characters and strings the first
// occurrence wins, list settings collect every occurrence. Returns true on
// success.
int OSreadConfigFile(SettingDescriptor *table, const char *filePath,
                     const char *section, int depth);
// Appends to *out (";" between values) the COLLECTION of section "Windows" of
// each file named by the SYSCONFIG list of section in iniPath.
KytStatus OSgetCollectionList(char **out, const char *section, const char *iniPath);

// The named value pool's lookup, which OSgetConfigValue asks first: it stores
// the text held under key in *value (left null when there is none). The pool
// installs it when it is made; until then no setting is overridden.
typedef KytStatus (*OSSettingsOverride)(const char *key, const char **value);
void _OSsetSettingsOverride(OSSettingsOverride lookup);

// ---- allocation wrappers ----------------------------------------------------------
void *OSalloc(size_t size);
void *OScalloc(size_t size);
void *OSrealloc(void *block, size_t size);
void OSfree(void *block);
long OSgetAllocCount(void);
void *OSmemmove(void *dst, const void *src, size_t n);
void *OSmemset(void *dst, int value, size_t n);
int OSmemcmp(const void *a, const void *b, size_t n);
}

#endif
