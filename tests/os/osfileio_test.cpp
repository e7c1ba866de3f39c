// Streams, descriptors and text lines (CR LF, Ctrl-Z).
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

using kyttest::readFile;
using kyttest::ScratchDir;

namespace {

// Every result of OSreadLine on the bytes until it returns -1 ("<eof>").
std::vector<std::string> readLines(const ScratchDir &dir, const std::string &bytes, int size) {
  std::vector<std::string> out;
  FILE *f = OSfopen(dir.write("lines", bytes).c_str(), "rb");
  if (!f) return {"<open failed>"};
  char buf[64];
  for (int i = 0; i < 20; i++) {
    int n = OSreadLine(f, buf, size);
    if (n < 0) {
      out.push_back("<eof>");
      // The end stays the end.
      EXPECT_EQ(OSreadLine(f, buf, size), -1);
      break;
    }
    EXPECT_EQ((size_t)n, strlen(buf));
    out.push_back(buf);
  }
  fclose(f);
  return out;
}

} // namespace

TEST(OsFileIo, ReadLineEndsAndCtrlZ) {
  ScratchDir dir;
  struct Row {
    std::string bytes;
    int size;
    std::vector<std::string> lines;
  } rows[] = {
      {"x\ry", 64, {"x", "y", "<eof>"}},
      {"x\n\x1a\r\n", 64, {"x", "<eof>"}},
      {"a\r\nb\r\n", 64, {"a", "b", "<eof>"}},
      {"a\n\nb", 64, {"a", "", "b", "<eof>"}},
      {"a\r\r\nb", 64, {"a", "", "b", "<eof>"}},
      {"abc\r", 64, {"abc", "<eof>"}},
      {"a\x1az\n", 64, {"a\x1az", "<eof>"}},
      {"a\x1a", 64, {"a", "<eof>"}},
      {"a\x1a\r\n", 64, {"a", "<eof>"}},
      {"a\x1a\r\nb", 64, {"a\x1a", "b", "<eof>"}},
      {"\x1a\x1a\r\n\x1a", 64, {"<eof>"}},
      {"", 64, {"<eof>"}},
      {"abcde\nf", 3, {"ab", "cd", "e", "f", "<eof>"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.bytes));
    EXPECT_EQ(readLines(dir, r.bytes, r.size), r.lines);
  }
}

namespace {

// Bytes that OSreadLine meets over and over if it looks ahead from every
// Ctrl-Z of a run: long runs of Ctrl-Z and line ends, with text after them.
struct CtrlZRun {
  const char *name;
  std::string bytes;
  int size;                     // of the line buffer
  size_t lines;                 // what the reader returns before the end
  std::string first, last;      // the first and the last of them
};

std::vector<CtrlZRun> ctrlZRuns(size_t n) {
  std::string lineEnds;
  for (size_t i = 0; i < n / 2; i++) lineEnds += "\x1a\n";
  std::string mixed;
  for (size_t i = 0; i < n / 3; i++) mixed += "\x1a\r\n";
  return {
      {"one run, cut by the buffer", std::string(n, '\x1a') + "x", 64, n / 63 + 1,
       std::string(63, '\x1a'), std::string(n % 63, '\x1a') + "x"},
      {"a Ctrl-Z on every line", lineEnds + "x", 64, n / 2 + 1, "\x1a", "x"},
      {"Ctrl-Z and CR LF to the end", mixed, 64, 0, "", ""},
  };
}

// Reads every line of the run from f, checks how many there are, the first
// and the last, and closes f.
void expectRunLines(FILE *f, const CtrlZRun &r) {
  ASSERT_NE(f, nullptr);
  std::vector<char> buf((size_t)r.size);
  size_t count = 0;
  std::string first, last;
  for (; OSreadLine(f, buf.data(), r.size) >= 0; count++) {
    if (count == 0) first = buf.data();
    last = buf.data();
  }
  fclose(f);
  EXPECT_EQ(count, r.lines);
  EXPECT_EQ(first, r.first);
  EXPECT_EQ(last, r.last);
}

#if !defined(_WIN32)
// A stream over bytes in memory that counts the bytes read through it; it is
// unbuffered, so a byte read again after a seek back is counted again.
struct CountingStream {
  std::string bytes;
  long at = 0;
  size_t read = 0;

  static ssize_t readFn(void *cookie, char *buf, size_t n) {
    auto *s = (CountingStream *)cookie;
    size_t k = std::min(n, s->bytes.size() - (size_t)s->at);
    memcpy(buf, s->bytes.data() + s->at, k);
    s->at += (long)k;
    s->read += k;
    return (ssize_t)k;
  }
  static int seekFn(void *cookie, off64_t *offset, int whence) {
    auto *s = (CountingStream *)cookie;
    long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : (long)s->bytes.size();
    s->at = base + (long)*offset;
    *offset = s->at;
    return 0;
  }
  FILE *open() {
    cookie_io_functions_t io = {readFn, nullptr, seekFn, nullptr};
    FILE *f = fopencookie(this, "rb", io);
    if (f) setvbuf(f, nullptr, _IONBF, 0);
    return f;
  }
};
#endif

} // namespace

