// Block-compressed files: layout, reads across blocks, the block cache,
// seeks, and corrupt files that must fail cleanly.
#include <kyt/files.h>
#include "lzpack.h"
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <zlib.h>

#include <random>
#include <string>

using kyttest::ScratchDir;

namespace {

const int kRead = OS_O_RDONLY | OS_O_BINARY;

// Text-like contents that compress but are not uniform.
std::string contents(size_t n, unsigned seed = 1) {
  static const char *const kWords[] = {"the ", "block ", "file ", "reads ", "zlib ",
                                       "of ", "compressed ", "data\n", "and ", "42 "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += kWords[rng() % 10];
  s.resize(n);
  return s;
}

std::string pack(const std::string &data, unsigned blockSize) {
  std::string out;
  LZPoptions options;
  options.blockSize = blockSize;
  options.headerWord1 = 0x1234;
  options.headerWord2 = 0xCAFEF00D;
  EXPECT_TRUE(LZPpack(data.data(), data.size(), options, out));
  return out;
}

uint32_t get32(const std::string &s, size_t at) {
  return (uint32_t)(unsigned char)s[at] << 24 | (uint32_t)(unsigned char)s[at + 1] << 16 |
         (uint32_t)(unsigned char)s[at + 2] << 8 | (unsigned char)s[at + 3];
}
void set32(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = (char)(v >> (24 - 8 * i));
}
size_t offsetAt(int i) { return 16 + 4 * (size_t)i; }

// The file opened through FILEopen; it must be compressed.
struct Opened {
  File *file = nullptr;
  CompressedFile *lz = nullptr;
  Opened(const ScratchDir &dir, const std::string &bytes) {
    file = FILEopen(dir.write("f.lz", bytes).c_str(), kRead);
    lz = dynamic_cast<CompressedFile *>(file);
  }
  ~Opened() {
    if (file) file->close();
    delete file;
  }
};

std::string readAt(File *f, long at, size_t n) {
  std::string buf(n, '\0');
  EXPECT_EQ(f->seek(at, 0), 0);
  int got = f->read(&buf[0], 1, n);
  buf.resize(got > 0 ? (size_t)got : 0);
  return buf;
}

} // namespace

TEST(LzFile, ThreeBlocksOf4096) {
  ScratchDir dir;
  const std::string data = contents(10000);
  const std::string bytes = pack(data, 4096);
  ASSERT_EQ(get32(bytes, offsetAt(0)), 16u + 4 * 4); // four offsets
  ASSERT_EQ(get32(bytes, offsetAt(3)), bytes.size());
  Opened f(dir, bytes);
  ASSERT_NE(f.lz, nullptr);
  EXPECT_EQ(f.lz->blockSize(), 4096u);
  EXPECT_EQ(f.lz->totalSize(), 10000u);
  EXPECT_EQ(f.lz->blockCount(), 3u);
  EXPECT_EQ(f.lz->headerWord1(), 0x1234);
  EXPECT_EQ(f.lz->headerWord2(), 0xCAFEF00Du);

  // 5000 bytes from 3000 cross into block 1, each block decoded once.
  EXPECT_EQ(readAt(f.file, 3000, 5000), data.substr(3000, 5000));
  EXPECT_EQ(f.lz->blocksDecoded(), 2u);
  EXPECT_EQ(f.file->tell(), 8000);
  // Block 1 again: still cached.
  EXPECT_EQ(readAt(f.file, 4096, 10), data.substr(4096, 10));
  EXPECT_EQ(f.lz->blocksDecoded(), 2u);
  // The last block holds 1808 bytes.
  EXPECT_EQ(readAt(f.file, 8192, 4096), data.substr(8192));
  EXPECT_EQ(f.lz->blocksDecoded(), 3u);
  char c;
  EXPECT_EQ(f.file->read(&c, 1, 1), 0);
  // Whole contents in odd-sized pieces.
  std::string all;
  f.file->seek(0, 0);
  char buf[777];
  int n;
  while ((n = f.file->read(buf, 7, 111)) > 0) all.append(buf, (size_t)n);
  EXPECT_EQ(all, data);
}

// What the packer writes is read back whole both by zlib, block by block as
// the offsets give them, and by the file layer, whose decompressor need not
// be zlib: over block sizes from 1 to the largest, levels, and a last block
// that is full or short.
TEST(LzFile, PackerOutputReadsBackThroughZlibAndTheFileLayer) {
  ScratchDir dir;
  struct Case {
    unsigned blockSize;
    int level;
    size_t size;
  } cases[] = {{1, 6, 300},      {7, 1, 1000},       {4096, 6, 8192},
               {4096, 9, 10000}, {32768, 0, 100000}, {65535, 6, 200000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "block size " << c.blockSize << ", level " << c.level);
    const std::string data = contents(c.size, c.blockSize);
    LZPoptions options;
    options.blockSize = c.blockSize;
    options.level = c.level;
    std::string bytes;
    ASSERT_TRUE(LZPpack(data.data(), data.size(), options, bytes));

    size_t blocks = (c.size + c.blockSize - 1) / c.blockSize;
    std::string inflated;
    std::vector<unsigned char> block(c.blockSize);
    for (size_t i = 0; i < blocks; i++) {
      uint32_t at = get32(bytes, offsetAt((int)i)), end = get32(bytes, offsetAt((int)i + 1));
      uLongf len = c.blockSize;
      ASSERT_EQ(uncompress(block.data(), &len, (const Bytef *)bytes.data() + at, end - at), Z_OK)
          << "block " << i;
      inflated.append((const char *)block.data(), len);
    }
    EXPECT_EQ(inflated, data);

    Opened f(dir, bytes);
    ASSERT_NE(f.lz, nullptr);
    std::string read;
    char buf[10000];
    int n;
    while ((n = f.file->read(buf, 1, sizeof buf)) > 0) read.append(buf, (size_t)n);
    EXPECT_EQ(read, data);
    EXPECT_EQ(f.lz->blocksDecoded(), blocks);
  }
}

TEST(LzFile, SeekRules) {
  ScratchDir dir;
  const std::string data = contents(10000);
  Opened f(dir, pack(data, 4096));
  ASSERT_NE(f.lz, nullptr);
  EXPECT_EQ(f.file->seek(10000, 0), 0); // to the end: allowed, reads give 0
  char c;
  EXPECT_EQ(f.file->read(&c, 1, 1), 0);
  EXPECT_EQ(f.file->seek(10001, 0), 1); // past it: refused, nothing changes
  EXPECT_EQ(f.file->tell(), 10000);
  EXPECT_EQ(f.file->seek(-1, 0), 1);
  EXPECT_EQ(f.file->seek(-10, 2), 0);
  EXPECT_EQ(f.file->tell(), 9990);
  EXPECT_EQ(f.file->seek(-9991, 1), 1);
  EXPECT_EQ(f.file->seek(-990, 1), 0);
  EXPECT_EQ(f.file->tell(), 9000);
  EXPECT_EQ(f.file->read(&c, 1, 1), 1);
  EXPECT_EQ(c, data[9000]);
  // Offsets far out of range are refused without overflowing.
  for (int whence : {0, 1, 2}) {
    SCOPED_TRACE(whence);
    EXPECT_EQ(f.file->seek(LONG_MAX, whence), 1);
    EXPECT_EQ(f.file->seek(LONG_MIN, whence), 1);
    EXPECT_EQ(f.file->tell(), 9001);
  }
}

// A total size of 4 GiB - 1 (blocks of 65535 bytes, every block empty): where
// long has 32 bits tell could not report it, so the header is refused; where
// it has more, the size is told exactly and the empty blocks fail to read.
TEST(LzFile, HugeTotalSize) {
  ScratchDir dir;
  const uint32_t total = 0xFFFFFFFFu;
  const size_t entries = total / 65535 + (total % 65535 ? 1 : 0) + 1;
  std::string bytes = "\x0B\x0C\x0C\x0B";
  bytes += std::string("\0\0\xFF\xFF\0\0\0\0", 8);
  bytes += std::string(4, '\xFF');
  const uint32_t end = (uint32_t)(16 + 4 * entries);
  for (size_t i = 0; i < entries; i++) bytes += std::string(4, '\0');
  for (size_t i = 0; i < entries; i++) set32(bytes, offsetAt((int)i), end);
  Opened f(dir, bytes);
  if (sizeof(long) == 4) {
    EXPECT_EQ(f.file, nullptr);
    return;
  }
  ASSERT_NE(f.lz, nullptr);
  EXPECT_EQ(f.lz->blockCount(), (uint32_t)(entries - 1));
  EXPECT_EQ(f.file->seek(0, 2), 0);
  EXPECT_EQ(f.file->tell(), (long)total);
  EXPECT_EQ(f.file->seek(LONG_MAX, 1), 1);
  EXPECT_EQ(f.file->seek(-1, 1), 0);
  char c;
  EXPECT_EQ(f.file->read(&c, 1, 1), -1);
}

// Opened without the binary flag, a compressed file is still read without
// line-end translation: these stored blocks hold CR LF and Ctrl-Z bytes.
TEST(LzFile, OpenedForTextStillReadsBinary) {
  ScratchDir dir;
  std::string data;
  for (int i = 0; i < 100; i++) data += "line\r\n\x1a\n\r";
  LZPoptions options;
  options.blockSize = 256;
  options.level = 0;
  std::string bytes;
  ASSERT_TRUE(LZPpack(data.data(), data.size(), options, bytes));
  std::string path = dir.write("t.lz", bytes);
  for (int flags : {(int)OS_O_RDONLY, OS_O_RDONLY | OS_O_TEXT}) {
    SCOPED_TRACE(flags);
    File *file = FILEopen(path.c_str(), flags);
    ASSERT_NE(dynamic_cast<CompressedFile *>(file), nullptr);
    std::string all(data.size() + 10, '\0');
    EXPECT_EQ(file->read(&all[0], 1, all.size()), (int)data.size());
    all.resize(data.size());
    EXPECT_TRUE(all == data); // (not printed: a long run of control bytes)
    file->close();
    delete file;
    CompressedFile later(path.c_str());
    ASSERT_TRUE(later.open(flags));
    EXPECT_TRUE(readAt(&later, 0, data.size()) == data);
    later.close();
  }
}

TEST(LzFile, EmptyContents) {
  ScratchDir dir;
  const std::string bytes = pack("", 4096);
  EXPECT_EQ(bytes.size(), 20u); // the header and a single offset
  Opened f(dir, bytes);
  ASSERT_NE(f.lz, nullptr);
  EXPECT_EQ(f.lz->blockCount(), 0u);
  char buf[16];
  EXPECT_EQ(f.file->read(buf, 1, sizeof buf), 0);
  EXPECT_EQ(f.file->seek(0, 2), 0);
  EXPECT_EQ(f.file->tell(), 0);
  EXPECT_EQ(f.file->seek(1, 0), 1);
}

TEST(LzFile, RandomReadsMatchTheOriginal) {
  ScratchDir dir;
  struct Case {
    size_t size;
    unsigned blockSize;
  } cases[] = {{100000, 4096}, {300, 1}, {65535 * 2 + 7, 65535}, {3000, 4096}};
  std::mt19937 rng(7);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blockSize);
    const std::string data = contents(c.size, c.blockSize);
    Opened f(dir, pack(data, c.blockSize));
    ASSERT_NE(f.lz, nullptr);
    for (int i = 0; i < 100; i++) {
      long at = (long)(rng() % (c.size + 1));
      size_t n = 1 + rng() % 9000;
      ASSERT_EQ(readAt(f.file, at, n), data.substr((size_t)at, n)) << at << " " << n;
    }
  }
}

