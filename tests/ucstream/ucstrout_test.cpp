// The Unicode printf: the layout rules, %S and %C into single-byte,
// double-byte and UTF-8 targets, the measure against what is written, and
// what both this printf and the host C library print compared at run time.
#include <kyt/ucstrout.h>

#include "ucstest.h"

#include <kyt/errors.h>

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace ucstest;

namespace {

// What one call wrote, and the measure for the same arguments.
struct Out {
  std::string text;
  // Neither number counts the closing zero; the measure is an upper bound and may be the larger.
  size_t returned;
  size_t measure;
};

// Measures first, then formats into a buffer of just that size plus the closing zero. The writer
// is given no size, so the measure has to be large enough before it runs.
Out vformat(EcmRecord *target, const char *format, va_list ap) {
  va_list copy;
  // The measure uses up the argument list it reads, so it gets a copy and the writer the original.
  va_copy(copy, ap);
  size_t measure = UCSTRvformatLength(target, format, copy);
  va_end(copy);
  std::vector<char> buf(measure + 1, '\x7F');
  size_t n = UCSTRvsprintf(target, buf.data(), format, ap);
  EXPECT_EQ(buf[n], '\0');
  EXPECT_GE(measure, n) << format;
  return {std::string(buf.data(), n), n, measure};
}

Out format(EcmRecord *target, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Out o = vformat(target, fmt, ap);
  va_end(ap);
  return o;
}

// Opens both encodings anew for each test and releases them before the base fixture is torn down,
// as the base is set up first.
class UcstrOut : public plstest::PlsTest {
protected:
  void SetUp() override {
    PlsTest::SetUp();
    cp1252 = UCSTRopenEcm("cp1252");
    sjis = UCSTRopenEcm("sjis");
    ASSERT_NE(cp1252, nullptr);
    ASSERT_NE(sjis, nullptr);
    ASSERT_EQ(UCSTRnativeMaxBytes(sjis), 2);
  }
  void TearDown() override {
    UCSTRreleaseEcm(sjis);
    UCSTRreleaseEcm(cp1252);
    PlsTest::TearDown();
  }
  EcmRecord *cp1252 = nullptr;
  EcmRecord *sjis = nullptr;
};

TEST_F(UcstrOut, LayoutRules) {
  // Its address goes to %n, which has to take the argument, or %d would not find the 4, but leave
  // the 99 alone.
  int stored = 99;
  // The calls run while the table is built; the loop only compares. Precision cuts before width
  // pads: %5.2S makes ab of abc, then adds three spaces. A backslash before % turns the conversion
  // into plain text and is printed too, so the 5 goes unused. With L an integer conversion takes a
  // double: 42.9 loses its fraction, and 3e10 and NaN, which fit no int, come out as the bit
  // pattern 80000000.
  struct Case {
    const char *what;
    Out out;
    std::string text;
    size_t measure; // 0: only at least what is written
  } cases[] = {
      {"S width and precision", format(cp1252, "%5.2S", u"abc"), "   ab", 5},
      {"C into UTF-8", format(UCSTR_TARGET_UTF8, "%C", 0xE9), "\xC3\xA9", 3},
      {"C left-justified", format(cp1252, "%-4C", 'A'), "A   ", 4},
      {"star width and precision", format(cp1252, "%*.*d", 6, 3, 7), "   007", 6},
      {"backslash before %", format(cp1252, "\\%d", 5), "\\%d", 3},
      {"backslash at the end", format(cp1252, "a\\"), "a\\", 2},
      {"percent q", format(cp1252, "%q"), "q", 1},
      {"n stores nothing", format(cp1252, "a%nb%d", &stored, 4), "ab4", 3},
      {"a lone % at the end", format(cp1252, "ab%"), "ab", 2},
      {"% inside a conversion at the end", format(cp1252, "ab%-5"), "ab", 2},
      {"empty format", format(cp1252, ""), "", 0},
      {"null format", format(cp1252, nullptr), "", 0},
      {"%%", format(cp1252, "100%%"), "100%", 4},
      {"null S counts as empty", format(cp1252, "[%3S]", (const UCChar *)nullptr), "[   ]", 5},
      {"null S without width", format(cp1252, "[%S]", (const UCChar *)nullptr), "[]", 2},
      {"null s with width", format(cp1252, "[%4s]", (const char *)nullptr), "[    ]", 6},
      {"negative star width", format(cp1252, "[%*d]", -4, 7), "[7   ]", 6},
      {"negative star precision is none", format(cp1252, "[%.*s]", -1, "abc"), "[abc]", 5},
      {"precision zero on s", format(cp1252, "[%.0s]", "abc"), "[]", 0},
      {"L integer takes a real", format(cp1252, "%Ld", 42.9), "42", 2},
      {"L integer out of range", format(cp1252, "%Ld", 3e10), "-2147483648", 11},
      {"L integer NaN", format(cp1252, "%Lx", nan("")), "80000000", 8},
      {"L real reads a double", format(cp1252, "%Lf", 1.5), "1.500000", 8},
      {"l string reads a native text", format(cp1252, "%ls", "ab"), "ab", 2},
      {"l character reads an int", format(cp1252, "%lc", 'z'), "z", 1},
      {"h integer", format(cp1252, "%hd", 65537), "1", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(showBytes(c.out.text), showBytes(c.text));
    // A zero skips the exact check only; vformat has already required the measure to cover the
    // text.
    if (c.measure) {
      EXPECT_EQ(c.out.measure, c.measure);
    }
  }
  EXPECT_EQ(stored, 99);
}

// Fields far beyond any scratch buffer: wide, precise, huge reals, widths
// whose digits overflow an int.
TEST_F(UcstrOut, LargeFields) {
  // 1e300 has 301 digits before the point; with the point, 280 decimals and the bar that makes 583
  // bytes, past the width of 300 and well inside expected.
  Out big = format(cp1252, "%300.280f|", 1e300);
  char expected[1024];
  snprintf(expected, sizeof expected, "%300.280f|", 1e300);
  EXPECT_EQ(big.text, expected);
  EXPECT_EQ(big.measure, big.text.size());

  // Which width comes of the overflowing digits is left open: the text has to be spaces up to a
  // final 5, and as long as its measure.
  Out wide = format(cp1252, "%99999999999999d", 5);
  EXPECT_EQ(wide.text.size(), wide.measure);
  EXPECT_EQ(wide.text.back(), '5');
  EXPECT_EQ(wide.text.find_first_not_of(' '), wide.text.size() - 1);

  // A negative star width means left-justified, but INT_MIN has no positive counterpart in an int.
  // Only the ends of the text are checked, not its width.
  Out star = format(cp1252, "%-*S|", INT_MIN, u"x");
  EXPECT_EQ(star.text.substr(0, 1), "x");
  EXPECT_EQ(star.text.back(), '|');
}

// %S and %C through each kind of target; a precision never cuts a
// character in half.
TEST_F(UcstrOut, UnicodeIntoTargets) {
  // Width and precision count target bytes when writing, while the measure allows each unit the
  // target's maximum. In Shift-JIS %.3S has room for one kanji of two bytes, as the second would
  // end at byte four; the measure is 2 brackets + 2 * 2 = 6. In UTF-8 %.4S stops after three
  // bytes, because the last character needs three more; the measure stays 3 * 3 = 9.
  struct Case {
    const char *what;
    EcmRecord *target;
    Out out;
    std::string text;
    size_t measure;
  } cases[] = {
      {"cp1252 S", cp1252, format(cp1252, "<%S>", u"\u20AC\u00E9"), "<\x80\xE9>", 4},
      {"cp1252 C", cp1252, format(cp1252, "%3C", 0x20AC), "  \x80", 3},
      {"sjis S", sjis, format(sjis, "%S", u"\u65E5a\uFF71"), "\x93\xFA" "a\xB1", 6},
      {"sjis S precision at a boundary", sjis, format(sjis, "[%.3S]", u"\u65E5\u672C"),
       "[\x93\xFA]", 2 + 2 * 2},
      {"sjis S width", sjis, format(sjis, "[%4S]", u"\u65E5"), "[  \x93\xFA]", 2 + 2 * 4},
      {"sjis C", sjis, format(sjis, "%-3C|", 0x65E5), "\x93\xFA |", 4},
      {"sjis C precision 1", sjis, format(sjis, "[%.1C]", 0x65E5), "[]", 2 + 2},
      {"UTF-8 S", UCSTR_TARGET_UTF8, format(UCSTR_TARGET_UTF8, "%S", u"a\u00E9\u65E5"),
       "a\xC3\xA9\xE6\x97\xA5", 9},
      {"UTF-8 S precision", UCSTR_TARGET_UTF8,
       format(UCSTR_TARGET_UTF8, "%.4S", u"a\u00E9\u65E5"), "a\xC3\xA9", 9},
      {"UTF-8 C precision 2", UCSTR_TARGET_UTF8, format(UCSTR_TARGET_UTF8, "[%.2C]", 0x65E5),
       "[]", 2 + 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(showBytes(c.out.text), showBytes(c.text));
    EXPECT_EQ(c.out.measure, c.measure);
  }
}

TEST_F(UcstrOut, DefaultTargetIsTheDefaultModule) {
  const UCChar text[] = u"\u00E9\u20ACz";
  char native[16];
  // The test does not fix the default module: UCSTRtoNative supplies the expected bytes, and the
  // default measure is only required to be large enough.
  UCSTRtoNative(text, native);
  char buf[64];
  size_t n = UCSTRsprintf(buf, "%S", text);
  EXPECT_EQ(showBytes(std::string(buf, n)), showBytes(native));
  EXPECT_GE(UCSTRformatLength("%S", text), n);
  // Three units at two bytes each, then at three each; the UTF-8 text itself takes 2 + 3 + 1 = 6.
  EXPECT_EQ(UCSTRformatLengthEcm(sjis, "%S", text), 6u);
  EXPECT_EQ(UCSTRformatLengthUTF8("%S", text), 9u);
  EXPECT_EQ(UCSTRsprintfUTF8(buf, "%S", text), 6u);
  EXPECT_EQ(UCSTRsprintfEcm(sjis, buf, "%d%C", 1, 'x'), 2u);
  EXPECT_STREQ(buf, "1x");
}

// The lines of the reports a piece of work makes (the report's own line
// end shows as an empty line).
template <class F> std::vector<std::string> reports(F work) {
  std::vector<std::string> lines;
  for (const std::string &l : plstest::reportsOf(work))
    if (!l.empty()) lines.push_back(l);
  return lines;
}

// An unknown conversion is reported once, whichever function meets it: the
// measure is silent, the writers report.
TEST_F(UcstrOut, UnknownConversionReportedOnce) {
  char buf[16];
  EXPECT_TRUE(reports([&] { EXPECT_EQ(UCSTRformatLength("%q"), 1u); }).empty());
  std::vector<std::string> lines = reports([&] { EXPECT_EQ(UCSTRsprintf(buf, "%q"), 1u); });
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Unknown printf specification type 'q'."), std::string::npos) << lines[0];
  kyttest::ScratchDir dir;
  FILE *f = fopen(kyttest::native(dir.path("out")).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(reports([&] { EXPECT_EQ(UCSTRfprintf(f, "%q"), 1u); }).size(), 1u);
  fclose(f);
}

// The file form writes everything formatted, zero bytes included, and
// returns what it wrote.
TEST_F(UcstrOut, FileFormWritesEverything) {
  kyttest::ScratchDir dir;
  std::string path = dir.path("out");
  FILE *f = fopen(kyttest::native(path).c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // %c with 0 puts a zero byte into the middle, which must not end the text: a, 0, b and two bytes
  // for the kanji make 5.
  EXPECT_EQ(UCSTRfprintfEcm(sjis, f, "a%cb%S", 0, u"\u65E5"), 5u);
  EXPECT_EQ(UCSTRfprintfUTF8(f, "%C", 0xE9), 2u);
  fclose(f);
  EXPECT_EQ(showBytes(kyttest::readFile(path)),
            showBytes(std::string("a\0b\x93\xFA\xC3\xA9", 7)));
}

TEST_F(UcstrOut, ParseSpec) {
  struct Case {
    const char *format;
    char conversion;
    // Bytes of the format used up. An unknown letter is not among them: %q uses only the %, and q
    // is left as plain text.
    size_t length;
    int width, precision;
    char size;
  } cases[] = {
      {"%-+ 0#12.5lx", 'x', 12, 12, 5, 'l'}, {"%%", '%', 2, 0, 0, 'i'},
      {"a", '?', 1, 0, 0, 'i'},             {"%q", '?', 1, 0, 0, 'i'},
      {"%5", '?', 2, 5, 0, 'i'},            {"%.d", 'd', 3, 0, 0, 'i'},
      {"%LS", 'S', 3, 0, 0, 'L'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    UcstrFormatSpec s;
    size_t length = 0;
    plstest::reportsOf([&] {
      // No format here has a star, so no argument is fetched and a null list will do.
      va_list *none = nullptr;
      EXPECT_EQ(UCSTRparseSpec(c.format, none, &length, &s), c.conversion);
    });
    EXPECT_EQ(s.conversion, c.conversion);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.precision, c.precision);
    EXPECT_EQ(s.size, c.size);
  }
  UcstrFormatSpec s;
  size_t length = 0;
  EXPECT_EQ(UCSTRparseSpec("%-+ 0#d", nullptr, &length, &s), 'd');
  EXPECT_TRUE(s.minus && s.plus && s.space && s.zero && s.alternate);
}

// Against the host C library, for what both print the same way.
#define SAME(...)                                                                              \
  do {                                                                                         \
    char want[512];                                                                            \
    int n = snprintf(want, sizeof want, __VA_ARGS__);                                          \
    Out got = format(cp1252, __VA_ARGS__);                                                     \
    EXPECT_EQ(got.text, std::string(want, (size_t)n)) << #__VA_ARGS__;                        \
    EXPECT_EQ(got.measure, (size_t)n) << #__VA_ARGS__;                                         \
  } while (0)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
// SAME expands its arguments twice, once for each printf, so they must have no side effects.
// snprintf returns the full length even when it cuts, so each result has to fit want. Here the
// measure must be exact, not just large enough.
TEST_F(UcstrOut, AsTheCLibraryPrints) {
  SAME("%d|%i|%5d|%-5d|%05d|%+d|% d|%.3d", 42, -42, 7, 7, -7, 7, 7, 7);
  // A precision switches the zero flag off, so %08.3x pads 0ff with five spaces.
  SAME("%u|%o|%#o|%x|%#X|%08.3x", 4000000000u, 8, 8, 255, 255, 255);
  SAME("%c|%3c|%-3c|", 'a', 'b', 'c');
  SAME("%f|%.2f|%10.3f|%-10.1f|%+.0f|%#.0f", 3.14159, 2.5, -1.0, 0.25, 2.0, 3.0);
  SAME("%e|%.3E|%g|%G|%#g|%.10g", 12345.678, 0.000123, 1e-5, 1e20, 1.5, 1.0 / 3);
  SAME("%s|%5s|%-5s|%.2s|%8.3s|", "abc", "ab", "ab", "abc", "abcdef");
  SAME("%*d|%-*d|%.*f", 4, 1, 4, 2, 2, 1.0);
  // h keeps the low 16 bits: 70000 - 65536 = 4464, in hex 1170.
  SAME("%hd|%hu|%hx", 70000, 70000, 70000);
  SAME("%ld|%lu|%lx", 123456L, 123456UL, 0xABCDEFUL);
  SAME("%d%%|%%%d", 50, 60);
  SAME("plain text without conversions");
}
#pragma GCC diagnostic pop

// A format is native text: a double-byte character whose trail byte is a
// backslash is copied whole, and escapes nothing.
TEST_F(UcstrOut, ShiftJisTrailByteIsNoEscape) {
#ifdef _WIN32
  // The win32 test run starts this test once more with a Japanese locale.
  if (GetACP() != 932) {
    // In the run meant for this code page a skip would hide that the locale did not take effect,
    // so it fails.
    if (getenv("KYT_TEST_ANSI_932")) FAIL() << "the ANSI code page is " << GetACP();
    GTEST_SKIP() << "the ANSI code page is not Shift-JIS";
  }
#else
  GTEST_SKIP() << "ANSI text is single-byte on posix";
#endif
  // Read byte by byte, 5C would be a backslash before % and print %d as it stands, as in
  // LayoutRules; read as one character with 95, it leaves %d to convert the 5.
  Out o = format(sjis, "\x95\x5C%d|%s", 5, "x");
  EXPECT_EQ(showBytes(o.text), showBytes("\x95\x5C" "5|x"));
}

} // namespace
