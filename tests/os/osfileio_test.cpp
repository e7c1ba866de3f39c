// Streams, descriptors and text lines (CR LF, Ctrl-Z).
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <string.h>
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
