// The UCSTR native conversions, the default module, UnicodeString from
// native text, output to a byte stream, and the resource manager's texts.
#include "plstest.h"

#include <kyt/resources.h>

#include <sstream>
#include <string>
#include <vector>

using plstest::PlsTest;

namespace {

// Japanese text with ASCII, in Unicode, Shift-JIS and EUC-JP.
const std::u16string kText = u"Kana \u3042\u30A2 kanji \u6F22\u5B57 \uFF76\uFF85 \uFF5E\u2225";
// The second kana ends in byte 0x41, an ASCII A, so a conversion that took bytes one at a time
// would show a stray letter. The halfwidth kana take one byte each here but two in EUC-JP, behind
// 0x8E.
const std::string kSjis = "Kana \x82\xA0\x83\x41 kanji \x8A\xBF\x8E\x9A \xB6\xC5 \x81\x60\x81\x61";
const std::string kEuc =
    "Kana \xA4\xA2\xA5\xA2 kanji \xB4\xC1\xBB\xFA \x8E\xB6\x8E\xC5 \xA1\xC1\xA1\xC2";

class UcstrTest : public PlsTest {
protected:
  void SetUp() override {
    PlsTest::SetUp();
    // The base SetUp terminates PLS, so the modules are opened after it. TearDown goes the other
    // way and releases them before PLS is terminated.
    sjis = PLSecmOpen("sjis");
    euc = PLSecmOpen("eucjp");
  }
  void TearDown() override {
    PLSecmRelease(sjis);
    PLSecmRelease(euc);
    PlsTest::TearDown();
  }
  EcmRecord *sjis = nullptr, *euc = nullptr;
};

TEST_F(UcstrTest, NativeAndUnicode) {
  std::vector<UCChar> units(64, u'#');
  EXPECT_EQ(std::u16string(UCSTRfromNative(kSjis.c_str(), sjis, units.data())), kText);
  // Sized: at most size - 1 units and the terminator.
  EXPECT_EQ(std::u16string(UCSTRnfromNative(kSjis.c_str(), sjis, units.data(), 7)), u"Kana \u3042");
  std::vector<char> bytes(64, '#');
  EXPECT_EQ(std::string(UCSTRtoNative(kText.c_str(), bytes.data(), euc)), kEuc);
  // A two-byte character that does not fit is not cut.
  EXPECT_EQ(std::string(UCSTRntoNative(kText.c_str(), bytes.data(), sjis, 7)), "Kana ");
  UCChar unit = 0;
  EXPECT_EQ(UCSTRcharFromNative("\x8A\xBF", sjis, &unit), 2u);
  EXPECT_EQ(unit, u'\u6F22');
  // A null target asks for the length alone.
  EXPECT_EQ(UCSTRcharFromNative("\x8A\xBF", sjis, nullptr), 2u);
  EXPECT_STREQ(UCSTRcharToNative(u'\u6F22', bytes.data(), euc), "\xB4\xC1");
  // In EUC-JP the lead byte 0x8F announces a three-byte character, which is also the longest the
  // encoding has.
  EXPECT_EQ(UCSTRnativeCharBytes("\x8F\xB0\xA1", euc), 3);
  EXPECT_EQ(UCSTRnativeMaxBytes(euc), 3);
}

TEST_F(UcstrTest, NativeAndUtf8) {
  std::vector<char> utf8(64, '#'), back(64, '#');
  UCSTRnativeToUTF8(kSjis.c_str(), sjis, utf8.data());
  std::vector<UCChar> units(64);
  UCSTRfromUTF8(utf8.data(), units.data());
  EXPECT_EQ(std::u16string(units.data()), kText);
  EXPECT_EQ(std::string(UCSTRutf8ToNative(utf8.data(), back.data(), euc)), kEuc);
  // Sized on the UTF-8 side: the three-byte form of U+3042 does not fit in 7.
  EXPECT_STREQ(UCSTRnnativeToUTF8(kSjis.c_str(), sjis, utf8.data(), 8), "Kana ");
  // Size 4 leaves three bytes beside the terminator. The first character takes two, and the second
  // would need a fourth, so one byte stays unused.
  EXPECT_EQ(std::string(UCSTRnutf8ToNative("\xE3\x81\x82\xE3\x81\x82", back.data(), sjis, 4)),
            "\x82\xA0");
  // With size 0 not even a terminator may be written. The marker is set anew because the call
  // above overwrote it.
  back[0] = '#';
  UCSTRnutf8ToNative("abc", back.data(), sjis, 0);
  EXPECT_EQ(back[0], '#');
}

TEST_F(UcstrTest, Recoding) {
  std::vector<char> out(64, '#');
  EXPECT_EQ(std::string(UCSTRrecode(kSjis.c_str(), sjis, out.data(), euc)), kEuc);
  EXPECT_EQ(std::string(UCSTRrecode(kEuc.c_str(), euc, out.data(), sjis)), kSjis);
  // The same module copies the bytes as they are, even those it cannot read.
  EXPECT_STREQ(UCSTRrecode("\x81\x20\xFF", sjis, out.data(), sjis), "\x81\x20\xFF");
  // Size 8 leaves seven bytes, just enough for five ASCII characters and one two-byte kana.
  EXPECT_STREQ(UCSTRnrecode(kSjis.c_str(), sjis, out.data(), euc, 8), "Kana \xA4\xA2");
  // Unlike the unsized form, the sized one converts even between equal modules: 0x81 cannot pair
  // with a space, so it becomes a question mark and the space is kept.
  EXPECT_STREQ(UCSTRnrecode("\x81\x20", sjis, out.data(), sjis, 8), "? ");
}

TEST_F(UcstrTest, TheDefaultModule) {
  // Opened once for the current locale (windows-1252) and kept for the life
  // of the process, whatever PLS does meanwhile.
  EcmRecord *ecm = UCSTRensureDefaultEcm();
  ASSERT_NE(ecm, nullptr);
  EXPECT_STREQ(PLSecmName(ecm), "cp1252");
  // The records sjis and euc from SetUp are used again below and released in TearDown, so an open
  // record has to outlast this call.
  PLSterminate();
  useMap("locale " + std::string(OSgetSystemLanguage()) + " english shift_jis\n");
  EXPECT_EQ(UCSTRensureDefaultEcm(), ecm);

  std::vector<UCChar> units(16);
  std::vector<char> bytes(16, '#');
  EXPECT_EQ(std::u16string(UCSTRfromNative("\x80\x9F", units.data())), u"\u20AC\u0178");
  EXPECT_EQ(std::u16string(UCSTRnfromNative("\x80\x9F", units.data(), 2)), u"\u20AC");
  EXPECT_STREQ(UCSTRtoNative(u"\u20AC\u3042", bytes.data()), "\x80?");
  EXPECT_STREQ(UCSTRntoNative(u"\u20AC\u3042", bytes.data(), 2), "\x80");
  UCChar unit = 0;
  EXPECT_EQ(UCSTRcharFromNative("\x80", &unit), 1u);
  EXPECT_EQ(unit, u'\u20AC');
  EXPECT_STREQ(UCSTRcharToNative(u'\u2122', bytes.data()), "\x99");
  EXPECT_STREQ(UCSTRnativeToUTF8("\x80", bytes.data()), "\xE2\x82\xAC");
  // Size 4 holds the three bytes of one euro sign and the terminator, so the second sign is
  // dropped whole.
  EXPECT_STREQ(UCSTRnnativeToUTF8("\x80\x80", bytes.data(), 4), "\xE2\x82\xAC");
  EXPECT_STREQ(UCSTRutf8ToNative("\xE2\x82\xAC", bytes.data()), "\x80");
  EXPECT_STREQ(UCSTRnutf8ToNative("\xE2\x82\xAC\xE2\x82\xAC", bytes.data(), 2), "\x80");
  EXPECT_STREQ(UCSTRrecode("\x80", bytes.data(), euc), "?");
  // The two bytes are one character, so a single question mark replaces them.
  EXPECT_STREQ(UCSTRrecode("\xA1\xC1", euc, bytes.data()), "?");
  // The literal is split because the letter a is a hex digit and would otherwise join the escape
  // before it.
  EXPECT_STREQ(UCSTRrecode("\x82\xA0" "a", sjis, bytes.data()), "?a");
  EXPECT_STREQ(UCSTRnrecode("\xE9\xE9", bytes.data(), sjis, 2), "?");
  EXPECT_STREQ(UCSTRnrecode("a\xA4\xA2", euc, bytes.data(), 2), "a");
  EXPECT_EQ(UCSTRnativeCharBytes("\x80"), 1);
  EXPECT_EQ(UCSTRnativeMaxBytes(), 1);
}

TEST_F(UcstrTest, UnicodeStringFromNativeText) {
  EXPECT_EQ(std::u16string(UnicodeString(kSjis.c_str(), sjis).units()), kText);
  EXPECT_EQ(std::u16string(UnicodeString("\x80", (EcmRecord *)nullptr).units()), u"\u20AC");
  // The count is in units of the result, not in source bytes: six units are five ASCII characters
  // and one kana, which take seven bytes in EUC-JP.
  UnicodeString counted(kEuc.c_str(), euc, 6);
  EXPECT_EQ(std::u16string(counted.units()), u"Kana \u3042");
  // A count beyond the text stops at the terminator.
  EXPECT_EQ(std::u16string(UnicodeString("ab", euc, 9).units()), u"ab");
  // Null text or a count of 0 makes a nil string, while empty text makes a string that is empty
  // but not nil.
  EXPECT_TRUE(UnicodeString((const char *)nullptr, euc).isNil());
  EXPECT_TRUE(UnicodeString((const char *)nullptr, euc, 3).isNil());
  EXPECT_TRUE(UnicodeString("abc", euc, 0).isNil());
  EXPECT_FALSE(UnicodeString("", euc).isNil()); // the empty string
}

TEST_F(UcstrTest, OutputToAByteStream) {
  std::ostringstream os;
  os << UnicodeString(u"x\u20AC\u3042") << "|" << UnicodeString() << "|"
     << (const UCChar *)nullptr << "|" << u"\u00E9";
  EXPECT_EQ(os.str(), "x\x80?|(NULL)|(NULL)|\xE9");
}

TEST_F(UcstrTest, TheResourceManagerConvertsThroughTheDefaultModule) {
  PLSinitialize();
  // Setting a conversion returns the one before it, so the current one is read by putting null in
  // and then putting the result back.
  RmgrUnicodeConversion conversion = _RMGRsetUnicodeConversion(nullptr);
  _RMGRsetUnicodeConversion(conversion);
  ASSERT_NE(conversion, nullptr); // not the Latin-1 stand-in
  RmgrUnit out[4] = {u'#', u'#', u'#', u'#'};
  // These two bytes tell the encodings apart: Latin-1 would give the control units U+0080 and
  // U+009F, windows-1252 the euro sign and U+0178.
  conversion("\x80\x9F", out, 4);
  EXPECT_EQ(std::u16string(out), u"\u20AC\u0178");
  conversion("\x80\x9F", out, 2);
  EXPECT_EQ(std::u16string(out), u"\u20AC");
  out[0] = u'#';
  conversion("\x80", out, 0);
  EXPECT_EQ(out[0], u'#');
}

} // namespace
