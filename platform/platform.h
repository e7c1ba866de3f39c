// The small interface through which the subsystems reach what only the
// operating system offers. platform/win32 calls the real Win32 API;
// platform/posix holds the stand-ins written from what the runtime expects of
// Win32. No file outside platform/ includes a system header of its own.
#ifndef KYT_PLATFORM_H
#define KYT_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

extern "C" {

// ---- message box ---------------------------------------------------------
enum { PLAT_MB_OK = 0, PLAT_MB_YESNO = 1 };
// Shows text with caption. Returns 1 for Yes/OK, 0 for No. On posix it asks
// on the terminal when there is one and answers No when there is none.
int PLATmessageBox(const char *text, const char *caption, int buttons);

// ---- process -------------------------------------------------------------
void PLATabort(void);
long PLATprocessId(void);
// Full path of the running program into buf; returns its length, 0 on failure.
size_t PLATprogramPath(char *buf, size_t size);
// Windows and system directory (on posix: the settings KYT_WINDIR and
// KYT_SYSDIR, defaults /etc and /usr/lib). Return the length, 0 on failure.
size_t PLATwindowsDir(char *buf, size_t size);
size_t PLATsystemDir(char *buf, size_t size);
// Account names; return 0 on success and a negative status on failure.
int PLATuserName(char *buf, size_t size);
int PLATgroupName(char *buf, size_t size);
int PLATcomputerName(char *buf, size_t size);
// Sets or removes (value null) an environment variable in the C library's
// environment, which makes its own copy.
int PLATsetenv(const char *name, const char *value);

// ---- profiles ------------------------------------------------------------
// Private-profile reads with the Win32 rules: sections and keys compared
// without regard to case, first match wins, blanks around the value trimmed,
// one pair of surrounding quotes removed. file null means the Windows profile
// (win.ini). The string read returns the count of characters copied.
size_t PLATprofileString(const char *section, const char *key, const char *def,
                         char *buf, size_t size, const char *file);
int PLATprofileInt(const char *section, const char *key, int def,
                   const char *file);

// ---- files ---------------------------------------------------------------
// Paths the platform returns are in the runtime's form (backslash
// separators); paths it takes may use either separator.
// The current directory into buf (runtime form); null on failure.
char *PLATcurrentDir(char *buf, size_t size);
enum { PLAT_NONE = 0, PLAT_FILE = 1, PLAT_DIR = 2, PLAT_OTHER = 3 };
// Kind of what path names (PLAT_NONE when nothing is there).
int PLATfileKind(const char *path);

// ---- file system (platfs.cpp) ----------------------------------------------
// (file-system services of the OS layer go here)

// ---- dynamic libraries and directory search (platdl.cpp) ---------------------
// (dynamic-library and directory services go here)

// ---- resources and string tables (platres.cpp) -------------------------------
// A module that carries resources: the running program or a resource
// library. On win32 its HMODULE; on posix a record holding the resource table
// that resforge generated for it (platform/posix/platrestable.h).
typedef void *PlatModule;
// The running program's module.
PlatModule PLATprogramModule(void);
// FindResource, LoadResource, LockResource and SizeofResource: a resource of
// the named type, found by name without regard to case. Null (or 0) when
// the resource is not there.
void *PLATfindResource(PlatModule module, const char *name, const char *type);
void *PLATloadResource(PlatModule module, void *resource);
const void *PLATlockResource(void *loaded);
unsigned long PLATsizeofResource(PlatModule module, void *resource);
// LoadString: copies string-table entry id into buf (at most size-1
// characters, terminated) and returns the count; 0 when the entry is absent
// or empty.
int PLATloadString(PlatModule module, unsigned id, char *buf, int size);
// Whether path names a regular file that can be loaded as a library (on
// posix a name ending in ".dll" is looked up as ".so").
int PLATlibraryExists(const char *path);
// Loads a resource library; null on failure. PLATfreeLibrary unloads it.
PlatModule PLATloadLibrary(const char *path);
void PLATfreeLibrary(PlatModule module);
// The next character of ANSI text (CharNext): one byte, or two for a lead
// byte of a double-byte code page; never past end nor past a NUL.
const char *PLATcharNext(const char *p, const char *end);

// ---- threads and thread-local storage (platthread.cpp) -----------------------
// (threads, TLS and waits go here)

// ---- OS locks, threads, time ----------------------------------------------
// A recursive OS lock: the fastest the platform has.
typedef struct PlatLock PlatLock;
PlatLock *PLATlockNew(void);
void PLATlockDelete(PlatLock *lock);
int PLATlock(PlatLock *lock);   // 0 on success
int PLATunlock(PlatLock *lock); // 0 on success
unsigned long PLATthreadId(void);
void PLATyield(void);
void PLATsleep(unsigned long milliseconds);
}

#endif