TEST(LzFile, OpenedLaterByPath) {
  ScratchDir dir;
  const std::string data = contents(9000);
  std::string path = dir.write("p.lz", pack(data, 4096));
  CompressedFile f(path.c_str());
  ASSERT_TRUE(f.open(OS_O_RDONLY));
  EXPECT_EQ(readAt(&f, 8999, 5), data.substr(8999));
  f.close();
  EXPECT_FALSE(f.headerValid());
  ASSERT_TRUE(f.open(OS_O_RDONLY)); // and again after closing
  EXPECT_EQ(readAt(&f, 0, 3), data.substr(0, 3));
  f.close();
  CompressedFile missing(dir.path("missing").c_str());
  EXPECT_FALSE(missing.open(OS_O_RDONLY));
}

// Headers that cannot be used: FILEopen gives null and open gives false.
TEST(LzFile, CorruptHeadersFailToOpen) {
  ScratchDir dir;
  const std::string good = pack(contents(10000), 4096);
  struct Case {
    const char *what;
    std::string bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"header cut short", good.substr(0, 9)});
  cases.push_back({"offset table cut short", good.substr(0, offsetAt(2))});
  std::string zero = good;
  zero[6] = zero[7] = 0;
  cases.push_back({"block size 0", zero});
  std::string back = good;
  set32(back, offsetAt(2), get32(good, offsetAt(1)) - 1);
  cases.push_back({"offsets going backwards", back});
  std::string past = good;
  set32(past, offsetAt(3), (uint32_t)good.size() + 1);
  cases.push_back({"offset past the end", past});
  std::string huge = good;
  huge[6] = 0;
  huge[7] = 1;
  set32(huge, 12, 0xFFFFFFFFu);
  cases.push_back({"table larger than the file", huge});

  for (const Case &c : cases) {
    std::string path = dir.write("bad.lz", c.bytes);
    EXPECT_EQ(FILEopen(path.c_str(), kRead), nullptr) << c.what;
    CompressedFile f(path.c_str());
    EXPECT_FALSE(f.open(OS_O_RDONLY)) << c.what;
    EXPECT_FALSE(f.isOpen()) << c.what;
  }
}

