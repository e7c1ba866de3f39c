// Measuring and formatting the text of a typical report with the error
// manager's printf walk as a report into a buffer of its own does it (one
// walk that measures and writes), beside the C library's vsnprintf doing
// the same (a measuring call into no storage, then the formatting call).
#include "../status/errint.h"
#include <kyt/errors.h>

#include <benchmark/benchmark.h>

#include <stdarg.h>

#include <cstdio>

namespace {

const char kFormat[] = "Could not load PLM '%s' using search path '%s' [error was %d, %5.2f%%]";

int walk(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _ERRvformatMeasured(buffer, size, format, ap);
  va_end(ap);
  return n;
}

int library(char *buffer, size_t size, const char *format, ...) {
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  int n = vsnprintf(nullptr, 0, format, ap);
  if (n >= 0 && (size_t)n < size) n = vsnprintf(buffer, size, format, again);
  va_end(again);
  va_end(ap);
  return n;
}

// One vsnprintf into the buffer: it gives the length too when the text
// fits, so this is the library's own figure for the one walk.
int libraryOnce(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return n;
}

template <int (*Format)(char *, size_t, const char *, ...)>
void MeasureAndFormat(benchmark::State &state) {
  char buffer[1024];
  for (auto _ : state) {
    int n = Format(buffer, sizeof buffer, kFormat, "ja_jp", "c:\\lumadoc\\plm;d:\\plm", 126, 99.5);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
  }
}

BENCHMARK_TEMPLATE(MeasureAndFormat, walk)->Name("ReportText/errorManager");
BENCHMARK_TEMPLATE(MeasureAndFormat, library)->Name("ReportText/vsnprintf");

// The rows: the report above, and one of integers alone; each beside the
// library's measuring call and formatting call (the row's peer) and beside
// its one formatting call (peer_vsnprintf_once).
const char kIntegers[] = "line %d of %d, code %5d, flags %#x, offset %08u, delta %+d, id %ld";

template <int (*Format)(char *, size_t, const char *, ...)>
void Integers(benchmark::State &state) {
  char buffer[1024];
  for (auto _ : state) {
    int n = Format(buffer, sizeof buffer, kIntegers, 1204, 35000, -17, 0x2f0u, 4096u, 12, 77777L);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buffer);
  }
}

BENCHMARK_TEMPLATE(MeasureAndFormat, walk)->Name("errfmt/project");
BENCHMARK_TEMPLATE(MeasureAndFormat, library)->Name("errfmt/peer");
BENCHMARK_TEMPLATE(MeasureAndFormat, libraryOnce)->Name("errfmt/peer_vsnprintf_once");
BENCHMARK_TEMPLATE(Integers, walk)->Name("errfmt_int/project");
BENCHMARK_TEMPLATE(Integers, library)->Name("errfmt_int/peer");
BENCHMARK_TEMPLATE(Integers, libraryOnce)->Name("errfmt_int/peer_vsnprintf_once");

} // namespace

BENCHMARK_MAIN();
