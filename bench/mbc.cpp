// Shift-JIS text: MBCsjisToSingleByte folding 16 MiB of mixed Japanese text
// (kanji, hiragana, katakana, full-width letters and digits, ASCII words)
// beside memcpy of the same bytes (the floor) and glibc's iconv CP932 ->
// UTF-8; MBCnextWord over the text beside a plain tokenizer at blanks.
// Throughput is counted in Shift-JIS bytes.
#include <kyt/str.h>

#include <benchmark/benchmark.h>
#include <iconv.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

const size_t kSize = 16u << 20;

void put(std::string &out, unsigned code) {
  out += (char)(code >> 8);
  out += (char)code;
}

// One character of the script: kanji of JIS level 1, hiragana, katakana,
// full-width letters and digits, or ASCII letters.
void putCharacter(std::string &out, int script, std::mt19937 &rng) {
  switch (script) {
  case 0: { // kanji: rows 0x89-0x97 hold a character at every trail byte
    unsigned trail = 0x40 + rng() % 188;
    put(out, (0x89 + rng() % 15) << 8 | (trail < 0x7F ? trail : trail + 1));
    break;
  }
  case 1:
    put(out, 0x829F + rng() % 83); // ぁ-ん
    break;
  case 2:
    put(out, 0x8340 + rng() % 63); // ァ-ミ
    break;
  case 3:
    put(out, rng() % 2 ? 0x8260 + rng() % 26 : 0x824F + rng() % 10); // Ａ-Ｚ, ０-９
    break;
  default:
    out += (char)('a' + rng() % 26);
  }
}

// Words of one script each, mostly Japanese, separated by blanks, 、 or 。.
const std::string &text() {
  static const std::string t = [] {
    std::mt19937 rng(24);
    std::string out;
    out.reserve(kSize + 32);
    while (out.size() < kSize) {
      int script = (int)(rng() % 8);
      if (script > 4) script = (int)(rng() % 3); // Japanese twice as often
      for (size_t i = 0, n = 1 + rng() % 6; i < n; ++i) putCharacter(out, script, rng);
      unsigned gap = rng() % 8;
      if (gap == 0)
        put(out, 0x8141); // 、
      else if (gap == 1)
        put(out, 0x8142); // 。
      else
        out += ' ';
    }
    return out;
  }();
  return t;
}

void setBytes(benchmark::State &state) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text().size());
}

void BM_MBCsjisToSingleByte(benchmark::State &state) {
  MBCinitTables();
  const std::string &in = text();
  std::vector<char> out(in.size() + 1);
  for (auto _ : state) {
    MBCsjisToSingleByte(in.c_str(), out.data(), MBC_NORMALIZE);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state);
}
BENCHMARK(BM_MBCsjisToSingleByte)->Unit(benchmark::kMillisecond);

void BM_memcpy(benchmark::State &state) {
  const std::string &in = text();
  std::vector<char> out(in.size() + 1);
  for (auto _ : state) {
    memcpy(out.data(), in.c_str(), in.size() + 1);
    benchmark::DoNotOptimize(out.data());
  }
  setBytes(state);
}
BENCHMARK(BM_memcpy)->Unit(benchmark::kMillisecond);

void BM_iconv_CP932_to_UTF8(benchmark::State &state) {
  const std::string &in = text();
  std::vector<char> out(in.size() * 2);
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == (iconv_t)-1) {
    state.SkipWithError("iconv has no CP932");
    return;
  }
  for (auto _ : state) {
    char *src = const_cast<char *>(in.data()), *dst = out.data();
    size_t left = in.size(), room = out.size();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1) {
      state.SkipWithError("iconv failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  iconv_close(cd);
  setBytes(state);
}
BENCHMARK(BM_iconv_CP932_to_UTF8)->Unit(benchmark::kMillisecond);

void BM_MBCnextWord(benchmark::State &state) {
  const std::string &in = text();
  const int length = (int)in.size();
  for (auto _ : state) {
    int words = 0;
    for (int at = 0, end; at < length; at = end) {
      benchmark::DoNotOptimize(MBCnextWord(8, in.c_str(), at, &end));
      ++words;
    }
    benchmark::DoNotOptimize(words);
  }
  setBytes(state);
}
BENCHMARK(BM_MBCnextWord)->Unit(benchmark::kMillisecond);

// The floor of word scanning: runs of bytes other than a blank.
void BM_blankTokenizer(benchmark::State &state) {
  const std::string &in = text();
  for (auto _ : state) {
    int words = 0;
    for (const char *p = in.c_str(); *p;) {
      while (*p == ' ') ++p;
      if (!*p) break;
      const char *start = p;
      while (*p && *p != ' ') ++p;
      benchmark::DoNotOptimize(start);
      ++words;
    }
    benchmark::DoNotOptimize(words);
  }
  setBytes(state);
}
BENCHMARK(BM_blankTokenizer)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
