// UTF-8: the decoder against a plain transcription of its table-driven
// algorithm, the encoder's room rule, counts, Latin-1 conversions, mapping in
// place, and numbers. The comparisons with the transcriptions run with the
// fast block forms and with the plain ones.
#include <kyt/unicode.h>

#include "unicode/ucstrutf.h"

#include "testutil.h"
#include "uctest.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

using uctest::str;
using uctest::tables;

namespace {

// ---- the reference decoder: the algorithm as it is written ------------------
struct Row {
  uint32_t leadMask, leadValue, shift, largest, smallest;
};
const Row kRows[] = {
    {0x80, 0x00, 0, 0x7F, 0x0},           {0xE0, 0xC0, 6, 0x7FF, 0x80},
    {0xF0, 0xE0, 12, 0xFFFF, 0x800},      {0xF8, 0xF0, 18, 0x1FFFFF, 0x10000},
    {0xFC, 0xF8, 24, 0x3FFFFFF, 0x200000}, {0xFE, 0xFC, 30, 0x7FFFFFFF, 0x4000000},
    {0, 0, 0, 0, 0},
};

// Decodes into dst with a size of n units; returns the bytes consumed.
size_t referenceDecode(const unsigned char *src, UCChar *dst, size_t n) {
  if (n == 0) return 0;
  const unsigned char *start = src;
  size_t room = n - 1;
  while (room > 0 && *src != 0) {
    uint32_t c0 = *src, v = c0, character = 0xFFFD;
    bool decided = false;
    for (const Row *row = kRows; row->leadMask != 0; row++) {
      src++; // the lead byte, then the continuation byte examined before
      if ((c0 & row->leadMask) == row->leadValue) {
        v = v & row->largest;
        character = v < row->smallest ? 0xFFFD : v;
        decided = true;
        break;
      }
      uint32_t c = *src;
      if ((c & 0xC0) != 0x80) {
        character = 0xFFFD;
        decided = true;
        break;
      }
      v = (v << 6) | (c & 0x3F);
    }
    if (!decided) character = 0xFFFD;
    // The one addition to the table walk: a long form whose low 16 bits are
    // zero gives U+FFFD, never a terminator inside the text.
    if ((character & 0xFFFF) == 0) character = 0xFFFD;
    *dst++ = (UCChar)(character & 0xFFFF);
    room--;
  }
  *dst = 0;
  return (size_t)(src - start);
}

// A byte string in a buffer of exactly its size, so that a read past the
// terminator is seen by the address sanitizer.
struct Bytes {
  std::unique_ptr<char[]> data;
  size_t len;
  explicit Bytes(const std::string &s) : data(new char[s.size() + 1]), len(s.size()) {
    memcpy(data.get(), s.c_str(), s.size() + 1);
  }
};

std::u16string decode(const std::string &s) {
  std::vector<UCChar> out(s.size() + 1);
  UCSTRfromUTF8(s.c_str(), out.data());
  return out.data();
}

std::string encode(const UCChar *s, size_t n) {
  std::string out(n + 4, '\x7f');
  UCSTRntoUTF8(s, &out[0], n);
  return n ? std::string(out.c_str()) : out;
}

// Checks the decoder, the count and the single-character step on s against
// the reference, with a destination of n units (plus guard units).
void expectSameAsReference(const std::string &s, size_t n) {
  Bytes in(s);
  const size_t guard = 4;
  std::vector<UCChar> ours(n + guard, 0x5A5A), ref(n + guard, 0x5A5A);
  UCSTRnfromUTF8(in.data.get(), ours.data(), n);
  referenceDecode(reinterpret_cast<const unsigned char *>(in.data.get()), ref.data(), n);
  if (ours != ref) {
    std::string hex;
    for (unsigned char c : s) {
      char b[4];
      snprintf(b, sizeof b, "%02X ", c);
      hex += b;
    }
    ADD_FAILURE() << "decoding differs for " << hex << "with n = " << n;
  }
}

void expectCountsAsReference(const std::string &s) {
  Bytes in(s);
  std::vector<UCChar> ref(s.size() + 1);
  referenceDecode(reinterpret_cast<const unsigned char *>(in.data.get()), ref.data(), ref.size());
  EXPECT_EQ(UCSTRutf8Count(in.data.get()), UCSTRlen(ref.data()));
  UCChar unit = 0x5A5A, refUnits[2];
  size_t used = UCSTRcharFromUTF8(in.data.get(), &unit);
  size_t refUsed = referenceDecode(reinterpret_cast<const unsigned char *>(in.data.get()), refUnits, 2);
  EXPECT_EQ(used, refUsed);
  EXPECT_EQ(unit, refUnits[0]);
}

} // namespace

