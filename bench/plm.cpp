// The built-in language module: word scanning over 1 MiB of text
// (PLSplmBeforePunctuation and PLSplmScanWord in turn) beside a plain loop
// over iswspace / iswpunct classification of the same units; and
// PLSplmPrintText of text lines beside fwrite of the same escaped bytes,
// escaped into a buffer and written once, on the same null stream.
#include <kyt/os.h>
#include <kyt/pls.h>

#include <benchmark/benchmark.h>

#include <ctype.h>
#include <stdio.h>
#include <wctype.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

const size_t kUnits = 1u << 19; // 1 MiB of 16-bit units

#ifdef _WIN32
const char kNullDevice[] = "NUL";
#else
const char kNullDevice[] = "/dev/null";
#endif

// Words of letters (some above 0x7F) between spaces and punctuation.
std::u16string words() {
  static const std::u16string text = [] {
    std::mt19937 rng(17);
    const char16_t letters[] = u"etaoinshrdlucmfwypvbgkqjxzETAOIN\u00E9\u00E8\u00FC\u00DF";
    const char16_t gaps[][4] = {u" ", u" ", u" ", u", ", u". ", u" (", u") ", u"\n"};
    std::u16string t;
    while (t.size() < kUnits) {
      for (int n = 1 + rng() % 9; n > 0; n--) t += letters[rng() % (sizeof letters / 2 - 1)];
      t += gaps[rng() % 8];
    }
    t.resize(kUnits - 1);
    return t;
  }();
  return text;
}

// A data directory with an empty mapping file: the built-in module is "C".
void setUp() {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "kyt-bench-plm";
  std::filesystem::create_directories(dir);
  FILE *map = fopen((dir / "pls.map").string().c_str(), "w");
  if (map) fclose(map);
  OSinitialize(dir.string().c_str());
}

PlmHandle *builtIn() {
  static PlmHandle *const plm = (setUp(), PLSplmOpen("C"));
  return plm;
}

void ScanWordsKyt(benchmark::State &state) {
  const std::u16string text = words();
  PlmHandle *plm = builtIn();
  for (auto _ : state) {
    size_t count = 0;
    const UCChar *p = text.c_str();
    while (*p) {
      PLSplmBeforePunctuation(plm, &p);
      if (PLSplmScanWord(plm, &p) != nullptr) count++;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * text.size() * sizeof(UCChar));
}

bool separates(wint_t u) { return iswspace(u) || iswpunct(u); }

void ScanWordsIswspace(benchmark::State &state) {
  const std::u16string text = words();
  for (auto _ : state) {
    size_t count = 0;
    const char16_t *p = text.c_str();
    while (*p) {
      while (*p && separates(*p)) p++;
      while (*p && !separates(*p)) p++;
      count++;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(state.iterations() * text.size() * sizeof(UCChar));
}

// Lines of native text with parentheses, backslashes and bytes above 0x7F.
std::vector<std::string> lines() {
  std::mt19937 rng(7);
  const std::string pieces[] = {"word ", "(aside) ", "back\\slash ", "caf\xE9 ", "\xC4pfel ",
                                "tab\t", "plain text "};
  std::vector<std::string> out(512);
  for (std::string &line : out)
    while (line.size() < 72) line += pieces[rng() % 7];
  return out;
}

void PrintTextKyt(benchmark::State &state) {
  const std::vector<std::string> text = lines();
  PlmHandle *plm = builtIn();
  FILE *f = fopen(kNullDevice, "wb");
  size_t bytes = 0;
  for (auto _ : state) {
    int y = 0;
    for (const std::string &line : text) PLSplmPrintText(plm, f, line.data(), line.size(), 72, y++);
  }
  for (const std::string &line : text) bytes += line.size();
  fclose(f);
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The same PostScript, escaped into one buffer and written with one fwrite.
void PrintTextFwrite(benchmark::State &state) {
  const std::vector<std::string> text = lines();
  FILE *f = fopen(kNullDevice, "wb");
  std::string out;
  size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    int y = 0;
    char head[32];
    for (const std::string &line : text) {
      out.append(head, (size_t)snprintf(head, sizeof head, "%d %d moveto\n(", 72, y++));
      for (unsigned char c : line) {
        if (c == '(' || c == ')' || c == '\\') {
          out += '\\';
          out += (char)c;
        } else if (isprint(c)) {
          out += (char)c;
        } else {
          char esc[5] = {'\\', (char)('0' + (c >> 6)), (char)('0' + ((c >> 3) & 7)),
                         (char)('0' + (c & 7)), 0};
          out.append(esc, 4);
        }
      }
      out += ") show\n";
    }
    fwrite(out.data(), 1, out.size(), f);
  }
  for (const std::string &line : text) bytes += line.size();
  fclose(f);
  state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK(ScanWordsKyt)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScanWordsIswspace)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrintTextKyt)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrintTextFwrite)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
