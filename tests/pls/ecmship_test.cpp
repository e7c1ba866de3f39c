// The shipped encoding modules, loaded as their libraries: round trips,
// bad input, sizes, and text that passes between sjis and eucjp.
#include "plstest.h"

#include <string>
#include <vector>

using plstest::PlsTest;
using plstest::showBytes;
using plstest::showUnits;

namespace {

// Returns the units up to the terminator the converter writes. The size must be at least 1,
// because with 0 nothing is written and the returned string would have no end.
std::u16string decode(EcmRecord *ecm, const std::string &bytes, size_t *consumed = nullptr,
                      size_t size = 256) {
  // One unit more than the converter is told of, all preset to '#', so a late terminator shows up
  // in the result.
  std::vector<UCChar> out(size + 1, u'#');
  size_t n = PLSecmToUnicode(ecm, bytes.c_str(), out.data(), size, nullptr);
  if (consumed) *consumed = n;
  return out.data();
}

// The reverse of decode, with the same lower limit on size; consumed counts the units read, not
// the bytes written.
std::string encode(EcmRecord *ecm, const std::u16string &text, size_t *consumed = nullptr,
                   size_t size = 256) {
  std::vector<char> out(size + 1, '#');
  size_t n = PLSecmFromUnicode(ecm, text.c_str(), out.data(), size, nullptr);
  if (consumed) *consumed = n;
  return out.data();
}

class ShippedTest : public PlsTest {
public:
  void SetUp() override {
    PlsTest::SetUp();
    plstest::reportsOf([] { PLSinitialize(); }); // the default language module is missing
    for (const char *name : {"sjis", "eucjp", "cp1252", "utf8"}) {
      EcmRecord *ecm = nullptr;
      std::vector<std::string> reports = plstest::reportsOf([&] { ecm = PLSecmOpen(name); });
      EXPECT_TRUE(reports.empty()) << name << ": " << (reports.empty() ? "" : reports[0]);
      // A module that cannot be loaded still yields a record, with the effective name "C", so only
      // the name proves that the library was loaded.
      ASSERT_STREQ(PLSecmEffectiveName(ecm), name);
      modules.push_back(ecm);
    }
    // The indexes follow the order of the names in the loop above.
    sjis = modules[0], euc = modules[1], cp1252 = modules[2], utf8 = modules[3];
  }
  void TearDown() override {
    for (EcmRecord *m : modules) PLSecmRelease(m);
    PlsTest::TearDown();
  }
  std::vector<EcmRecord *> modules;
  EcmRecord *sjis = nullptr, *euc = nullptr, *cp1252 = nullptr, *utf8 = nullptr;
};

TEST_F(ShippedTest, RoundTripsOfSampleTexts) {
  struct Case {
    EcmRecord *ShippedTest::*module;
    std::u16string text;
  } cases[] = {
      {&ShippedTest::sjis, u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002ASCII, \uFF76\uFF80\uFF76\uFF85"
                           u" \u2460\u2161\u3231\u2252 \u9AD9\u7E8A \uFF5E\u2225\uFF0D\uFFE0\uFFE1\uFFE2 \\~"},
      {&ShippedTest::euc, u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3002ASCII, \uFF76\uFF80\uFF76\uFF85"
                          u" \u2460\u2161\u3231\u2252 \u9AD9\u7E8A \uFF5E\u2225\uFF0D\uFFE0\uFFE1\uFFE2"
                          u" \u4E02\u00E9\u02D8 \\~"},
      {&ShippedTest::cp1252, u"Fran\u00E7ais: \u00AB\u00E9t\u00E9\u00BB \u20AC 5 \u2013 \u201Cgr\u00FC\u00DF"
                             u"\u201D \u0152\u0178\u2122 \u0081\u008D\u008F\u0090\u009D"},
      {&ShippedTest::utf8, u"\u00E9\u20AC\u3042" + std::u16string(1, (char16_t)0xD800) + u"\uFFFF"},
  };
  for (const Case &c : cases) {
    EcmRecord *ecm = this->*c.module;
    SCOPED_TRACE(PLSecmName(ecm));
    std::string bytes = encode(ecm, c.text);
    // The modules write '?' for a unit they cannot encode, and no sample text contains one, so
    // finding one means a loss.
    EXPECT_EQ(bytes.find('?'), std::string::npos) << showBytes(bytes);
    // The utf8 row includes a lone surrogate, which must come back unchanged; it is built apart
    // because an escape in a literal cannot name U+D800.
    EXPECT_EQ(showUnits(decode(ecm, bytes)), showUnits(c.text));
  }
}

// Each row is one whole character. The reverse is not one to one: ED 40 and FA 5C both decode to
// U+7E8A, which encodes as FA 5C.
TEST_F(ShippedTest, TheCodePage932Rows) {
  struct Case {
    const char *bytes;
    char16_t unit;
  } cases[] = {
      {"\x5C", u'\\'},        {"\x7E", u'~'},         {"\x80", u'\u0080'}, {"\xA1", u'\uFF61'},
      {"\x81\x60", u'\uFF5E'}, {"\x81\x61", u'\u2225'}, {"\x81\x7C", u'\uFF0D'},
      {"\x81\x91", u'\uFFE0'}, {"\x81\x92", u'\uFFE1'}, {"\x81\xCA", u'\uFFE2'},
      {"\x87\x40", u'\u2460'}, // NEC row 13
      {"\xED\x40", u'\u7E8A'}, // NEC-selected IBM extensions
      {"\xFA\x5C", u'\u7E8A'}, // IBM extensions
      {"\xF0\x40", u'\uE000'}, // the user-defined area
  };
  for (const Case &c : cases) {
    size_t consumed;
    EXPECT_EQ(decode(sjis, c.bytes, &consumed), std::u16string(1, c.unit)) << showBytes(c.bytes);
    EXPECT_EQ(consumed, strlen(c.bytes));
  }
  // Where several sequences decode to one unit, Windows encodes the IBM form.
  EXPECT_EQ(encode(sjis, u"\u7E8A\u2252\u2170"), "\xFA\x5C\x81\xE0\xFA\x40");
}

// What no shipped module can decode or encode, answered alike.
TEST_F(ShippedTest, BadInput) {
  // In sjis and eucjp a bad lead byte gives one U+FFFD and decoding resumes at the byte after it:
  // 81 20 61 gives U+FFFD, a space and 'a'. Literals are split before "a" because a hex escape
  // takes in all the hex digits that follow.
  struct Case {
    EcmRecord *ShippedTest::*module;
    std::string bytes;
    std::u16string units;
  } decodes[] = {
      {&ShippedTest::sjis, "\x81\x20" "a", u"\uFFFD a"},  // no trail byte
      {&ShippedTest::sjis, "a\x81", u"a\uFFFD"},          // cut by the terminator
      {&ShippedTest::sjis, "\xA0\xFD\xFF", u"\uFFFD\uFFFD\uFFFD"},
      {&ShippedTest::sjis, "\x85\x40", u"\uFFFD@"},        // an empty cell
      {&ShippedTest::euc, "\xA1" "a", u"\uFFFD" "a"},
      {&ShippedTest::euc, "\x8E\xE0", u"\uFFFD\uFFFD"},     // no half-width kana
      {&ShippedTest::euc, "\x8F\xB0", u"\uFFFD\uFFFD"},     // cut three-byte form
      {&ShippedTest::euc, "\x8F\xA1\xA1", u"\uFFFD\u3000"}, // an empty cell, then 0x2121
      {&ShippedTest::euc, "\xFF", u"\uFFFD"},
      {&ShippedTest::utf8, "\xE3\x81" "a", u"\uFFFD" "a"}, // the runtime's decoder: one for the sequence
      {&ShippedTest::utf8, "\xC0\xAF", u"\uFFFD"},
  };
  for (const Case &c : decodes) {
    SCOPED_TRACE(PLSecmName(this->*c.module));
    size_t consumed;
    EXPECT_EQ(showUnits(decode(this->*c.module, c.bytes, &consumed)), showUnits(c.units))
        << showBytes(c.bytes);
    // Replaced bytes count as consumed, 3 for A0 FD FF, so a caller that continues from the count
    // gets past bad input.
    EXPECT_EQ(consumed, c.bytes.size());
  }
  // Every byte of cp1252 is a character.
  for (int b = 1; b < 256; b++) {
    std::u16string u = decode(cp1252, std::string(1, (char)b));
    EXPECT_TRUE(u.size() == 1 && u[0] != 0xFFFD) << b;
  }
  // Each unit without a code becomes one '?'. U+0080 has none in cp1252, where byte 80 is the euro
  // sign.
  struct Unencodable {
    EcmRecord *ShippedTest::*module;
    std::u16string units;
    std::string bytes;
  } encodes[] = {
      {&ShippedTest::sjis, u"\u00E9\u20AC\uFFFD\u00A5\u301C", "?????"}, // also the one-way units
      {&ShippedTest::euc, u"\u20AC\u00A5\u2016a", "???a"},
      {&ShippedTest::cp1252, u"\u3042\u0100\uFFFD\u0080", "????"},
  };
  for (const Unencodable &c : encodes)
    EXPECT_EQ(encode(this->*c.module, c.units), c.bytes) << PLSecmName(this->*c.module);
}

TEST_F(ShippedTest, CharacterSizes) {
  EXPECT_EQ(PLSecmMaxBytesInCharacter(sjis), 2);
  EXPECT_EQ(PLSecmMaxBytesInCharacter(euc), 3);
  EXPECT_EQ(PLSecmMaxBytesInCharacter(cp1252), 1);
  EXPECT_EQ(PLSecmMaxBytesInCharacter(utf8), 6);
  // The full length is given only if the trail bytes are there: 8F B0 cut by the terminator counts
  // 1, so stepping by it does not jump over the end. The empty string counts 1 too, so a caller
  // must test for the terminator first.
  struct Case {
    EcmRecord *ShippedTest::*module;
    const char *bytes;
    int length;
  } cases[] = {
      {&ShippedTest::sjis, "a", 1},           {&ShippedTest::sjis, "\x82\xA0", 2},
      {&ShippedTest::sjis, "\x82\x20", 1},    {&ShippedTest::sjis, "\xB1", 1},
      {&ShippedTest::euc, "\xA4\xA2", 2},     {&ShippedTest::euc, "\x8E\xB1", 2},
      {&ShippedTest::euc, "\x8F\xB0\xA1", 3}, {&ShippedTest::euc, "\x8F\xB0", 1},
      {&ShippedTest::cp1252, "\x80", 1},      {&ShippedTest::utf8, "\xF8\x88\x80\x80\x80", 5},
      {&ShippedTest::utf8, "\xE3\x81\x82", 3}, {&ShippedTest::sjis, "", 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(PLSecmBytesInCharacter(this->*c.module, c.bytes), c.length)
        << PLSecmName(this->*c.module) << " " << showBytes(c.bytes);
}

// The size passed to a converter includes the terminator: 3 leaves room for "ab", and 1 for the
// terminator alone.
TEST_F(ShippedTest, Sizes) {
  for (EcmRecord *ecm : modules) {
    SCOPED_TRACE(PLSecmName(ecm));
    size_t consumed;
    EXPECT_EQ(decode(ecm, "abc", &consumed, 1), u"");
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(decode(ecm, "abc", &consumed, 3), u"ab");
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(encode(ecm, u"abc", &consumed, 1), "");
    EXPECT_EQ(consumed, 0u);
    // Size 0 must leave the output untouched. The helpers would look for a terminator that was not
    // written, so the converter is called directly.
    UCChar unit = u'#';
    EXPECT_EQ(PLSecmToUnicode(ecm, "abc", &unit, 0, nullptr), 0u);
    EXPECT_EQ(unit, u'#');
    char byte = '#';
    EXPECT_EQ(PLSecmFromUnicode(ecm, u"abc", &byte, 0, nullptr), 0u);
    EXPECT_EQ(byte, '#');
  }
  // A character that does not fit whole is left for the next call.
  size_t consumed;
  // U+3042 takes 2 bytes, so with 'a' and the terminator the text needs 4. Given 3, encoding stops
  // after 'a' and writes no half character.
  EXPECT_EQ(encode(sjis, u"a\u3042", &consumed, 3), "a");
  EXPECT_EQ(consumed, 1u);
  EXPECT_EQ(encode(euc, u"a\u4E02", &consumed, 4), "a"); // a JIS X 0212 form takes 3
  EXPECT_EQ(encode(utf8, u"a\u3042", &consumed, 4), "a");
  EXPECT_EQ(decode(sjis, "\x82\xA0\x82\xA2", &consumed, 2), u"\u3042");
  EXPECT_EQ(consumed, 2u);
}

// Every unit sjis encodes, eucjp encodes too, into bytes that decode to it:
// text passes between the two without loss.
TEST_F(ShippedTest, ShiftJisTextPassesThroughEucJp) {
  int shared = 0;
  // The counter is wider than 16 bits so that it can pass 0xFFFF and end the loop. A zero unit
  // would end the text, hence the start at 1.
  for (unsigned u = 1; u <= 0xFFFF; u++) {
    std::u16string unit(1, (char16_t)u);
    std::string s = encode(sjis, unit);
    if (s == "?" && u != '?') continue;
    ASSERT_EQ(decode(sjis, s), unit) << "sjis " << u;
    std::string e = encode(euc, unit);
    ASSERT_TRUE(e != "?" || u == '?') << "eucjp cannot encode U+" << std::hex << u;
    ASSERT_EQ(decode(euc, e), unit) << "eucjp " << u;
    shared++;
  }
  // Guards against an empty pass: if sjis encoded nothing, the loop would skip nearly all units
  // and report no failure.
  EXPECT_GT(shared, 9000);
}

} // namespace