TEST(Utf8Decode, TableOfForms) {
  struct Case {
    const char *bytes;
    const UCChar *units;
  } cases[] = {
      {"\xC3\xA9", u"\xE9"},
      {"\xC0\x80", u"\xFFFD"},
      {"\xE2\x82\xAC", u"\x20AC"},
      {"\xF0\x9F\x98\x80", u"\xF600"},
      {"\xC3\x41", u"\xFFFD\x41"},
      {"\x80", u"\xFFFD"},
      {"\xFF\x41", u"\xFFFD\x41"},
      {"\xC3", u"\xFFFD"},
      {"\xE2\x82", u"\xFFFD"},
      {"\xE2\x82\x41", u"\xFFFD\x41"},
      {"\xE0\x80\x80", u"\xFFFD"},
      {"\xED\xA0\x80", u"\xD800"},                       // an encoded surrogate passes
      {"\xF4\x8F\xBF\xBF", u"\xFFFF"},                   // U+10FFFF keeps its low 16 bits
      // A value whose low 16 bits are 0 would end the text: it is replaced.
      {"\xF0\x90\x80\x80" "B", u"\xFFFD" u"B"},
      {"\xFC\x84\x80\x80\x80\x80" "B", u"\xFFFD" u"B"},
      {"\xF0\x90\x80\x81", u"\x0001"},
      {"\x80\x80\x80\x80\x80\x80\x80", u"\xFFFD\xFFFD"}, // at most five follow the first
      {"\xFE\x80\x80\x80\x80\x80" "A", u"\xFFFD\x41"},
      {"a\xC3\xA9z", u"a\xE9z"},
  };
  for (const Case &c : cases) EXPECT_EQ(decode(c.bytes), c.units) << uctest::show(c.units);
}

TEST(Utf8Decode, RoomRule) {
  UCChar out[8];
  for (UCChar &u : out) u = 0x5A5A;
  UCSTRnfromUTF8("abc", out, 0);
  EXPECT_EQ(out[0], 0x5A5A) << "size 0 writes nothing";
  UCSTRnfromUTF8("abc", out, 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0x5A5A);
  UCSTRnfromUTF8("\xC3\xA9\xE2\x82\xAC" "x", out, 3);
  EXPECT_EQ(str(out), u"\xE9\x20AC");
  EXPECT_EQ(out[3], 0x5A5A);
}

// With the fast block forms (true) or the plain ones (false).
class Utf8Paths : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { kyt::detail::setUtf8VectorPaths(GetParam()); }
  void TearDown() override { kyt::detail::setUtf8VectorPaths(true); }
};
INSTANTIATE_TEST_SUITE_P(Forms, Utf8Paths, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "fast" : "plain");
                         });

