// Byte strings and symbol tables: case-insensitive comparison through the
// lower-case table beside the C library's strcasecmp, and a symbol table of
// 256 buckets beside std::unordered_map with the same short keys.
#include <kyt/stp.h>
#include <kyt/str.h>

#include <benchmark/benchmark.h>

#include <string.h>
#include <strings.h>

#include <string>
#include <unordered_map>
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

// Short keys as the runtime's callers use them (names of groups, variables,
// modules).
std::vector<std::string> shortKeys(int n) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back("var" + std::to_string(i * 7919 % 100003));
  return keys;
}

const int kSizeClass = 8;

void BM_stp_insert(benchmark::State &state) {
  auto keys = shortKeys((int)state.range(0));
  for (auto _ : state) {
    SymbolTable *t = STPcreate(kSizeClass);
    for (auto &k : keys) STPinsert(t, k.c_str(), (void *)&k);
    STPdestroy(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_stp_insert)->Arg(100)->Arg(1000)->Arg(10000);

void BM_unordered_map_insert(benchmark::State &state) {
  auto keys = shortKeys((int)state.range(0));
  for (auto _ : state) {
    std::unordered_map<std::string, void *> m;
    for (auto &k : keys) m[k] = (void *)&k;
    benchmark::DoNotOptimize(m.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_unordered_map_insert)->Arg(100)->Arg(1000)->Arg(10000);

void BM_stp_lookup(benchmark::State &state) {
  auto keys = shortKeys((int)state.range(0));
  SymbolTable *t = STPcreate(kSizeClass);
  for (auto &k : keys) STPinsert(t, k.c_str(), (void *)&k);
  for (auto _ : state)
    for (auto &k : keys) benchmark::DoNotOptimize(STPlookup(t, k.c_str()));
  STPdestroy(t);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_stp_lookup)->Arg(100)->Arg(1000)->Arg(10000);

void BM_unordered_map_lookup(benchmark::State &state) {
  auto keys = shortKeys((int)state.range(0));
  std::unordered_map<std::string, void *> m;
  for (auto &k : keys) m[k] = (void *)&k;
  // Looked up by C string, as the symbol table is.
  std::vector<const char *> texts;
  for (auto &k : keys) texts.push_back(k.c_str());
  for (auto _ : state)
    for (const char *k : texts) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_unordered_map_lookup)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
