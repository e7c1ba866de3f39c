// Buffered file I/O: reads across pages and past the end, the descriptor
// budget and reopening, lines of bytes and of 16-bit units, keyed units,
// compressed files, pools, and threads reading through the default pool.
#include <kyt/files.h>
#include "lzpack.h"
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <limits.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using kyttest::ScratchDir;

namespace {

const int kRead = OS_O_RDONLY;

// Bytes that differ from offset to offset and from file to file.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 2654435761u >> 11) ^ (i >> 8) ^ seed * 131u);
  return s;
}

struct Closer {
  void operator()(BioId *id) const { BIOclose(id); }
};
using Bio = std::unique_ptr<BioId, Closer>;

Bio open(const std::string &path, BioPool *pool = nullptr, int flags = kRead) {
  return Bio(BIOopen(pool, path.c_str(), flags));
}

// What BIOreadAt gives; "<-1>" for a failure.
std::string readAt(BioId *id, long offset, int count) {
  std::string buf((size_t)count, '\0');
  int n = BIOreadAt(id, &buf[0], count, offset);
  if (n < 0) return "<-1>";
  buf.resize((size_t)n);
  return buf;
}

// Every line BIOreadLine gives, until and with the -1.
std::vector<std::string> lines(BioId *id, int length) {
  std::vector<std::string> out;
  std::vector<char> buf((size_t)length);
  for (int guard = 0; guard < 100; guard++) {
    int n = BIOreadLine(id, buf.data(), length);
    if (n < 0) {
      out.push_back("<-1>");
      break;
    }
    EXPECT_EQ(strlen(buf.data()), (size_t)n);
    out.push_back(std::string(buf.data(), (size_t)n));
  }
  return out;
}

// Big-endian 16-bit units of an ASCII text.
std::string units(const std::string &text) {
  std::string s;
  for (char c : text) s += std::string{'\0', c};
  return s;
}

// Pools live to the end of the program; kept here (in a list that is never
// destroyed), they stay reachable to the leak check.
BioPool *newPool(int pageSize, int pageCount) {
  static std::vector<BioPool *> *pools = new std::vector<BioPool *>;
  BioPool *pool = BIOnewPool(pageSize, pageCount);
  if (pool) pools->push_back(pool);
  return pool;
}

// The budget is taken from OSgetMaxOpenFiles when no id is open; every test
// closes its ids, and the default 15 gives 11 descriptors.
class Bio_ : public testing::Test {
protected:
  void SetUp() override { OSsetMaxOpenFiles(15); }
  void TearDown() override { OSsetMaxOpenFiles(15); }
  ScratchDir dir;
};

} // namespace

TEST_F(Bio_, ReadsAcrossPagesAndToTheEnd) {
  const std::string data = pattern(3 * 4096 + 100, 1);
  Bio id = open(dir.write("f", data));
  ASSERT_TRUE(id);
  EXPECT_EQ(BIOgetError(), 0);
  EXPECT_EQ(readAt(id.get(), 4090, 10), data.substr(4090, 10)); // two pages
  EXPECT_EQ(readAt(id.get(), 0, (int)data.size() + 50), data);   // to the end
  EXPECT_EQ(readAt(id.get(), (long)data.size() - 4, 10), data.substr(data.size() - 4));
  EXPECT_EQ(readAt(id.get(), (long)data.size(), 10), "");
  EXPECT_EQ(readAt(id.get(), (long)data.size() + 5000, 10), "");
  EXPECT_EQ(readAt(id.get(), 100, 0), "");

  Bio shorter = open(dir.write("g", data.substr(0, 4095)));
  EXPECT_EQ(readAt(shorter.get(), 4090, 10), data.substr(4090, 5));

  // Sequential reads move the position.
  std::string got(7000, '\0');
  EXPECT_EQ(BIOread(id.get(), &got[0], 7000), 7000);
  EXPECT_EQ(BIOread(id.get(), &got[0], 7000), (int)data.size() - 7000);
  EXPECT_TRUE(got.substr(0, data.size() - 7000) == data.substr(7000));
  EXPECT_EQ(BIOread(id.get(), &got[0], 10), 0);
}

