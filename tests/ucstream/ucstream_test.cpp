// The output streams: UnicodeOStream and UnicodeBufferStream (raw units),
// the UnicodeString made from a buffer stream, and EncodedOStream.
#include "ucstest.h"

#include <kyt/os.h>

#include <string.h>

using namespace ucstest;

namespace {

// The units a string's block holds, count of them.
std::u16string block(const UnicodeString &s, size_t count) {
  // Built by count and not up to a zero unit, so that zeros inside and after the texts take part
  // in the comparison. The count may not pass the end of the string's block.
  return std::u16string(s.units(), count);
}

TEST(UnicodeBufferStream, CollectsTextsIntoOneString) {
  UnicodeBufferStream stream;
  stream << u"ab" << ucends << u"cd" << ucends;
  // Counted in units, zeros included: 2 + 1 + 2 + 1 = 6, not the twelve bytes they take.
  EXPECT_EQ(stream.available(), 6u);
  UnicodeString s(stream);
  ASSERT_FALSE(s.isNil());
  EXPECT_EQ(block(s, 6), std::u16string(u"ab\0cd\0", 6));
  // The block holds both texts, but equals looks no further than the first zero unit.
  EXPECT_TRUE(s.equals(u"ab"));
  EXPECT_EQ(stream.available(), 0u);
  // The stream is empty and usable again; empty gives nil.
  EXPECT_TRUE(UnicodeString(stream).isNil());
  stream << u"e" << ucendl;
  // No ucends was written this time; making the string adds the closing zero itself.
  UnicodeString again(stream);
  EXPECT_TRUE(again.equals(u"e\n"));
}

TEST(UnicodeBufferStream, SetCount) {
  UnicodeBufferStream stream;
  // The limit cuts abcd to ab, and ucends still adds its zero, which gives a, b, 0, e, f, 0.
  stream << setcount(2) << u"abcd" << ucends << u"ef" << ucends;
  UnicodeString s(stream);
  EXPECT_EQ(block(s, 6), std::u16string(u"ab\0ef\0", 6));
}

// Over a caller's array: the string copies the text, the array stays the
// caller's (and serves again); a write past its end fails the stream.
TEST(UnicodeBufferStream, CallersArray) {
  UCChar units[4] = {1, 1, 1, 1};
  UnicodeBufferStream stream(units, 4);
  stream << u"xy";
  UnicodeString s(stream);
  EXPECT_TRUE(s.equals(u"xy"));
  EXPECT_EQ(std::u16string(units, 3), std::u16string(u"xy\0", 3));
  // Making the string emptied the stream, so abc starts again at the first unit and leaves one
  // free; de needs two.
  stream << u"abc";
  EXPECT_TRUE(stream.good());
  stream << u"de";
  EXPECT_TRUE(stream.fail());
  EXPECT_TRUE(stream.eof());
  stream.clear();
  EXPECT_TRUE(UnicodeString(stream).isNil()); // no room for the zero unit
}

TEST(UnicodeBufferStream, NullAndNilWriteNothing) {
  UnicodeBufferStream stream;
  stream << (const UCChar *)nullptr << UnicodeString::Nil;
  EXPECT_EQ(stream.available(), 0u);
  EXPECT_TRUE(stream.good());
}

TEST(UnicodeBufferStream, FileForms) {
  kyttest::ScratchDir dir;
  std::string path = dir.path("units.bin");
  {
    UnicodeBufferStream file(path.c_str(), std::ios::out);
    ASSERT_TRUE(file.good());
    file << u"h\u00E9" << ucendl;
    EXPECT_EQ(file.memoryBuffer(), nullptr);
  }
  EXPECT_EQ(kyttest::readFile(path), rawBytes(u"h\u00E9\n"));
  int fd = OSopen(path.c_str(), OS_O_WRONLY | OS_O_APPEND | OS_O_BINARY);
  ASSERT_GE(fd, 0);
  {
    UnicodeBufferStream onFd(fd);
    onFd << u"!";
  }
  char buffer[2];
  {
    UnicodeBufferStream withBuffer(fd, buffer, sizeof buffer);
    withBuffer << u"?!";
  }
  OSclose(fd);
  EXPECT_EQ(kyttest::readFile(path), rawBytes(u"h\u00E9\n!?!"));
  UnicodeBufferStream missing(dir.path("no\\such\\file").c_str(), std::ios::in);
  EXPECT_TRUE(missing.fail());
}

// ---------------------------------------------------------------------------

std::string textOf(EncodedOStream &os) { return taken(os.memoryBuffer()); }

TEST(EncodedOStream, DefaultEncoderWritesLatin1) {
  EncodedOStream os;
  // Without a module each unit leaves its low byte: 0x0141 comes out as 0x41, an A.
  os << u"\u00E9\u0141" << encendl << encflush;
  EXPECT_EQ(textOf(os), "\xE9\x41\n");
  EXPECT_FALSE(os.usable()); // no module
}

TEST(EncodedOStream, ThroughAModule) {
  EncodedOStream os(moduleEncoder("sjis"));
  EXPECT_TRUE(os.usable());
  // setcount counts units and not bytes: of the third text one character stays, which fills two
  // bytes.
  os << u"\u65E5\u672C" << setcount(1) << u"\u8A9Eabc" << UnicodeString("z");
  EXPECT_EQ(showBytes(textOf(os)), showBytes("\x93\xFA\x96\x7B\x8C\xEAz"));
}

TEST(EncodedOStream, FailedWritesStopTheStream) {
  UCChar units[1];
  EncodedOStream os(units, 1); // two bytes
  os << u"abc";
  EXPECT_TRUE(os.fail());
  EXPECT_TRUE(os.eof());
  EXPECT_FALSE(os.usable());
  os.clear();
  // clear resets the state but makes no room in the full array, so a single newline fails again.
  os << encendl;
  EXPECT_TRUE(os.fail());
}

TEST(EncodedOStream, OverAnyBufferAndFiles) {
  std::stringbuf sb;
  EncodedOStream over(&sb, moduleEncoder("cp1252"));
  over << u"\u20AC1" << encendl;
  EXPECT_EQ(sb.str(), "\x80" "1\n");
  kyttest::ScratchDir dir;
  std::string path = dir.path("enc.txt");
  {
    EncodedOStream file(path.c_str(), std::ios::out, FileStreamBuffer::kDefaultProtection,
                        moduleEncoder("sjis"));
    file << u"\uFF71" << encendl;
  }
  int fd = OSopen(path.c_str(), OS_O_WRONLY | OS_O_APPEND | OS_O_BINARY);
  ASSERT_GE(fd, 0);
  {
    EncodedOStream onFd(fd);
    onFd << u"x";
  }
  char buffer[3];
  {
    EncodedOStream withBuffer(fd, buffer, sizeof buffer, moduleEncoder("cp1252"));
    withBuffer << u"\u20AC\u20AC\u20AC\u20AC";
  }
  OSclose(fd);
  EXPECT_EQ(showBytes(kyttest::readFile(path)), showBytes("\xB1\nx\x80\x80\x80\x80"));
}

} // namespace

