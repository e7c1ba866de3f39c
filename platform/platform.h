// The small interface through which the subsystems reach what only the
// operating system offers. platform/win32 calls the real Win32 API;
// platform/posix holds the stand-ins written from what the runtime expects of
// Win32. No file outside platform/ includes a system header of its own, and
// no file inside it includes a header of the runtime. Tests fail chosen
// calls through the fault table of platfault.h.
#ifndef KYT_PLATFORM_H
#define KYT_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

extern "C" {

// ---- message box ---------------------------------------------------------
enum { PLAT_MB_OK = 0, PLAT_MB_YESNO = 1 };
// Shows text with caption. Returns 1 for Yes/OK, 0 for No. On posix it asks
// on the terminal when there is one and answers No when there is none.
int PLATmessageBox(const char *text, const char *caption, int buttons);

// ---- process -------------------------------------------------------------
void PLATabort(void);
long PLATprocessId(void);
// Told that freed bytes just went back to the C library at once, asks it to
// merge the free chunks of its heap and give what it can back to the system
// (glibc's malloc_trim), when they are at least a quarter of the heap: the
// trim walks every free chunk of the whole heap, so on a big heap it would
// cost far more than the freed memory could save. The Windows heap merges
// free neighbours as they are freed, so there it does nothing.
void PLATtrimHeap(size_t freed);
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
// The value of an environment variable (the environment's own storage), null
// when there is none. Win32 ignores the case of names; on posix a name not
// set as given is looked for without regard to case.
char *PLATgetenv(const char *name);
// Sets or removes (value null or empty, as on Win32) an environment variable
// in the C library's environment, which makes its own copy.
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
// Paths are found without regard to letter case, as Win32 file systems find
// them: on posix a path that does not exist as given is resolved component
// by component (only then, one directory listing per missing component), so
// that a call on it finds, opens or replaces the entry of another spelling.
// The host form of a runtime path, in place: on posix every backslash becomes
// '/', on win32 the path is left as it is. Returns path.
char *PLAThostPath(char *path);
// The host's directory separator ('/' on posix, '\\' on win32).
char PLAThostSeparator(void);
// The separator of the host's own directory lists such as PATH (':' on
// posix, ';' on win32).
char PLAThostListSeparator(void);

// File status of path; 0, or -1 (status untouched).
typedef struct PlatFileStatus {
  long device;      // device (drive) number
  int64_t size;     // bytes
  time_t accessed;  // last access
  time_t modified;  // last modification
  time_t changed;   // status change (creation on win32)
  unsigned mode;    // permission bits (0400 read, 0200 write, 0100 execute)
  int kind;         // PLAT_FILE or PLAT_DIR
} PlatFileStatus;
int PLATstat(const char *path, PlatFileStatus *status);
// True when both paths name the same existing file (same device and file
// identity), whatever the names; false when either does not exist.
int PLATsameFile(const char *a, const char *b);

// What an open descriptor or a path names. kind is PLAT_FILE, PLAT_DIR or
// PLAT_OTHER (a pipe, a terminal, a device); size is that of a file; mode
// holds the permission bits (on win32 0444 or 0666 from the read-only
// attribute). volume and index identify the file whatever its names; both
// are 0 when the system gives the object no identity (pipes and devices on
// win32), and such objects are never the same file as anything.
typedef struct PlatFileInfo {
  int kind;
  int64_t size;
  unsigned mode;
  uint64_t volume, index;
} PlatFileInfo;
// 0, or -1 with errno set (a path: following links, as opening it would).
int PLATfileInfo(int fd, PlatFileInfo *info);
int PLATpathInfo(const char *path, PlatFileInfo *info);
inline int PLATsameIdentity(const PlatFileInfo *a, const PlatFileInfo *b) {
  return (a->volume || a->index) && a->volume == b->volume && a->index == b->index;
}

// Whether the descriptor is an interactive terminal (a console on win32).
int PLATisTerminal(int fd);
// Stops line-end translation on a descriptor the C run-time opened in text
// mode (standard input and output on win32); nothing on posix.
void PLATsetBinaryMode(int fd);
// Gives the open file permission bits mode (on win32 nothing changes); 0 or -1.
int PLATsetFileMode(int fd, unsigned mode);
// Renames from to to, replacing a file that to names in one step; 0, or -1
// with errno set.
int PLATreplaceFile(const char *from, const char *to);

// Descriptors. Open flags are the C run-time values of Win32 on every
// platform (mapped to the host's on posix); new files get permission perm
// (0600 and the like; on win32 only the owner-write bit matters).
enum {
  PLAT_O_RDONLY = 0x0000,
  PLAT_O_WRONLY = 0x0001,
  PLAT_O_RDWR = 0x0002,
  PLAT_O_APPEND = 0x0008,
  PLAT_O_CREAT = 0x0100,
  PLAT_O_TRUNC = 0x0200,
  PLAT_O_EXCL = 0x0400,
  PLAT_O_TEXT = 0x4000,
  PLAT_O_BINARY = 0x8000, // no line-end translation
};
int PLATopen(const char *path, int flags, int perm);
// The C library's fopen, remove and rename of runtime paths.
FILE *PLATfopen(const char *path, const char *mode);
int PLATremove(const char *path);
int PLATrename(const char *from, const char *to);
int PLATclose(int fd);
int PLATread(int fd, void *buf, unsigned n);
int PLATwrite(int fd, const void *buf, unsigned n);
long PLATlseek(int fd, long offset, int origin);
// The C library's access test with its own mode bits (4 read, 2 write,
// 1 execute, 0 existence).
int PLATaccess(const char *path, int mode);
int PLATmkdir(const char *path);
int PLATrmdir(const char *path);

// ---- streams (platstream.cpp) ------------------------------------------------
// The C library's stream calls, element size 1, so that stream reads and
// writes pass the fault table (platfault.h) as the descriptor calls do. A
// stream whose call failed there stays failed until PLATfclose, and
// PLATferror tells such a failure as ferror tells the library's own.
size_t PLATfread(FILE *stream, void *buffer, size_t n);
size_t PLATfwrite(FILE *stream, const void *data, size_t n);
int PLATfgetc(FILE *stream);
int PLATfseek(FILE *stream, long offset, int origin); // 0 or -1
int PLATferror(FILE *stream);
int PLATfclose(FILE *stream);

// The system's temporary directory (runtime form); its length, 0 on failure.
size_t PLATtempDir(char *buf, size_t size);
// Replaces the trailing "XXXXXX" of the path templ (host form) by a unique
// name and creates that file exclusively with owner-only permission; 0, or -1
// when no unique file can be made (templ is then unspecified).
int PLATmakeTempFile(char *templ);
// The same, with permission perm (less the umask on posix; on win32 only
// the owner-write bit matters), and the file stays open: its descriptor
// (binary, read and write), or -1 with errno set.
int PLATcreateTempFile(char *templ, int perm);

// ---- dynamic libraries and directory search (platdl.cpp) ---------------------
// Loads a library with the system's search order. On posix a runtime path is
// converted (backslashes) and a name ending in ".dll" is looked up as ".so".
// Null on failure.
void *PLATdlOpen(const char *fileName);
void *PLATdlSym(void *handle, const char *name);
int PLATdlClose(void *handle);

// Attribute bits of a directory entry, as on Win32.
enum {
  PLAT_ATTR_READONLY = 0x01,
  PLAT_ATTR_HIDDEN = 0x02,
  PLAT_ATTR_DIRECTORY = 0x10,
  PLAT_ATTR_NORMAL = 0x80,
  PLAT_ATTR_REPARSE = 0x400, // a link (on posix a symbolic link, never a directory)
};
// One entry of a directory search: the Win32 find record. On posix names
// beginning with "." are hidden.
typedef struct PlatFindData {
  uint32_t attributes;
  int64_t created, accessed, written; // seconds since 1970
  uint64_t size;
  char name[260];
} PlatFindData;
typedef struct PlatFind PlatFind;
// Starts a search for pattern (a directory, a separator and "*.*", host or
// runtime form) and fills the first entry; null when nothing is found.
PlatFind *PLATfindFirst(const char *pattern, PlatFindData *data);
// The next entry; 0 at the end, -1 when the listing fails before its end.
int PLATfindNext(PlatFind *find, PlatFindData *data);
void PLATfindClose(PlatFind *find);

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
// A reference of the caller's own to a thread's handle (a duplicated handle
// on Win32, a reference count on posix), closed with PLATthreadClose; it
// stays valid when the original is closed. Null on failure.
PlatThread *PLATthreadDup(PlatThread *thread);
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
int PLATtlsAlloc(PlatTlsKey *key);           // 0 on success, -1 when none is left
int PLATtlsFree(PlatTlsKey key);             // 0 on success
void *PLATtlsGet(PlatTlsKey key);            // leaves the thread's last error as it was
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
// Blocks the calling thread while the 32-bit word at address holds expected,
// until PLATwakeWord is called for the address or milliseconds have passed
// (it may also return early for no reason; callers look at the word again).
void PLATwaitWord(const void *address, uint32_t expected, unsigned long milliseconds);
// Wakes one (or every) thread blocked in PLATwaitWord on address.
void PLATwakeWord(const void *address, int all);
// A full memory barrier run on every thread of the process (the heavy side
// of an asymmetric fence: the light side is only the compiler's barrier).
// Returns 0 when the system has none: the light side must then be a full
// fence of its own.
int PLATprocessFence(void);
// A flag that is non-zero while the process has only ever had one thread
// (it never becomes non-zero again), where the C library keeps one; locks
// then need no atomic read-modify-write. Points at a constant 0 elsewhere.
const volatile char *PLATsingleThreadedFlag(void);
void PLATsleep(unsigned long milliseconds);
// The C library's clock as Win32 has it: milliseconds of elapsed (wall)
// time since the process started. On posix the library's clock counts the
// process's processor time instead, which runs fast while other threads work
// and slow while the process waits for a processor.
long PLATclock(void);
}

#endif
