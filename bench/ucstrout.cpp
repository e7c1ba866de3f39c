// The Unicode printf beside its peers, in one run: one line with a Unicode
// text (%S), an integer, a real and a hexadecimal number, formatted by
// UCSTRvsprintf into cp1252 and UTF-8, beside snprintf with %s on the same
// text in native form, and ICU's u_snprintf_u (format and output in UTF-16).
#include <kyt/pls.h>
#include <kyt/ucstrout.h>

#include "plssetup.h"

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unicode/ustdio.h>

namespace {

// The numbers of each line cycle through the same values in every
// benchmark, whatever its iteration count, so that each formats the same.
const int kCycle = 1024;

const UCChar kText[] = u"R\u00E9sum\u00E9 of the transcript, line";
const char kNative[] = "R\xE9sum\xE9 of the transcript, line";

struct Languages {
  EcmRecord *cp1252;
  Languages() {
    setUpLanguageServices("kyt-bench-ucstrout");
    cp1252 = UCSTRopenEcm("cp1252");
  }
};
const Languages &languages() {
  static Languages l;
  return l;
}

void runtime(benchmark::State &state, EcmRecord *target) {
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    size_t n = UCSTRsprintfEcm(target, buf, "%S %5d: %8.3f [%#x]", kText, i, i * 0.5, i);
    benchmark::DoNotOptimize(n);
    i = (i + 1) % kCycle;
  }
}

void BM_UcstrSprintfCp1252(benchmark::State &state) { runtime(state, languages().cp1252); }
void BM_UcstrSprintfUtf8(benchmark::State &state) { runtime(state, UCSTR_TARGET_UTF8); }

void BM_SnprintfNative(benchmark::State &state) {
  char buf[256];
  int i = 0;
  for (auto _ : state) {
    int n = snprintf(buf, sizeof buf, "%s %5d: %8.3f [%#x]", kNative, i, i * 0.5, i);
    benchmark::DoNotOptimize(n);
    i = (i + 1) % kCycle;
  }
}

void BM_IcuSnprintfU(benchmark::State &state) {
  UChar buf[256];
  const UChar *text = reinterpret_cast<const UChar *>(kText);
  const UChar *format = reinterpret_cast<const UChar *>(u"%S %5d: %8.3f [%#x]");
  int i = 0;
  for (auto _ : state) {
    int32_t n = u_snprintf_u(buf, 256, format, text, i, i * 0.5, i);
    benchmark::DoNotOptimize(n);
    i = (i + 1) % kCycle;
  }
}

BENCHMARK(BM_UcstrSprintfCp1252);
BENCHMARK(BM_UcstrSprintfUtf8);
BENCHMARK(BM_SnprintfNative);
BENCHMARK(BM_IcuSnprintfU);

} // namespace

BENCHMARK_MAIN();