TEST_P(Utf8Paths, DecodeSameAsTheTableWalkOnAdversarialInput) {
  // Every string of one and two bytes.
  for (int a = 1; a < 256; a++)
    for (int b = 0; b < 256; b++) {
      std::string s(1, (char)a);
      if (b) s += (char)b;
      expectSameAsReference(s, s.size() + 1);
      expectCountsAsReference(s);
    }
  // Every three-byte form, and the four-byte forms with either end of the
  // third byte's range: the bounds of the over-long rule lie among them.
  for (int lead = 0xE0; lead < 0xF8; lead++)
    for (int c1 = 0x80; c1 < 0xC0; c1++)
      for (int c2 = 0x80; c2 < 0xC0; c2++) {
        std::string s{(char)lead, (char)c1, (char)c2};
        if (lead >= 0xF0) s += (char)(c2 & 1 ? 0xBF : 0x80);
        expectSameAsReference(s, s.size() + 1);
      }
  // Every lead byte with runs of continuation bytes cut at every length,
  // then the end, an ASCII byte or another lead byte.
  const char tails[] = {0, 'A', '\xC3', '\xE2', '\xFF'};
  const char conts[] = {'\x80', '\xBF', '\x9F', '\xA0'};
  for (int lead = 1; lead < 256; lead++)
    for (int k = 0; k <= 7; k++)
      for (char cont : conts)
        for (char tail : tails) {
          std::string s(1, (char)lead);
          s.append((size_t)k, cont);
          if (tail) s += tail;
          expectSameAsReference(s, s.size() + 1);
          expectCountsAsReference(s);
        }
  // Random strings biased to the bytes that matter, with every room.
  std::mt19937 rng(20261222);
  auto byte = [&rng]() -> char {
    switch (rng() % 6) {
    case 0: return (char)(0x01 + rng() % 0x7F);
    case 1: case 2: return (char)(0x80 + rng() % 0x40);
    case 3: return (char)(0xC0 + rng() % 0x20);
    case 4: return (char)(0xE0 + rng() % 0x10);
    default: return (char)(0xF0 + rng() % 0x10);
    }
  };
  for (int i = 0; i < 20000; i++) {
    std::string s;
    for (size_t len = rng() % 24; len > 0; len--) s += byte();
    expectSameAsReference(s, s.size() + 1);
    expectSameAsReference(s, rng() % (s.size() + 2));
    expectCountsAsReference(s);
  }
  // Long texts of three kinds (ASCII runs, dense accented letters, CJK runs)
  // between malformed and well-formed sequences, some with bytes changed at
  // random, so that blocks of every composition start and end everywhere;
  // with rooms around the block size.
  const char *pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",
                          "\xC3",     "\xFF",         "\xE2\x82",         "\xFC\x80\x80\x80\x80\x80\x80",
                          "\xC1\xBF", "\xE0\x9F\xBF", "\xE0\xA0\x80",     "\xED\xA0\x80"};
  auto cjk = [&rng](std::string &s) {
    for (size_t n = 1 + rng() % 12; n > 0; n--) {
      uint32_t u = 0x4E00 + rng() % 0x5200;
      s += (char)(0xE0 | (u >> 12));
      s += (char)(0x80 | ((u >> 6) & 0x3F));
      s += (char)(0x80 | (u & 0x3F));
    }
  };
  for (int i = 0; i < 600; i++) {
    std::string s;
    size_t target = 1 + rng() % 2000;
    int kind = i % 3;
    while (s.size() < target) {
      unsigned pick = rng() % 8;
      if (kind == 0 && pick < 5)
        s.append(1 + rng() % 40, (char)('a' + rng() % 26));
      else if (kind == 1 && pick < 6)
        s += pick < 3 ? std::string(1, (char)('a' + rng() % 26)) : std::string("\xC3\xA9");
      else if (kind == 2 && pick < 5)
        cjk(s);
      else if (kind == 2 && pick < 6)
        s += ' ';
      else
        s += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    }
    if (i % 2)
      for (int k = rng() % 4; k >= 0; k--) s[rng() % s.size()] = (char)(1 + rng() % 255);
    size_t rooms[] = {s.size() + 1, 1 + rng() % (s.size() + 1), 16, 17, 18, 32, 33, 64, 65, 4097};
    for (size_t n : rooms) expectSameAsReference(s, n);
    expectCountsAsReference(s);
  }
  // A run of three-byte forms (decoded 48 bytes at a time) with one byte of
  // it changed, at each place, to each kind of byte; with rooms around the
  // run's length.
  std::string run;
  while (run.size() < 80) cjk(run);
  const char changes[] = {'A', '\x80', '\xBF', '\xC3', '\xE0', '\xED', '\xF0', '\xFF'};
  for (size_t at = 0; at < 72; at++)
    for (char c : changes) {
      std::string s = run;
      s[at] = c;
      if (c == '\xE0' && at + 1 < s.size()) s[at + 1] = '\x9F'; // an over-long form
      for (size_t n : {s.size() + 1, (size_t)17, (size_t)20, (size_t)32, (size_t)33})
        expectSameAsReference(s, n);
    }
}

