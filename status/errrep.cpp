// Numbered reports and scope reports: the per-thread displays, the log
// stream with its line forms, and the class prefixes.
#include "errint.h"

#include <kyt/os.h>
#include <kyt/str.h>

#include <string.h>

#include <initializer_list>

namespace {

FILE *logFile = nullptr;
kyt::detail::FirstUseMutex<KytMutex> logMutex;

// The class prefixes (class 0 has none) and whether they are loaded. The
// mutex is recursive: a report made while the prefixes load (a lookup that
// fails and says so) goes out without them instead of waiting for itself.
char *prefixes[5];
std::atomic<bool> prefixesLoaded{false};
bool prefixesLoading = false;
kyt::detail::FirstUseMutex<KytRecursiveMutex> prefixMutex;

// The guard of the per-thread keys' creation.
kyt::detail::FirstUseMutex<KytMutex> slotMutex;

std::atomic<KytThreadData *> displaySlot{nullptr};

// The scopes' entry points, or these until the scope layer installs its own.
KytStatus reportToStderr(int type, const char *text) {
  if (text) OSprintErrorLine("%s", text);
  return 0;
}
void displayToStderr(void *data, const char *name, const char *text, int number) {
  reportToStderr(ERR_MESSAGE, text);
}
std::atomic<kyt::detail::ScopeReportHook> scopeReport{reportToStderr};
std::atomic<ErrDisplayFunction> defaultDisplay{displayToStderr};

void deleteDisplaySlot() { SYNCHdeleteThreadData(displaySlot.exchange(nullptr)); }


void freePrefixes() {
  ErrLock hold(prefixMutex);
  for (char *&p : prefixes) {
    OSfree(p);
    p = nullptr;
  }
  prefixesLoaded = false;
}

const char *prefixOf(int classNumber) {
  if (classNumber < 0) classNumber = 0;
  const char *p = prefixes[(classNumber < 8000 ? classNumber : 8000) / 2000];
  return p ? p : "";
}

// Numbered report emission: the thread's display gets the prefixed text
// (and the callback's second line), the log one line in the form chosen by
// which of name and prefix are present. Texts are written as they stand.
void emit(ErrContext *context, const char *text, int classNumber, int number) {
  if (!text || !*text) return;
  char *line = (char *)OSalloc(1024);
  char *extra = (char *)OSalloc(1024);
  if (line && extra) {
    _ERRinitPrefixes();
    _ERRwriteLog({}, true);
    memset(extra, 0, 1024);
    if (context && context->callback)
      context->callback(context, context->callbackData, number, extra, ERR_CALLBACK_LENGTH);
    extra[1023] = '\0';

    const char *name = context && context->name ? context->name : "";
    const char *prefix = prefixOf(classNumber);
    ErrDisplay *display = _ERRthreadDisplay();
    if (display && display->function) {
      size_t n = 0;
      if (*prefix) {
        n = kyt::detail::copyCut(line, prefix, 1024);
        n += kyt::detail::copyCut(line + n, ": ", 1024 - n);
      }
      kyt::detail::copyCut(line + n, text, 1024 - n);
      display->function(display->data, name, line, number);
      if (*extra) display->function(display->data, name, extra, number);
    }

    // "%s %s: %s.\n", "%s: %s.\n" or "%s \n", and the callback's line.
    const char *second = *extra ? extra : nullptr, *end = *extra ? ".\n" : nullptr;
    const char *first = *name ? name : prefix, *between = *name && *prefix ? " " : nullptr;
    bool flush = classNumber >= 8000;
    if (*name || *prefix)
      _ERRwriteLog({first, between, between ? prefix : nullptr, ": ", text, ".\n", second, end},
                   false, flush);
    else
      _ERRwriteLog({text, " \n", second, end}, false, flush);
  }
  OSfree(line);
  OSfree(extra);
}

void vprintfReport(ErrContext *context, int number, const char *format, va_list args) {
  char text[1024];
  // One walk measures and writes; a text that does not fit is replaced.
  if (_ERRvformatMeasured(text, sizeof text, format, args) >= (int)sizeof text)
    kyt::detail::copyCut(text, "Error message too long", sizeof text);
  emit(context, text, number, number);
}

// The reports of the layers below come here once this library is linked
// (the library's users keep this module in: see status/CMakeLists.txt), from
// before the program's first call.
const bool reportHooksInstalled = (kyt::detail::setReportHooks(
    [](int number, const char *format, va_list args) {
      vprintfReport(nullptr, number, format, args);
    },
    [](int type, const char *format, va_list args) {
      return ERRvreport(nullptr, type, format, args);
    }), true);

} // namespace

void kyt::detail::setScopeHooks(ScopeReportHook report, ErrDisplayFunction display) {
  scopeReport.store(report ? report : reportToStderr, std::memory_order_release);
  defaultDisplay.store(display ? display : displayToStderr, std::memory_order_release);
}

ErrLock::ErrLock(kyt::detail::FirstUseMutex<KytMutex> &mutex) {
  if (mutex.lock() < 0) KYT_ASSERT_FAILED();
  else mutex_ = mutex.get();
}

ErrLock::ErrLock(kyt::detail::FirstUseMutex<KytRecursiveMutex> &mutex) {
  if (mutex.lock() < 0) KYT_ASSERT_FAILED();
  else recursive_ = mutex.get();
}

ErrLock::~ErrLock() {
  if (mutex_ && mutex_->release() < 0) KYT_ASSERT_FAILED();
  if (recursive_ && recursive_->release() < 0) KYT_ASSERT_FAILED();
  // The lock held cancellation off (FirstUseMutex::lock) until here.
  if (mutex_ || recursive_) kyt::detail::resumeCancel();
}

