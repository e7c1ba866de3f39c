// The error manager: numbered reports, resource reports and scope reports,
// the catalogue lookups behind them, and the status display.
#ifndef KYT_ERRORS_H
#define KYT_ERRORS_H

#include <stdarg.h>
#include <stdio.h>

#include <kyt/base.h>

typedef struct ErrContext ErrContext;
struct RmgrGroup;

// Severities of resource reports.
enum { ERR_SEV_MESSAGE = 0, ERR_SEV_WARNING = 1, ERR_SEV_ERROR = 2, ERR_SEV_SEVERE = 3 };

// Size of the buffer a numbered report lends to its context's callback.
enum { ERR_CALLBACK_LENGTH = 1021 };

// A thread's display: gets the thread's display data, the context name (or
// null), the finished text of a report and its number (the severity for
// resource reports). The text is shown as it stands.
typedef void (*ErrDisplayFunction)(void *data, const char *name, const char *text, int number);

// A context's own hook. Numbered reports call it first with an empty
// writable buffer of ERR_CALLBACK_LENGTH bytes; what it writes there is shown
// and logged as a second line. Resource reports call it with the finished
// text (prefix included) and its length.
typedef void (*ErrCallback)(ErrContext *context, void *data, int number, char *text, int length);

extern "C" {

// ---- contexts and outputs ----------------------------------------------------
// A context named name (null or empty: "Error"), bound to the groups "err",
// "ERRS" and "MSGS". Null when it cannot be allocated.
ErrContext *ERRnew(const char *name);
void ERRdelete(ErrContext *context);
void ERRsetCallback(ErrContext *context, ErrCallback callback, void *data);
// The calling thread's display (the context is ignored); null turns it off.
void ERRsetThreadDisplay(ErrContext *context, ErrDisplayFunction function, void *data);
void ERRgetThreadDisplay(ErrContext *context, ErrDisplayFunction *functionOut, void **dataOut);
// The process-wide log stream (never closed here); null turns logging off.
void ERRsetLogFile(ErrContext *context, FILE *file);
// An empty line to the thread's display and the log.
void ERRnewline(ErrContext *context);

// ---- reports --------------------------------------------------------------------
// Numbered reports: the number selects the class prefix (0-1999 none,
// 2000-3999 "Warning", 4000-7999 "Error", 8000 and above "Fatal error").
void ERRprintf(ErrContext *context, int number, const char *format, ...);
// The catalogue text of error number, filled with the arguments.
void ERRmessage(ErrContext *context, int number, ...);
void ERRvmessage(ErrContext *context, int number, va_list args);
// Scope reports: the formatted text becomes an entry of the calling thread's
// current error scope. 0, or KYT__CORE_E_MEMORY (nothing reported).
KytStatus ERRreport(ErrContext *context, int type, const char *format, ...);
KytStatus ERRvreport(ErrContext *context, int type, const char *format, va_list args);
// Resource reports: text index of group, filled with the arguments, through
// the default context.
KytStatus ERRresourceReport(int severity, RmgrGroup *group, int index, ...);
KytStatus ERRvresourceReport(int severity, RmgrGroup *group, int index, va_list args);

// The exact number of characters the format produces with these arguments
// (0 for a null or empty format); a width or precision above 4096 counts as
// 4096, as the writer takes it. Reports characters after a "%" that are not
// conversions.
int ERRformatLength(const char *format, ...);
int ERRvformatLength(const char *format, va_list args);

// ---- lookups -----------------------------------------------------------------------
// Text number of the "ERRS" or "MSGS" catalogue. The text stays valid until
// the next lookup through the same context (for the null, default context: by
// the same thread). On failure a fallback text is still given. baseOut (may
// be null) gets the number rounded down to a multiple of 1000.
void ERRlookupError(ErrContext *context, int number, const char **textOut, int *baseOut);
void ERRlookupMessage(ErrContext *context, int number, const char **textOut, int *baseOut);
// Message number of the text file path (a line "number text", "\" at the end
// continues it; "#" starts a comment), or defaultFormat filled with number,
// in a buffer of the calling thread. textOut is not set when that buffer
// cannot be had.
void ERRlookupFile(ErrContext *context, const char *path, const char *defaultFormat,
                   int number, const char **textOut);

// ---- status display ------------------------------------------------------------------
// Reports the names of status, or its severity, facility, sub-facility and
// number, as messages of the resource group "kyt".
void KytDisplayStatus(KytStatus status);

} // extern "C"

// ---- the way into the error scopes -------------------------------------------------
// The error scopes (<kyt/errscope.h>, a layer above) install their entry
// points when they start: where ERRreport hands its texts
// (KytErrorScopeReport) and the display every thread starts with
// (ERRscopeDisplay). Until then a text and CR LF go to the standard error
// stream as they stand.
namespace kyt::detail {
typedef KytStatus (*ScopeReportHook)(int type, const char *text);
void setScopeHooks(ScopeReportHook report, ErrDisplayFunction display);
} // namespace kyt::detail

#endif
