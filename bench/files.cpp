// Reading a block-compressed file through CompressedFile beside zlib and
// libdeflate: 64 MiB of text-like contents in 32 KiB blocks, read
// sequentially and at random 4 KiB windows. The peers inflate the same
// blocks straight from memory into one 64 MiB buffer: with uncompress per
// block, with one zlib inflater reset per block, and with libdeflate; a
// single zlib stream of the whole contents is shown as well. The random peer
// inflates just the blocks under each window. The paired rows: lzread/project
// (a sequential read in 64 KiB pieces) against lzread/peer_zlib and
// lzread/peer_libdeflate.
#include <kyt/files.h>
#include "lzpack.h"
#include <kyt/os.h>

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// One static Data object holds the same contents in four forms: plain, packed in memory, packed in
// a file, and as a single zlib stream. The benchmarks get it through data() ahead of their timed
// loops, so building it is not measured. CompressedFile entries go through the file, while the
// peers find each block in the packed bytes by the offsets table. Rates count uncompressed bytes
// delivered, which makes the entries comparable.
const size_t kSize = 64u << 20;
const unsigned kBlock = 32768;
const size_t kWindow = 4096;

struct Data {
  std::string plain, packed, oneStream;
  std::string path;
  std::vector<uint32_t> offsets;

  // The fixed seed gives the same contents on every run. Order matters: the text must reach its
  // final size before it is packed, and the offsets are read out of the packed result.
  Data() {
    // Words of a made-up vocabulary with spaces, punctuation and lines.
    std::mt19937 rng(12345);
    std::vector<std::string> words;
    for (int i = 0; i < 2000; i++) {
      std::string w;
      int n = 2 + (int)(rng() % 9);
      for (int k = 0; k < n; k++) w += (char)('a' + rng() % 26);
      words.push_back(w);
    }
    plain.reserve(kSize);
    while (plain.size() < kSize) {
      // A Zipf-like choice: short common words, rare long tails.
      size_t r = rng() % words.size();
      // Squaring favours low indices: with 2,000 words, r = 100 picks word 5, r = 1000 word 500
      // and r = 1999 word 1998. Half of the picks thus fall on the first quarter of the
      // vocabulary, and the index stays in range.
      plain += words[(r * r) / words.size()];
      unsigned p = rng() % 20;
      plain += p == 0 ? ".\n" : p == 1 ? ", " : " ";
    }
    // The loop overshoots by part of a word; cutting to kSize makes the contents exactly 2,048
    // full blocks.
    plain.resize(kSize);

    LZPoptions options;
    options.blockSize = kBlock;
    LZPpack(plain.data(), plain.size(), options, packed);
    size_t blocks = (kSize + kBlock - 1) / kBlock;
    // Runs one past the last block, for 2,049 entries: block i occupies offsets[i] up to offsets[i
    // + 1], so the last block needs an end too.
    for (size_t i = 0; i <= blocks; i++) {
      // The table starts at byte 16 with four bytes per entry, high byte first: 00 00 20 14 gives
      // 8212. Reading through unsigned char keeps bytes of 0x80 and up from being sign-extended.
      const unsigned char *p = (const unsigned char *)packed.data() + 16 + 4 * i;
      offsets.push_back((uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    }
    // compress2 takes the room in len and leaves the actual size there, hence a worst-case buffer
    // first and a second resize to trim it.
    uLongf len = compressBound((uLong)kSize);
    oneStream.resize(len);
    compress2((Bytef *)&oneStream[0], &len, (const Bytef *)plain.data(), (uLong)kSize, 6);
    oneStream.resize(len);

    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("kyt-bench-files-" + std::to_string(OSgetProcessId()) + ".lz");
    std::ofstream(file, std::ios::binary) << packed;
    path = file.string();
  }
  ~Data() { std::filesystem::remove(path); }

  // dest needs room for a whole block, since uncompress is told it may write kBlock bytes.
  void inflateBlock(size_t i, unsigned char *dest) const {
    uLongf len = kBlock;
    uncompress(dest, &len, (const Bytef *)packed.data() + offsets[i], offsets[i + 1] - offsets[i]);
  }
};

const Data &data() {
  static Data d;
  return d;
}

void readSequential(benchmark::State &state, size_t piece) {
  const Data &d = data();
  std::vector<char> buf(piece);
  for (auto _ : state) {
    // Opened anew in each iteration, so every pass starts at the beginning, and opening and
    // closing are part of the time.
    File *f = FILEopen(d.path.c_str(), OS_O_RDONLY | OS_O_BINARY);
    size_t total = 0;
    int n;
    while ((n = f->read(buf.data(), 1, buf.size())) > 0) total += (size_t)n;
    f->close();
    delete f;
    if (total != kSize) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
void BM_CompressedFileSequential(benchmark::State &state) {
  readSequential(state, (size_t)state.range(0));
}
BENCHMARK(BM_CompressedFileSequential)->Arg(32768)->Unit(benchmark::kMillisecond);

void LzreadProject(benchmark::State &state) { readSequential(state, 65536); }
BENCHMARK(LzreadProject)->Name("lzread/project")->Unit(benchmark::kMillisecond);

void BM_ZlibBlocksIntoOneBuffer(benchmark::State &state) {
  const Data &d = data();
  std::vector<unsigned char> out(kSize);
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < d.offsets.size(); i++) d.inflateBlock(i, out.data() + i * kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_ZlibBlocksIntoOneBuffer)->Unit(benchmark::kMillisecond);

void BM_ZlibBlocksResetStream(benchmark::State &state) {
  const Data &d = data();
  std::vector<unsigned char> out(kSize);
  // Zeroed because inflateInit reads the allocator fields and the input pointer; null allocators
  // select zlib's defaults.
  z_stream z{};
  inflateInit(&z);
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < d.offsets.size(); i++) {
      // Readies the inflater for the next block's own zlib stream without freeing and allocating
      // its state again.
      inflateReset(&z);
      z.next_in = (Bytef *)d.packed.data() + d.offsets[i];
      z.avail_in = d.offsets[i + 1] - d.offsets[i];
      z.next_out = out.data() + i * kBlock;
      z.avail_out = kBlock;
      inflate(&z, Z_FINISH);
    }
    benchmark::DoNotOptimize(out.data());
  }
  inflateEnd(&z);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_ZlibBlocksResetStream)->Name("lzread/peer_zlib")->Unit(benchmark::kMillisecond);

void LibdeflateBlocks(benchmark::State &state) {
  const Data &d = data();
  std::vector<unsigned char> out(kSize);
  libdeflate_decompressor *z = libdeflate_alloc_decompressor();
  for (auto _ : state) {
    for (size_t i = 0; i + 1 < d.offsets.size(); i++) {
      size_t left = kSize - i * kBlock;
      // With a null pointer for the actual size, libdeflate demands that the output fill the given
      // length exactly, so a shorter last block would have to be passed its true length, not
      // kBlock.
      if (libdeflate_zlib_decompress(z, d.packed.data() + d.offsets[i],
                                     d.offsets[i + 1] - d.offsets[i], out.data() + i * kBlock,
                                     left < kBlock ? left : kBlock, nullptr) != LIBDEFLATE_SUCCESS)
        state.SkipWithError("libdeflate failed");
    }
    benchmark::DoNotOptimize(out.data());
  }
  libdeflate_free_decompressor(z);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(LibdeflateBlocks)->Name("lzread/peer_libdeflate")->Unit(benchmark::kMillisecond);

void BM_ZlibOneStreamIntoOneBuffer(benchmark::State &state) {
  const Data &d = data();
  std::vector<unsigned char> out(kSize);
  for (auto _ : state) {
    // Set in every iteration because uncompress overwrites it with the size produced.
    uLongf len = kSize;
    uncompress(out.data(), &len, (const Bytef *)d.oneStream.data(), (uLong)d.oneStream.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kSize);
}
BENCHMARK(BM_ZlibOneStreamIntoOneBuffer)->Unit(benchmark::kMillisecond);

void BM_CompressedFileRandom4K(benchmark::State &state) {
  const Data &d = data();
  File *f = FILEopen(d.path.c_str(), OS_O_RDONLY | OS_O_BINARY);
  // BM_ZlibRandom4K uses the same seed and range, so both visit the same sequence of windows, at
  // offsets of no particular alignment.
  std::mt19937 rng(99);
  char buf[kWindow];
  for (auto _ : state) {
    long at = (long)(rng() % (kSize - kWindow));
    f->seek(at, 0);
    if (f->read(buf, 1, kWindow) != (int)kWindow) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf);
  }
  f->close();
  delete f;
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kWindow);
}
BENCHMARK(BM_CompressedFileRandom4K);

void BM_ZlibRandom4K(benchmark::State &state) {
  const Data &d = data();
  std::mt19937 rng(99);
  std::vector<unsigned char> block(kBlock);
  char buf[kWindow];
  z_stream z{};
  inflateInit(&z);
  for (auto _ : state) {
    size_t at = rng() % (kSize - kWindow);
    // A window is smaller than a block, so it touches one block or two. At 30000 its last byte is
    // 34095, which makes first 0 and last 1.
    size_t first = at / kBlock, last = (at + kWindow - 1) / kBlock;
    for (size_t i = first; i <= last; i++) {
      inflateReset(&z);
      z.next_in = (Bytef *)d.packed.data() + d.offsets[i];
      z.avail_in = d.offsets[i + 1] - d.offsets[i];
      // The whole block is inflated into scratch space, even for a few bytes of it, because a zlib
      // stream decodes only from its start.
      z.next_out = block.data();
      z.avail_out = kBlock;
      inflate(&z, Z_FINISH);
      size_t from = i == first ? at % kBlock : 0;
      // Taking the last byte's position and adding 1 gives 32768, not 0, for a window that ends
      // exactly on a block boundary.
      size_t to = i == last ? (at + kWindow - 1) % kBlock + 1 : kBlock;
      // For a window at 30000, block 0 gives bytes 30000 to 32767, 2,768 of them, to the front of
      // buf; block 1 gives its first 1,328 at buf + 2768, which completes the 4,096.
      memcpy(buf + (i * kBlock + from - at), block.data() + from, to - from);
    }
    benchmark::DoNotOptimize(buf);
  }
  inflateEnd(&z);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kWindow);
}
BENCHMARK(BM_ZlibRandom4K);

} // namespace

BENCHMARK_MAIN();
