// Operating-system services: process start-up and shut-down, environment,
// settings file, locale, encoding kinds, allocation wrappers.
#ifndef KYT_OS_H
#define KYT_OS_H

#include <stddef.h>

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
// (declarations of the settings lookup go here)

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
