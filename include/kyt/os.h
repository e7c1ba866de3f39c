// Operating-system services: process start-up and shut-down, environment,
// settings file, locale, encoding kinds. The allocation wrappers are the
// base library's (base.h).
#ifndef KYT_OS_H
#define KYT_OS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include <kyt/base.h>
#include <kyt/status.h>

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
// The value of name looked up upper-cased, and on posix then without regard
// to case, as Win32 finds it (the environment's own storage); null when unset.
char *OSgetenv(const char *name);
int OSputenv(const char *name, const char *value); // an empty value removes name
char *OSgetSearchPath(void);
long OSgetProcessId(void);
const char *OSgetUserName(void);
const char *OSgetGroupName(void);
const char *OSgetComputerName(void);
char *OSgetProgramPath(void);
char *OSgetProgramDir(void);
char *OSfindSystemFile(const char *name);
// The first directory of dirList (";" between directories; null: the host's
// search path, split at the host's separator) where name exists, a module
// name ("x.dll") counting where the library loader finds it. True with the
// directory in dirOut and the joined path in pathOut (256 bytes each).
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
// Paths are byte strings in the runtime's form (backslash separators, drive
// letters, server:share\dir for a network path). Every function that takes
// a path converts it with OSnativePath to at most 255 characters; a path that
// does not fit fails (-1, null or 0) instead of naming a shorter one.
enum { OS_PATH_MAX = 256 };

// File kinds.
enum { OS_KIND_NONE = 0, OS_KIND_FILE = 1, OS_KIND_DIR = 2 };

// Open flags: the C run-time values of Win32, on every platform.
enum {
  OS_O_RDONLY = 0x0000,
  OS_O_WRONLY = 0x0001,
  OS_O_RDWR = 0x0002,
  OS_O_APPEND = 0x0008,
  OS_O_CREAT = 0x0100,
  OS_O_TRUNC = 0x0200,
  OS_O_EXCL = 0x0400,
  OS_O_TEXT = 0x4000,
  OS_O_BINARY = 0x8000, // no line-end translation
};

// The runtime's access bits (OSaccess).
enum { OS_ACCESS_READ = 1, OS_ACCESS_WRITE = 2, OS_ACCESS_EXEC = 4 };

// File status (OSstat).
typedef struct OSfileStatus {
  long device;      // device (drive) number
  int64_t size;     // bytes
  time_t accessed;  // last access
  time_t modified;  // last modification
  time_t changed;   // status change (creation on win32)
  unsigned mode;    // permission bits (0400 read, 0200 write, 0100 execute)
  int kind;         // OS_KIND_FILE or OS_KIND_DIR
} OSfileStatus;

// Path conversion and status.
// The host form of path in out, cut to capacity-1 characters: "name:rest"
// (a colon not of a drive letter) becomes \\name\rest; on posix every
// backslash then becomes '/'. Returns out.
char *OSnativePath(const char *path, char *out, int capacity);
int OSstat(const char *path, OSfileStatus *status);
int OSfileKind(const char *path); // OS_KIND_*
long OSgetFileDevice(const char *path);
time_t OSgetFileTime(const char *path);
intptr_t OSgetFileId(const char *path, const void *identity); // identity, or -1
int OSaccess(const char *path, int mode); // OS_ACCESS_* bits; 0 or -1
int OSstrEqual(const char *a, const char *b);
int OSis83Name(const char *name); // 1-8 letters or digits, a dot, 0-3 more

// Files and directories, single and whole trees.
int OSremove(const char *path);
int OSrename(const char *from, const char *to);
int OSmkdir(const char *path);
int OSrmdir(const char *path);
int OSmakePath(const char *path);
// Tree operations never descend through a link to a directory.
int OSremoveDir(const char *path, int recursive);
// Copy, append and move refuse (-1) a source that is not a file, a target
// that is a directory, and a source and target that are the same file;
// OScopyFile gives -2 when a write falls short.
int OScopyFile(const char *from, const char *to);
// OSappendFile gives -1 when the source cannot be appended whole too.
int OSappendFile(const char *from, const char *to);
int OStouchFile(const char *path);
int OSmoveFile(const char *from, const char *to);
int OScopyDir(const char *from, const char *to);
int OSmoveDir(const char *from, const char *to);
// Bytes; -1 when path does not exist or a part of its tree cannot be
// listed or measured.
int64_t OSdiskUsage(const char *path);

