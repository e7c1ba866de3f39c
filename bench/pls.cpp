// The shipped encoding modules sjis and cp1252, through PLSecmToUnicode and
// PLSecmFromUnicode, beside glibc's iconv (CP932, CP1252 <-> UTF-16LE) and
// ICU's ucnv_toUChars / ucnv_fromUChars (windows-31j, windows-1252) on the
// same texts; throughput is counted in native bytes for both directions.
// Then the cache: an open that finds its record (beside opening a converter
// by name with iconv and ICU) and a retain with its release (beside copying
// a shared pointer).
#include <kyt/os.h>
#include <kyt/pls.h>

#include "iconvpeer.h"
#include "plssetup.h"

#include <benchmark/benchmark.h>
#include <unicode/ucnv.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// A lower bound: makeText adds whole pieces until it is reached, so a text ends up a few units
// longer.
const size_t kUnits = 1u << 20;

// One encoding under the names that the three libraries know it by. The benchmark argument is an
// index into kEncodings, and the same index goes to module(), makeText() and data().
struct Encoding {
  const char *module, *iconvName, *icuName;
};
const Encoding kEncodings[] = {
    {"sjis", "CP932", "windows-31j"},
    {"cp1252", "CP1252", "windows-1252"},
};

// The first call opens both modules, whichever one is asked for, so setUpLanguageServices must
// have run by then. The records stay open until the process ends, and callers must not release
// what they get here.
EcmRecord *module(int kind) {
  static EcmRecord *const modules[] = {PLSecmOpen(kEncodings[0].module),
                                       PLSecmOpen(kEncodings[1].module)};
  return modules[kind];
}

// Japanese prose (kana, kanji of JIS level 1, punctuation, some ASCII) for
// sjis; French and German words with their accents, quotes and the euro
// sign for cp1252. Only units the module encodes are used.
std::vector<UCChar> makeText(int kind) {
  std::mt19937 rng(2024);
  std::vector<UCChar> kanji;
  // Tries each pair of a lead byte 0x88 to 0x98 with a trail byte 0x40 to 0xFC. A pair is kept
  // only if the decoder returns 2 and yields something other than U+FFFD, the replacement
  // character, so the gaps in the grid never reach the text.
  for (unsigned lead = 0x88; lead <= 0x98; lead++)
    for (unsigned trail = 0x40; trail <= 0xFC; trail++) {
      char bytes[3] = {(char)lead, (char)trail, 0};
      UCChar u;
      if (PLSecmDecodeChar(module(0), bytes, &u) == 2 && u != 0xFFFD) kanji.push_back(u);
    }
  static const char16_t latin[] = u"eaisnrtoludcmpgbvhfq\u00E9\u00E8\u00E0\u00EA\u00E7\u00F4\u00FC"
                                  u"\u00F6\u00E4\u00DF\u00F1\u00EE";
  std::vector<UCChar> text;
  text.reserve(kUnits + 16);
  while (text.size() < kUnits) {
    if (kind == 0) {
      for (size_t i = 0, n = 4 + rng() % 20; i < n; i++) {
        // Of 100 draws, 45 give hiragana, 10 katakana, 35 kanji and 10 ASCII. The offsets stay
        // inside the kana blocks: 0x3041 + 82 is 0x3093 and 0x30A1 + 85 is 0x30F6.
        unsigned r = rng() % 100;
        text.push_back(r < 45   ? (UCChar)(0x3041 + rng() % 83)       // hiragana
                       : r < 55 ? (UCChar)(0x30A1 + rng() % 86)       // katakana
                       : r < 90 ? kanji[rng() % kanji.size()]         //
                                : (UCChar)('a' + rng() % 26));        // ASCII
      }
      text.push_back(rng() % 4 ? u'\u3001' : u'\u3002');
      if (rng() % 10 == 0) text.push_back(u'\n');
    } else {
      // The first 20 entries of latin are plain letters and the last 12 are accented. 17 draws in
      // 20 take a plain one, so about 15 letters in 100 are accented.
      for (size_t i = 0, n = 2 + rng() % 9; i < n; i++)
        text.push_back(latin[rng() % 20 < 17 ? rng() % 20 : 20 + rng() % 12]);
      unsigned r = rng() % 40;
      text.push_back(r == 0 ? u'\u20AC' : r == 1 ? u'\u201C' : r == 2 ? u'\u201D' : r < 5 ? u',' : u' ');
    }
  }
  // The terminator counts in units.size(), so code that passes a length without it has to subtract
  // 1.
  text.push_back(0);
  return text;
}

// A text in both forms. The units member is declared first because native is derived from it in
// the constructor body. Two bytes per unit plus a terminator are enough for both encodings, and
// assigning from a C string leaves the terminator out of native.size().
struct Data {
  std::vector<UCChar> units;
  std::string native;
  explicit Data(int kind) : units(makeText(kind)) {
    std::vector<char> bytes(units.size() * 2 + 1);
    PLSecmFromUnicode(module(kind), units.data(), bytes.data(), bytes.size(), nullptr);
    native = bytes.data();
  }
};

