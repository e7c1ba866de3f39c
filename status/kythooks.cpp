// The hooks through which the base reaches the layers above it: how the
// process ends after an assertion, and where the lower layers' reports go.
// Each starts with a default that serves until the higher layer installs
// its own.
#include <kyt/base.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>

namespace {

void defaultPrintf(int number, const char *format, va_list args) {
  vfprintf(stderr, format, args);
  fputs("\r\n", stderr);
}

KytStatus defaultReport(int type, const char *format, va_list args) {
  defaultPrintf(0, format, args);
  return 0;
}

// Constant-initialised: set before any static constructor can report.
std::atomic<kyt::detail::ExitHook> exitHook{exit};
std::atomic<kyt::detail::PrintfHook> printfHook{defaultPrintf};
std::atomic<kyt::detail::ReportHook> reportHook{defaultReport};

} // namespace

namespace kyt::detail {

void setExitHook(ExitHook hook) { exitHook.store(hook ? hook : exit); }

void exitProcess(int status) { exitHook.load()(status); }

void setReportHooks(PrintfHook printf, ReportHook report) {
  printfHook.store(printf ? printf : defaultPrintf);
  reportHook.store(report ? report : defaultReport);
}

void reportPrintf(int number, const char *format, ...) {
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  printfHook.load()(number, format, ap);
  va_end(ap);
}

KytStatus report(int type, const char *format, ...) {
  if (!format) return 0;
  va_list ap;
  va_start(ap, format);
  KytStatus s = reportHook.load()(type, format, ap);
  va_end(ap);
  return s;
}

} // namespace kyt::detail
