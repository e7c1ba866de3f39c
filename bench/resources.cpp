// Text lookups of the resource manager: a string-table group (kyt) and a
// catalogue scan (ERRS) through RMGRgetString, beside copying the same texts
// out of a std::unordered_map keyed by number.
#include <kyt/resources.h>

#include <benchmark/benchmark.h>

#include <string.h>

#include <string>
#include <unordered_map>

namespace {

// Shared by BM_rmgr_catalogue and the two rmgr_catalogue rows, so they look up the same numbers.
const int kErrsNumbers[] = {1, 4, 5, 6, 2137, 2138, 6500, 8000};

void BM_rmgr_string_table(benchmark::State &state) {
  RmgrGroup *kyt = RMGRfindGroup("kyt");
  char buf[256];
  for (auto _ : state)
    for (int i = 0; i < 151; i++) benchmark::DoNotOptimize(RMGRgetString(kyt, i, buf, sizeof buf));
  // One pass makes 151 lookups, numbers 0 to 150, so the reported rate is per lookup and not per
  // pass.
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
  // Only numbers for which the lookup returns 0 get an entry. For another number, texts[i] in the
  // timed loop adds an empty string on the first pass and finds it on later ones.
  for (int i = 0; i < 151; i++)
    if (RMGRgetString(kyt, i, buf, sizeof buf) == 0) texts[i] = buf;
  for (auto _ : state)
    for (int i = 0; i < 151; i++) {
      const std::string &t = texts[i];
      // Copies at most 255 bytes, which leaves room for the zero: a text of 300 bytes would be cut
      // to 255.
      size_t n = t.size() < sizeof buf - 1 ? t.size() : sizeof buf - 1;
      memcpy(buf, t.data(), n);
      buf[n] = 0;
      benchmark::DoNotOptimize(buf);
    }
  state.SetItemsProcessed(state.iterations() * 151);
}
BENCHMARK(BM_unordered_map_copy);

// The rows: each lookup of the project beside an unordered_map lookup of
// the same texts, copied into the same buffer.
template <int N> void lookups(benchmark::State &state, const char *name, const int (&numbers)[N],
                              bool peer) {
  RmgrGroup *group = RMGRfindGroup(name);
  char buf[256];
  // The map is filled for both rows, outside the timed loop, though only the peer row reads it.
  std::unordered_map<int, std::string> texts;
  for (int n : numbers)
    if (RMGRgetString(group, n, buf, sizeof buf) == 0) texts[n] = buf;
  for (auto _ : state)
    for (int n : numbers) {
      // The flag is tested inside the loop for both rows, so each carries the same branch.
      if (!peer) {
        benchmark::DoNotOptimize(RMGRgetString(group, n, buf, sizeof buf));
        continue;
      }
      const std::string &t = texts[n];
      size_t len = t.size() < sizeof buf - 1 ? t.size() : sizeof buf - 1;
      memcpy(buf, t.data(), len);
      buf[len] = 0;
      benchmark::DoNotOptimize(buf);
    }
  state.SetItemsProcessed(state.iterations() * N);
}

// Twenty numbers spread over the range 0 to 150 that BM_rmgr_string_table walks in full.
const int kKytNumbers[] = {0,  1,  7,  12, 20, 33, 41, 58, 64,  77,
                           85, 90, 99, 104, 116, 121, 130, 142, 147, 150};

// These wrappers fix the arguments of lookups, since BENCHMARK takes a function of the state
// alone.
void stringProject(benchmark::State &s) { lookups(s, "kyt", kKytNumbers, false); }
void stringPeer(benchmark::State &s) { lookups(s, "kyt", kKytNumbers, true); }
void catalogueProject(benchmark::State &s) { lookups(s, "ERRS", kErrsNumbers, false); }
void cataloguePeer(benchmark::State &s) { lookups(s, "ERRS", kErrsNumbers, true); }
BENCHMARK(stringProject)->Name("rmgr_string/project");
BENCHMARK(stringPeer)->Name("rmgr_string/peer");
BENCHMARK(catalogueProject)->Name("rmgr_catalogue/project");
BENCHMARK(cataloguePeer)->Name("rmgr_catalogue/peer");

} // namespace

BENCHMARK_MAIN();
