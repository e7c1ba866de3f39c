// UnicodeReader: decoding Shift-JIS fixtures, Ctrl-Z, look-ahead and
// look-behind, line counting, sync with the tee, seeks.
#include "ucstest.h"

using namespace ucstest;

namespace {

// Every unit the reader delivers until the end of input.
std::u16string readAll(UnicodeReader &r) {
  std::u16string out;
  for (int c; (c = r.peek()) >= 0; r.advance()) out += (char16_t)c;
  return out;
}

// A read-only buffer over bytes that the test keeps alive.
struct Source {
  explicit Source(std::string b)
      : bytes(std::move(b)), buf(static_cast<const char *>(bytes.data()), bytes.size()) {}
  long position() { return (long)(std::streamoff)buf.pubseekoff(0, std::ios::cur, std::ios::in); }
  std::string bytes;
  UnicodeStreamBuffer buf;
};

TEST(UnicodeReader, ShiftJisFixtureWithCrLf) {
  Source src(fixture("sjis-crlf.txt"));
  UnicodeReader r(&src.buf, moduleEncoder("sjis"));
  ASSERT_TRUE(r.isReady());
  EXPECT_EQ(showUnits(readAll(r)), showUnits(expectedSjisUnits()));
  EXPECT_EQ(r.peek(), -1);
  EXPECT_EQ(r.advance(3), 0);
}

// Long input crosses the byte window and the unit buffer many times over.
TEST(UnicodeReader, LongShiftJisFileMatchesIconv) {
  kyttest::ScratchDir dir;
  std::string bytes, path = dir.path("long.txt");
  std::u16string expected;
  for (int i = 0; i < 200; i++) {
    // Shifted by one byte each time, so characters meet every window edge.
    bytes += std::string(i % 3, 'x') + fixture("sjis-crlf.txt");
    expected += std::u16string(i % 3, u'x') + expectedSjisUnits();
  }
  kyttest::writeFile(path, bytes);
  FileStreamBuffer file(path.c_str(), std::ios::in);
  UnicodeReader r(&file, moduleEncoder("sjis"));
  EXPECT_TRUE(readAll(r) == expected);
}

TEST(UnicodeReader, CtrlZ) {
  struct Case {
    std::string bytes;
    bool ctrlZ;
    std::u16string units;
  } cases[] = {
      {"ab\x1A", true, u"ab"},
      {"ab\x1A", false, u"ab\x1A"},
      {"a\x1A" "b", true, u"a\x1A" "b"}, // only the last byte ends the input
      {std::string(31, 'a') + "\x1A", true, std::u16string(31, u'a')},
      {std::string(32, 'a') + "\x1A", true, std::u16string(32, u'a')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(showBytes(c.bytes));
    Source src(c.bytes);
    UnicodeReader r(&src.buf, moduleEncoder("cp1252"), c.ctrlZ);
    EXPECT_EQ(showUnits(readAll(r)), showUnits(c.units));
  }
  Source sjis(fixture("sjis-ctrlz.txt"));
  UnicodeReader r(&sjis.buf, moduleEncoder("sjis"), true);
  EXPECT_EQ(showUnits(readAll(r)), showUnits(expectedSjisUnits()));
  // The Ctrl-Z was read but not delivered: sync gives it back.
  EXPECT_EQ(r.sync(), 0);
  EXPECT_EQ(sjis.position(), (long)sjis.bytes.size() - 1);
}

// A byte the module cannot decode gives U+FFFD and reading goes on; a zero
// byte ends the input.
TEST(UnicodeReader, UndecodableBytesAndZero) {
  Source bad("a\x80" "b");
  UnicodeReader r(&bad.buf, moduleEncoder("zeroecm"));
  EXPECT_EQ(showUnits(readAll(r)), showUnits(u"a\uFFFD" "b"));
  Source zero(std::string("a\0b", 3));
  UnicodeReader z(&zero.buf, moduleEncoder("sjis"));
  EXPECT_EQ(showUnits(readAll(z)), "a");
}

TEST(UnicodeReader, PeekAndLookBehind) {
  std::string text;
  for (int i = 0; i < 3000; i++) text += (char)('A' + i % 26);
  Source src(text);
  UnicodeReader r(&src.buf, moduleEncoder("cp1252"));
  EXPECT_EQ(r.peek(-1), -1);
  EXPECT_EQ(r.peek(0), 'A');
  EXPECT_EQ(r.peek(5), 'F'); // decoded on demand, not one short
  EXPECT_EQ(r.advance(200), 200);
  EXPECT_EQ(r.peek(-200), 'A');
  EXPECT_EQ(r.advance(-300), -200); // no further back than the look-behind
  // The unit buffer is full: the next unit compacts it to 128 units of
  // look-behind.
  EXPECT_EQ(r.advance(UnicodeReader::kUnits), UnicodeReader::kUnits);
  EXPECT_EQ(r.peek(0), 'A' + UnicodeReader::kUnits % 26);
  EXPECT_EQ(r.peek(-128), 'A' + (UnicodeReader::kUnits - 128) % 26);
  EXPECT_EQ(r.peek(-129), -1);
  EXPECT_EQ(r.advance(5000), 3000 - UnicodeReader::kUnits);
}

TEST(UnicodeReader, AdvanceCounting) {
  Source src("a\nbc");
  UnicodeReader r(&src.buf, moduleEncoder("cp1252"));
  long line = 4, column = 9;
  EXPECT_EQ(r.advanceCounting(4, u'\n', line, column), 4);
  EXPECT_EQ(line, 5);
  EXPECT_EQ(column, 2);
  EXPECT_EQ(r.advanceCounting(1, u'\n', line, column), 0);
}

// After sync the source stands just after the last unit delivered, and the
// tee holds exactly the bytes of the delivered units, whatever they decoded
// to (replacement characters) and whatever was appended.
TEST(UnicodeReader, SyncGivesBackWhatWasNotDelivered) {
  Source src(fixture("sjis-crlf.txt"));
  UnicodeBufferStream tee;
  UnicodeReader r(&src.buf, moduleEncoder("sjis"), false, &tee);
  EXPECT_EQ(r.advance(3), 3); // three kanji, six bytes
  EXPECT_EQ(r.peek(5), u'\r');
  EXPECT_EQ(r.append(u'#'), 0);
  EXPECT_EQ(r.sync(), 0);
  EXPECT_EQ(src.position(), 6);
  UnicodeStreamBuffer *t = tee.memoryBuffer();
  EXPECT_EQ(showBytes(taken(t)), showBytes(src.bytes.substr(0, 6)));
  EXPECT_EQ(r.peek(), u' ');

  Source bad("\x80\x81z");
  UnicodeReader z(&bad.buf, moduleEncoder("zeroecm"));
  EXPECT_EQ(z.advance(1), 1);
  EXPECT_EQ(z.peek(1), 'z');
  EXPECT_EQ(z.sync(), 0);
  EXPECT_EQ(bad.position(), 1);
  EXPECT_EQ(z.peek(), 0xFFFD);
  UnicodeReader none;
  EXPECT_EQ(none.sync(), -1);
}

TEST(UnicodeReader, Seek) {
  Source src("abcdefgh");
  UnicodeReader r(&src.buf, moduleEncoder("cp1252"));
  EXPECT_EQ(r.advance(3), 3);
  EXPECT_EQ(r.seek(0, std::ios::cur), 3);
  EXPECT_EQ(r.peek(), 'd');
  // Relative to what was delivered, not to what was read ahead.
  EXPECT_EQ(r.seek(-1, std::ios::cur), 2);
  EXPECT_EQ(r.peek(), 'c');
  EXPECT_EQ(r.peek(-1), -1); // the buffers were emptied
  EXPECT_EQ(r.seek(6, std::ios::beg), 6);
  EXPECT_EQ(showUnits(readAll(r)), "gh");
  // After the end a seek reads again.
  EXPECT_EQ(r.seek(-2, std::ios::end), 6);
  EXPECT_EQ(r.peek(), 'g');
  EXPECT_EQ(r.seek(0, std::ios::beg, std::ios::out), -1);
  EXPECT_EQ(r.seek(0, std::ios::beg, std::ios::in | std::ios::out), -1);
}

TEST(UnicodeReader, RawUnitsAndWriteTee) {
  std::u16string units = u"h\u00E9\u3042";
  Source src(rawBytes(units) + "x"); // a half unit at the end ends the input
  UnicodeBufferStream tee;
  UnicodeReader r(&src.buf, false, false, &tee);
  ASSERT_TRUE(r.isReady());
  EXPECT_EQ(r.encoder().bytesPerChar(), 2);
  EXPECT_EQ(showUnits(readAll(r)), showUnits(units));
  EXPECT_TRUE(r.writeTee(u"!"));
  UnicodeStreamBuffer *t = tee.memoryBuffer();
  EXPECT_EQ(taken(t), rawBytes(units + u"!"));
}

TEST(UnicodeReader, AttachDetachAndHandles) {
  Source a("one"), b("two");
  UnicodeReader r;
  EXPECT_TRUE(r.isReady());
  EXPECT_EQ(r.peek(), -1); // no source
  EXPECT_TRUE(r.reattach(&a.buf, moduleEncoder("cp1252")));
  EXPECT_EQ(r.advance(1), 1);
  EXPECT_EQ(r.detach(), &a.buf);
  EXPECT_EQ(a.position(), 1);
  EXPECT_EQ(r.peek(), -1);
  EXPECT_TRUE(r.reattach(&b.buf, true));
  EXPECT_EQ(showUnits(readAll(r)), "two");
  // A reader needs an encoder with a module.
  UnicodeReaderHandle latin1(&a.buf, Encoder::Nil);
  EXPECT_FALSE(latin1.isReady());
  EXPECT_EQ(latin1.flags(), UnicodeReaderHandle::kNotReady);
  UnicodeReaderHandle sjis(&a.buf, moduleEncoder("sjis"));
  EXPECT_TRUE(sjis.isReady());
  EXPECT_EQ(sjis->peek(), 'n');
}

} // namespace

TEST(UnicodeReader, AllocationFailures) {
  Source src("abc");
  Encoder cp1252 = moduleEncoder("cp1252");
  bool ready = false;
  std::u16string read;
  kyttest::failEachInTurn(
      allocations,
      [&] {
        src.buf.pubseekpos(0, std::ios::in);
        UnicodeReader r(&src.buf, cp1252);
        ready = r.isReady();
        read = readAll(r);
      },
      [&](bool failed) {
        EXPECT_EQ(ready, !failed);
        EXPECT_EQ(read, ready ? u"abc" : u"");
      });
  EXPECT_TRUE(kyttest::noLeaks());
}