const Data &data(int kind) {
  // Both texts are built on the first call, before the caller's timed loop starts, and are shared
  // by the later benchmarks.
  static const Data sjis(0), cp1252(1);
  return kind == 0 ? sjis : cp1252;
}

// Call this after the timed loop, since state.iterations() has its final value only then.
void setLabel(benchmark::State &state, const Data &d) {
  state.SetLabel(kEncodings[state.range(0)].module);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.native.size());
}

void DecodeKyt(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  EcmRecord *ecm = module((int)state.range(0));
  std::vector<UCChar> out(d.units.size());
  for (auto _ : state) {
    PLSecmToUnicode(ecm, d.native.c_str(), out.data(), out.size(), nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // Checks the output of the last pass, outside the timing. The comparison includes the
  // terminator, because both vectors have room for it.
  if (out != d.units) state.SkipWithError("wrong result");
  setLabel(state, d);
}

void EncodeKyt(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  EcmRecord *ecm = module((int)state.range(0));
  std::string out(d.native.size() + 1, '\0');
  for (auto _ : state) {
    PLSecmFromUnicode(ecm, d.units.data(), &out[0], out.size(), nullptr);
    benchmark::DoNotOptimize(&out[0]);
  }
  // The buffer is one byte longer than native, so only the first native.size() bytes are compared.
  if (out.compare(0, d.native.size(), d.native) != 0) state.SkipWithError("wrong result");
  setLabel(state, d);
}

void DecodeIconv(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  std::vector<UCChar> out(d.units.size());
  // Naming the byte order keeps iconv from writing a byte order mark, which would shift the
  // output.
  convertIconv(state, "UTF-16LE", kEncodings[state.range(0)].iconvName, d.native.data(),
               d.native.size(), (char *)out.data(), out.size() * sizeof(UCChar));
  setLabel(state, d);
}

void EncodeIconv(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  std::string out(d.native.size() + 1, '\0');
  convertIconv(state, kEncodings[state.range(0)].iconvName, "UTF-16LE",
               (const char *)d.units.data(), (d.units.size() - 1) * sizeof(UCChar), &out[0],
               out.size());
  setLabel(state, d);
}

// After SkipWithError the caller's timed loop makes no passes, so a converter that failed to open
// is not used there, and ucnv_close accepts null.
UConverter *openIcu(benchmark::State &state) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter *cnv = ucnv_open(kEncodings[state.range(0)].icuName, &err);
  if (U_FAILURE(err)) state.SkipWithError("ucnv_open failed");
  return cnv;
}

void DecodeIcu(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  UConverter *cnv = openIcu(state);
  std::vector<UChar> out(d.units.size());
  for (auto _ : state) {
    // ICU functions return at once if the error code already holds a failure, so it is reset on
    // each pass.
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUChars(cnv, out.data(), (int32_t)out.size(), d.native.data(), (int32_t)d.native.size(),
                  &err);
    if (U_FAILURE(err)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(out.data());
  }
  ucnv_close(cnv);
  setLabel(state, d);
}

void EncodeIcu(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  UConverter *cnv = openIcu(state);
  std::string out(d.native.size() + 1, '\0');
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_fromUChars(cnv, &out[0], (int32_t)out.size(), reinterpret_cast<const UChar *>(d.units.data()),
                    (int32_t)d.units.size() - 1, &err);
    if (U_FAILURE(err)) state.SkipWithError("ICU failed");
    benchmark::DoNotOptimize(&out[0]);
  }
  ucnv_close(cnv);
  setLabel(state, d);
}

void OpenCachedKyt(benchmark::State &state) {
  // Holds a reference of its own first, so the timed release never gives up the last one and each
  // timed open finds the record.
  module(0);
  for (auto _ : state) PLSecmRelease(PLSecmOpen("sjis"));
}

void OpenIconv(benchmark::State &state) {
  for (auto _ : state) iconv_close(iconv_open("UTF-16LE", "CP932"));
}

void OpenIcu(benchmark::State &state) {
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    ucnv_close(ucnv_open("windows-31j", &err));
  }
}

void RetainReleaseKyt(benchmark::State &state) {
  EcmRecord *ecm = module(0);
  for (auto _ : state) PLSecmRelease(PLSecmRetain(ecm));
}

void RetainReleaseSharedPtr(benchmark::State &state) {
  auto p = std::make_shared<int>(1);
  for (auto _ : state) {
    // The use count goes from 1 to 2 here and back to 1 when the copy leaves scope.
    std::shared_ptr<int> copy = p;
    benchmark::DoNotOptimize(copy);
  }
}

} // namespace

// The arguments 0 and 1 select the entry of kEncodings. Another encoding needs a wider range here
// as well as its own case in module(), makeText() and data().
BENCHMARK(DecodeKyt)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeIconv)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeIcu)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeKyt)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeIconv)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(EncodeIcu)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(OpenCachedKyt);
BENCHMARK(OpenIconv);
BENCHMARK(OpenIcu);
BENCHMARK(RetainReleaseKyt);
BENCHMARK(RetainReleaseSharedPtr);

int main(int argc, char **argv) {
  // This has to come before the benchmarks run, because they open the modules on first use. That
  // is why the file has its own main.
  setUpLanguageServices("kyt-bench-pls");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