// Blocks that do not decode to their length: the read ends there; with
// nothing read it gives -1. Blocks before the bad one still read.
TEST(LzFile, CorruptBlocksEndTheRead) {
  ScratchDir dir;
  const std::string data = contents(10000);
  const std::string good = pack(data, 4096);
  struct Case {
    const char *what;
    std::string bytes;
  };
  std::vector<Case> cases;
  std::string garbled = good;
  size_t b2 = get32(good, offsetAt(2));
  for (size_t i = b2; i < good.size(); i++) garbled[i] = (char)(garbled[i] ^ 0x5A);
  cases.push_back({"block that does not inflate", garbled});
  std::string shorter = good;
  set32(shorter, 12, 9000); // the last block inflates to more than 808
  cases.push_back({"total size too small for the blocks", shorter});
  std::string longer = good;
  set32(longer, 12, 12000); // the last block inflates to less than 3808
  cases.push_back({"total size too large for the blocks", longer});
  std::string empty = good;
  set32(empty, offsetAt(2), get32(good, offsetAt(3)));
  cases.push_back({"empty last block", empty});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Opened f(dir, c.bytes);
    ASSERT_NE(f.lz, nullptr);
    std::string buf(20000, '\0');
    EXPECT_EQ(f.file->read(&buf[0], 1, buf.size()), 8192);
    EXPECT_EQ(buf.substr(0, 8192), data.substr(0, 8192));
    EXPECT_EQ(f.file->read(&buf[0], 1, 10), -1);
    EXPECT_EQ(f.file->read(&buf[0], 1, 10), -1); // and again, not stale bytes
    EXPECT_EQ(readAt(f.file, 100, 10), data.substr(100, 10));
  }
}

