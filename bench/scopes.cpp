// A report into an open error scope (the text becomes an entry of the
// current scope's list) beside fprintf of the same line to a file.
#include <kyt/errscope.h>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const char kText[] =
    "Could not load PLM 'ja_jp' using search path 'c:\\lumadoc\\plm' [error was 126]";

// Entries are removed every so often, so that the list stays small.
template <class F> void IntoScope(benchmark::State &state, F report) {
  KytStatus status;
  KytErrorScope scope(&status, KytErrorScope::open, 1);
  int n = 0;
  for (auto _ : state) {
    report();
    if (++n == 1024) {
      scope.removeAll();
      n = 0;
    }
  }
}

void ScopeReport(benchmark::State &state) {
  IntoScope(state, [] { benchmark::DoNotOptimize(KytErrorScopeReport(ERR_ERROR, kText)); });
}

void ErrorManagerReport(benchmark::State &state) {
  IntoScope(state, [] { benchmark::DoNotOptimize(ERRreport(nullptr, ERR_ERROR, "%s", kText)); });
}

void FprintfToFile(benchmark::State &state) {
  FILE *file = std::tmpfile();
  if (!file) {
    state.SkipWithError("no temporary file");
    return;
  }
  int n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(fprintf(file, "%s\r\n", kText));
    if (++n == 1024) {
      rewind(file);
      n = 0;
    }
  }
  fclose(file);
}

BENCHMARK(ScopeReport)->Name("Report/KytErrorScopeReport");
BENCHMARK(ErrorManagerReport)->Name("Report/ERRreport");
BENCHMARK(FprintfToFile)->Name("Report/fprintf");

} // namespace

BENCHMARK_MAIN();
