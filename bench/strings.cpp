// Byte strings: case-insensitive comparison through the lower-case table
// beside the C library's strcasecmp.
#include "str.h"

#include <benchmark/benchmark.h>

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

namespace {

// Pairs of words equal without regard to case, and pairs that differ late.
std::vector<std::pair<std::string, std::string>> comparePairs() {
  std::vector<std::pair<std::string, std::string>> pairs;
  const char *words[] = {"Document", "catalogue", "RESOURCE", "SymbolTable", "x",
                         "path\\to\\file.sgm", "LocaleDirectory", "a much longer key text"};
  for (const char *w : words) {
    std::string upper = w, other = w;
    for (char &c : upper) c = (char)strXtab_upper[(unsigned char)c];
    other.back() = (char)(other.back() + 1);
    pairs.emplace_back(w, upper);
    pairs.emplace_back(w, other);
  }
  return pairs;
}

void BM_strxcmp_lower(benchmark::State &state) {
  auto pairs = comparePairs();
  for (auto _ : state)
    for (auto &p : pairs) benchmark::DoNotOptimize(strxcmp(strXtab_lower, p.first.c_str(), p.second.c_str()));
  state.SetItemsProcessed(state.iterations() * (int64_t)pairs.size());
}
BENCHMARK(BM_strxcmp_lower);

void BM_strcasecmp(benchmark::State &state) {
  auto pairs = comparePairs();
  for (auto _ : state)
    for (auto &p : pairs) benchmark::DoNotOptimize(strcasecmp(p.first.c_str(), p.second.c_str()));
  state.SetItemsProcessed(state.iterations() * (int64_t)pairs.size());
}
BENCHMARK(BM_strcasecmp);

} // namespace

BENCHMARK_MAIN();