TEST(LzFile, PackerRefusesBadBlockSizes) {
  std::string out;
  LZPoptions options;
  for (unsigned b : {0u, 65536u}) {
    options.blockSize = b;
    EXPECT_FALSE(LZPpack("abc", 3, options, out)) << b;
  }
}

TEST(LzFileDeathTest, ContractViolationsAreAssertionFailures) {
  ScratchDir dir;
  std::string path = dir.write("c.lz", pack("abc", 2));
  auto use = [&](auto fn) {
    CompressedFile f(path.c_str());
    f.open(OS_O_RDONLY);
    fn(f);
  };
  char buf[4];
  KYT_EXPECT_ASSERTION(use([](CompressedFile &f) { f.write("x", 1, 1); }), "files.lzfile\\.cpp");
  KYT_EXPECT_ASSERTION(use([&](CompressedFile &f) { f.read(buf, 0, 1); }), "files.lzfile\\.cpp");
  KYT_EXPECT_ASSERTION(use([&](CompressedFile &f) { f.read(buf, 1, 0); }), "files.lzfile\\.cpp");
  KYT_EXPECT_ASSERTION(use([](CompressedFile &f) { f.seek(0, 3); }), "files.lzfile\\.cpp");
  // Operations on a closed file.
  KYT_EXPECT_ASSERTION(CompressedFile(path.c_str()).read(buf, 1, 1), "files.lzfile\\.cpp");
  KYT_EXPECT_ASSERTION(CompressedFile(path.c_str()).seek(0, 0), "files.lzfile\\.cpp");
  KYT_EXPECT_ASSERTION(CompressedFile(path.c_str()).tell(), "files.lzfile\\.cpp");
  KYT_EXPECT_ASSERTION(CompressedFile(path.c_str()).close(), "files.lzfile\\.cpp");
}
