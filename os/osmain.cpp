// Process start-up and shut-down: the data directory, the exit and cleanup
// handler lists, termination, assertions of the OS layer, build identification.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"
#include <kyt/threads.h>

#include <atomic>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int kMaxExitHandlers = 500;
// Ten places, of which the thread layer's shut-down takes one: OSterminate
// calls it itself, after the others.
const int kMaxCleanupHandlers = 9;

char dataDir[256];
std::atomic<unsigned char> initialised{0}; // read without the OS mutex
int initClaim = 0;
kyt::detail::FirstUseMutex<KytRecursiveMutex> osMutex;

OSHandler exitHandlers[kMaxExitHandlers];
int exitCount = 0;
OSHandler cleanupHandlers[kMaxCleanupHandlers];
int cleanupCount = 0;
int terminating = 0;

long buildNumber = 0;
const long kDefaultBuildNumber = 16234100;

void osFailure(KytStatus s, int line) {
  KytStatusTrace(s, "osmain", line);
  KytAssertFailed("osmain", line);
}

void addHandler(OSHandler *list, int &count, int capacity, OSHandler fn) {
  _OSlock();
  if (count >= capacity) {
    _OSunlock();
    KytAssertFailed(__FILE__, __LINE__);
    return;
  }
  list[count++] = fn;
  _OSunlock();
  // From now on an assertion's Exit form ends the process through OSexit,
  // so that the handlers run also when OSinitialize was never called.
  kyt::detail::setExitHook(OSexit);
}

} // namespace

void _OSlock(void) {
  KytStatus s = osMutex.lock();
  if (s < 0) osFailure(s, __LINE__);
}

void _OSunlock(void) {
  KytStatus s = osMutex.unlock();
  if (s < 0) osFailure(s, __LINE__);
}

extern "C" {

void OSinitialize(const char *dir) {
  if (initialised) return;
  _OSlock();
  int claimed = initClaim;
  initClaim = 1;
  _OSunlock();
  if (claimed) return;
  setlocale(LC_ALL, "");
  if (dir) kyt::detail::copyCut(dataDir, dir, sizeof dataDir);
  initialised = 1;
}

const char *OSgetDataDir(void) { return dataDir; }

void OSaddExitHandler(OSHandler fn) {
  addHandler(exitHandlers, exitCount, kMaxExitHandlers, fn);
}

void OSaddCleanupHandler(OSHandler fn) {
  addHandler(cleanupHandlers, cleanupCount, kMaxCleanupHandlers, fn);
}

void OSterminate(void) {
  if (terminating) return;
  _OSlock();
  if (terminating) {
    _OSunlock();
    KytAssertFailed(__FILE__, __LINE__);
    return;
  }
  terminating = 1;
  _OSunlock();

  // A clean-up path: a cancel pending for this thread must not act inside
  // a handler (throwing out of it, or failing the handler's locks).
  kyt::detail::CancelHoldOff holdOff;
  _OSfreeIniCache();
  // Handlers run outside the OS mutex: they may register or look up freely.
  for (int i = 0; i < exitCount; i++)
    if (exitHandlers[i]) exitHandlers[i]();
  exitCount = 0;
  for (int i = cleanupCount - 1; i >= 0; i--)
    if (cleanupHandlers[i]) cleanupHandlers[i]();
  cleanupCount = 0;
  kyt::detail::shutdownThreads();

  initialised = 0;
  osMutex.reset();
}

void OSexit(int status) {
  OSterminate();
  exit(status);
}

void OSabort(void) { PLATabort(); }

void OSshowAssertion(const char *text, int line) {
  if (!text) text = "";
  size_t size = strlen(text) + 40;
  char *buf = (char *)OSalloc(size);
  if (buf) {
    snprintf(buf, size, "%s line %d\n", text, line);
    PLATmessageBox(buf, "Assertion failure!", PLAT_MB_OK);
    OSfree(buf);
  }
  OSabort();
}

long OSgetBuildNumber(long offset) {
  return (buildNumber ? buildNumber : kDefaultBuildNumber) - offset;
}

long OSsetBuildNumber(long n) {
  if (n != 0) buildNumber = n;
  return n != 0 ? n : buildNumber;
}

const char *OSgetBuildDate(void) { return "Aug 21 1996"; }
const char *OSgetPlatformName(void) { return "windows"; }
const char *OSgetSystemFamily(void) { return "DOS"; }

} // extern "C"
