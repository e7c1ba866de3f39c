// Buffered file I/O beside the system's own calls, on files the page cache of
// the OS holds: random 4 KiB reads at page-aligned offsets of a 64 MiB file
// through the default pool (4 pages: every read misses) and through a pool
// that holds the whole file (every read hits) beside pread and beside
// memcpy from a mapping, over the whole file (the copies come from main
// memory) and over its first MiB (they come from the processor's caches); sequential 4 KiB reads beside read; lines of an
// 8 MiB text beside getline; and random reads of 12 files in turn with a
// budget of 11 descriptors (every read reopens a file) beside pread on 12
// open descriptors and beside open, pread and close.
#include <kyt/files.h>
#include <kyt/os.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

const size_t kSize = 64u << 20;
const size_t kTextSize = 8u << 20;
const int kRead = 4096;
const int kFiles = 12;
const size_t kSmallSize = 1u << 20;

std::string scratch(const std::string &name) {
  return (std::filesystem::temp_directory_path() /
          ("kyt-bench-bio-" + std::to_string(OSgetProcessId()) + "-" + name))
      .string();
}

// Lines of words, 20 to 120 bytes each.
std::string text(size_t n, unsigned seed) {
  std::minstd_rand rng(seed);
  std::string s;
  s.reserve(n);
  while (s.size() < n) {
    size_t end = s.size() + 20 + rng() % 100;
    while (s.size() < end) s += (char)(rng() % 7 ? 'a' + rng() % 26 : ' ');
    s += rng() % 4 ? "\n" : "\r\n";
  }
  s.resize(n);
  return s;
}

struct Files {
  std::string big, lines, small[kFiles];
  Files() : big(scratch("big")), lines(scratch("lines")) {
    std::ofstream(big, std::ios::binary) << text(kSize, 1);
    std::ofstream(lines, std::ios::binary) << text(kTextSize, 2);
    for (int i = 0; i < kFiles; i++) {
      small[i] = scratch("small" + std::to_string(i));
      std::ofstream(small[i], std::ios::binary) << text(kSmallSize, 3 + (unsigned)i);
    }
  }
  ~Files() {
    std::filesystem::remove(big);
    std::filesystem::remove(lines);
    for (const std::string &s : small) std::filesystem::remove(s);
  }
};

const Files &files() {
  static Files f;
  return f;
}

// Page-aligned offsets of whole reads among the first size bytes.
std::vector<long> offsets(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<long> v(4096);
  for (long &at : v) at = (long)(rng() % (size / kRead)) * kRead;
  return v;
}

void bytesRead(benchmark::State &state) {
  state.SetBytesProcessed((int64_t)state.iterations() * kRead);
}

BioPool *wholeFilePool() {
  static BioPool *pool = BIOnewPool(kRead, (int)(kSize / kRead) + 16);
  return pool;
}

