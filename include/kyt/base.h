// The base library, the lowest layer above the platform: besides status
// codes, the trace hook and assertions (status.h) it holds the counting
// allocation wrappers, the environment lookup, the hooks through which the
// layers below the OS layer and the error manager reach them, and small
// helpers every layer shares.
#ifndef KYT_BASE_H
#define KYT_BASE_H

#include <stdarg.h>
#include <stddef.h>

#include <new>
#include <utility>

#include <kyt/status.h>

extern "C" {

// ---- allocation wrappers ------------------------------------------------------
// OSalloc and OScalloc count one allocation, OSfree takes one back on every
// call (also for null); OSrealloc leaves the count alone.
void *OSalloc(size_t size);
void *OScalloc(size_t size);
void *OSrealloc(void *block, size_t size);
void OSfree(void *block);
long OSgetAllocCount(void);
// The C library's block functions, except that n = 0 touches nothing (and
// OSmemcmp then returns 0).
void *OSmemmove(void *dst, const void *src, size_t n);
void *OSmemset(void *dst, int value, size_t n);
int OSmemcmp(const void *a, const void *b, size_t n);
}

// Report types of ERRreport, and of the report hook below.
enum { ERR_MESSAGE = 0, ERR_WARNING = 1, ERR_ERROR = 2, ERR_SEVERE = 3 };

namespace kyt::detail {

// ---- allocation faults --------------------------------------------------------
// Every allocation of the runtime asks allocFails() first and fails, as if
// memory had run out, when it answers true: OSalloc, OScalloc and OSrealloc,
// the objects the runtime makes with newObject, and SH21W32's own (the
// memory layer passes the hook on to it). Tests install a hook that fails
// chosen allocations; without one (the default) nothing fails.
typedef bool (*AllocFaultHook)(void);
void setAllocFaultHook(AllocFaultHook hook);
bool allocFails();

// new (std::nothrow) T(args...) that obeys the fault hook.
template <class T, class... A> T *newObject(A &&...args) {
  return allocFails() ? nullptr : new (std::nothrow) T(std::forward<A>(args)...);
}

// new (std::nothrow) T[n]() (value-initialised) that obeys the fault hook;
// freed with delete[].
template <class T> T *newArray(size_t n) {
  return allocFails() ? nullptr : new (std::nothrow) T[n]();
}

// ---- the environment ----------------------------------------------------------
// The lookup of OSgetenv: the platform's PLATgetenv of name upper-cased (the
// environment's own storage; do not free it). Null for a null name or when
// the upper-cased copy cannot be allocated.
char *getEnv(const char *name);

// ---- the exit hook --------------------------------------------------------------
// How KytAssertFailedExit ends the process: the C library's exit until the
// OS layer installs OSexit (when the first exit or cleanup handler is
// registered), so that the handlers run.
typedef void (*ExitHook)(int status);
void setExitHook(ExitHook hook);
void exitProcess(int status);

// ---- the report hooks -------------------------------------------------------------
// Reports of the layers below the error manager. reportPrintf is a numbered
// report (ERRprintf with the default context), report a scope report
// (ERRreport with the default context, type one of ERR_MESSAGE..ERR_SEVERE).
// The error manager installs its own forms when its library is linked;
// until then both write the formatted text and CR LF to the standard error
// stream.
typedef void (*PrintfHook)(int number, const char *format, va_list args);
typedef KytStatus (*ReportHook)(int type, const char *format, va_list args);
void setReportHooks(PrintfHook printfHook, ReportHook reportHook);
void reportPrintf(int number, const char *format, ...);
KytStatus report(int type, const char *format, ...);

// ---- small helpers ------------------------------------------------------------------
// Copies at most size - 1 bytes of src into dst and terminates it (nothing
// when size is 0); returns the count copied.
size_t copyCut(char *dst, const char *src, size_t size);
// A copy of s from OSalloc; null for a null s or when memory runs out.
char *dupString(const char *s);
// A blank or a tab.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
// A blank, or one of \t, \n, \v, \f and \r.
inline bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace kyt::detail

#endif