// Streams and descriptors.
FILE *OSfopen(const char *path, const char *mode);
int OSfclose(FILE *stream);
int OSfflush(FILE *stream);
size_t OSfread(FILE *stream, void *buffer, size_t n);
size_t OSfwrite(FILE *stream, const void *data, size_t n);
long OSfseek(FILE *stream, long offset, int origin); // new position, or -1
int OSopen(const char *path, int flags); // OS_O_* flags; new files 0600
// As OSopen; a file it creates gets the permission bits mode (less the
// process's mask; on win32 only the owner-write bit matters).
int OSopenMode(const char *path, int flags, unsigned mode);
int OSclose(int fd);
int OSread(int fd, void *buffer, unsigned n);
int OSwrite(int fd, const void *data, unsigned n);
long OSlseek(int fd, long offset, int origin);
int OSfprintf(FILE *stream, const char *format, ...);
int OSfprintfLine(FILE *stream, const char *format, ...); // then CR LF
// text, CR and LF; the length of text, or -1.
int OSwriteLine(FILE *stream, const char *text);
// One line without its end (CR LF, CR or LF) into buffer, at most size-1
// characters (the rest comes with the next call). A Ctrl-Z followed only by
// CR, LF and Ctrl-Z ends the file. The count stored, or -1 at the end of the
// file (nothing stored) and for bad arguments.
int OSreadLine(FILE *stream, char *buffer, int size);

// Temporary directory and names. The names returned are those of files
// just created, exclusively and readable and writable by the owner only, so
// that nobody else can take the name first; the caller opens (or replaces)
// and finally removes the file.
int OSgetTempDir(char *buffer, int size); // TMP, TEMP, TMPDIR, the system's
// OStempName makes a file in the temporary directory (OSgetTempDir) and puts
// its full path into buffer, which must hold OS_TEMP_NAME_SIZE bytes: with a
// smaller size it fails on every target, whatever the directory. Returns
// buffer; empty on failure (nothing is written past size, nor with size 0).
enum { OS_TEMP_NAME_SIZE = OS_PATH_MAX };
char *OStempName(char *buffer, int size);
// dir, a separator and six unique characters (buffer holds strlen(dir)+8);
// null when it does not fit or no file can be made there.
char *OSmakeTempName(const char *dir, char *buffer, int size);

// Time.
time_t OStime(void);
double OStimeReal(void);
const char *OSctime(time_t t); // without the line feed; static buffer
time_t OSmktime(struct tm *tm);
struct tm *OSlocaltime(time_t t);
size_t OSstrftime(char *buffer, size_t size, const char *format, const struct tm *tm);
time_t OSlocalToGmt(struct tm *tm); // tm's time shifted by the zone offset

// ---- dynamic libraries and directories (osdl, osdir) -----------------------
// A library by file name with the system's search order (on posix beside
// the program first, then the loader's path; "x.dll" is found as "x.so");
// null when it cannot be loaded.
void *OSdlOpen(const char *fileName);
// The entry point name; null when the library has none.
void *OSdlSym(void *handle, const char *name);
// 0, or -1 when the system refuses.
int OSdlClose(void *handle);
// Always the empty string: callers print it in their failure messages.
const char *OSdlError(void);

// A directory listing (OSopenDir .. OScloseDir). skipFlags of OSreadDir:
// entries whose attributes share the hidden bit with it are skipped.
enum { OS_DIR_HIDDEN = 2 };
typedef struct OSdir OSdir;
OSdir *OSopenDir(const char *path);
const char *OSreadDir(OSdir *dir, int skipFlags);
void OScloseDir(OSdir *dir);
int OScountDirEntries(const char *path);
int OSisAbsolutePath(const char *path);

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
}

#endif
