// The fixed Huffman code beside zlib's Huffman-only deflate and inflate (raw
// streams, one reset per text), in MB/s of text: short markup strings, and
// 64 KiB of markup text. The decoders are the length-checked table decoder
// (HUFFdecodeN) and the bit-by-bit walk (HUFFdecode); before timing, both are
// checked against the texts and each other.
#include <kyt/files.h>
#include <kyt/os.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Markup text: tags and words of a made-up vocabulary, lines now and then.
std::string markup(std::mt19937 &rng, size_t n) {
  static const char *const kTags[] = {"p", "b", "i", "title", "a", "li", "td", "h1"};
  static const char *const kWords[] = {"the",  "of",    "and",     "document", "in",
                                       "to",   "Index", "section", "is",       "a",
                                       "page", "with",  "for",     "text",     "2024",
                                       "file", "on",    "Table",   "reader",   "that"};
  std::string s;
  while (s.size() < n) {
    const char *tag = kTags[rng() % 8];
    s += "<" + std::string(tag) + ">";
    // Words are parted by a space six times in seven, otherwise by a comma and a space; the last
    // word, at w = 1, gets nothing behind it.
    for (unsigned w = 1 + rng() % 6; w > 0; w--) {
      s += kWords[rng() % 20];
      s += w > 1 ? (rng() % 7 ? " " : ", ") : "";
    }
    s += "</" + std::string(tag) + ">";
    if (rng() % 3 == 0) s += "\n";
  }
  // The cut may fall inside a tag, which does no harm since the text is only coded, never parsed.
  s.resize(n);
  return s;
}

struct Coded {
  std::string text;
  std::vector<unsigned char> huff, zlib;
};

// The output has room for the worst case, because a single deflate call with Z_FINISH must
// complete the stream. What is left in avail_out is then trimmed off, so the size is exact for
// inflate.
std::vector<unsigned char> zlibDeflate(z_stream &z, const std::string &text) {
  std::vector<unsigned char> out(deflateBound(&z, text.size()) + 16);
  deflateReset(&z);
  z.next_in = (Bytef *)text.data();
  z.avail_in = (uInt)text.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  return out;
}

// No status is returned, so a caller that needs to know has to compare the output, as makeSet
// does.
void zlibInflate(z_stream &z, const std::vector<unsigned char> &in, char *out, size_t size) {
  inflateReset(&z);
  z.next_in = (Bytef *)in.data();
  z.avail_in = (uInt)in.size();
  z.next_out = (Bytef *)out;
  z.avail_out = (uInt)size;
  inflate(&z, Z_FINISH);
}

// Negative window bits select raw streams without header or checksum, and both sides must agree on
// that. The zeroed structures make zlib use its default allocator. Setting up once and resetting
// per text keeps zlib's allocations out of the timing.
struct Streams {
  z_stream deflater{}, inflater{};
  Streams() {
    deflateInit2(&deflater, 6, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY);
    inflateInit2(&inflater, -15);
  }
  ~Streams() {
    deflateEnd(&deflater);
    inflateEnd(&inflater);
  }
};

Streams &streams() {
  static Streams s;
  return s;
}

// This ends the whole run, not just one benchmark, since timings of a coder that loses text would
// mean nothing.
void fail(const char *what) {
  fprintf(stderr, "bench_utlhuff: %s\n", what);
  exit(1);
}

std::vector<Coded> makeSet(bool shortStrings) {
  std::mt19937 rng(shortStrings ? 1 : 2);
  std::vector<Coded> set;
  for (int i = 0; i < (shortStrings ? 200 : 1); i++) {
    Coded c;
    // Short strings have 8 to 63 characters. Each set has its own fixed seed, so its texts are the
    // same in every run.
    c.text = markup(rng, shortStrings ? 8 + rng() % 56 : 65536);
    // The buffer is generous, and is cut to the length that the encoder returns, as HUFFdecodeN is
    // given that size as its limit.
    c.huff.resize(c.text.size() * 3 + 16);
    int n = HUFFencode(c.text.c_str(), c.huff.data(), (int)c.huff.size());
    if (n <= 0) fail("encoding failed");
    c.huff.resize((size_t)n);
    c.zlib = zlibDeflate(streams().deflater, c.text);
    // The table decoder, the walk and zlib must all give the text back.
    std::string back(c.text.size() + 1, '\0');
    zlibInflate(streams().inflater, c.zlib, &back[0], back.size());
    if (back.compare(0, c.text.size(), c.text) != 0) fail("zlib round trip");
    // Round 0 checks the walk and round 1 the table decoder. Each starts with a null buffer and no
    // capacity, so the decoder has to supply the memory, which is freed here with OSfree.
    for (int checked = 0; checked < 2; checked++) {
      char *buffer = nullptr;
      int capacity = 0;
      int m = checked ? HUFFdecodeN(c.huff.data(), (int)c.huff.size(), &buffer, &capacity)
                      : HUFFdecode(c.huff.data(), &buffer, &capacity);
      // The returned length counts the terminator: a text of 8 characters must give 9. The length
      // is tested first, so the buffer is read only after a decode of the right size.
      if (m != (int)c.text.size() + 1 || c.text != buffer) fail("Huffman round trip");
      OSfree(buffer);
    }
    set.push_back(std::move(c));
  }
  return set;
}

