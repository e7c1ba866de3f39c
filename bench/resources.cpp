// Text lookups of the resource manager: a string-table group (kyt) and a
// catalogue scan (ERRS) through RMGRgetString, beside copying the same texts
// out of a std::unordered_map keyed by number.
#include <kyt/resources.h>

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <unordered_map>

namespace {

const int kErrsNumbers[] = {1, 4, 5, 6, 2137, 2138, 6500, 8000};

void BM_rmgr_string_table(benchmark::State &state) {
  RmgrGroup *kyt = RMGRfindGroup("kyt");
  char buf[256];
  for (auto _ : state)
    for (int i = 0; i < 151; i++) benchmark::DoNotOptimize(RMGRgetString(kyt, i, buf, sizeof buf));
  state.SetItemsProcessed(state.iterations() * 151);
}
BENCHMARK(BM_rmgr_string_table);

void BM_rmgr_catalogue(benchmark::State &state) {
  RmgrGroup *errs = RMGRfindGroup("ERRS");
  char buf[256];
  for (auto _ : state)
    for (int n : kErrsNumbers) benchmark::DoNotOptimize(RMGRgetString(errs, n, buf, sizeof buf));
  state.SetItemsProcessed(state.iterations() * (int64_t)(sizeof kErrsNumbers / sizeof *kErrsNumbers));
}
BENCHMARK(BM_rmgr_catalogue);

void BM_unordered_map_copy(benchmark::State &state) {
  RmgrGroup *kyt = RMGRfindGroup("kyt");
  std::unordered_map<int, std::string> texts;
  char buf[256];
  for (int i = 0; i < 151; i++)
    if (RMGRgetString(kyt, i, buf, sizeof buf) == 0) texts[i] = buf;
  for (auto _ : state)
    for (int i = 0; i < 151; i++) {
      const std::string &t = texts[i];
      size_t n = t.size() < sizeof buf - 1 ? t.size() : sizeof buf - 1;
      memcpy(buf, t.data(), n);
      buf[n] = 0;
      benchmark::DoNotOptimize(buf);
    }
  state.SetItemsProcessed(state.iterations() * 151);
}
BENCHMARK(BM_unordered_map_copy);

} // namespace

BENCHMARK_MAIN();
