// The Unicode streams and the message builder beside their peers, in one
// run:
// - writing 16 MiB of mixed text (8 Mi units) through an EncodedOStream with
//   the sjis and cp1252 modules into a file buffer on /dev/null, beside
//   glibc's iconv (CP932, CP1252) with fwrite, and ICU's ustdio (u_fopen,
//   u_file_write; windows-31j, windows-1252);
// - reading the native bytes back from a file unit by unit through a
//   UnicodeReader, beside iconv over fread chunks and ICU's u_fgetc;
// - building and committing a message with three named arguments, beside
//   snprintf of the equivalent format.
// Throughput counts the native bytes.
#include <kyt/errbuild.h>
#include <kyt/pls.h>
#include <kyt/ucstream.h>

#include "plssetup.h"

#include <benchmark/benchmark.h>
#include <errno.h>
#include <iconv.h>
#include <stdio.h>
#include <string.h>
#include <unicode/ustdio.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const size_t kUnits = 8u << 20;
const char kNull[] = "/dev/null";

struct Encoding {
  // All three names in a row must stand for the same encoding, or the rows no longer measure the
  // same work. The module name also labels the row and ends the name of the temporary file.
  const char *module, *iconvName, *icuName;
};
// The index is the benchmark argument, the kind given to makeText and the selector in data().
// Another encoding therefore needs its own sentences, its own Data and a wider DenseRange as well
// as a row here.
const Encoding kEncodings[] = {
    {"sjis", "CP932", "windows-31j"},
    {"cp1252", "CP1252", "windows-1252"},
};

// Mixed text: sentences of each language with ASCII words, digits and
// punctuation between them, repeated with a changing number.
std::u16string makeText(int kind) {
  static const char16_t *const sentences[2][3] = {
      {u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059\u3002",
       u"\u30AB\u30BF\u30AB\u30CA\u3068\uFF76\uFF80\uFF76\uFF85\u3001",
       u"\u6F22\u5B57\u304B\u306A\u4EA4\u3058\u308A\u6587\u3002"},
      {u"D\u00E9j\u00E0 vu, na\u00EFve caf\u00E9 ",
       u"Gr\u00FC\u00DFe aus K\u00F6ln \u2013 \u201Cquotes\u201D ",
       u"Preis: 12,50 \u20AC pro St\u00FCck. "}};
  std::u16string text;
  for (unsigned i = 0; text.size() < kUnits; i++) {
    text += sentences[kind][i % 3];
    text += u" line ";
    for (char c : std::to_string(i)) text += (char16_t)c;
    if (i % 7 == 6) text += u"\r\n";
  }
  // The last round usually overshoots. Every character here is a single UTF-16 unit, so the cut
  // cannot split a surrogate pair.
  text.resize(kUnits);
  return text;
}

struct Data {
  std::u16string units;
  std::string native;
  std::string path; // a file of the native bytes
  // Two bytes per unit is the most either encoding needs, and one more byte holds the terminator.
  // The vector starts zeroed and the text has no zero unit, so native can be taken as a C string.
  explicit Data(int kind) : units(makeText(kind)) {
    EcmRecord *ecm = PLSecmOpen(kEncodings[kind].module);
    std::vector<char> bytes(units.size() * 2 + 1);
    PLSecmFromUnicode(ecm, units.c_str(), bytes.data(), bytes.size(), nullptr);
    PLSecmRelease(ecm);
    native = bytes.data();
    path = (std::filesystem::temp_directory_path() /
            (std::string("kyt-bench-ucstream-") + kEncodings[kind].module))
               .string();
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before a benchmark opens it. A file left by an earlier run is overwritten.
    std::ofstream(path, std::ios::binary) << native;
  }
};

// Both texts are built on the first call, not during static initialisation. That call comes from a
// running benchmark, after main has set up the language services, and before the timed loop
// starts.
const Data &data(int kind) {
  static const Data sjis(0), cp1252(1);
  return kind == 0 ? sjis : cp1252;
}

