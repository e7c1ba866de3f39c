// UTF-8 decoding and encoding of 16 MiB of three kinds of text (ASCII,
// accented Latin, CJK) with UCSTRnfromUTF8 / UCSTRntoUTF8, beside glibc's
// iconv (UTF-8 <-> UCS-2) and ICU's u_strFromUTF8 / u_strToUTF8 on the same
// data. Throughput is counted in UTF-8 bytes for both directions. The paired
// rows: utf8_decode_<kind>/project and utf8_encode_<kind>/project against
// .../peer, ICU.
#include <kyt/unicode.h>

#include "iconvpeer.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

namespace {

const size_t kSize = 16u << 20;

// The buffer holds the three bytes that a 16-bit unit needs at most, and the terminator that the
// append relies on. Values above 0xFFFF would be cut by the cast; the largest one passed here is
// 0x9FFF.
void appendUtf8(std::string &out, uint32_t u) {
  char buf[4];
  UCSTRcharToUTF8((UCChar)u, buf);
  out += buf;
}

// Words of letters from the alphabet, separated by spaces and punctuation,
// until the text holds kSize bytes.
std::string makeText(int kind) {
  // The order matters: the first 20 entries are ASCII letters and the last 12 are accented ones of
  // two bytes each. makeText picks from the two groups by these positions.
  static const uint32_t latin[] = {'e', 'a', 'i', 's', 'n', 'r', 't', 'o', 'l', 'u', 'd', 'c', 'm',
                                   'p', 'g', 'b', 'v', 'h', 'f', 'q', 0xE9, 0xE8, 0xE0, 0xEA,
                                   0xE7, 0xF4, 0xFC, 0xF6, 0xE4, 0xDF, 0xF1, 0xEE};
  // A fixed seed gives the same text in every run, so that results can be compared.
  std::mt19937 rng(12345);
  std::string out;
  out.reserve(kSize + 16);
  while (out.size() < kSize) {
    size_t word = 2 + rng() % 9;
    for (size_t i = 0; i < word; i++) {
      // In the Latin text 17 letters of 20 are plain on average. The CJK text draws from 0x4E00 to
      // 0x9FFF, all three bytes long.
      if (kind == 0)
        out += (char)('a' + rng() % 26);
      else if (kind == 1)
        appendUtf8(out, latin[rng() % 20 < 17 ? rng() % 20 : 20 + rng() % 12]);
      else
        appendUtf8(out, 0x4E00 + rng() % 0x5200);
    }
    if (kind == 2)
      appendUtf8(out, rng() % 8 ? 0x3001 : 0x3002);
    else
      out += rng() % 12 ? ' ' : (rng() % 2 ? ',' : '\n');
  }
  out.resize(kSize);
  // Cut back to a character boundary.
  while (!out.empty() && ((unsigned char)out.back() & 0xC0) == 0x80) out.pop_back();
  // The lead byte goes as well, even if its character was complete. CJK text is all three-byte
  // characters, and 16777216 is one more than a multiple of 3, so the cut leaves a lone lead byte;
  // dropping it leaves 16777215 bytes, or 5592405 characters.
  if (!out.empty() && (unsigned char)out.back() >= 0xC0) out.pop_back();
  return out;
}

struct Data {
  std::string utf8;
  std::vector<UCChar> units;
  // utf8 must be declared before units, whose size is taken from it. A byte yields at most one
  // unit, so the first size is enough. The vector is then cut to the text and its terminator,
  // which is why the length without it is units.size() - 1 elsewhere.
  explicit Data(int kind) : utf8(makeText(kind)), units(utf8.size() + 1) {
    UCSTRfromUTF8(utf8.c_str(), units.data());
    units.resize(UCSTRlen(units.data()) + 1);
  }
};

// All three texts are built by the first benchmark that asks, ahead of its timed loop.
const Data &data(int kind) {
  static const Data ascii(0), latin(1), cjk(2);
  return kind == 0 ? ascii : kind == 1 ? latin : cjk;
}

const char *const kKinds[] = {"ascii", "latin", "cjk"};

void countBytes(benchmark::State &state, const Data &d) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.utf8.size());
}