void _ERRwriteLog(std::initializer_list<const char *> pieces, bool flushOutput, bool flushLog) {
  ErrLock hold(logMutex);
  if (!hold || !logFile) return;
  if (flushOutput) fflush(stdout); // keep log and standard output in order
  for (const char *piece : pieces)
    if (piece) fputs(piece, logFile);
  if (flushLog) fflush(logFile);
}

void *_ERRthreadRecord(std::atomic<KytThreadData *> &slot, void (*deleteSlot)(void), size_t size,
                       bool &fresh, void (*freeRecord)(void *)) {
  // The manager's own use of thread data: a cancel waits for the caller's
  // own cancellation points.
  kyt::detail::CancelHoldOff holdOff;
  fresh = false;
  KytThreadData *key = slot.load(std::memory_order_acquire);
  if (!key) {
    ErrLock hold(slotMutex);
    if (!hold) return nullptr;
    key = slot.load(std::memory_order_relaxed);
    if (!key) {
      if (SYNCHnewThreadData(&key) < 0 || !key) {
        KYT_ASSERT_FAILED();
        return nullptr;
      }
      OSaddExitHandler(deleteSlot);
      slot.store(key, std::memory_order_release);
    }
  }
  void *record = nullptr;
  if (SYNCHgetThreadData(key, &record) < 0) return nullptr;
  if (!record) {
    record = OSalloc(size);
    if (!record) return nullptr;
    if (SYNCHsetThreadData(key, record) < 0) {
      OSfree(record);
      KYT_ASSERT_FAILED();
      return nullptr;
    }
    SYNCHatThreadCleanup(freeRecord, record);
    fresh = true;
  }
  return record;
}

ErrDisplay *_ERRthreadDisplay(void) {
  bool fresh;
  ErrDisplay *display =
      (ErrDisplay *)_ERRthreadRecord(displaySlot, deleteDisplaySlot, sizeof *display, fresh);
  if (fresh) {
    display->function = defaultDisplay.load(std::memory_order_acquire);
    display->data = nullptr;
  }
  return display;
}

void _ERRinitPrefixes(void) {
  if (prefixesLoaded.load(std::memory_order_acquire)) return;
  ErrLock hold(prefixMutex);
  if (!hold || prefixesLoaded || prefixesLoading) return;
  const char *dataDir = OSgetDataDir();
  if (!dataDir || !*dataDir) return; // the catalogues cannot be read yet
  prefixesLoading = true;
  static const int numbers[5] = {0, 4, 5, 5, 6};
  for (int c = 1; c < 5; c++) {
    const char *text = nullptr;
    ERRlookupError(nullptr, numbers[c], &text, nullptr);
    prefixes[c] = strsave(text);
  }
  OSaddExitHandler(freePrefixes);
  prefixesLoaded.store(true, std::memory_order_release);
  prefixesLoading = false;
}

extern "C" {

void ERRsetThreadDisplay(ErrContext *context, ErrDisplayFunction function, void *data) {
  ErrDisplay *display = _ERRthreadDisplay();
  if (!display) return;
  display->function = function;
  display->data = data;
}

void ERRgetThreadDisplay(ErrContext *context, ErrDisplayFunction *functionOut, void **dataOut) {
  ErrDisplay *display = _ERRthreadDisplay();
  if (functionOut) *functionOut = display ? display->function : nullptr;
  if (dataOut) *dataOut = display ? display->data : nullptr;
}

void ERRsetLogFile(ErrContext *context, FILE *file) {
  ErrLock hold(logMutex);
  if (hold) logFile = file;
}

void ERRnewline(ErrContext *context) {
  ErrDisplay *display = _ERRthreadDisplay();
  if (display && display->function) display->function(display->data, nullptr, "", 0);
  _ERRwriteLog({"\n"});
}

void ERRprintf(ErrContext *context, int number, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprintfReport(context, number, format, ap);
  va_end(ap);
}

void ERRmessage(ErrContext *context, int number, ...) {
  va_list ap;
  va_start(ap, number);
  ERRvmessage(context, number, ap);
  va_end(ap);
}

void ERRvmessage(ErrContext *context, int number, va_list args) {
  // The catalogue text is the format. It is copied first: measuring it may
  // report through the same context, which replaces the context's last text.
  // A fallback text is already filled with the number: it stands as it is.
  char format[1024], text[1024];
  const char *found = nullptr;
  KytStatus looked = _ERRlookupResource(context, number, &found, nullptr, 0);
  if (looked != 0) OSprintErrorLine("%s", "_ERRlookupResource failed.");
  if (!found) return; // not even the fallback text could be had
  if (looked < 0) {
    kyt::detail::copyCut(text, found, sizeof text);
  } else {
    kyt::detail::copyCut(format, found, sizeof format);
    if (_ERRvformatMeasured(text, sizeof text, format, args) >= (int)sizeof text)
      _ERRformat(text, sizeof text, "Error # %d too long", number);
  }
  emit(context, text, number, number);
}

KytStatus ERRreport(ErrContext *context, int type, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  KytStatus s = ERRvreport(context, type, format, ap);
  va_end(ap);
  return s;
}

KytStatus ERRvreport(ErrContext *context, int type, const char *format, va_list args) {
  KYT_BEGIN;
  char *text = nullptr;
  size_t length = 0;
  if (format) { // without one there is nothing to report
    length = (size_t)ERRvformatLength(format, args);
    text = (char *)OSalloc(length + 1);
    if (!text) KYT_FAIL(KYT__CORE_E_MEMORY);
    KYT_ASSERT((size_t)_ERRvformat(text, length + 1, format, args) == length);
    scopeReport.load(std::memory_order_acquire)(type, text);
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY { OSfree(text); }
  KYT_END;
}

} // extern "C"