const Data &setUpRun(benchmark::State &state) {
  const Data &d = data((int)state.range(0));
  state.SetLabel(kEncodings[state.range(0)].module);
  return d;
}

void countBytes(benchmark::State &state, const Data &d) {
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)d.native.size());
}

// ---- writing ---------------------------------------------------------------

void WriteEncodedOStream(benchmark::State &state) {
  const Data &d = setUpRun(state);
  Encoder encoder = Encoder::fromModuleName(kEncodings[state.range(0)].module);
  for (auto _ : state) {
    // Opening and closing are part of each iteration, as they are for the fopen and u_fopen peers.
    EncodedOStream out(kNull, std::ios::out, FileStreamBuffer::kDefaultProtection, encoder);
    // Only a pointer is passed, so the text ends at its terminator. The flush comes before good(),
    // so that the check follows the whole write.
    out << d.units.c_str() << encflush;
    if (!out.good()) state.SkipWithError("write failed");
  }
  countBytes(state, d);
}

void WriteIconvFwrite(benchmark::State &state) {
  const Data &d = setUpRun(state);
  // Naming the byte order means the units are read as they lie in memory on a little-endian
  // machine, with no byte order mark expected.
  iconv_t cd = iconv_open(kEncodings[state.range(0)].iconvName, "UTF-16LE");
  char buf[65536];
  for (auto _ : state) {
    FILE *f = fopen(kNull, "wb");
    char *src = (char *)d.units.data();
    size_t left = d.units.size() * 2;
    // The descriptor is reused by all iterations, so this call puts it back into its initial state
    // first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    while (left) {
      char *dst = buf;
      size_t room = sizeof buf;
      // E2BIG only means that buf is full: src and left have moved on, and the next round
      // continues from there. In cp1252 every unit becomes one byte, so 8388608 units take 128
      // rounds of 65536 bytes.
      if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1 && errno != E2BIG) {
        state.SkipWithError("iconv failed");
        break;
      }
      fwrite(buf, 1, (size_t)(dst - buf), f);
    }
    fclose(f);
  }
  iconv_close(cd);
  countBytes(state, d);
}

void WriteIcuUstdio(benchmark::State &state) {
  const Data &d = setUpRun(state);
  for (auto _ : state) {
    UFILE *f = u_fopen(kNull, "w", nullptr, kEncodings[state.range(0)].icuName);
    if (!f) {
      state.SkipWithError("u_fopen failed");
      // SkipWithError only records the error; the break is what keeps the null f from being used
      // below.
      break;
    }
    u_file_write((const UChar *)d.units.data(), (int32_t)d.units.size(), f);
    // Closing flushes what ustdio still buffers, so it has to stay inside the timed loop.
    u_fclose(f);
  }
  countBytes(state, d);
}

// ---- reading -------------------------------------------------------------------

void ReadUnicodeReader(benchmark::State &state) {
  const Data &d = setUpRun(state);
  Encoder encoder = Encoder::fromModuleName(kEncodings[state.range(0)].module);
  for (auto _ : state) {
    FileStreamBuffer file(d.path.c_str(), std::ios::in);
    UnicodeReader reader(&file, encoder);
    uint32_t sum = 0;
    size_t n = 0;
    // A negative peek() marks the end, so a zero unit would still count as text. The sum gives the
    // loop a result that the compiler must keep.
    for (int c; (c = reader.peek()) >= 0; reader.advance()) sum += (uint32_t)c, n++;
    benchmark::DoNotOptimize(sum);
    // Each character of the text is one unit, so decoding must give back exactly kUnits of them,
    // line breaks included.
    if (n != d.units.size()) state.SkipWithError("wrong unit count");
  }
  countBytes(state, d);
}

