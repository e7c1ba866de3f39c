// The byte stream buffers: UnicodeStreamBuffer in memory (growth, the
// caller's storage, freezing, taking the text, seeks) and FileStreamBuffer.
#include "ucstest.h"

#include <kyt/os.h>

#include <string.h>
#include <sys/stat.h>

#include <memory>

using namespace ucstest;

namespace {

std::string readAll(std::streambuf &buf) {
  std::string out;
  for (int c; (c = buf.sbumpc()) != EOF;) out += (char)c;
  return out;
}

void put(std::streambuf &buf, const std::string &bytes, std::streamsize expected) {
  EXPECT_EQ(buf.sputn(bytes.data(), (std::streamsize)bytes.size()), expected);
}

// A buffer of its own grows as written and reads back what was put.
TEST(UnicodeStreamBuffer, GrowsAndReadsBack) {
  UnicodeStreamBuffer buf;
  EXPECT_EQ(buf.flags(), (uint32_t)UCSB_VALID);
  std::string text;
  for (int i = 0; i < 5000; i++) text += (char)('a' + i % 26);
  put(buf, text.substr(0, 70), 70);
  EXPECT_EQ(readAll(buf), text.substr(0, 70));
  put(buf, text.substr(70), (std::streamsize)text.size() - 70);
  EXPECT_EQ(buf.putCount(), text.size());
  EXPECT_EQ(buf.available(), text.size() - 70);
  EXPECT_EQ(readAll(buf), text.substr(70));
  // sync skips what is unread.
  put(buf, "xyz", 3);
  EXPECT_EQ(buf.pubsync(), 0);
  EXPECT_EQ(buf.available(), 0u);
}

// The caller's storage is never grown or freed (AddressSanitizer would see
// a free of this frame's storage).
TEST(UnicodeStreamBuffer, CallersStorage) {
  char storage[8] = "ABCDEFG";
  {
    UnicodeStreamBuffer buf(storage, 8, storage + 2);
    EXPECT_EQ(buf.flags(), (uint32_t)(UCSB_VALID | UCSB_CALLERS));
    EXPECT_EQ(buf.sgetc(), 'A'); // the get area is the whole storage
    put(buf, "123456789", 6);    // put from storage + 2 to the end only
    EXPECT_EQ(std::string(storage, 8), "AB123456");
    char *text = buf.takeText();
    EXPECT_EQ(text, storage);
    buf.clear(); // empty, and the storage serves again
    put(buf, "xy", 2);
    EXPECT_EQ(std::string(storage, 3), "xy1");
  }
  const char fixed[] = "read me";
  {
    UnicodeStreamBuffer buf(fixed, 7);
    EXPECT_EQ(buf.flags(), (uint32_t)(UCSB_VALID | UCSB_CALLERS));
    put(buf, "no", 0);
    EXPECT_EQ(readAll(buf), "read me");
    buf.freeze(false);
    put(buf, "no", 0);
    buf.clear();
  }
  {
    UnicodeStreamBuffer buf(fixed, 7, UnicodeStreamBuffer::constant);
    EXPECT_EQ(buf.flags(),
              (uint32_t)(UCSB_VALID | UCSB_CALLERS | UCSB_FROZEN | UCSB_CONSTANT));
    put(buf, "taken", 5); // taken and dropped
    buf.freeze(false);    // a constant buffer stays frozen
    EXPECT_TRUE(buf.flags() & UCSB_FROZEN);
    put(buf, "again", 5);
    EXPECT_EQ(readAll(buf), "read me");
  }
  EXPECT_STREQ(fixed, "read me");
}

TEST(UnicodeStreamBuffer, FrozenTakesWritesWithoutStoringThem) {
  UnicodeStreamBuffer buf;
  put(buf, "abc", 3);
  buf.freeze();
  put(buf, "def", 3);
  EXPECT_EQ(buf.putCount(), 3u);
  buf.freeze(false);
  put(buf, "gh", 2);
  EXPECT_EQ(readAll(buf), "abcgh");
}

// The text taken is exactly what was put (an odd count padded with a zero
// byte) and belongs to the taker; the buffer is usable again after clear.
TEST(UnicodeStreamBuffer, TakeText) {
  UnicodeStreamBuffer buf;
  EXPECT_EQ(buf.takeText(), nullptr);
  buf.freeze(false);
  put(buf, std::string(301, 'q'), 301);
  char *text = buf.takeText();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(buf.putCount(), 301u);
  EXPECT_TRUE(buf.flags() & UCSB_FROZEN);
  EXPECT_EQ(std::string(text, 302), std::string(301, 'q') + '\0');
  buf.clear();
  EXPECT_FALSE(buf.flags() & UCSB_FROZEN);
  put(buf, "new", 3);
  EXPECT_EQ(readAll(buf), "new");
  UnicodeStreamBuffer::freeText(text);
}

TEST(UnicodeStreamBuffer, Seeks) {
  const std::streampos refused(std::streamoff(-1));
  UnicodeStreamBuffer buf;
  put(buf, "0123456789", 10);
  EXPECT_EQ(buf.pubseekoff(4, std::ios::beg, std::ios::in), std::streampos(4));
  EXPECT_EQ(buf.sbumpc(), '4');
  EXPECT_EQ(buf.pubseekoff(-2, std::ios::end, std::ios::in), std::streampos(8));
  EXPECT_EQ(buf.pubseekoff(1, std::ios::cur, std::ios::in), std::streampos(9));
  EXPECT_EQ(buf.pubseekoff(11, std::ios::beg, std::ios::in), refused);
  EXPECT_EQ(buf.pubseekoff(-1, std::ios::beg, std::ios::in), refused);
  // The put position never goes before the get position (9 now).
  EXPECT_EQ(buf.pubseekoff(8, std::ios::beg, std::ios::out), refused);
  EXPECT_EQ(buf.pubseekoff(-1, std::ios::cur, std::ios::out), std::streampos(9));
  put(buf, "X", 1);
  EXPECT_EQ(readAll(buf), "X");
  // Beyond the storage the buffer grows to reach the position.
  EXPECT_EQ(buf.pubseekpos(1000, std::ios::out), std::streampos(1000));
  EXPECT_EQ(buf.putCount(), 1000u);
  // Neither both modes at once nor a frozen buffer's put position.
  EXPECT_EQ(buf.pubseekoff(0, std::ios::beg), refused);
  buf.freeze();
  EXPECT_EQ(buf.pubseekoff(0, std::ios::end, std::ios::out), refused);
  buf.freeze(false);
  char storage[4];
  UnicodeStreamBuffer callers(storage, 4);
  EXPECT_EQ(callers.pubseekpos(5, std::ios::out), refused);
  EXPECT_EQ(callers.pubseekpos(4, std::ios::out), std::streampos(4));
}

// ---------------------------------------------------------------------------

class FileStreamBufferTest : public testing::Test {
protected:
  kyttest::ScratchDir dir;
  std::string path = dir.path("f.bin");
};

TEST_F(FileStreamBufferTest, ByName) {
  {
    FileStreamBuffer out(path.c_str(), std::ios::out);
    ASSERT_TRUE(out.isOpen());
    put(out, "hello", 5);
  }
  EXPECT_EQ(kyttest::readFile(path), "hello");
  {
    FileStreamBuffer app(path.c_str(), std::ios::app);
    put(app, " world", 6);
  }
  {
    FileStreamBuffer in(path.c_str(), std::ios::in);
    EXPECT_EQ(readAll(in), "hello world");
  }
  {
    // Reading ahead does not move where a write or a relative seek lands.
    FileStreamBuffer both(path.c_str(), std::ios::in | std::ios::out);
    EXPECT_EQ(both.sbumpc(), 'h');
    EXPECT_EQ(both.pubseekoff(0, std::ios::cur), std::streampos(1));
    put(both, "E", 1);
    EXPECT_EQ(both.pubseekoff(2, std::ios::cur), std::streampos(4));
    EXPECT_EQ(readAll(both), "o world");
  }
  EXPECT_EQ(kyttest::readFile(path), "hEllo world");
  FileStreamBuffer missing(dir.path("none").c_str(), std::ios::in);
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(missing.sgetc(), EOF);
  FileStreamBuffer nonsense(path.c_str(), std::ios::trunc);
  EXPECT_FALSE(nonsense.isOpen());
}

TEST_F(FileStreamBufferTest, Protection) {
#ifdef _WIN32
  GTEST_SKIP() << "Win32 files have no permission bits beyond read-only";
#else
  { FileStreamBuffer out(path.c_str(), std::ios::out, 0640); }
  struct stat st;
  ASSERT_EQ(stat(kyttest::native(path).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777 & ~0640, 0u);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
#endif
}

// On a descriptor: the descriptor stays open; a caller's buffer serves, or
// none at all.
TEST_F(FileStreamBufferTest, OnADescriptor) {
  int fd = OSopen(path.c_str(), OS_O_RDWR | OS_O_CREAT | OS_O_TRUNC | OS_O_BINARY);
  ASSERT_GE(fd, 0);
  char buffer[4];
  {
    FileStreamBuffer out(fd, buffer, sizeof buffer);
    put(out, "0123456789", 10);
  }
  {
    FileStreamBuffer unbuffered(fd, nullptr, 0);
    put(unbuffered, "ab", 2);
    EXPECT_EQ(unbuffered.pubseekpos(0, std::ios::in), std::streampos(0));
    EXPECT_EQ(readAll(unbuffered), "0123456789ab");
  }
  {
    FileStreamBuffer in(fd);
    EXPECT_EQ(in.pubseekpos(8, std::ios::in), std::streampos(8));
    EXPECT_EQ(readAll(in), "89ab");
  }
  EXPECT_EQ(OSclose(fd), 0);
}

} // namespace