// Texts of millions of units, where long runs of ASCII are written past the
// cache, into destinations at each alignment: runs of every length between
// other forms and malformed bytes, ending anywhere.
TEST(Utf8Decode, LongTextsSameAsTheTableWalk) {
  std::mt19937 rng(5);
  std::string s;
  const char *others[] = {"\xC3\xA9", "\xE4\xB8\xAD", "\x80", "\xC3", "\xF0\x9F\x98\x80"};
  while (s.size() < (10u << 20)) {
    size_t run = rng() % 4 ? rng() % 300 : rng() % 20000;
    for (; run > 0; run--) s += (char)(' ' + rng() % 95);
    s += others[rng() % 5];
  }
  Bytes in(s);
  std::vector<UCChar> ref(s.size() + 1);
  referenceDecode(reinterpret_cast<const unsigned char *>(in.data.get()), ref.data(), ref.size());
  size_t units = UCSTRlen(ref.data());
  for (size_t offset : {0, 1, 3, 8}) {
    std::vector<UCChar> ours(s.size() + 16, 0x5A5A);
    UCSTRnfromUTF8(in.data.get(), ours.data() + offset, ref.size());
    ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + (long)units + 1, ours.begin() + (long)offset))
        << offset;
    EXPECT_EQ(ours[offset + units + 1], 0x5A5A) << offset;
    // A destination that ends inside a run.
    std::fill(ours.begin(), ours.end(), 0x5A5A);
    size_t n = units - 1000;
    UCSTRnfromUTF8(in.data.get(), ours.data() + offset, n);
    ASSERT_TRUE(std::equal(ref.begin(), ref.begin() + (long)n - 1, ours.begin() + (long)offset));
    EXPECT_EQ(ours[offset + n - 1], 0);
    EXPECT_EQ(ours[offset + n], 0x5A5A);
  }
}

// The encoder as its algorithm is written, for 16-bit units.
void referenceEncode(const UCChar *src, unsigned char *dst, size_t n) {
  if (n == 0) return;
  size_t room = n - 1;
  for (; *src; src++) {
    uint32_t u = *src;
    const Row *row = kRows;
    while (row->largest < u) row++;
    size_t k = (size_t)(row - kRows) + 1;
    if (k > room) break;
    *dst++ = (unsigned char)((u >> row->shift) | row->leadValue);
    for (int shift = (int)row->shift - 6; shift >= 0; shift -= 6)
      *dst++ = (unsigned char)(((u >> shift) & 0x3F) | 0x80);
    room -= k;
  }
  *dst = 0;
}

TEST_P(Utf8Paths, EncodeSameAsTheAlgorithmOnMixedText) {
  std::mt19937 rng(7);
  auto unit = [&rng](int kind) -> UCChar {
    switch (kind == 3 ? rng() % 3 : kind) {
    case 0: return (UCChar)(1 + rng() % 0x7F);
    case 1: return (UCChar)(rng() % 3 ? 0x80 + rng() % 0x780 : 1 + rng() % 0x7F);
    default: return (UCChar)(rng() % 4 ? 0x800 + rng() % 0xF800 : 1 + rng() % 0x7FF);
    }
  };
  for (int i = 0; i < 3000; i++) {
    std::u16string text;
    for (size_t len = rng() % 120; len > 0; len--) text += unit(i % 4);
    std::unique_ptr<UCChar[]> exact(new UCChar[text.size() + 1]);
    std::copy(text.c_str(), text.c_str() + text.size() + 1, exact.get());
    size_t rooms[] = {3 * text.size() + 1, rng() % (3 * text.size() + 2), 24, 25, 26, 27};
    for (size_t n : rooms) {
      std::vector<unsigned char> ours(n + 4, 0x5A), ref(n + 4, 0x5A);
      UCSTRntoUTF8(exact.get(), reinterpret_cast<char *>(ours.data()), n);
      referenceEncode(exact.get(), ref.data(), n);
      ASSERT_EQ(ours, ref) << "text " << i << " with n = " << n;
    }
  }
}

TEST(Utf8Encode, RoomRuleAndForms) {
  EXPECT_EQ(encode(u"\xE9", 2), "") << "two bytes do not fit in one byte of room";
  EXPECT_EQ(encode(u"A\xE9", 3), "A");
  EXPECT_EQ(encode(u"A\xE9", 4), "A\xC3\xA9");
  EXPECT_EQ(encode(u"\x20AC", 3), "");
  EXPECT_EQ(encode(u"\x20AC", 4), "\xE2\x82\xAC");
  EXPECT_EQ(encode(u"\xD83D\xDE00", 7), "\xED\xA0\xBD\xED\xB8\x80") << "surrogates are encoded one by one";
  EXPECT_EQ(encode(u"abc", 1), "");
  std::string untouched = encode(u"abc", 0);
  EXPECT_EQ(untouched[0], '\x7f') << "size 0 writes nothing";

  // Every unit encodes to its length and decodes back.
  for (uint32_t u = 1; u <= 0xFFFF; u++) {
    char buf[4];
    size_t k = UCSTRcharToUTF8((UCChar)u, buf);
    ASSERT_EQ(k, (size_t)UCSTRutf8CharLen((UCChar)u)) << u;
    ASSERT_EQ(buf[k], 0);
    ASSERT_EQ(UCSTRutf8SeqLen((unsigned char)buf[0]), (int)k);
    UCChar back = 0;
    ASSERT_EQ(UCSTRcharFromUTF8(buf, &back), k);
    ASSERT_EQ(back, u);
  }
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(UCSTRcharToUTF8(0, buf), 0u);
  EXPECT_EQ(buf[0], 0);
  UCChar unit = 7;
  EXPECT_EQ(UCSTRcharFromUTF8("", &unit), 0u);
  EXPECT_EQ(unit, 0);

  char whole[16];
  UCSTRtoUTF8(u"\xE9t\xE9", whole);
  EXPECT_STREQ(whole, "\xC3\xA9t\xC3\xA9");
}

