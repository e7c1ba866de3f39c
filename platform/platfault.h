// Fault injection: the table of the platform calls that can fail, each
// entry with a hook that tests install to fail chosen calls (the hooks of
// <kyt/base.h> and tests/faults.h have the same form). A call asks its
// entry's hook first and, when it answers true, fails as the system would
// (errno EIO where the call reports through errno). Without a hook (always,
// outside the tests) the cost is one load and a branch.
#ifndef KYT_PLATFORM_PLATFAULT_H
#define KYT_PLATFORM_PLATFAULT_H

#include <errno.h>
#include <stdio.h>

#include <atomic>

// The entries and the calls each one fails.
enum PlatFaultPoint {
  PLAT_FAULT_OPEN,     // PLATopen, PLATfopen
  PLAT_FAULT_READ,     // PLATread, PLATfread, PLATfgetc
  PLAT_FAULT_WRITE,    // PLATwrite, PLATfwrite
  PLAT_FAULT_SEEK,     // PLATlseek, PLATfseek
  PLAT_FAULT_STAT,     // PLATstat, PLATfileKind, PLATpathInfo, PLATfileInfo, PLATaccess
  PLAT_FAULT_LIST,     // PLATfindFirst, PLATfindNext
  PLAT_FAULT_RENAME,   // PLATrename, PLATreplaceFile
  PLAT_FAULT_REMOVE,   // PLATremove, PLATrmdir
  PLAT_FAULT_LOAD,     // PLATdlOpen, PLATloadLibrary
  PLAT_FAULT_SYMBOL,   // PLATdlSym
  PLAT_FAULT_THREAD,   // PLATthreadStart, PLATthreadCurrent, PLATthreadDup
  PLAT_FAULT_TLS,      // PLATtlsAlloc, PLATtlsSet
  PLAT_FAULT_LOCK_NEW, // PLATlockNew
  PLAT_FAULT_LOCK,     // PLATlock (a release cannot fail and keep the lock)
  PLAT_FAULT_ENV,      // PLATgetenv (the variable is not there)
  PLAT_FAULT_PROFILE,  // PLATprofileString, PLATprofileInt (the default is read)
  PLAT_FAULT_COUNT
};

typedef bool (*PlatFaultHook)(void);

// Installs hook for point (null removes it).
extern "C" void PLATsetFaultHook(int point, PlatFaultHook hook);

extern std::atomic<PlatFaultHook> platFaultHooks[PLAT_FAULT_COUNT];

// True, with errno EIO, when this call at point is to fail.
inline bool platFails(PlatFaultPoint point) {
  PlatFaultHook hook = platFaultHooks[point].load(std::memory_order_relaxed);
  if (!hook || !hook()) return false;
  errno = EIO;
  return true;
}

// A stream just opened or closed is not one a fault broke (platstream.cpp):
// the C library may give a new stream the address of a closed one.
void platForgetStream(FILE *stream);

#endif
