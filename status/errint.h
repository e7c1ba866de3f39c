// What the modules of the error manager share among themselves.
#ifndef KYT_STATUS_ERRINT_H
#define KYT_STATUS_ERRINT_H

#include <stdarg.h>
#include <stddef.h>

#include <atomic>
#include <initializer_list>

#include <kyt/errors.h>
#include <kyt/os.h>
#include <kyt/threads.h>

struct ErrContext {
  char *name; // printed ahead of the class in log lines
  ErrCallback callback;
  void *callbackData;
  char *lastText; // the last text fetched through this context (see _ERRlastText)
  RmgrGroup *errGroup;     // "err"
  RmgrGroup *errorGroup;   // "ERRS"
  RmgrGroup *messageGroup; // "MSGS"
  // The resource manager's generation in which the groups were bound; they
  // die with that manager (see kyt::detail::errCurrentGroups).
  std::atomic<unsigned> generation;
};

namespace kyt::detail {
// Binds the context's groups again when the resource manager they were bound
// in has been destroyed since (OSterminate); returns the context.
ErrContext *errCurrentGroups(ErrContext *context);
} // namespace kyt::detail

// A thread's display function and its data.
struct ErrDisplay {
  ErrDisplayFunction function;
  void *data;
};

extern "C" {
// Text number of the "MSGS" (isMessage) or "ERRS" catalogue, as
// ERRlookupError and ERRlookupMessage give it; its status tells a fallback
// text from a catalogue text.
KytStatus _ERRlookupResource(ErrContext *context, int number, const char **textOut,
                             int *baseOut, int isMessage);
// "Error Number %d" / "Message Number %d" filled with number, in a buffer of
// the calling thread.
KytStatus _ERRlookupFallback(ErrContext *context, int number, const char **textOut,
                             int *baseOut, int isMessage);
}

// Formats into buffer (size bytes, always terminated when size > 0) with the
// same walk ERRvformatLength measures with; returns the full length, which
// may exceed size - 1. Characters that are not conversions are not reported.
int _ERRvformat(char *buffer, size_t size, const char *format, va_list args);
int _ERRformat(char *buffer, size_t size, const char *format, ...);
// The same walk reporting the characters that are not conversions, as
// ERRvformatLength does: measures and writes in one walk, for a caller whose
// buffer of its own usually holds the text (its result is the length
// ERRvformatLength gives). The report is made while the text is written:
// the buffer must be one that the report cannot reach.
int _ERRvformatMeasured(char *buffer, size_t size, const char *format, va_list args);
int _ERRformatMeasured(char *buffer, size_t size, const char *format, ...);

// Holds one of the manager's mutexes, made on first use. A mutex that cannot
// be made or taken is an assertion failure; the holder then reads false and
// the caller goes on without what the mutex guards.
class ErrLock {
public:
  explicit ErrLock(kyt::detail::FirstUseMutex<KytMutex> &mutex);
  explicit ErrLock(kyt::detail::FirstUseMutex<KytRecursiveMutex> &mutex);
  ~ErrLock();
  explicit operator bool() const { return mutex_ || recursive_; }
  ErrLock(const ErrLock &) = delete;
  ErrLock &operator=(const ErrLock &) = delete;

private:
  KytMutex *mutex_ = nullptr;
  KytRecursiveMutex *recursive_ = nullptr;
};

// The calling thread's record of size bytes under the process-wide key
// slot. The key is made on first use by any thread, with deleteSlot (which
// deletes it) as an exit handler; the record is allocated on the thread's
// first use (fresh is then set) and freed when the thread ends. Null when
// either cannot be had.
void *_ERRthreadRecord(std::atomic<KytThreadData *> &slot, void (*deleteSlot)(void), size_t size,
                       bool &fresh, void (*freeRecord)(void *) = OSfree);
// Where the last text fetched through context is kept: the context's own
// slot, or for the default context, which every thread shares, a slot of
// the calling thread (so no thread frees a text another is reading).
char **_ERRlastText(ErrContext *context);

// The calling thread's display record, made on its first use with the
// default display; null when it cannot be made.
ErrDisplay *_ERRthreadDisplay(void);
// Loads the class prefixes once the data directory is known.
void _ERRinitPrefixes(void);
// The context of reports and lookups given none; null when it cannot be made.
ErrContext *_ERRdefaultContext(void);
// Writes a resource report's text as it stands; see errrmgr.cpp.
KytStatus _ERRemitResource(ErrContext *context, int severity, const char *text);
// Writes the pieces that are not null to the log stream, if one is set,
// under the log mutex; first flushes the standard output stream, and after
// them the log, when asked to. Texts are written as they stand.
void _ERRwriteLog(std::initializer_list<const char *> pieces, bool flushOutput = false,
                  bool flushLog = false);

#endif
