// Threads and thread-local storage: thin calls of the Win32 thread services.
#include "../platform.h"
#include "../platfault.h"

#include <windows.h>
#include <winternl.h>

#include <new>
#include <stddef.h>

namespace {

struct StartArgs {
  PlatThreadFn fn;
  void *arg;
};

DWORD WINAPI trampoline(LPVOID p) {
  StartArgs args = *(StartArgs *)p;
  delete (StartArgs *)p;
  args.fn(args.arg);
  return 0;
}

} // namespace

extern "C" {

PlatThread *PLATthreadStart(PlatThreadFn fn, void *arg) {
  if (!fn || platFails(PLAT_FAULT_THREAD)) return nullptr;
  StartArgs *args = new (std::nothrow) StartArgs{fn, arg};
  if (!args) return nullptr;
  DWORD id;
  HANDLE h = CreateThread(nullptr, 0, trampoline, args, 0, &id);
  if (!h) {
    delete args;
    return nullptr;
  }
  return (PlatThread *)h;
}

PlatThread *PLATthreadCurrent(void) {
  HANDLE h = nullptr;
  if (platFails(PLAT_FAULT_THREAD)) return nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0,
                       FALSE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return (PlatThread *)h;
}

PlatThread *PLATthreadDup(PlatThread *t) {
  HANDLE h = nullptr;
  if (!t || platFails(PLAT_FAULT_THREAD) ||
      !DuplicateHandle(GetCurrentProcess(), (HANDLE)t, GetCurrentProcess(), &h, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    return nullptr;
  return (PlatThread *)h;
}

int PLATthreadWait(PlatThread *t) {
  if (!t) return -1;
  return WaitForSingleObject((HANDLE)t, INFINITE) == WAIT_FAILED ? -1 : 0;
}

int PLATthreadHasEnded(PlatThread *t) {
  if (!t) return -1;
  DWORD rc = WaitForSingleObject((HANDLE)t, 0);
  if (rc == WAIT_FAILED) return -1;
  return rc == WAIT_OBJECT_0 ? 1 : 0;
}

void PLATthreadClose(PlatThread *t) {
  if (t) CloseHandle((HANDLE)t);
}

int PLATthreadNoHandles(void) {
  OSVERSIONINFOA info;
  info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  BOOL ok = GetVersionExA(&info);
#pragma GCC diagnostic pop
  return !ok || info.dwPlatformId == VER_PLATFORM_WIN32s;
}

int PLATtlsAlloc(PlatTlsKey *key) {
  if (!key || platFails(PLAT_FAULT_TLS)) return -1;
  DWORD index = TlsAlloc();
  if (index == TLS_OUT_OF_INDEXES) return -1;
  *key = (PlatTlsKey)index;
  return 0;
}

int PLATtlsFree(PlatTlsKey key) { return TlsFree((DWORD)key) ? 0 : -1; }

// Every lock operation reads a slot (the calling thread's object), so the
// first 64 are read from the thread's environment block, as TlsGetValue
// reads them, without its call and without its reset of the last error (a
// lock taken between a system call and GetLastError must not change it).
// The slots sit where the system's own TlsGetValue finds them: 0xE10 into
// the 32-bit block (fs:[0x18] points at it), 0x1480 into the 64-bit one.
static_assert(offsetof(TEB, TlsSlots) == (sizeof(void *) == 4 ? 0xE10 : 0x1480),
              "the TEB's TlsSlots offset");
void *PLATtlsGet(PlatTlsKey key) {
  if ((DWORD)key < TLS_MINIMUM_AVAILABLE) {
    // (GCC 12 takes the fs-relative read in NtCurrentTeb for an access
    // outside an array.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    TEB *teb = (TEB *)NtCurrentTeb();
#pragma GCC diagnostic pop
    return teb->TlsSlots[(DWORD)key];
  }
  DWORD error = GetLastError();
  void *value = TlsGetValue((DWORD)key);
  SetLastError(error);
  return value;
}

int PLATtlsSet(PlatTlsKey key, void *value) {
  return !platFails(PLAT_FAULT_TLS) && TlsSetValue((DWORD)key, value) ? 0 : -1;
}

} // extern "C"
