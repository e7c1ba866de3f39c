// Thin calls of the real Win32 API for what the runtime asks of the system.
// WaitOnAddress and its wakes come with Windows 8.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0602
#endif
#include "../platform.h"
#include "../platfault.h"
#include "../platutil.h"

#include <windows.h>

#include <stdlib.h>
#include <time.h>
#include <string.h>

#include <new>


extern "C" {

// Answers the runtime's process, environment, profile, lock and thread requests with Win32 and C
// run-time calls, turning their results into the runtime's own return values. Locks live from
// PLATlockNew to PLATlockDelete, with PLATlock and PLATunlock paired in between. PLATwaitWord and
// PLATwakeWord work together on the address of a shared word.
int PLATmessageBox(const char *text, const char *caption, int buttons) {
  UINT type = buttons == PLAT_MB_YESNO ? (MB_YESNO | MB_ICONERROR | MB_SETFOREGROUND) : MB_OK;
  int answer = MessageBoxA(nullptr, text, caption, type);
  return answer == IDYES || answer == IDOK;
}

void PLATabort(void) { abort(); }

long PLATprocessId(void) { return (long)GetCurrentProcessId(); }

void PLATtrimHeap(void) {}

size_t PLATprogramPath(char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  DWORD n = GetModuleFileNameA(nullptr, buf, (DWORD)size);
  // A path that does not fit is cut and the count comes back equal to size, so with size 260 a
  // result of 260 is refused and 259 is accepted.
  if (n == 0 || n >= size) return 0;
  return n;
}

size_t PLATwindowsDir(char *buf, size_t size) {
  UINT n = GetWindowsDirectoryA(buf, (UINT)size);
  // When the buffer is too small the call returns the size it needs, which is not below size, so
  // that case becomes 0. A failure is already 0.
  return n < size ? n : 0;
}

size_t PLATsystemDir(char *buf, size_t size) {
  UINT n = GetSystemDirectoryA(buf, (UINT)size);
  return n < size ? n : 0;
}

int PLATuserName(char *buf, size_t size) {
  DWORD n = (DWORD)size;
  return GetUserNameA(buf, &n) ? 0 : -1;
}

int PLATgroupName(char *buf, size_t size) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, GetCurrentProcessId());
  if (!process) return (int)0x8000FFFF; // E_UNEXPECTED
  // Starts as failure and turns 0 only after the name is copied out, so each failed step can fall
  // through to the closing calls.
  int rc = (int)0x80004005;             // E_FAIL
  HANDLE token = nullptr;
  if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
    DWORD need = 0;
    // With no buffer this call is expected to fail; it is made only to learn the needed size.
    GetTokenInformation(token, TokenPrimaryGroup, nullptr, 0, &need);
    // A size query that answers nothing is a failed read (E_FAIL); only a
    // failed allocation is an out-of-memory.
    TOKEN_PRIMARY_GROUP *group = need ? (TOKEN_PRIMARY_GROUP *)malloc(need) : nullptr;
    if (need && !group) {
      rc = (int)0x80041001;
    } else if (group) {
      if (GetTokenInformation(token, TokenPrimaryGroup, group, need, &need)) {
        // A name or domain that does not fit in 50 bytes with its terminator makes the lookup
        // fail, leaving E_FAIL.
        char name[50], domain[50];
        DWORD nn = sizeof name, dn = sizeof domain;
        SID_NAME_USE use;
        if (LookupAccountSidA(nullptr, group->PrimaryGroup, name, &nn, domain, &dn, &use)) {
          platCopyOut(name, buf, size);
          rc = 0;
        }
      }
      free(group);
    }
    CloseHandle(token);
  }
  CloseHandle(process);
  return rc;
}

int PLATcomputerName(char *buf, size_t size) {
  DWORD n = (DWORD)size;
  return GetComputerNameA(buf, &n) ? 0 : -1;
}

char *PLATgetenv(const char *name) {
  return name && !platFails(PLAT_FAULT_ENV) ? getenv(name) : nullptr;
}