void DecodeKyt(benchmark::State &state, int kind) {
  const Data &d = data(kind);
  std::vector<UCChar> out(d.units.size());
  for (auto _ : state) {
    UCSTRnfromUTF8(d.utf8.c_str(), out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  // Both vectors end with the terminator, so this compares it too. The check stands outside the
  // loop and is not timed.
  if (out != d.units) state.SkipWithError("wrong result");
  countBytes(state, d);
}

void DecodeIcu(benchmark::State &state, int kind) {
  const Data &d = data(kind);
  std::vector<UChar> out(d.units.size());
  for (auto _ : state) {
    // ICU functions return at once if the code passed in already holds a failure, so it is reset
    // for every call.
    UErrorCode err = U_ZERO_ERROR;
    int32_t len;
    u_strFromUTF8(out.data(), (int32_t)out.size(), &len, d.utf8.c_str(), (int32_t)d.utf8.size(), &err);
    if (U_FAILURE(err)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(out.data());
  }
  countBytes(state, d);
}

void DecodeIconv(benchmark::State &state, int kind) {
  const Data &d = data(kind);
  std::vector<UCChar> out(d.units.size());
  // UCS-2 is enough because no character here needs a surrogate pair. The sizes are in bytes,
  // unlike the unit counts given to the other decoders.
  convertIconv(state, "UCS-2LE", "UTF-8", d.utf8.data(), d.utf8.size(), (char *)out.data(),
               out.size() * sizeof(UCChar));
  countBytes(state, d);
}

void EncodeKyt(benchmark::State &state, int kind) {
  const Data &d = data(kind);
  std::string out(d.utf8.size() + 1, '\0');
  for (auto _ : state) {
    UCSTRntoUTF8(d.units.data(), &out[0], out.size());
    benchmark::DoNotOptimize(&out[0]);
  }
  // out is one byte longer than the text, for the terminator, so only the text's own bytes are
  // compared.
  if (out.compare(0, d.utf8.size(), d.utf8) != 0) state.SkipWithError("wrong result");
  countBytes(state, d);
}

void EncodeIcu(benchmark::State &state, int kind) {
  const Data &d = data(kind);
  std::string out(d.utf8.size() + 1, '\0');
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t len;
    // The count leaves out the terminator, which ICU would otherwise encode as one more character.
    u_strToUTF8(&out[0], (int32_t)out.size(), &len, reinterpret_cast<const UChar *>(d.units.data()),
                (int32_t)d.units.size() - 1, &err);
    if (U_FAILURE(err)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(&out[0]);
  }
  countBytes(state, d);
}

void EncodeIconv(benchmark::State &state, int kind) {
  const Data &d = data(kind);
  std::string out(d.utf8.size() + 1, '\0');
  convertIconv(state, "UTF-8", "UCS-2LE", (const char *)d.units.data(),
               (d.units.size() - 1) * sizeof(UCChar), &out[0], out.size());
  countBytes(state, d);
}

// utf8_<direction>_<kind>/<who>, each kind in turn.
const bool registered = [] {
  struct Entry {
    const char *direction, *who;
    void (*run)(benchmark::State &, int);
  };
  const Entry entries[] = {{"decode", "project", DecodeKyt}, {"decode", "iconv", DecodeIconv},
                           {"decode", "peer", DecodeIcu},    {"encode", "project", EncodeKyt},
                           {"encode", "iconv", EncodeIconv}, {"encode", "peer", EncodeIcu}};
  // This makes 18 benchmarks, among them utf8_decode_latin/peer. They are registered during static
  // initialisation, before main runs, and the constant exists only to trigger that. No text is
  // built here, as data() is called only once a benchmark runs.
  for (const Entry &e : entries)
    for (int kind = 0; kind < 3; kind++) {
      std::string name = std::string("utf8_") + e.direction + "_" + kKinds[kind] + "/" + e.who;
      benchmark::RegisterBenchmark(name.c_str(), e.run, kind)->Unit(benchmark::kMillisecond);
    }
  return true;
}();

} // namespace

BENCHMARK_MAIN();