void ReadIconvFread(benchmark::State &state) {
  const Data &d = setUpRun(state);
  iconv_t cd = iconv_open("UTF-16LE", kEncodings[state.range(0)].iconvName);
  char in[65536];
  // A byte of either encoding yields at most one unit, so a full chunk of 65536 bytes always fits
  // and the conversion cannot stop for lack of room.
  UCChar out[65536];
  for (auto _ : state) {
    FILE *f = fopen(d.path.c_str(), "rb");
    uint32_t sum = 0;
    size_t kept = 0;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    for (;;) {
      // New bytes go behind the kept ones, and left counts both.
      size_t got = fread(in + kept, 1, sizeof in - kept, f), left = kept + got;
      if (!left) break;
      char *src = in, *dst = (char *)out;
      size_t room = sizeof out;
      // Only an invalid sequence ends the loop. A character cut at the end of the chunk also makes
      // iconv return -1, but with EINVAL, and leaves its bytes in left. If a sjis lead byte is the
      // last of 65536, left is 1, the byte moves to in[0] and the next fread asks for 65535.
      if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1 && errno == EILSEQ) break;
      for (UCChar *u = out; u < (UCChar *)dst; u++) sum += *u;
      memmove(in, src, left); // a character cut at the chunk's end
      kept = left;
      // At the end of the file a leftover partial character would keep left above zero for ever,
      // so an empty read has to end the loop too.
      if (!got) break;
    }
    fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  iconv_close(cd);
  countBytes(state, d);
}

void ReadIcuUstdio(benchmark::State &state) {
  const Data &d = setUpRun(state);
  for (auto _ : state) {
    UFILE *f = u_fopen(d.path.c_str(), "r", nullptr, kEncodings[state.range(0)].icuName);
    if (!f) {
      state.SkipWithError("u_fopen failed");
      break;
    }
    uint32_t sum = 0;
    // U_EOF is the unit 0xFFFF, which the text does not contain, so it cannot be taken for a
    // character.
    for (UChar c; (c = u_fgetc(f)) != U_EOF;) sum += c;
    u_fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  countBytes(state, d);
}

// ---- a message ------------------------------------------------------------------

// Builds and drops its entries.
class Discard : public KytErrorStream {
public:
  size_t units = 0;
  // The entry arrives with the duty to dispose of it, which its own remover does. The text must be
  // measured first, as the entry may not be touched afterwards.
  KytStatus emitEntry(KytErrorEntry *entry) override {
    units += UCSTRlen(entry->text);
    entry->remover(entry);
    return 0;
  }
};

const char kExpected[] = "Skipping channel 7 of audio at 12:00:05";

void MessageBuilder(benchmark::State &state) {
  Discard builder;
  // The arguments are built once, outside the loop, so the timing covers the message, its
  // substitutions and the commit.
  const NamedArg channel(UnicodeString("channel"), UnicodeString("7")),
      group(UnicodeString("group"), UnicodeString("audio")),
      time(UnicodeString("time"), UnicodeString("12:00:05"));
  for (auto _ : state)
    builder << KytErrorMessage("Skipping channel &channel; of &group; at &time;") << channel
            << group << time << commit;
  // The expected text has 39 characters, the array's 40 less the terminator, so 1000 iterations
  // must add up to 39000 units. A commit that emitted nothing would show here.
  if (builder.units != state.iterations() * (sizeof kExpected - 1))
    state.SkipWithError("wrong text");
}

void MessageSnprintf(benchmark::State &state) {
  char buf[128];
  for (auto _ : state) {
    snprintf(buf, sizeof buf, "Skipping channel %s of %s at %s", "7", "audio", "12:00:05");
    benchmark::DoNotOptimize(buf);
  }
}

} // namespace

BENCHMARK(WriteEncodedOStream)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIconvFwrite)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIcuUstdio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadUnicodeReader)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadIconvFread)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadIcuUstdio)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(MessageBuilder);
BENCHMARK(MessageSnprintf);

int main(int argc, char **argv) {
  // This call is why the file has its own main: the benchmarks open encoding modules by name, so
  // it must come before they run.
  setUpLanguageServices("kyt-bench-ucstream");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