int PLATsetenv(const char *name, const char *value) {
  if (!name) return -1;
  // _putenv_s copies both strings; an empty value removes the variable.
  return _putenv_s(name, value ? value : "") == 0 ? 0 : -1;
}

size_t PLATprofileString(const char *section, const char *key, const char *def,
                         char *buf, size_t size, const char *file) {
  if (!buf || size == 0) return 0;
  if (!def) def = "";
  // Given a null section or key, the Win32 functions would list names instead of reading one
  // value, so the default is copied out here.
  if (!section || !key || platFails(PLAT_FAULT_PROFILE)) return platCopyOut(def, buf, size);
  // Without a file the value comes from win.ini; PLATprofileInt returns its default in that case.
  if (!file) return GetProfileStringA(section, key, def, buf, (DWORD)size);
  return GetPrivateProfileStringA(section, key, def, buf, (DWORD)size, file);
}

int PLATprofileInt(const char *section, const char *key, int def, const char *file) {
  if (!file || !section || !key || platFails(PLAT_FAULT_PROFILE)) return def;
  return (int)GetPrivateProfileIntA(section, key, def, file);
}

char *PLATcurrentDir(char *buf, size_t size) {
  DWORD n = GetCurrentDirectoryA((DWORD)size, buf);
  // A result of size or more is the length needed, not a path written to buf.
  return n > 0 && n < size ? buf : nullptr;
}

int PLATfileKind(const char *path) {
  if (!path || platFails(PLAT_FAULT_STAT)) return PLAT_NONE;
  DWORD attr = GetFileAttributesA(path);
  if (attr == INVALID_FILE_ATTRIBUTES) return PLAT_NONE;
  if (attr & FILE_ATTRIBUTE_DIRECTORY) return PLAT_DIR;
  if (attr & FILE_ATTRIBUTE_DEVICE) return PLAT_OTHER;
  return PLAT_FILE;
}

// A critical section must stay at one address while in use, so it lives on the heap and callers
// hold a pointer. The owning thread may enter again, but must leave as many times.
struct PlatLock {
  CRITICAL_SECTION cs;
};

PlatLock *PLATlockNew(void) {
  if (platFails(PLAT_FAULT_LOCK_NEW)) return nullptr;
  PlatLock *l = new (std::nothrow) PlatLock;
  if (!l) return nullptr;
  InitializeCriticalSection(&l->cs);
  return l;
}

// No thread may hold or wait for the lock at this point.
void PLATlockDelete(PlatLock *lock) {
  if (!lock) return;
  DeleteCriticalSection(&lock->cs);
  delete lock;
}

int PLATlock(PlatLock *lock) {
  if (!lock || platFails(PLAT_FAULT_LOCK)) return -1;
  EnterCriticalSection(&lock->cs);
  return 0;
}

// Only the thread that entered may leave. No fault is simulated here, so a lock that was taken can
// still be released.
int PLATunlock(PlatLock *lock) {
  if (!lock) return -1;
  LeaveCriticalSection(&lock->cs);
  return 0;
}

unsigned long PLATthreadId(void) { return (unsigned long)GetCurrentThreadId(); }
void PLATyield(void) { Sleep(0); }

// Sleeps only while the four bytes at address equal expected, and returns at once if they already
// differ. It can also return on timeout or without a wake, so the caller must check the word
// again.
void PLATwaitWord(const void *address, uint32_t expected, unsigned long ms) {
  WaitOnAddress((volatile VOID *)address, &expected, sizeof expected, (DWORD)ms);
}

int PLATprocessFence(void) {
  FlushProcessWriteBuffers();
  return 1;
}

// The flag stays 0 for the life of the program, so a caller may keep the pointer.
const volatile char *PLATsingleThreadedFlag(void) {
  static const char never = 0;
  return &never;
}

// The word must be changed before this call; a woken thread that still finds the old value would
// go back to waiting.
void PLATwakeWord(const void *address, int all) {
  if (all) WakeByAddressAll((PVOID)address);
  else WakeByAddressSingle((PVOID)address);
}
void PLATsleep(unsigned long ms) { Sleep((DWORD)ms); }
long PLATclock(void) { return (long)clock(); }

} // extern "C"