// The first argument is the span of the offsets. The second is 0 for the
// default pool, 1 for a pool that holds the whole file.
void BioReadAtRandom(benchmark::State &state) {
  BioPool *pool = state.range(1) ? wholeFilePool() : nullptr;
  BioId *id = BIOopen(pool, files().big.c_str(), OS_O_RDONLY);
  std::vector<char> buf(kRead);
  if (pool)
    for (long at = 0; at < (long)kSize; at += kRead) BIOreadAt(id, buf.data(), kRead, at);
  std::vector<long> at = offsets((size_t)state.range(0), 7);
  size_t i = 0;
  for (auto _ : state) {
    if (BIOreadAt(id, buf.data(), kRead, at[i++ % at.size()]) != kRead)
      state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  BIOclose(id);
  bytesRead(state);
}
BENCHMARK(BioReadAtRandom)
    ->ArgNames({"span", "wholeFilePool"})
    ->ArgsProduct({{kSize, 1 << 20}, {0, 1}});

void PreadRandom(benchmark::State &state) {
  int fd = open(files().big.c_str(), O_RDONLY);
  std::vector<char> buf(kRead);
  std::vector<long> at = offsets((size_t)state.range(0), 7);
  size_t i = 0;
  for (auto _ : state) {
    if (pread(fd, buf.data(), kRead, at[i++ % at.size()]) != kRead) state.SkipWithError("short read");
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  bytesRead(state);
}
BENCHMARK(PreadRandom)->ArgName("span")->Arg(kSize)->Arg(1 << 20);

void MmapMemcpyRandom(benchmark::State &state) {
  int fd = open(files().big.c_str(), O_RDONLY);
  void *map = mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, fd, 0);
  const char *bytes = (const char *)map;
  std::vector<char> buf(kRead);
  for (size_t at = 0; at < kSize; at += kRead) benchmark::DoNotOptimize(bytes[at]); // mapped in
  std::vector<long> at = offsets((size_t)state.range(0), 7);
  size_t i = 0;
  for (auto _ : state) {
    memcpy(buf.data(), bytes + at[i++ % at.size()], kRead);
    benchmark::DoNotOptimize(buf.data());
  }
  munmap(map, kSize);
  close(fd);
  bytesRead(state);
}
BENCHMARK(MmapMemcpyRandom)->ArgName("span")->Arg(kSize)->Arg(1 << 20);

void BioReadSequential(benchmark::State &state) {
  BioId *id = BIOopen(nullptr, files().big.c_str(), OS_O_RDONLY);
  std::vector<char> buf(kRead);
  for (auto _ : state) {
    if (BIOread(id, buf.data(), kRead) == 0) { // at the end: from the start again
      BIOclose(id);
      id = BIOopen(nullptr, files().big.c_str(), OS_O_RDONLY);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  BIOclose(id);
  bytesRead(state);
}
BENCHMARK(BioReadSequential);

void ReadSequential(benchmark::State &state) {
  int fd = open(files().big.c_str(), O_RDONLY);
  std::vector<char> buf(kRead);
  for (auto _ : state) {
    if (read(fd, buf.data(), kRead) == 0) lseek(fd, 0, SEEK_SET);
    benchmark::DoNotOptimize(buf.data());
  }
  close(fd);
  bytesRead(state);
}
BENCHMARK(ReadSequential);

// One pass over the lines per iteration.
void linesRead(benchmark::State &state, int64_t lines) {
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTextSize);
}

void BioReadLine(benchmark::State &state) {
  char line[256];
  int64_t lines = 0;
  for (auto _ : state) {
    BioId *id = BIOopen(nullptr, files().lines.c_str(), OS_O_RDONLY);
    while (BIOreadLine(id, line, sizeof line) >= 0) lines++;
    BIOclose(id);
  }
  linesRead(state, lines);
}
BENCHMARK(BioReadLine)->Unit(benchmark::kMillisecond);

void Getline(benchmark::State &state) {
  char *line = nullptr;
  size_t capacity = 0;
  int64_t lines = 0;
  for (auto _ : state) {
    FILE *f = fopen(files().lines.c_str(), "rb");
    while (getline(&line, &capacity, f) >= 0) lines++;
    fclose(f);
  }
  free(line);
  linesRead(state, lines);
}
BENCHMARK(Getline)->Unit(benchmark::kMillisecond);

// Random reads of the 12 files in turn; with a budget of 11 every read
// finds its file closed.
void BioRoundRobin(benchmark::State &state) {
  OSsetMaxOpenFiles(15); // a budget of 11, taken at the first open
  BioId *ids[kFiles];
  for (int i = 0; i < kFiles; i++) ids[i] = BIOopen(nullptr, files().small[i].c_str(), OS_O_RDONLY);
  std::vector<char> buf(kRead);
  std::vector<long> at = offsets(kSmallSize, 9);
  size_t i = 0;
  for (auto _ : state) {
    if (BIOreadAt(ids[i % kFiles], buf.data(), kRead, at[i % at.size()]) != kRead)
      state.SkipWithError("short read");
    i++;
    benchmark::DoNotOptimize(buf.data());
  }
  for (BioId *id : ids) BIOclose(id);
  bytesRead(state);
}
BENCHMARK(BioRoundRobin);

void PreadRoundRobin(benchmark::State &state) {
  int fds[kFiles];
  for (int i = 0; i < kFiles; i++) fds[i] = open(files().small[i].c_str(), O_RDONLY);
  std::vector<char> buf(kRead);
  std::vector<long> at = offsets(kSmallSize, 9);
  size_t i = 0;
  for (auto _ : state) {
    if (pread(fds[i % kFiles], buf.data(), kRead, at[i % at.size()]) != kRead)
      state.SkipWithError("short read");
    i++;
    benchmark::DoNotOptimize(buf.data());
  }
  for (int fd : fds) close(fd);
  bytesRead(state);
}
BENCHMARK(PreadRoundRobin);

void OpenPreadCloseRoundRobin(benchmark::State &state) {
  std::vector<char> buf(kRead);
  std::vector<long> at = offsets(kSmallSize, 9);
  size_t i = 0;
  for (auto _ : state) {
    int fd = open(files().small[i % kFiles].c_str(), O_RDONLY);
    if (pread(fd, buf.data(), kRead, at[i % at.size()]) != kRead) state.SkipWithError("short read");
    close(fd);
    i++;
    benchmark::DoNotOptimize(buf.data());
  }
  bytesRead(state);
}
BENCHMARK(OpenPreadCloseRoundRobin);

} // namespace

BENCHMARK_MAIN();
