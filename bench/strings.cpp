// Byte strings and symbol tables: case-insensitive comparison through the
// lower-case table beside the C library's strcasecmp, and a symbol table of
// 256 buckets beside std::unordered_map and absl::flat_hash_map with the
// same keys. Pairs named <row>/project and <row>/peer are one row of the
// benchmark table; stp_cost_per_key/<who>/<keys> gives the cost of filling
// a table and looking every key up once, per key (counter ns_per_key).
#include <kyt/stp.h>
#include <kyt/str.h>

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Pairs of words equal without regard to case, and pairs that differ late.
std::vector<std::pair<std::string, std::string>> comparePairs() {
  // Each word adds two pairs, first the one that differs in case and then the one that differs in
  // its last byte. compareRow relies on this order.
  std::vector<std::pair<std::string, std::string>> pairs;
  const char *words[] = {"Document", "catalogue", "RESOURCE", "SymbolTable", "x",
                         "path\\to\\file.sgm", "LocaleDirectory", "a much longer key text"};
  for (const char *w : words) {
    std::string upper = w, other = w;
    for (char &c : upper) c = (char)strXtab_upper[(unsigned char)c];
    // Raises the last byte by one, so "Document" is paired with "Documenu" and a comparison must
    // run to the end to see the difference.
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

// The rows: the bench pairs (half of them differ in case at almost every
// byte), and pairs equal in case that differ late.
template <bool project> void compareRow(benchmark::State &state, bool sameCaseOnly) {
  auto all = comparePairs();
  std::vector<std::pair<std::string, std::string>> pairs;
  // The odd indexes hold the pairs that differ in the last byte, so sameCaseOnly keeps 8 of the
  // 16.
  for (size_t i = 0; i < all.size(); ++i)
    if (!sameCaseOnly || i % 2 == 1) pairs.push_back(all[i]);
  // The choice between the two functions is a template argument, so it is settled at compile time
  // and adds no branch to the loop.
  for (auto _ : state)
    for (auto &p : pairs)
      benchmark::DoNotOptimize(project ? strxcmp(strXtab_lower, p.first.c_str(), p.second.c_str())
                                       : strcasecmp(p.first.c_str(), p.second.c_str()));
  state.SetItemsProcessed(state.iterations() * (int64_t)pairs.size());
}
void strxcmpProject(benchmark::State &s) { compareRow<true>(s, false); }
void strxcmpPeer(benchmark::State &s) { compareRow<false>(s, false); }
void sameCaseProject(benchmark::State &s) { compareRow<true>(s, true); }
void sameCasePeer(benchmark::State &s) { compareRow<false>(s, true); }
BENCHMARK(strxcmpProject)->Name("strxcmp/project");
BENCHMARK(strxcmpPeer)->Name("strxcmp/peer");
BENCHMARK(sameCaseProject)->Name("strxcmp_same_case/project");
BENCHMARK(sameCasePeer)->Name("strxcmp_same_case/peer");

// Short keys as the runtime's callers use them (names of groups, variables,
// modules).
std::vector<std::string> shortKeys(int n) {
  std::vector<std::string> keys;
  // 7919 is not a multiple of either prime, so i * 7919 modulo the prime does not repeat while i
  // is below it. For example, i = 13 gives 102947 % 100003 = 2944, hence "var2944". The product is
  // taken in 64 bits because it passes the 32-bit range for large i.
  const int prime = n <= 100003 ? 100003 : 1000003; // distinct keys up to the prime
  for (int i = 0; i < n; ++i) keys.push_back("var" + std::to_string((int64_t)i * 7919 % prime));
  return keys;
}

// The symbol tables here are all created with this one value, whatever the number of keys, and the
// maps beside them get no size hint either.
const int kSizeClass = 8;

void BM_stp_insert(benchmark::State &state) {
  auto keys = shortKeys((int)state.range(0));
  for (auto _ : state) {
    // Creating and destroying the table are part of the measured time, as they are for the map in
    // BM_unordered_map_insert. The stored value is just the address of the key, which outlives the
    // table.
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
  // The table is filled before the loop, so only lookups are timed.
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
  // The map is keyed by std::string, so find(k) builds a temporary string from the C string, and
  // that cost is part of the result.
  for (auto _ : state)
    for (const char *k : texts) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_unordered_map_lookup)->Arg(100)->Arg(1000)->Arg(10000);

// Random 12-character keys of letters and digits.
std::vector<std::string> randomKeys(int n) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // The fixed seed gives the project row and the peer row the same keys.
  std::mt19937 rnd(42);
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) {
    std::string k(12, ' ');
    // The size less one leaves out the terminating zero, so the index runs from 0 to 61.
    for (char &c : k) c = alphabet[rnd() % (sizeof alphabet - 1)];
    keys.push_back(k);
  }
  return keys;
}

using Keys = std::vector<std::string>;
using AbslMap = absl::flat_hash_map<std::string, void *>;

// The texts to look up: the keys in their order, or shuffled.
std::vector<const char *> lookupOrder(const Keys &keys, bool shuffled) {
  // The pointers refer into the strings of keys, so keys must outlive the result and stay
  // unchanged.
  std::vector<const char *> texts;
  for (auto &k : keys) texts.push_back(k.c_str());
  // The generator starts from the same seed on each call, so both rows look the keys up in the
  // same shuffled order.
  if (shuffled) std::shuffle(texts.begin(), texts.end(), std::mt19937(7));
  return texts;
}

// Builds the table and the lookup order outside the timing, then looks each key up once per pass.
// abslLookup follows the same steps so that the two can be compared.
void stpLookup(benchmark::State &state, const Keys &keys, bool shuffled) {
  SymbolTable *t = STPcreate(kSizeClass);
  for (auto &k : keys) STPinsert(t, k.c_str(), (void *)&k);
  auto texts = lookupOrder(keys, shuffled);
  for (auto _ : state)
    for (const char *k : texts) benchmark::DoNotOptimize(STPlookup(t, k));
  STPdestroy(t);
  state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

void abslLookup(benchmark::State &state, const Keys &keys, bool shuffled) {
  AbslMap m;
  for (auto &k : keys) m[k] = (void *)&k;
  auto texts = lookupOrder(keys, shuffled);
  // Unlike std::unordered_map above, absl's map with string keys looks up a C string directly,
  // without building a std::string.
  for (auto _ : state)
    for (const char *k : texts) benchmark::DoNotOptimize(m.find(k));
  state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

// The whole life of one table: create, fill, look up on request, destroy. insertRow and costPerKey
// time the entire call, so the destruction counts too.
void stpFill(const Keys &keys, bool lookUp) {
  SymbolTable *t = STPcreate(kSizeClass);
  for (auto &k : keys) STPinsert(t, k.c_str(), (void *)&k);
  if (lookUp)
    for (auto &k : keys) benchmark::DoNotOptimize(STPlookup(t, k.c_str()));
  STPdestroy(t);
}

void abslFill(const Keys &keys, bool lookUp) {
  AbslMap m;
  for (auto &k : keys) m[k] = (void *)&k;
  if (lookUp)
    for (auto &k : keys) benchmark::DoNotOptimize(m.find(k));
  // Uses the finished map even when lookUp is false, so that the filling has a visible result. The
  // map is destroyed on return, inside the timed call.
  benchmark::DoNotOptimize(m.size());
}

// The fill function is a template argument, so one body serves both rows. The keys are made once,
// before the loop, and false leaves the lookups out.
template <void (*fill)(const Keys &, bool)> void insertRow(benchmark::State &state) {
  auto keys = shortKeys(100000);
  for (auto _ : state) fill(keys, false);
  state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

template <void (*fill)(const Keys &, bool)> void costPerKey(benchmark::State &state) {
  auto keys = shortKeys((int)state.range(0));
  for (auto _ : state) fill(keys, true);
  // The library multiplies the value by the iterations, divides by the time and then inverts,
  // which gives time per key. The factor 1e-9 turns seconds into nanoseconds: 100 keys in 10
  // microseconds give 1e-7 / 1e-5 = 0.01, inverted 100 ns per key.
  state.counters["ns_per_key"] = benchmark::Counter(
      (double)keys.size() * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void stpLookup100(benchmark::State &s) { stpLookup(s, shortKeys(100), false); }
void abslLookup100(benchmark::State &s) { abslLookup(s, shortKeys(100), false); }
void stpLookup100k(benchmark::State &s) { stpLookup(s, shortKeys(100000), false); }
void abslLookup100k(benchmark::State &s) { abslLookup(s, shortKeys(100000), false); }
// The shuffled order keeps the lookups from following the order of insertion, as they do in the
// rows above.
void stpLookupRandom(benchmark::State &s) { stpLookup(s, randomKeys(100000), true); }
void abslLookupRandom(benchmark::State &s) { abslLookup(s, randomKeys(100000), true); }

BENCHMARK(stpLookup100)->Name("stp_lookup_100/project");
BENCHMARK(abslLookup100)->Name("stp_lookup_100/peer");
BENCHMARK(stpLookup100k)->Name("stp_lookup_100k/project");
BENCHMARK(abslLookup100k)->Name("stp_lookup_100k/peer");
BENCHMARK(insertRow<stpFill>)->Name("stp_insert_100k/project");
BENCHMARK(insertRow<abslFill>)->Name("stp_insert_100k/peer");
BENCHMARK(stpLookupRandom)->Name("stp_lookup_100k_random/project");
BENCHMARK(abslLookupRandom)->Name("stp_lookup_100k_random/peer");
// The multiplier must be set before Range, which uses it to choose the sizes 100, 1000, 10000,
// 100000 and 1000000. The last one makes shortKeys switch to its larger prime.
BENCHMARK(costPerKey<stpFill>)->Name("stp_cost_per_key/project")->RangeMultiplier(10)->Range(100, 1000000);
BENCHMARK(costPerKey<abslFill>)->Name("stp_cost_per_key/peer")->RangeMultiplier(10)->Range(100, 1000000);

} // namespace

BENCHMARK_MAIN();