// A run of Ctrl-Z bytes is looked ahead once, not once per byte, so reading
// costs what the bytes are, however long the run.
TEST(OsFileIo, ReadLineLooksAheadOncePerRun) {
  ScratchDir dir;
  for (const CtrlZRun &r : ctrlZRuns(1 << 20)) {
    SCOPED_TRACE(r.name);
    expectRunLines(OSfopen(dir.write("run", r.bytes).c_str(), "rb"), r);
  }
#if defined(_WIN32)
  GTEST_SKIP() << "counting the bytes read needs a stream of the test's own (fopencookie)";
#else
  for (const CtrlZRun &r : ctrlZRuns(20000)) {
    SCOPED_TRACE(r.name);
    CountingStream counted{r.bytes};
    expectRunLines(counted.open(), r);
    EXPECT_LE(counted.read, 2 * r.bytes.size()) << "every byte read at most twice";
  }
#endif
}

TEST(OsFileIo, ReadLineRefusesBadArguments) {
  ScratchDir dir;
  FILE *f = OSfopen(dir.write("l", "x\n").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[4];
  EXPECT_EQ(OSreadLine(nullptr, buf, 4), -1);
  EXPECT_EQ(OSreadLine(f, nullptr, 4), -1);
  EXPECT_EQ(OSreadLine(f, buf, -1), -1);
  EXPECT_EQ(OSreadLine(f, buf, 0), -1);
  fclose(f);
}

TEST(OsFileIo, WriteLineAndPrintfLine) {
  ScratchDir dir;
  std::string path = dir.path("out");
  FILE *f = OSfopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(OSwriteLine(f, "hi"), 2);
  EXPECT_EQ(OSwriteLine(f, ""), 0);
  EXPECT_EQ(OSfprintfLine(f, "%d-%s", 42, "x"), 4);
  EXPECT_EQ(OSfprintf(f, "%c", 'z'), 1);
  EXPECT_EQ(OSwriteLine(f, nullptr), -1);
  EXPECT_EQ(OSwriteLine(nullptr, "x"), -1);
  EXPECT_EQ(OSfclose(f), 0);
  EXPECT_EQ(readFile(path), "hi\r\n\r\n42-x\r\nz");
}

TEST(OsFileIo, StreamsAndDescriptors) {
  ScratchDir dir;
  std::string path = dir.path("d");
  int fd = OSopen(path.c_str(), OS_O_RDWR | OS_O_CREAT | OS_O_EXCL | OS_O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(OSopen(path.c_str(), OS_O_RDWR | OS_O_CREAT | OS_O_EXCL | OS_O_BINARY), -1);
  EXPECT_EQ(OSwrite(fd, "abc\ndef", 7), 7);
  EXPECT_EQ(OSlseek(fd, 2, 0), 2);
  char buf[16] = {};
  EXPECT_EQ(OSread(fd, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "c\ndef");
  EXPECT_EQ(OSlseek(fd, 0, 2), 7);
  EXPECT_EQ(OSclose(fd), 0);
#ifndef _WIN32
  OSfileStatus st;
  ASSERT_EQ(OSstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.mode, 0600u);
#endif
  int app = OSopen(path.c_str(), OS_O_WRONLY | OS_O_APPEND | OS_O_BINARY);
  ASSERT_GE(app, 0);
  EXPECT_EQ(OSwrite(app, "!", 1), 1);
  OSclose(app);
  EXPECT_EQ(readFile(path), "abc\ndef!");
  EXPECT_EQ(OSopen(dir.path("missing").c_str(), OS_O_RDONLY), -1);

  FILE *f = OSfopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(OSfseek(f, 4, SEEK_SET), 4);
  EXPECT_EQ(OSfseek(f, 1, SEEK_CUR), 5);
  EXPECT_EQ(OSfseek(f, -100, SEEK_SET), -1);
  EXPECT_EQ(OSfread(f, buf, sizeof buf), 3u);
  EXPECT_EQ(OSfflush(f), 0);
  EXPECT_EQ(OSfclose(f), 0);
  EXPECT_EQ(OSfopen(dir.path("missing").c_str(), "rb"), nullptr);

  f = OSfopen(path.c_str(), "ab");
  EXPECT_EQ(OSfwrite(f, "xy", 2), 2u);
  OSfclose(f);
  EXPECT_EQ(readFile(path), "abc\ndef!xy");
}