TEST_F(Bio_, BadCountsAndOffsetsAreRefused) {
  Bio id = open(dir.write("f", "abcdef"));
  ASSERT_TRUE(id);
  char buf[8];
  UCChar ubuf[4];
  struct Row {
    const char *what;
    int result;
  } rows[] = {
      {"offset -1", BIOreadAt(id.get(), buf, 4, -1)},
      {"count -1", BIOreadAt(id.get(), buf, -1, 0)},
      {"offset + count past LONG_MAX", BIOreadAt(id.get(), buf, 10, LONG_MAX - 5)},
      {"read count -1", BIOread(id.get(), buf, -1)},
      {"2 x count past INT_MAX", BIOreadUnits(id.get(), ubuf, INT_MAX / 2 + 1)},
      {"line length 1", BIOreadLine(id.get(), buf, 1)},
      {"line length 0", BIOreadLine(id.get(), buf, 0)},
      {"unit line length 1", BIOreadUnitLine(id.get(), ubuf, 1)},
  };
  for (const Row &row : rows) EXPECT_EQ(row.result, -1) << row.what;
  EXPECT_EQ(BIOgetError(), BIO_E_ARGUMENT);
  // Nothing moved.
  EXPECT_EQ(BIOread(id.get(), buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(Bio_, OpenFailuresAndFlags) {
  EXPECT_EQ(BIOopen(nullptr, dir.path("missing").c_str(), kRead), nullptr);
  EXPECT_EQ(BIOgetError(), BIO_E_OPEN);
  EXPECT_EQ(BIOgetErrno(), ENOENT);
  EXPECT_EQ(BIOopen(nullptr, (dir.path() + "\\" + std::string(300, 'x')).c_str(), kRead), nullptr);
  EXPECT_EQ(BIOgetError(), BIO_E_OPEN);

  std::string path = dir.write("f", "0123456789");
  Bio appended = open(path, nullptr, OS_O_APPEND);
  ASSERT_TRUE(appended);
  EXPECT_EQ(BIOgetError(), 0);
  char buf[4];
  EXPECT_EQ(BIOread(appended.get(), buf, 4), 0); // the position is the size
  EXPECT_EQ(readAt(appended.get(), 2, 3), "234");
  Bio writable = open(path, nullptr, OS_O_WRONLY);
  ASSERT_TRUE(writable); // opened for reading and writing
  EXPECT_EQ(readAt(writable.get(), 0, 4), "0123");

  Bio empty = open(dir.write("empty", ""));
  ASSERT_TRUE(empty);
  EXPECT_EQ(BIOread(empty.get(), buf, 4), 0);
  EXPECT_EQ(BIOreadLine(empty.get(), buf, 4), -1);
  BIOclose(nullptr);
}

// With a budget of 11, the 12th open closes the least recently used id's
// descriptor; reading that id reopens its file. A removed file shows which
// descriptors are closed: its id can no longer reopen it (error 12), while
// an open descriptor reads on (on win32 an open file cannot be removed).
TEST_F(Bio_, TwelfthOpenClosesTheLeastRecentlyUsed) {
  std::vector<std::string> paths, datas;
  std::vector<Bio> ids;
  for (int i = 0; i < 12; i++) {
    datas.push_back(pattern(3 * 4096, (unsigned)i));
    paths.push_back(dir.write("f" + std::to_string(i), datas.back()));
    ids.push_back(open(paths.back()));
    ASSERT_TRUE(ids.back()) << i;
  }
  // id 0 is reopened, which closes id 1's descriptor in turn.
  EXPECT_EQ(readAt(ids[0].get(), 0, 100), datas[0].substr(0, 100));
  OSremove(paths[1].c_str());
  OSremove(paths[2].c_str());
  EXPECT_EQ(readAt(ids[2].get(), 4096, 100), datas[2].substr(4096, 100));
  EXPECT_EQ(readAt(ids[1].get(), 4096, 100), "<-1>");
  EXPECT_EQ(BIOgetError(), BIO_E_REOPEN);
  EXPECT_EQ(BIOgetErrno(), ENOENT);
  for (int i = 3; i < 12; i++)
    EXPECT_EQ(readAt(ids[(size_t)i].get(), 8000, 50), datas[(size_t)i].substr(8000, 50)) << i;
}

// Reopening uses the absolute path: an absolute host path as given, a
// relative one under the directory current at the open.
TEST_F(Bio_, ReopensByAbsolutePath) {
  OSsetMaxOpenFiles(2); // a budget of 1: every switch reopens
  const std::string a = pattern(9000, 1), b = pattern(9000, 2);
  std::string pathA = dir.write("a", a);
  dir.write("b", b);
  Bio idA = open(kyttest::native(pathA));
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(kyttest::native(dir.path()));
  Bio idB = open("b");
  std::filesystem::current_path(before);
  ASSERT_TRUE(idA && idB);
  for (long at : {0L, 4096L, 8192L}) {
    EXPECT_EQ(readAt(idA.get(), at, 100), a.substr((size_t)at, 100)) << at;
    EXPECT_EQ(readAt(idB.get(), at, 100), b.substr((size_t)at, 100)) << at;
  }
}

// A relative path that does not fit under the current directory is
// refused, even where the part that fits names a file.
TEST_F(Bio_, RelativePathThatDoesNotFitIsRefused) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(kyttest::native(dir.path()));
  std::string cwd = kyttest::runtimeForm(std::filesystem::current_path().string());
  std::string name(OS_PATH_MAX - cwd.size(), 'n');
  dir.write(name.substr(0, name.size() - 2), "the part that fits");
  BioId *id = BIOopen(nullptr, name.c_str(), kRead);
  std::filesystem::current_path(before);
  EXPECT_EQ(id, nullptr);
  EXPECT_EQ(BIOgetError(), BIO_E_OPEN);
  BIOclose(id);
}

TEST_F(Bio_, Lines) {
  struct Row {
    std::string text;
    int length;
    std::vector<std::string> lines;
  } rows[] = {
      {"abc\r\ndef", 80, {"abc", "def", "<-1>"}},
      {"abc\rdef\n", 80, {"abc", "def", "<-1>"}},
      {"abc\r\n\r\nx", 80, {"abc", "", "x", "<-1>"}},
      {"abc\r", 80, {"abc", "<-1>"}},
      {"\r", 80, {"<-1>"}},      // a lone CR at the end reads as the end
      {"x\n\r", 80, {"x", "<-1>"}},
      {"\n", 80, {"", "<-1>"}},
      {"abcdef", 4, {"abc", "def", "<-1>"}},
      {"abc\n", 4, {"abc", "", "<-1>"}}, // the rest of the line comes next
      {"ab\r\ncd", 2, {"a", "b", "", "c", "d", "<-1>"}},
      {"", 80, {"<-1>"}},
  };
  // The default pool, and one page of three bytes, so that lines and CR LF
  // pairs cross pages.
  BioPool *tiny = newPool(3, 1);
  ASSERT_NE(tiny, nullptr);
  for (BioPool *pool : {(BioPool *)nullptr, tiny}) {
    for (const Row &row : rows) {
      Bio id = open(dir.write("lines", row.text), pool);
      ASSERT_TRUE(id);
      EXPECT_EQ(lines(id.get(), row.length), row.lines) << row.text << (pool ? " tiny" : "");
    }
  }
}

TEST_F(Bio_, UnitLines) {
  struct Row {
    std::string bytes;
    int length;
    std::vector<std::u16string> lines;
  } rows[] = {
      {units("ab\r\ncd"), 80, {u"ab", u"cd"}},
      {units("ab\rcd\n"), 80, {u"ab", u"cd"}},
      {units("abcdef"), 3, {u"ab", u"cd", u"ef"}},
      {units("\r"), 80, {}},
      {units("ab") + "\x01", 80, {u"ab"}},        // an odd last byte ends the file
      {std::string("\x30\x42\x00\x0A\x4E\x2D", 6), 80, {u"\x3042", u"\x4E2D"}},
  };
  BioPool *tiny = newPool(3, 1); // units cross pages
  ASSERT_NE(tiny, nullptr);
  for (BioPool *pool : {(BioPool *)nullptr, tiny}) {
    for (const Row &row : rows) {
      Bio id = open(dir.write("units", row.bytes), pool);
      ASSERT_TRUE(id);
      std::vector<std::u16string> got;
      UCChar buf[80];
      int n;
      while ((n = BIOreadUnitLine(id.get(), buf, row.length)) >= 0) {
        EXPECT_EQ(buf[n], 0);
        got.push_back(std::u16string(buf, (size_t)n));
      }
      EXPECT_EQ(got, row.lines) << row.length << (pool ? " tiny" : "");
    }
  }
}

// Units are big-endian in the file; a key is combined with the bytes as
// they stand in the file, its low byte first, then 0, then again from the
// key, and each call starts from the key.
TEST_F(Bio_, UnitsPlainAndKeyed) {
  const std::u16string text = u"Key\x3042\x00FF!ab\x1234z";
  const unsigned char mask[5] = {0x44, 0x33, 0x22, 0x11, 0x00};
  const size_t calls[] = {3, 3, 3, 1}; // units per call
  std::string plain, keyed;
  for (char16_t unit : text) plain += std::string{(char)(unit >> 8), (char)(unit & 0xFF)};
  size_t at = 0;
  for (size_t n : calls)
    for (size_t i = 0; i < 2 * n; i++, at++) keyed += (char)(plain[at] ^ mask[i % 5]);

  Bio id = open(dir.write("plain", plain + "\x7F"));
  UCChar buf[16];
  EXPECT_EQ(BIOreadUnits(id.get(), buf, 16), (int)text.size()); // the odd byte is consumed
  EXPECT_EQ(std::u16string(buf, text.size()), text);
  EXPECT_EQ(BIOread(id.get(), buf, 1), 0);

  Bio k = open(dir.write("keyed", keyed));
  std::u16string got;
  for (size_t n : calls) {
    EXPECT_EQ(BIOreadUnitsKeyed(k.get(), buf, (int)n, 0x11223344), (int)n);
    got += std::u16string(buf, n);
  }
  EXPECT_EQ(got, text);
}

// A compressed file reads as its contents; a page past its end holds no
// bytes, whatever the file's position was.
TEST_F(Bio_, CompressedFile) {
  const std::string data = pattern(10000, 5);
  std::string packed;
  LZPoptions options;
  options.blockSize = 3000;
  ASSERT_TRUE(LZPpack(data.data(), data.size(), options, packed));
  Bio id = open(dir.write("f.lz", packed));
  ASSERT_TRUE(id);
  EXPECT_EQ(readAt(id.get(), 2990, 5000), data.substr(2990, 5000));
  EXPECT_EQ(readAt(id.get(), 12288, 10), "");
  EXPECT_EQ(readAt(id.get(), 9990, 100), data.substr(9990));
  EXPECT_EQ(readAt(id.get(), 0, 20000), data);
  Bio appended = open(dir.path("f.lz"), nullptr, OS_O_APPEND);
  char buf[4];
  EXPECT_EQ(BIOread(appended.get(), buf, 4), 0);
}

// Pages are keyed by the id's address: an id that gets the address of a
// closed one must not see the closed one's pages. Ids of two files are
// opened, read and closed in turn until one comes at an address that an id
// of the other file had.
TEST_F(Bio_, ReusedIdAddressSeesItsOwnFile) {
  const std::string paths[2] = {dir.write("a", pattern(5000, 0)), dir.write("b", pattern(5000, 1))};
  Bio keeper = open(paths[1]); // keeps the default pool and its pages
  std::map<const BioId *, int> fileAt;
  for (int i = 0; i < 64; i++) {
    int file = i % 2;
    Bio id = open(paths[file]);
    ASSERT_TRUE(id);
    auto [at, fresh] = fileAt.emplace(id.get(), file);
    EXPECT_EQ(readAt(id.get(), 0, 10), pattern(10, (unsigned)file)) << i;
    if (!fresh && at->second != file) return;
    at->second = file;
  }
  GTEST_SKIP() << "no id came at an address an id of the other file had";
}

TEST_F(Bio_, PoolsResizeWhileReading) {
  EXPECT_EQ(BIOnewPool(0, 4), nullptr);
  EXPECT_EQ(BIOgetError(), BIO_E_POOL_SIZE);
  EXPECT_EQ(BIOnewPool(4096, -1), nullptr);
  BioPool *pool = newPool(512, 2);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(BIOsetPool(pool, 512, 0), -1);
  EXPECT_EQ(BIOgetError(), BIO_E_POOL_SIZE);

  const std::string data = pattern(20000, 9);
  Bio id = open(dir.write("f", data), pool);
  ASSERT_TRUE(id);
  const int sizes[][2] = {{512, 2}, {512, 40}, {512, 1}, {1000, 3}, {4096, 8}, {7, 1}};
  for (const auto &s : sizes) {
    EXPECT_EQ(BIOsetPool(pool, s[0], s[1]), 0);
    for (long at : {0L, 511L, 4095L, 12345L, 19990L})
      EXPECT_EQ(readAt(id.get(), at, 700), data.substr((size_t)at, 700)) << s[0] << " " << at;
  }
  // The default pool takes the same calls.
  EXPECT_EQ(BIOsetPool(nullptr, 4096, 6), 0);
  Bio other = open(dir.path("f"));
  EXPECT_EQ(readAt(other.get(), 100, 50), data.substr(100, 50));
}

TEST_F(Bio_, ErrorCodesArePerThread) {
  Bio id = open(dir.write("f", "x"));
  ASSERT_TRUE(id);
  EXPECT_EQ(BIOgetError(), 0);
  int seen = -1;
  std::thread([&] {
    char buf[1];
    BIOreadAt(id.get(), buf, 1, -1);
    seen = BIOgetError();
  }).join();
  EXPECT_EQ(seen, BIO_E_ARGUMENT);
  EXPECT_EQ(BIOgetError(), 0);
}

// Two threads read ids of their own through the default pool, more files
// than the budget holds, so each closes the other's descriptors and pages.
TEST_F(Bio_, TwoThreadsShareTheDefaultPool) {
  const int kFiles = 8;
  std::vector<std::string> datas, paths;
  for (int i = 0; i < 2 * kFiles; i++) {
    datas.push_back(pattern(5 * 4096 + 77, (unsigned)i));
    paths.push_back(dir.write("t" + std::to_string(i), datas.back()));
  }
  std::vector<int> bad(2, 0);
  auto reader = [&](int t) {
    std::vector<Bio> ids;
    for (int i = 0; i < kFiles; i++) ids.push_back(open(paths[(size_t)(t * kFiles + i)]));
    unsigned state = (unsigned)t + 1;
    for (int round = 0; round < 400; round++) {
      state = state * 1103515245u + 12345u;
      int f = (int)(state >> 8) % kFiles;
      long at = (long)((state >> 4) % (datas[0].size() - 100));
      const std::string &want = datas[(size_t)(t * kFiles + f)];
      if (!ids[(size_t)f] || readAt(ids[(size_t)f].get(), at, 100) != want.substr((size_t)at, 100))
        bad[(size_t)t]++;
      char line[64];
      if (round % 50 == 0) BIOreadLine(ids[(size_t)f].get(), line, sizeof line);
    }
  };
  std::thread first(reader, 0), second(reader, 1);
  first.join();
  second.join();
  EXPECT_EQ(bad, std::vector<int>(2, 0));
}