TEST(Utf8Count, UnitsThatDecodingYields) {
  EXPECT_EQ(UCSTRutf8Count("\xC3\x41"), 2u);
  EXPECT_EQ(UCSTRutf8Count("\xC3\xA9t\xC3\xA9"), 3u);
  EXPECT_EQ(UCSTRutf8Count(""), 0u);
  EXPECT_EQ(UCSTRutf8Count(nullptr), 0u);
  const int seq[][2] = {{0x00, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1}, {0xC0, 2}, {0xDF, 2},
                        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF7, 4}, {0xF8, 5}, {0xFB, 5},
                        {0xFC, 6}, {0xFD, 6}, {0xFE, 7}, {0xFF, 8}};
  for (const auto &s : seq) EXPECT_EQ(UCSTRutf8SeqLen((unsigned char)s[0]), s[1]) << s[0];
  EXPECT_EQ(UCSTRutf8CharLen(0x7F), 1);
  EXPECT_EQ(UCSTRutf8CharLen(0x80), 2);
  EXPECT_EQ(UCSTRutf8CharLen(0x7FF), 2);
  EXPECT_EQ(UCSTRutf8CharLen(0x800), 3);
}

TEST(Utf8Latin1, BothWaysWithRoom) {
  char out[16];
  EXPECT_STREQ(UCSTRutf8ToLatin1("caf\xC3\xA9!", out), "caf\xE9!");
  EXPECT_STREQ(UCSTRnutf8ToLatin1("caf\xC3\xA9!", out, 5), "caf\xE9");
  memset(out, 'x', sizeof out);
  UCSTRnutf8ToLatin1("abc", out, 0);
  EXPECT_EQ(out[0], 'x');

  EXPECT_STREQ(UCSTRlatin1ToUTF8("caf\xE9", out), "caf\xC3\xA9");
  EXPECT_STREQ(UCSTRnlatin1ToUTF8("caf\xE9", out, 5), "caf") << "the two bytes of \\xE9 do not fit";
  EXPECT_STREQ(UCSTRnlatin1ToUTF8("caf\xE9", out, 6), "caf\xC3\xA9");
  memset(out, 'x', sizeof out);
  UCSTRnlatin1ToUTF8("abc", out, 0);
  EXPECT_EQ(out[0], 'x');
}

// Malformed input never stops the conversion to Latin-1: each bad sequence
// gives '?', while a well-formed character beyond Latin-1, U+FFFD among
// them, is still the caller's fault.
TEST(Utf8DeathTest, MalformedSequencesBecomeQuestionMarksInLatin1) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"\xBC", "?"},                   // a stray continuation byte
      {"a\xBC\xBC" "b", "a?b"},        // one bad sequence of two bytes
      {"\xC3" "A", "?A"},               // a lead byte without its continuation
      {"caf\xC3", "caf?"},
      {"\xE2\x82", "?"},               // cut short by the end
      {"\xC0\x80" "x", "?x"},           // an overlong form
      {"\xE0\x80\xAF", "?"},
      {"\xF0\x90\x80\x80", "?"},       // U+10000: its low 16 bits are zero
      {"\xFE\xFF\xC3\xA9", "??\xE9"},
  };
  char out[16];
  for (const Case &c : cases) {
    EXPECT_STREQ(UCSTRutf8ToLatin1(c.in, out), c.out) << testing::PrintToString(c.in);
    EXPECT_STREQ(UCSTRnutf8ToLatin1(c.in, out, 2), std::string(c.out).substr(0, 1).c_str());
  }
  EXPECT_EXIT(UCSTRutf8ToLatin1("\xEF\xBF\xBD", out), kyttest::endedByAbort, "")
      << "U+FFFD written out";
  EXPECT_EXIT(UCSTRutf8ToLatin1("\xF4\x8F\xBF\xBD", out), kyttest::endedByAbort, "")
      << "U+10FFFD, which keeps FFFD";
}