// Both sets are built and checked on the first call, which run makes before its loop, so none of
// that work is timed.
const std::vector<Coded> &set(bool shortStrings) {
  static const std::vector<Coded> shortSet = makeSet(true), longSet = makeSet(false);
  return shortStrings ? shortSet : longSet;
}

int64_t textBytes(const std::vector<Coded> &s) {
  int64_t n = 0;
  for (const Coded &c : s) n += (int64_t)c.text.size();
  return n;
}

// One iteration codes the whole set, so a short-string iteration stands for 200 calls. The rate
// counts text bytes, not coded ones, for encoders and decoders alike.
template <class F> void run(benchmark::State &state, F each) {
  const std::vector<Coded> &s = set(state.range(0) == 0);
  for (auto _ : state)
    for (const Coded &c : s) each(c);
  state.SetBytesProcessed((int64_t)state.iterations() * textBytes(s));
}

void HuffEncode(benchmark::State &state) {
  // One buffer, sized for the longest text of 65536 characters, serves every call, so no
  // allocation is timed.
  std::vector<unsigned char> out(65536 * 3);
  run(state, [&](const Coded &c) {
    benchmark::DoNotOptimize(HUFFencode(c.text.c_str(), out.data(), (int)out.size()));
  });
}

void ZlibHuffmanOnlyDeflate(benchmark::State &state) {
  std::vector<unsigned char> out(65536 * 2);
  z_stream &z = streams().deflater;
  run(state, [&](const Coded &c) {
    // These steps repeat zlibDeflate instead of calling it, because that function allocates a new
    // vector for each text.
    deflateReset(&z);
    z.next_in = (Bytef *)c.text.data();
    z.avail_in = (uInt)c.text.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    benchmark::DoNotOptimize(deflate(&z, Z_FINISH));
  });
}

template <bool checked> void HuffDecode(benchmark::State &state) {
  // The capacity covers the longest text and its terminator, so the buffer is large enough from
  // the start. It goes in by address, as the decoders may supply another, and whatever it points
  // to at the end is freed.
  int capacity = 65536 + 1;
  char *buffer = (char *)OSalloc((size_t)capacity);
  run(state, [&](const Coded &c) {
    benchmark::DoNotOptimize(
        checked ? HUFFdecodeN(c.huff.data(), (int)c.huff.size(), &buffer, &capacity)
                : HUFFdecode(c.huff.data(), &buffer, &capacity));
  });
  OSfree(buffer);
}

void ZlibHuffmanOnlyInflate(benchmark::State &state) {
  std::vector<char> out(65536 + 1);
  run(state, [&](const Coded &c) { zlibInflate(streams().inflater, c.zlib, out.data(), out.size()); });
}

// Argument 0: 200 short markup strings; 1: 64 KiB of markup text.
BENCHMARK(HuffEncode)->ArgName("long")->Arg(0)->Arg(1);
BENCHMARK(ZlibHuffmanOnlyDeflate)->ArgName("long")->Arg(0)->Arg(1);
// The template argument picks the decoder at compile time, so the choice costs nothing in the
// loop. Both instances need a name of their own to be told apart in the results.
BENCHMARK(HuffDecode<true>)->Name("HuffDecodeN")->ArgName("long")->Arg(0)->Arg(1);
BENCHMARK(HuffDecode<false>)->Name("HuffDecodeWalk")->ArgName("long")->Arg(0)->Arg(1);
BENCHMARK(ZlibHuffmanOnlyInflate)->ArgName("long")->Arg(0)->Arg(1);

} // namespace

// The standard main is enough here, since the streams and the text sets are built on first use.
BENCHMARK_MAIN();
