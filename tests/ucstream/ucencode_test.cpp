// Encoder: the three modes, module references, units a module cannot
// encode or decode.
#include "ucstest.h"

#include <string.h>

using namespace ucstest;

namespace {

TEST(Encoder, DefaultIsLatin1AndNarrowsWithoutAsking) {
  // A failed assertion would end this process: the quiet flag is set.
  Encoder e;
  EXPECT_TRUE(e.isEncoded());
  EXPECT_EQ(e.module(), nullptr);
  EXPECT_EQ(e.bytesPerChar(), 1);
  EXPECT_EQ(written(e, u"A\u00E9\u0141"), "A\xE9\x41");
  EXPECT_EQ(written(Encoder::Nil, u"\u00E9"), "\xE9");
  char bytes[4] = {};
  EXPECT_EQ(e.encodeChar(u'\u0141', bytes), 1u);
  EXPECT_EQ(bytes[0], 0x41);
  char text[8];
  EXPECT_EQ(e.encode(u"\u00E9\u0141z", text), 3u);
  EXPECT_STREQ(text, "\xE9\x41z");
  std::stringbuf out;
  EXPECT_TRUE(e.writeN(&out, u"\u0141b", 2));
  EXPECT_EQ(out.str(), "\x41" "b");
}

// Each mode writes what its row of the table says, and counts alike.
TEST(Encoder, Modes) {
  struct Case {
    const char *what;
    Encoder encoder;
    int perChar;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"latin1", Encoder(), 1, u"a\u00E9", "a\xE9"},
      {"raw", rawEncoder(), 2, u"a\u3042", rawBytes(u"a\u3042")},
      {"cp1252", moduleEncoder("cp1252"), 1, u"\u20AC\u00E9", "\x80\xE9"},
      {"sjis", moduleEncoder("sjis"), 2, u"\u65E5a\uFF71", "\x93\xFA" "a\xB1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const UCChar *t = c.text.c_str();
    // Terminated bytes end with a zero unit for the raw mode.
    const std::string terminated = c.bytes + std::string(2, '\0');
    const char *b = terminated.c_str();
    EXPECT_EQ(c.encoder.bytesPerChar(), c.perChar);
    EXPECT_EQ(showBytes(written(c.encoder, t)), showBytes(c.bytes));
    EXPECT_EQ(c.encoder.byteCount(t), c.bytes.size());
    EXPECT_EQ(c.encoder.byteCount(t, t + 1), c.encoder.encodeChar(t[0], std::string(8, 0).data()));
    EXPECT_EQ(c.encoder.unitCount(b, b + c.bytes.size()), c.text.size());
    EXPECT_EQ(c.encoder.unitCount(b), c.text.size());
    UCChar units[8];
    EXPECT_EQ(c.encoder.decode(b, units), c.bytes.size());
    EXPECT_EQ(showUnits(units), showUnits(c.text));
    char bytes[16];
    EXPECT_EQ(c.encoder.encode(t, bytes), c.bytes.size());
    EXPECT_EQ(showBytes(std::string(bytes, c.bytes.size())), showBytes(c.bytes));
    UCChar unit = 0;
    EXPECT_EQ(c.encoder.decodeChar(b, &unit),
              c.encoder.encodeChar(t[0], bytes));
    EXPECT_EQ(unit, t[0]);
  }
}

TEST(Encoder, CopiesShareTheModule) {
  Encoder sjis = moduleEncoder("sjis");
  ASSERT_NE(sjis.module(), nullptr);
  int32_t before = PLSecmReferenceCount(sjis.module());
  {
    Encoder copy(sjis);
    EXPECT_EQ(copy.module(), sjis.module());
    EXPECT_EQ(PLSecmReferenceCount(sjis.module()), before + 1);
    Encoder other = moduleEncoder("cp1252");
    other = copy;
    EXPECT_EQ(other.module(), sjis.module());
    EXPECT_EQ(PLSecmReferenceCount(sjis.module()), before + 2);
    // Assigning within one module copies only the mode.
    copy.setEncoded(false);
    other = copy;
    EXPECT_FALSE(other.isEncoded());
    EXPECT_EQ(PLSecmReferenceCount(sjis.module()), before + 2);
  }
  EXPECT_EQ(PLSecmReferenceCount(sjis.module()), before);
}

TEST(Encoder, AdoptAndMode) {
  Encoder e;
  EXPECT_FALSE(e.adopt(Encoder::Nil));
  EXPECT_EQ(e.module(), nullptr);
  EXPECT_TRUE(e.adopt(moduleEncoder("cp1252")));
  EXPECT_STREQ(PLSecmName(e.module()), "cp1252");
  EXPECT_TRUE(e.setEncoded(false));
  EXPECT_EQ(e.bytesPerChar(), 2);
  EXPECT_TRUE(e.setEncoded(true));
  EXPECT_EQ(e.bytesPerChar(), 1);
  // Switching on without a module takes the current locale's
  // (windows-1252 in the tests' mapping).
  Encoder mode;
  mode.setEncoded(false);
  EXPECT_TRUE(mode.setEncoded(true));
  ASSERT_NE(mode.module(), nullptr);
  EXPECT_STREQ(PLSecmName(mode.module()), "cp1252");
}

// A unit the module has no bytes for is written as its "?", or left out
// when it has none for that either; the rest of the text still goes out.
TEST(Encoder, UnencodableUnitsDoNotStopTheText) {
  Encoder zero = moduleEncoder("zeroecm"), noQuestion = moduleEncoder("zeroecmq");
  EXPECT_EQ(written(zero, u"a\u00E9b"), "a?b");
  EXPECT_EQ(zero.byteCount(u"a\u00E9b"), 3u);
  char bytes[4];
  EXPECT_EQ(zero.encodeChar(u'\u00E9', bytes), 1u);
  EXPECT_EQ(bytes[0], '?');
  EXPECT_EQ(written(noQuestion, u"a\u00E9?b"), "ab");
  EXPECT_EQ(noQuestion.byteCount(u"a\u00E9?b"), 2u);
  char text[8];
  EXPECT_EQ(zero.encode(u"a\u00E9b", text), 3u);
  EXPECT_STREQ(text, "a?b");
  EXPECT_EQ(noQuestion.encode(u"a\u00E9?b", text), 2u);
  EXPECT_STREQ(text, "ab");
  std::stringbuf out;
  EXPECT_TRUE(zero.writeN(&out, u"\u00E9\u00E9x", 2));
  EXPECT_EQ(out.str(), "??");
}

// A module that answers 0 for a byte: counting steps over it as one
// character, decoding gives U+FFFD for it; the byte 0 stays the end.
TEST(Encoder, UndecodableBytes) {
  Encoder zero = moduleEncoder("zeroecm");
  const char bytes[] = "a\x80\x81z";
  EXPECT_EQ(zero.unitCount(bytes, bytes + 4), 4u);
  EXPECT_EQ(zero.unitCount(bytes), 4u);
  UCChar unit = 0;
  EXPECT_EQ(zero.decodeChar(bytes + 1, &unit), 1u);
  EXPECT_EQ(unit, 0xFFFD);
  EXPECT_EQ(zero.decodeChar("", &unit), 0u);
  EXPECT_EQ(unit, 0);
  // A lead byte just before the terminator is never taken past it.
  Encoder sjis = moduleEncoder("sjis");
  EXPECT_EQ(sjis.unitCount("a\x93"), 2u);
}

// Without a module writeN writes exactly n units, a terminator among them.
TEST(Encoder, WriteNWithoutModuleDoesNotStopAtTheTerminator) {
  std::stringbuf latin1, raw, sjis;
  EXPECT_TRUE(Encoder().writeN(&latin1, u"ab", 3));
  EXPECT_EQ(latin1.str(), std::string("ab\0", 3));
  EXPECT_TRUE(rawEncoder().writeN(&raw, u"a", 2));
  EXPECT_EQ(raw.str(), rawBytes(std::u16string(u"a\0", 2)));
  EXPECT_TRUE(moduleEncoder("sjis").writeN(&sjis, u"ab", 5));
  EXPECT_EQ(sjis.str(), "ab");
  std::stringbuf none;
  EXPECT_TRUE(Encoder().write(&none, nullptr));
  EXPECT_EQ(none.str(), "");
}

// A write into a buffer that takes fewer bytes fails.
TEST(Encoder, ShortWriteFails) {
  char storage[3];
  for (const Encoder &e : {Encoder(), moduleEncoder("sjis"), rawEncoder()}) {
    UnicodeStreamBuffer buf(storage, sizeof storage);
    EXPECT_FALSE(e.write(&buf, u"abcd"));
  }
}

} // namespace