TEST(Utf8DeathTest, UnitAbove0xFFAndNullPointersGoToTheAssertionHandler) {
  char out[8];
  KYT_EXPECT_ASSERTION(UCSTRutf8ToLatin1("\xC5\x81", out), "unicode.ucstrutf\\.cpp");
  KYT_EXPECT_ASSERTION(UCSTRfromUTF8(nullptr, (UCChar *)out), "unicode.ucstrutf\\.cpp");
}

TEST(Utf8Map, InPlaceNeverGrows) {
  char text[] = "\xC3\x89t\xC3\xA9 ABC \xE2\x82\xAC";
  EXPECT_STREQ(UCSTRmapUTF8(text, tables().lower), "\xC3\xA9t\xC3\xA9 abc \xE2\x82\xAC");
  char up[] = "caf\xC3\xA9";
  EXPECT_STREQ(UCSTRnmapUTF8(up, 5, tables().upper), "CAF") << "room for n - 2 bytes";
  EXPECT_EQ(up[4], 0);
  char up2[8] = "caf\xC3\xA9";
  EXPECT_STREQ(UCSTRnmapUTF8(up2, sizeof up2, tables().upper), "CAF\xC3\x89");

  // One malformed byte decodes to U+FFFD, three bytes long: the result is cut
  // to the text's own bytes instead of running past them.
  Bytes bad(std::string("ab\x80"));
  UCSTRmapUTF8(bad.data.get(), tables().upper);
  EXPECT_STREQ(bad.data.get(), "AB");
  // A table that moves an ASCII letter above 0x80 cannot grow the text either.
  unsigned char widen[256];
  for (int c = 0; c < 256; c++) widen[c] = (unsigned char)(c == 'a' ? 0xE1 : c);
  Bytes grow(std::string("xaa"));
  UCSTRmapUTF8(grow.data.get(), widen);
  EXPECT_STREQ(grow.data.get(), "x\xC3\xA1");
  char same[] = "keep";
  EXPECT_STREQ(UCSTRnmapUTF8(same, 0, tables().upper), "keep");
}

namespace {
// Leaves pointers to far away on the stack below the caller, where a callee's
// unset local would find them.
__attribute__((noinline)) void dirtyStack() {
  volatile uintptr_t junk[256];
  for (volatile uintptr_t &w : junk) w = (uintptr_t)&junk[0] + 0x100000;
}
} // namespace

TEST(Utf8Numbers, TolAndTodReportTheirEnd) {
  UCChar *end = nullptr;
  const UCChar *t = u"12ab";
  EXPECT_EQ(UCSTRtol(t, &end, 10), 12);
  EXPECT_EQ(end, t + 2);
  const UCChar *nb = u"\xA0" u"5";
  EXPECT_EQ(UCSTRtol(nb, &end, 10), 0);
  EXPECT_EQ(end, nb);
  const UCChar *hex = u"  -0x1F\xE9";
  EXPECT_EQ(UCSTRtol(hex, &end, 16), -31);
  EXPECT_EQ(end, hex + 7);
  const UCChar *after = u"\xE9\x20AC";
  EXPECT_EQ(UCSTRtol(after, &end, 10), 0);
  EXPECT_EQ(end, after);
  EXPECT_EQ(UCSTRtol(u"99999999999", nullptr, 10), INT32_MAX) << "clamped to 32 bits";
  EXPECT_EQ(UCSTRtol(u"-99999999999", nullptr, 10), INT32_MIN);
  EXPECT_EQ(UCSTRtol(u"777", nullptr, 8), 511);
  // A base the C library rejects converts nothing and ends at the start
  // (the C library leaves its end pointer unset then).
  for (int base : {1, -1, 37}) {
    dirtyStack();
    end = nullptr;
    EXPECT_EQ(UCSTRtol(t, &end, base), 0) << base;
    EXPECT_EQ(end, t) << base;
  }

  const UCChar *d = u"2.5e3x";
  EXPECT_DOUBLE_EQ(UCSTRtod(d, &end), 2500.0);
  EXPECT_EQ(end, d + 5);
  EXPECT_DOUBLE_EQ(UCSTRtod(u"\x20AC" u"1", &end), 0.0);

  // Only the first 63 bytes of the UTF-8 form are read.
  std::u16string longText(70, u'1');
  EXPECT_EQ(UCSTRtol(longText.c_str(), &end, 10), INT32_MAX);
  EXPECT_EQ(end, longText.c_str() + 63);
}
