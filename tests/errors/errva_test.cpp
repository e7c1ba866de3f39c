// The printf engine: lengths and texts against the C library's formatter.
#include "errint.h"
#include <kyt/errors.h>

#include "../guardedpage.h"
#include "../testutil.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <string.h>

#include <cstdio>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

namespace {

void record(void *data, const char *name, const char *text, int number) {
  static_cast<std::vector<std::string> *>(data)->push_back(text);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

// Checks one format: ERRformatLength equals what snprintf produces, and the
// text the engine writes is the library's text, written alone or measured
// in the same walk.
template <class... A> void same(const char *fmt, A... args) {
  SCOPED_TRACE(fmt);
  int want = snprintf(nullptr, 0, fmt, args...);
  ASSERT_GE(want, 0);
  std::string expected(want + 1, '\0');
  snprintf(&expected[0], expected.size(), fmt, args...);
  expected.resize(want);
  EXPECT_EQ(ERRformatLength(fmt, args...), want);

  std::string text(want + 1, '\x7f');
  EXPECT_EQ(_ERRformat(&text[0], text.size(), fmt, args...), want);
  EXPECT_EQ(text[want], '\0');
  text.resize(want);
  EXPECT_EQ(text, expected);

  std::string measured(want + 1, '\x7f');
  EXPECT_EQ(_ERRformatMeasured(&measured[0], measured.size(), fmt, args...), want);
  EXPECT_EQ(measured, expected + '\0');
}

#pragma GCC diagnostic pop

TEST(FormatLength, Integers) {
  same("%d", 0);
  same("%d|%d|%d", 42, -42, INT_MIN);
  same("%i %u %o %x %X", INT_MAX, UINT_MAX, 8u, 0xdeadbeefu, 0xabcu);
  same("[%5d][%-5d][%05d][%+d][% d][%+05d][%- 6d]", 42, 42, -42, 7, 7, 7, 7);
  same("[%.3d][%.0d][%8.3d][%-8.3d][%08.3d]", 5, 0, -5, 5, 5);
  same("[%#o][%#x][%#X][%#o][%#x]", 8u, 255u, 255u, 0u, 0u);
  same("[%hd][%hu][%hhd][%hhu]", 70000, 70000, 300, 300);
  same("[%ld][%lu][%lx]", LONG_MIN, ULONG_MAX, 0x7fffffffL);
  same("[%lld][%llu][%llx][%020lld]", LLONG_MIN, ULLONG_MAX, 0x123456789abcdefLL, -1LL);
  same("[%jd][%zu][%zd][%td]", (intmax_t)INT64_MIN, (size_t)-1, (ptrdiff_t)-3, (ptrdiff_t)99);
}

// Every flag set, width and precision of the integer and character
// conversions against the C library, at the edges of each size.
TEST(FormatLength, IntegerLayoutsMatchTheLibrary) {
  const char *flagSets[] = {"", "-", "+", " ", "0", "#", "-0", "+ ", "+0", "#0", "-#", " 0", "-+#0 "};
  const char *fields[] = {"", "1", "6", "22", ".0", ".1", ".4", "8.3", "3.6", "06.2"};
  const int ints[] = {0, 1, -1, 7, 42, -300, 65535, INT_MAX, INT_MIN};
  const long long longs[] = {0, -1, LLONG_MIN, LLONG_MAX, 0x123456789abcdefLL};
  for (const char *flags : flagSets)
    for (const char *field : fields)
      for (const char *conv : {"d", "i", "o", "u", "x", "X", "hd", "hu", "hx", "ld", "lu", "lx"}) {
        std::string fmt = std::string("[%") + flags + field + conv + "]";
        for (int v : ints) {
          if (conv[0] == 'l') same(fmt.c_str(), (long)v);
          else same(fmt.c_str(), v);
        }
        if (conv[0] == 'l' || conv[0] == 'h') continue;
        std::string wide = std::string("[%") + flags + field + "ll" + conv + "]";
        for (long long v : longs) same(wide.c_str(), v);
      }
  for (const char *field : {"", "1", "5", "-5", "-1"})
    for (int c : {65, 32, 0xE9, 300}) same((std::string("[%") + field + "c]").c_str(), c);
}

// A field's length is known before its digits are written: values on each
// side of every power of ten and of two, in every base, at 32 and 64 bits
// (decimals above 32 bits are written eight digits at a time).
TEST(FormatLength, IntegerLengthsAtEveryPowerOfTenAndTwo) {
  std::vector<unsigned long long> values = {0, ULLONG_MAX};
  for (unsigned long long p = 1; p <= ULLONG_MAX / 10; p *= 10) {
    values.push_back(p - 1);
    values.push_back(p);
    values.push_back(p * 10 - 1);
  }
  for (int bit = 0; bit < 64; bit++) {
    values.push_back((1ULL << bit) - 1);
    values.push_back(1ULL << bit);
  }
  for (unsigned long long v : values) {
    same("[%llu][%lld][%llx][%#llo][%-22llu][%+024lld][%.21llu]", v, (long long)v, v, v, v,
         (long long)v, v);
    same("[%u][%d][%X][%#o][%12u][%-+12d][%012x]", (unsigned)v, (int)v, (unsigned)v,
         (unsigned)v, (unsigned)v, (int)v, (unsigned)v);
  }
}

// Fixed-point reals against the library: halves (ties), values just beside
// them, the smallest and largest magnitudes, negative zero, every precision.
TEST(FormatLength, FixedRealsMatchTheLibrary) {
  const double values[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 0.05, 0.15, 1.005, 99.5,
                           99.995, 123456.789, 999999999.5, 999999999.4999, 1e9, 1e-5, 4.9e-324,
                           2.2250738585072014e-308, 1e300, -1e-300, 0.1 + 0.2, 1.0 / 3};
  const char *fields[] = {"", ".0", ".1", ".2", ".3", ".6", ".9", ".10", "12", "-12.3", "012.2",
                          "+.2", " .4", "+08.1", "#.0", "-#8.0", "1.1"};
  for (const char *field : fields)
    for (double v : values) same((std::string("[%") + field + "f]").c_str(), v);
  same("[%F][%5.2f%%]", 3.25, 99.5);
  same("[%f][%f][%.3f]", INFINITY, -INFINITY, NAN);
}

TEST(FormatLength, CharactersAndPointers) {
  same("[%c][%5c][%-3c]", 'A', 'b', 'c');
  same("[%c]", 0); // a zero character counts
  int x = 0;
  same("[%p][%20p][%-20p]", (void *)&x, (void *)&x, (void *)&x);
  same("[%p]", (void *)nullptr);
}

TEST(FormatLength, Floats) {
  same("[%f][%.0f][%#.0f][%.10f]", 3.14159, 2.5, 2.5, 1.0 / 3);
  same("[%e][%E][%.10e][%+.3e]", 1e300, -1e-300, 12345.678, 0.0);
  same("[%g][%G][%#g][%g][%g]", 1e-5, 123456789.0, 1.0, 0.0, 100000.0);
  same("[%+.3f][% f][%010.3f][%-10.1f]", -0.0, 1.0, -3.5, 2.25);
  same("%f", 1e308); // 309 digits before the point
  same("[%f][%f][%e]", HUGE_VAL, -HUGE_VAL, NAN);
  same("[%Lf][%Le][%.3Lg]", (long double)1.5, (long double)-2e100, (long double)1.0 / 3);
  same("[%F][%a][%A]", 1.5, 1.0, -0.5);
}

TEST(FormatLength, Strings) {
  same("[%s][%10s][%-10s][%s]", "abc", "abc", "abc", "");
  same("[%.2s][%.0s][%.s][%10.3s][%-10.3s]", "abcdef", "abcdef", "abcdef", "abcdef", "abcdef");
  std::string big(2000, 'q');
  same("<%s>", big.c_str());
  same("%.3s", "ab"); // a precision beyond the text
}

// Conversions and flag combinations the tables above leave out.
TEST(FormatLength, MoreConversions) {
  same("[%lc][%5lc][%-3lc]", (wint_t)'A', (wint_t)'b', (wint_t)'c');
  same("[%ls][%8ls][%-8ls][%.2ls]", L"wide", L"ab", L"ab", L"wide");
  same("[%hhx][%hx][%hho][%hhu]", -1, 70000, 511, -2);
  same("[%#.0o][%#.0x][%.0o][%#5o][%#08x][%#-8X]", 0u, 0u, 0u, 8u, 255u, 255u);
  same("[%+ d][% +d][%-05d][%0-5d][%+.0d][% .0d]", 7, 7, 7, 7, 0, 0);
  same("[%.0e][%#.0e][%.0g][%#.0g][%g][%#G]", 2.5, 2.5, 2.5, 2.5, 1e100, 0.0001);
  same("[%.3a][%+a][%10.1A]", 1.0, 3.0, -0.25);
  same("[%zx][%jx][%tx][%llo][%#llx][%+lld][% lld]", (size_t)255, (intmax_t)-1, (ptrdiff_t)16,
       1ULL << 63, 1ULL << 40, 5LL, 5LL);
  same("[%-*s][%*s][%*c]", 5, "ab", -5, "ab", -3, 'x');
  same("[%.*f][%*.*e][%-*.*g]", 0, 2.5, -12, 3, 1.5, 9, 2, 1234.5);
  same("[%s][%10s][%-10s]", (const char *)nullptr, (const char *)nullptr,
       (const char *)nullptr);
  same("[%lf][%10.4lf][%le]", 1.5, -2.25, 1e10);
}

TEST(FormatLength, StarsTakeArguments) {
  same("[%*d]", 5, 42);
  same("[%-*d][%*d]", 6, 42, -6, 42); // a negative width is "-" and the width
  same("[%.*d][%.*d]", 3, 7, -1, 7);   // a negative precision is none
  same("[%*.*f]", 10, 2, 3.14159);
  same("[%.*s][%.*s][%*s]", 3, "abcdef", -1, "abcdef", 8, "ab");
}

TEST(FormatLength, WideConversions) {
  same("[%255d][%256d][%1000d]", 1, -1, 123);
  same("[%300.290d][%400x][%400c]", 5, 0xffu, 'z');
  same("[%255s][%600.3f][%.300e]", "wide", 1.0, 1.0);
  same("%.400f", 1.0 / 3);
  same("[%-300.310lld]", LLONG_MIN);
}

// A catalogue text with a field of a billion characters neither takes the
// C library seconds to pad nor asks its caller for such a buffer: fields
// stop at 4096 characters, measured and written alike.
TEST(FormatLength, HugeFieldsStopAt4096) {
  same("[%4096d][%.4096f][%4096s]", 1, 0.5, "x");
  EXPECT_EQ(ERRformatLength("%999999999d", 1), 4096);
  EXPECT_EQ(ERRformatLength("%.2147483647f", 1.0), 4098);
  EXPECT_EQ(ERRformatLength("%*s|%.*e", INT_MIN, "ab", INT_MAX, 1.0),
            4096 + 1 + snprintf(nullptr, 0, "%.4096e", 1.0));
  EXPECT_EQ(ERRformatLength("%99999999999999999999s", "ab"), 4096);
  std::string text(4097, '\x7f');
  EXPECT_EQ(_ERRformat(&text[0], text.size(), "%-999999999d", 7), 4096);
  EXPECT_EQ(text, "7" + std::string(4095, ' ') + std::string(1, '\0'));
}

TEST(FormatLength, MixedText) {
  same("Error %d in %s: %5.2f%% done", 17, "file.txt", 99.5);
  same("%%");
  same("100%% of %s\\n", "tabs\t"); // a backslash is an ordinary character
  same("\\%d", 9);
  same("trailing \\", 0);
}

TEST(FormatLength, DescribedCases) {
  EXPECT_EQ(ERRformatLength("%*d", 5, 42), 5);
  EXPECT_EQ(ERRformatLength("%.3s", "abcdef"), 3);
  EXPECT_EQ(ERRformatLength("%10.3s", "abcdef"), 10);
  EXPECT_EQ(ERRformatLength("%%"), 1);
  EXPECT_EQ(ERRformatLength(nullptr), 0);
  EXPECT_EQ(ERRformatLength(""), 0);
}

TEST(FormatLength, CountStoresWhatWasProduced) {
  int n = -1;
  short h = -1;
  long long ll = -1;
  EXPECT_EQ(ERRformatLength("ab%ncd", &n), 4);
  char buf[32];
  EXPECT_EQ(_ERRformat(buf, sizeof buf, "ab%ncd%hn%5d%lln", &n, &h, 7, &ll), 9);
  EXPECT_STREQ(buf, "abcd    7");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(h, 4);
  EXPECT_EQ(ll, 9);
}

// A size letter on a conversion whose argument the engine reads at another
// size is not handed on to the C library, which would read what was never
// passed: a real conversion takes a double unless its size is L, and a
// character an int unless its size is l.
TEST(FormatLength, SizesAreHandedOnAsTheArgumentWasRead) {
  struct Case {
    const char *fmt, *plain;
  } reals[] = {
      {"[%llf]", "[%f]"}, {"[%lle]", "[%e]"},       {"[%llg]", "[%g]"},
      {"[%lla]", "[%a]"}, {"[%hf]", "[%f]"},        {"[%hhE]", "[%E]"},
      {"[%jG]", "[%G]"},  {"[%zf|%tf]", "[%f|%f]"}, {"[%-12.3llf]", "[%-12.3f]"},
  };
  char want[64], buf[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  for (const Case &c : reals) {
    SCOPED_TRACE(c.fmt);
    snprintf(want, sizeof want, c.plain, 1.5, 2.25);
    EXPECT_EQ(ERRformatLength(c.fmt, 1.5, 2.25), (int)strlen(want));
    EXPECT_EQ(_ERRformat(buf, sizeof buf, c.fmt, 1.5, 2.25), (int)strlen(want));
    EXPECT_STREQ(buf, want);
  }
#pragma GCC diagnostic pop
  EXPECT_EQ(_ERRformat(buf, sizeof buf, "[%llc][%hhc][%5jc]", 'A', 'b', 'c'), 13);
  EXPECT_STREQ(buf, "[A][b][    c]");
}

// L with an integer is 64 bits wide on every target.
TEST(FormatLength, BigLIntegerIs64Bits) {
  long long v = (1LL << 32) | 5;
  char buf[64];
  EXPECT_EQ(ERRformatLength("%Ld %d", v, 7), 12);
  EXPECT_EQ(_ERRformat(buf, sizeof buf, "%Ld %d", v, 7), 12);
  EXPECT_STREQ(buf, "4294967301 7");
  _ERRformat(buf, sizeof buf, "%Lx|%Lu", v, -1LL);
  EXPECT_STREQ(buf, "100000005|18446744073709551615");
}

// Text after "%" that is no conversion stands as ordinary text and takes no
// argument; the walk goes on after the offending character.
TEST(FormatLength, NonConversionsAreOrdinaryText) {
  struct Case {
    const char *fmt;
    const char *text;
  } cases[] = {
      {"%y", "%y"},           {"a%5yb", "a%5yb"},       {"%-%d", "%-%d"},
      {"%5-d", "%5-d"},       {"ab%", "ab%"},           {"ab%-5", "ab%-5"},
      {"%lq%s", "%lqok"},     {"%hy", "%hy"},
  };
  std::vector<std::string> reports;
  ErrDisplayFunction saved;
  void *savedData;
  ERRgetThreadDisplay(nullptr, &saved, &savedData);
  ERRsetThreadDisplay(nullptr, record, &reports);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fmt);
    reports.clear();
    char buf[64];
    int n = _ERRformat(buf, sizeof buf, c.fmt, "ok", 1);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(n, (int)strlen(c.text));
    EXPECT_TRUE(reports.empty()); // formatting reports nothing
    EXPECT_EQ(ERRformatLength(c.fmt, "ok", 1), n);
    ASSERT_EQ(reports.size(), 1u); // measuring reports the character once
    EXPECT_NE(reports[0].find("Unknown printf format type '"), std::string::npos) << reports[0];
    reports.clear();
    char measured[64];
    EXPECT_EQ(_ERRformatMeasured(measured, sizeof measured, c.fmt, "ok", 1), n);
    EXPECT_STREQ(measured, c.text);
    EXPECT_EQ(reports.size(), 1u); // as a measure, once
  }
  ERRsetThreadDisplay(nullptr, saved, savedData);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

// One format against the library's text of libFormat (the same format
// where the library spells a size otherwise): the measure, the text written
// into room for it, and the text written into every smaller buffer, cut
// there and terminated, with nothing past the buffer touched.
template <class... A>
void sameIntoEverySize(const std::string &format, const std::string &libFormat, A... args) {
  SCOPED_TRACE(format);
  const char *fmt = format.c_str();
  int want = snprintf(nullptr, 0, libFormat.c_str(), args...);
  ASSERT_GE(want, 0);
  std::string expected(want + 1, '\0');
  snprintf(&expected[0], expected.size(), libFormat.c_str(), args...);
  ASSERT_EQ(ERRformatLength(fmt, args...), want);
  const size_t guard = 8;
  std::string buf;
  for (size_t size = 0; size <= (size_t)want + 1; size++) {
    SCOPED_TRACE(size);
    buf.assign(size + guard, '\x7f');
    ASSERT_EQ(_ERRformatMeasured(size ? &buf[0] : nullptr, size, fmt, args...), want);
    if (size) {
      std::string cut = expected.substr(0, size - 1) + '\0';
      ASSERT_EQ(buf.substr(0, size), cut);
    }
    ASSERT_EQ(buf.substr(size), std::string(guard, '\x7f'));
  }
  buf.assign(want + 1 + guard, '\x7f');
  ASSERT_EQ(_ERRformat(&buf[0], want + 1, fmt, args...), want);
  ASSERT_EQ(buf.substr(0, want + 1), expected);
}

#pragma GCC diagnostic pop

// The value an integer conversion gets: an edge of some width, or random
// bits of a random length.
long long randomInteger(std::mt19937 &rng) {
  static const long long edges[] = {0, 1, -1, 7, 8, 9, 10, 99, 100, -100, 127, 128, -128, 255, 256,
                                    32767, 32768, -32768, 65535, 65536, INT_MAX, INT_MIN,
                                    (long long)UINT_MAX, LLONG_MAX, LLONG_MIN, 999999999,
                                    1000000000, 4294967296LL, 9999999999999999LL};
  if (rng() % 3 == 0) return edges[rng() % (sizeof edges / sizeof edges[0])];
  unsigned long long v = ((unsigned long long)rng() << 32) | rng();
  int bits = (int)(rng() % 64) + 1;
  return (long long)(bits == 64 ? v : v & ((1ULL << bits) - 1));
}

// Random integer, character and string conversions between ordinary text,
// against the library: flags in any order and number, widths and
// precisions from digits or "*" (negative ones too), every size letter.
TEST(FormatLength, RandomConversionsMatchTheLibrary) {
  std::mt19937 rng(26);
  const char *convs[] = {"d", "i", "o", "u", "x", "X", "c", "s"};
  const char *sizes[] = {"", "", "", "h", "hh", "l", "ll", "L", "j", "z", "t"};
  const char *texts[] = {"", "a", "abc", "tabs\tand spaces", "0123456789abcdefghij"};
  const char *plain[] = {"", "", "[", "x=", "line ", "]", "\\"};
  for (int round = 0; round < 10000; round++) {
    std::string spec = "%", lib;
    for (int n = (int)(rng() % 4); n > 0; n--) spec += "-+ 0#"[rng() % 5];
    std::vector<int> stars; // the values of the "*" given, in order
    switch (rng() % 4) {
    case 0: break;
    case 1: spec += std::to_string(rng() % 40); break;
    case 2: spec += "*"; stars.push_back((int)(rng() % 81) - 40); break;
    default: spec += std::to_string(rng() % 12); break;
    }
    switch (rng() % 5) {
    case 0: spec += "."; break;
    case 1: spec += "." + std::to_string(rng() % 30); break;
    case 2: spec += ".*"; stars.push_back((int)(rng() % 36) - 5); break;
    default: break;
    }
    const char *conv = convs[rng() % 8];
    const char *size = conv[0] == 'c' || conv[0] == 's' ? "" : sizes[rng() % 11];
    lib = spec + (size[0] == 'L' ? "ll" : size) + conv; // L of an integer is 64 bits
    spec += std::string(size) + conv;
    std::string before = plain[rng() % 7], after = plain[rng() % 7];
    std::string format = before + spec + after;
    lib = before + lib + after;
    auto run = [&](auto value) {
      if (stars.empty()) sameIntoEverySize(format, lib, value);
      else if (stars.size() == 1) sameIntoEverySize(format, lib, stars[0], value);
      else sameIntoEverySize(format, lib, stars[0], stars[1], value);
    };
    long long v = randomInteger(rng);
    if (conv[0] == 's') {
      run(rng() % 8 == 0 ? (const char *)nullptr : texts[rng() % 5]);
    } else if ((size[0] == 'l' && size[1] == 'l') || size[0] == 'L') {
      run(v);
    } else if (size[0] == 'l') {
      run((long)v);
    } else if (size[0] == 'j') {
      run((intmax_t)v);
    } else if (size[0] == 'z') {
      run((size_t)v);
    } else if (size[0] == 't') {
      run((ptrdiff_t)v);
    } else {
      run((int)v);
    }
    if (HasFatalFailure()) return;
  }
}

// A format whose terminator is the last byte before an unreadable page is
// read up to its terminator and no further: ordinary text of every length
// (the text is scanned four bytes a round), and conversions cut short by
// the end.
TEST(FormatLength, FormatsAtThePageEnd) {
  kyttest::PageEnd pages;
  ASSERT_TRUE(pages.ok());
  ErrDisplayFunction saved;
  void *savedData;
  ERRgetThreadDisplay(nullptr, &saved, &savedData);
  std::vector<std::string> reports;
  ERRsetThreadDisplay(nullptr, record, &reports);
  const char *ends[] = {"", "%", "%-5", "%5.", "%.*", "%l", "%hh", "%d", "%%", "%-5d", "\\"};
  for (const char *end : ends)
    for (size_t len = 0; len < 12; len++) {
      std::string format = std::string(len, 'x') + end;
      SCOPED_TRACE(format);
      char *at = pages.atEnd(format.c_str(), format.size());
      char want[64], got[64];
      int n = _ERRformat(want, sizeof want, format.c_str(), 3, "ok");
      EXPECT_EQ(ERRformatLength(at, 3, "ok"), n);
      EXPECT_EQ(_ERRformat(got, sizeof got, at, 3, "ok"), n);
      EXPECT_STREQ(got, want);
      EXPECT_EQ(_ERRformatMeasured(got, sizeof got, at, 3, "ok"), n);
      EXPECT_STREQ(got, want);
    }
  ERRsetThreadDisplay(nullptr, saved, savedData);
}

// A buffer too small gets as much as fits, terminated; the full length is
// still returned.
TEST(FormatLength, SmallBuffersAreCutAndTerminated) {
  char buf[8];
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(_ERRformat(buf, 5, "%s-%d-%10.2f", "abc", 12345, 1.5), 20);
  EXPECT_STREQ(buf, "abc-");
  EXPECT_EQ(buf[5], 'x');
  EXPECT_EQ(_ERRformat(buf, 1, "%d", 5), 1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(_ERRformat(nullptr, 0, "%300d", 5), 300);
  memset(buf, 'x', sizeof buf);
  EXPECT_EQ(_ERRformatMeasured(buf, 6, "%s-%d-%10.2f", "abc", 12345, 1.5), 20);
  EXPECT_STREQ(buf, "abc-1");
  EXPECT_EQ(buf[6], 'x');
  EXPECT_EQ(_ERRformatMeasured(buf, 3, "%-5d|", -42), 6); // cut inside a padded field
  EXPECT_STREQ(buf, "-4");
  EXPECT_EQ(_ERRformatMeasured(nullptr, 0, "%300d", 5), 300);
  EXPECT_EQ(_ERRformatMeasured(buf, sizeof buf, nullptr), 0);
  EXPECT_STREQ(buf, "");
}

} // namespace
