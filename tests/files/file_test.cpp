// Plain files and how FILEopen picks the kind of a file.
#include <kyt/files.h>
#include "lzpack.h"
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

using kyttest::readFile;
using kyttest::ScratchDir;

namespace {
const int kRead = OS_O_RDONLY | OS_O_BINARY;

// The expectation does not stop the test, so after a failed pack the caller still gets whatever is
// in the string.
std::string packed(const std::string &data, unsigned blockSize) {
  std::string out;
  LZPoptions options;
  options.blockSize = blockSize;
  EXPECT_TRUE(LZPpack(data.data(), data.size(), options, out));
  return out;
}

// The close has to come first: deleting a file that is still open is an assertion failure.
void closeAndDelete(File *f) {
  f->close();
  delete f;
}
} // namespace

TEST(Files, ShortFileIsPlainAtZero) {
  ScratchDir dir;
  // The second input is the first three bytes of the four-byte magic 0B 0C 0C 0B, one too few to
  // count as compressed.
  for (const std::string &bytes : {std::string(""), std::string("\x0B\x0C\x0C"), std::string("abc")}) {
    File *f = FILEopen(dir.write("short", bytes).c_str(), kRead);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(dynamic_cast<PlainFile *>(f), nullptr);
    // Picking the kind must not leave the position moved, or the read below would miss the first
    // bytes.
    EXPECT_EQ(f->tell(), 0);
    char buf[8];
    EXPECT_EQ(f->read(buf, 1, sizeof buf), (int)bytes.size());
    closeAndDelete(f);
  }
}

TEST(Files, KindFollowsMagicAndFlags) {
  ScratchDir dir;
  std::string plain = dir.write("plain", "hello world");
  File *f = FILEopen(plain.c_str(), OS_O_RDWR | OS_O_BINARY);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<PlainFile *>(f), nullptr);
  char buf[16] = {};
  // The result counts bytes, not items: one item of 5 bytes gives 5.
  EXPECT_EQ(f->read(buf, 5, 1), 5);
  EXPECT_EQ(std::string(buf), "hello");
  // A plain file's seek returns the new position, whereas a compressed file's returns 0 for
  // success.
  EXPECT_EQ(f->seek(6, 0), 6);
  EXPECT_EQ(f->write("W", 1, 1), 1);
  EXPECT_EQ(f->tell(), 7);
  // The file has 11 bytes, so one back from the end is 10.
  EXPECT_EQ(f->seek(-1, 2), 10);
  EXPECT_EQ(f->close(), 1);
  EXPECT_FALSE(f->isOpen());
  delete f;
  EXPECT_EQ(readFile(plain), "hello World");

  std::string lz = dir.write("lz", packed("compressed contents", 8));
  f = FILEopen(lz.c_str(), kRead);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<CompressedFile *>(f), nullptr);
  closeAndDelete(f);

  // Create or truncate: always a plain file.
  f = FILEopen(lz.c_str(), OS_O_RDWR | OS_O_CREAT | OS_O_BINARY);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<PlainFile *>(f), nullptr);
  closeAndDelete(f);
  // Truncation empties the file, so this case comes after those that need the compressed contents.
  f = FILEopen(lz.c_str(), OS_O_RDWR | OS_O_TRUNC | OS_O_BINARY);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(dynamic_cast<PlainFile *>(f), nullptr);
  closeAndDelete(f);

  EXPECT_EQ(FILEopen(dir.path("missing").c_str(), kRead), nullptr);
}

TEST(Files, PlainFileOpenedLater) {
  ScratchDir dir;
  std::string path = dir.path("later");
  // The constructor only keeps the path; nothing is opened until open is called.
  PlainFile f(path.c_str());
  EXPECT_STREQ(f.path(), path.c_str());
  EXPECT_FALSE(f.isOpen());
  ASSERT_TRUE(f.open(OS_O_WRONLY | OS_O_CREAT | OS_O_BINARY));
  // Three items of 2 bytes give 6.
  EXPECT_EQ(f.write("abcdef", 2, 3), 6);
  f.close();
  EXPECT_EQ(readFile(path), "abcdef");
  PlainFile missing(dir.path("missing").c_str());
  EXPECT_FALSE(missing.open(kRead));
}

TEST(FilesDeathTest, ContractViolationsAreAssertionFailures) {
  ScratchDir dir;
  std::string path = dir.write("p", "x");
  // The dot after "files" in the pattern matches either path separator.
  KYT_EXPECT_ASSERTION(FILEopen(nullptr, kRead), "files.file\\.cpp");
  KYT_EXPECT_ASSERTION(PlainFile(""), "files.file\\.cpp");
  KYT_EXPECT_ASSERTION(PlainFile(path.c_str()).read(nullptr, 1, 1), "files.file\\.cpp");
  KYT_EXPECT_ASSERTION(
      {
        PlainFile f(path.c_str());
        f.open(kRead);
        f.open(kRead);
      }, "files.file\\.cpp");
  KYT_EXPECT_ASSERTION(delete FILEopen(path.c_str(), kRead), "files.file\\.cpp"); // still open
}
