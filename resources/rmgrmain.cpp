// The resource manager's lifecycle: the process-wide context, its recursive
// mutex, start-up on first use, teardown as a cleanup handler, and the
// diagnostic log named by KYT_RMGR_LOG.
#include "rmgrint.h"

#include <kyt/os.h>
#include <kyt/stp.h>
#include <kyt/threads.h>

#include <inttypes.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {

// Whether _RMGRterminate is registered with the OS layer since it last ran
// it (a direct call of _RMGRterminate leaves the registration in place).
bool cleanupRegistered = false;
// Contexts destroyed so far; see rmgrGeneration.
std::atomic<unsigned> generation{0};

// The log: -1 not yet decided, 0 off, 1 on.
int logState = -1;
FILE *logStream = nullptr;

void mutexFailure(KytStatus s, int line) {
  KytStatusTrace(s, "rmgrmain", line);
  KytAssertFailed("rmgrmain", line);
}

void cleanupHandler(void) {
  cleanupRegistered = false;
  _RMGRterminate();
}

void decideLog(void) {
  const char *name = OSgetenv("KYT_RMGR_LOG");
  logState = name && *name ? 1 : 0;
  if (logState == 0) return;
  // Binary append: every line ends in CR LF on every platform.
  logStream = fopen(name, "ab+");
  if (!logStream) {
    logStream = stderr;
    _RMGRlog(nullptr, "Unable to open RMGR log file '%s'", name);
  }
}

} // namespace

RmgrContext *kyt::detail::rmgrContext = nullptr;
kyt::detail::FirstUseMutex<KytRecursiveMutex> kyt::detail::rmgrMutex;
using kyt::detail::rmgrContext;

void kyt::detail::rmgrLockFailed(KytStatus s) { mutexFailure(s, __LINE__); }
void kyt::detail::rmgrUnlockFailed(KytStatus s) { mutexFailure(s, __LINE__); }

extern "C" {

KytStatus RMGRstartup(void) { return 0; }

RmgrContext *_RMGRinitialize(void) {
  RmgrContext *context = nullptr;
  KYT_BEGIN;
  _RMGRlock();
  if (rmgrContext) {
    context = rmgrContext;
    goto done;
  }
  context = (RmgrContext *)OScalloc(sizeof(RmgrContext));
  if (!context) KYT_FAIL(KYT_E_UNEXPECTED);
  // Nested entry points during start-up find the context being built.
  rmgrContext = context;
  context->groups = STPcreate(2);
  if (!context->groups) KYT_FAIL(KYT__CORE_E_MEMORY);
  _RMGRlog(context, " ");
  _RMGRlog(context, "Initializing.");
  context->initialising = 1;
  if (OSgetDataDir() && *OSgetDataDir())
    _RMGRlog(context, "data_dir == '%s'", OSgetDataDir());
  else
    _RMGRlog(context, "DATA_DIR is NULL!");
  context->cursor = (RmgrCursor *)OScalloc(sizeof(RmgrCursor));
  if (!context->cursor) KYT_FAIL(KYT__CORE_E_MEMORY);
  KYT_CHECK(_RMGRreadIndex(context));
  if (!cleanupRegistered) {
    OSaddCleanupHandler(cleanupHandler);
    cleanupRegistered = true;
  }
  context->initialising = 0;

KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) {
      _RMGRlog(context, "failure in _RMGRinitialize.");
      if (context) _RMGRdestroy(context);
      context = nullptr;
      rmgrContext = nullptr;
    }
  }
done:
  KYT_ASSERT(context == rmgrContext);
  _RMGRunlock();
  return context;
}


void _RMGRterminate(void) {
  _RMGRlock();
  RmgrContext *context = rmgrContext;
  rmgrContext = nullptr;
  if (context) _RMGRdestroy(context);
  _RMGRunlock();
  kyt::detail::rmgrMutex.reset();
}

void _RMGRdestroy(RmgrContext *context) {
  if (!context) return;
  _RMGRlock();
  for (int i = 0; i < RMGR_TABLE_SLOTS; i++) {
    kyt::detail::freeCharTable(context->tables[i]);
    context->tables[i] = nullptr;
  }
  OSfree(context->scratch);
  context->scratch = nullptr;
  if (context->groups) _RMGRreleaseAllGroups(context);
  if (context->cursor) {
    _RMGRcloseResource(context);
    OSfree(context->cursor);
    context->cursor = nullptr;
  }
  _RMGRfreeModules(context);
  if (context->groups) STPdestroy(context->groups);
  _RMGRlog(context, "Destruction complete.");
  OSfree(context);
  generation.fetch_add(1, std::memory_order_release);
  _RMGRlog(nullptr, "");
  _RMGRunlock();
}

KytStatus _RMGRlog(RmgrContext *context, const char *format, ...) {
  if (!format) return 0;
  _RMGRlock();
  if (!context && !*format) {
    // Closing: the log stays decided, so nothing more is logged.
    if (logStream && logStream != stderr) fclose(logStream);
    logStream = nullptr;
    logState = 0;
  } else {
    if (logState < 0) decideLog();
    if (logState == 1 && logStream) {
      char line[1024];
      va_list ap;
      va_start(ap, format);
      vsnprintf(line, sizeof line, format, ap);
      va_end(ap);
      fflush(stdout);
      fflush(stderr);
      fprintf(logStream, "RMGR (0x%" PRIxPTR "):", (uintptr_t)context);
      fputs(line, logStream);
      fputs("\r\n", logStream);
      fflush(logStream);
    }
  }
  _RMGRunlock();
  return 0;
}

} // extern "C"

unsigned kyt::detail::rmgrGeneration() { return generation.load(std::memory_order_acquire); }
