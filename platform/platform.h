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
// (module resources and string tables go here)

// ---- threads and thread-local storage (platthread.cpp) -----------------------
// A handle of an OS thread: of one started here, or of the calling thread
// (adoption). A handle can be waited on until its thread has ended; each
// handle returned is closed once with PLATthreadClose.
typedef struct PlatThread PlatThread;
typedef void (*PlatThreadFn)(void *arg);
// Starts fn(arg) on a new OS thread (default stack and security). Null when
// the system refuses.
PlatThread *PLATthreadStart(PlatThreadFn fn, void *arg);
// A new handle of the calling thread (a duplicated handle on Win32).
PlatThread *PLATthreadCurrent(void);
// Waits without time limit until the thread has ended; 0 on success.
int PLATthreadWait(PlatThread *thread);
// 1 when the thread has ended, 0 when it still runs, -1 on failure.
int PLATthreadHasEnded(PlatThread *thread);
void PLATthreadClose(PlatThread *thread);
// Nonzero when the system gives adopted threads no handle (the version query
// fails or reports Win32s).
int PLATthreadNoHandles(void);

// Thread-local storage: one untyped pointer per thread and key, null at first.
typedef unsigned long PlatTlsKey;
int PLATtlsAlloc(PlatTlsKey *key); // 0 on success, -1 when none is left
int PLATtlsFree(PlatTlsKey key);   // 0 on success
void *PLATtlsGet(PlatTlsKey key);
int PLATtlsSet(PlatTlsKey key, void *value); // 0 on success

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