// Without memory a write fails the stream and a string from a stream is
// nil; what is made is whole, and nothing leaks.
TEST(Streams, AllocationFailures) {
  const std::u16string text(700, u'x');
  UnicodeString s;
  bool good = false;
  std::string bytes;
  // Loaded before the failures begin, because moduleEncoder itself expects a module.
  Encoder sjis = moduleEncoder("sjis");
  kyttest::failEachInTurn(
      allocations,
      [&] {
        UnicodeBufferStream stream;
        stream << text.c_str() << ucends << u"b";
        good = stream.good();
        s = UnicodeString(stream);
        EncodedOStream os(sjis);
        os << text.c_str();
        bytes = os.good() ? taken(os.memoryBuffer()) : "failed";
      },
      [&](bool failed) {
        // A failed run may still leave the first stream good: the allocation refused can belong to
        // the string or to the encoded stream.
        if (!failed) {
          EXPECT_TRUE(good);
        }
        if (!s.isNil()) {
          EXPECT_TRUE(good);
          // 700 units, the zero from ucends, b and the zero added at the end make 703.
          EXPECT_EQ(block(s, text.size() + 3), text + std::u16string(u"\0b\0", 3));
        }
        EXPECT_TRUE(bytes == "failed" || bytes == std::string(text.size(), 'x'));
        // s outlives the runs, so its block is given back here; otherwise noLeaks would find it.
        s = UnicodeString();
      });
  EXPECT_TRUE(kyttest::noLeaks());
}
