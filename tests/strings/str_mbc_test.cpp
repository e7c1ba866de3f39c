// Multibyte and Shift-JIS text: lead bytes and the remembered kind, folding
// to single-byte forms, classes, line breaks and the word scanner.
#include <kyt/str.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <string.h>

#include <string>
#include <vector>

using kyttest::Checks;
using kyttest::runChild;

namespace {

// The output is sized for the input plus a terminator, which is enough because a two-byte
// character becomes at most two single bytes: 83 4B turns into B6 DE. The filler makes a byte left
// unwritten visible.
std::string fold(const std::string &in, int flags) {
  std::vector<char> out(in.size() + 1, '\x55');
  MBCsjisToSingleByte(in.c_str(), out.data(), flags);
  return out.data();
}

// Shift-JIS of the characters the cases use.
const std::string kWideA = "\x82\x60", kWideB = "\x82\x61", kWideSmallB = "\x82\x82",
                  kWide1 = "\x82\x50", kKatakanaA = "\x83\x41", kKatakanaGa = "\x83\x4B",
                  kKatakanaWi = "\x83\x90", kHiraganaA = "\x82\xA0", kKanji = "\x88\x9F";

class Mbc : public testing::Test {
protected:
  // Symbols are folded by tables that must be made first, so this runs once before the tests of
  // the fixture. Kana and letters work without them, as the death test further down shows.
  static void SetUpTestSuite() { MBCinitTables(); }
};

TEST_F(Mbc, LeadBytesAndTheRememberedKind) {
  // The rows stand on both sides of each range edge. For kind 8 lead bytes are 81 to 9F and E0 to
  // FC; for kind 10 they are 8E, 8F and A1 to F4; the other kinds tried have none. A negative byte
  // is taken by its low eight bits, so -127 counts as 0x81.
  struct Case {
    int kind, byte, lead;
  } cases[] = {
      {8, 0x81, 1}, {8, 0x9F, 1}, {8, 0xA0, 0}, {8, 0xDF, 0}, {8, 0xE0, 1}, {8, 0xFC, 1},
      {8, 0xFD, 0}, {8, 'A', 0},  {8, -127, 1}, // a signed char 0x81
      {10, 0x8E, 1}, {10, 0x8F, 1}, {10, 0x90, 0}, {10, 0xA1, 1}, {10, 0xF4, 1}, {10, 0xF5, 0},
      {1, 0x81, 0}, {9, 0x81, 0}, {15, 0xA1, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(MBCisLeadByte(c.kind, c.byte), c.lead) << c.kind << " " << c.byte;

  // Any call that names a kind remembers it, whatever byte it asks about. The byte 0x81 leads in
  // kind 8 and not in kind 10, and 0xA1 the other way round, so the two together tell which kind
  // is in force.
  MBCisLeadByte(8, 'a');
  EXPECT_EQ(MBCisLeadByte(MBC_KIND_REMEMBERED, 0x81), 1);
  EXPECT_EQ(MBCisLeadByte(MBC_KIND_REMEMBERED, 0xA1), 0);
  EXPECT_EQ(MBCisLeadByte(MBC_KIND_REMEMBERED, 0x81), 1); // asking does not change it
  MBCisLeadByte(10, 'a');
  EXPECT_EQ(MBCisLeadByte(MBC_KIND_REMEMBERED, 0x81), 0);
  EXPECT_EQ(MBCisLeadByte(MBC_KIND_REMEMBERED, 0xA1), 1);
  MBCisLeadByte(1, 'a');
  EXPECT_EQ(MBCisLeadByte(MBC_KIND_REMEMBERED, 0x81), 0);
}

TEST_F(Mbc, FoldingWithEachFlag) {
  // Case changes on wide letters come before folding and those on single bytes after it, so either
  // can act on a folded letter: wide small b becomes "B" with both MBC_WIDE_TO_UPPER and
  // MBC_TO_UPPER. Both single-byte flags together swap the case. A character without a single-byte
  // form, or whose group has no flag, passes through with both bytes.
  struct Case {
    std::string in;
    int flags;
    std::string out;
  } cases[] = {
      {kWideA + kWideSmallB + kWide1, MBC_NORMALIZE, "ab1"},
      {kWideA + kWideSmallB + kWide1, MBC_FOLD_LETTERS | MBC_FOLD_DIGITS, "Ab1"},
      {kWideA + kWideSmallB + kWide1, MBC_FOLD_LETTERS | MBC_TO_UPPER, "AB" + kWide1},
      {kWideA + kWideSmallB, MBC_FOLD_LETTERS | MBC_WIDE_TO_UPPER, "AB"},
      {kWideA + kWideSmallB, MBC_FOLD_LETTERS | MBC_TO_LOWER, "ab"},
      {kWideA + kWideSmallB, MBC_WIDE_TO_LOWER, "\x82\x81" + kWideSmallB},
      {kWideA + kWideSmallB, MBC_WIDE_TO_UPPER, kWideA + kWideB},
      {kWideA + kWideSmallB + kWide1, 0, kWideA + kWideSmallB + kWide1},
      // Katakana and hiragana, with their marks.
      {kKatakanaA, MBC_NORMALIZE, "\xB1"},
      {kKatakanaGa, MBC_FOLD_KATAKANA, "\xB6\xDE"},
      {"\x83\x70", MBC_FOLD_KATAKANA, "\xCA\xDF"}, // パ
      {"\x83\x94", MBC_FOLD_KATAKANA, "\xB3\xDE"}, // ヴ
      {"\x83\x40\x83\x62\x83\x8E\x83\x92\x83\x93\x83\x96",
       MBC_FOLD_KATAKANA, "\xA7\xAF\xDC\xA6\xDD\xB9"}, // ァッヮヲンヶ
      {"\x83\x7E\x83\x80", MBC_FOLD_KATAKANA, "\xD0\xD1"}, // ミム, either side of 0x837F
      {"\x83\x7F", MBC_FOLD_KATAKANA, "\x83\x7F"},         // no kana
      {kKatakanaWi + "\x83\x91", MBC_FOLD_KATAKANA, kKatakanaWi + "\x83\x91"}, // ヰヱ: no form
      {kKatakanaA, MBC_FOLD_HIRAGANA, kKatakanaA},
      {kHiraganaA + "\x82\xAA\x82\xF1", MBC_FOLD_HIRAGANA, "\xB1\xB6\xDE\xDD"}, // あがん
      {kHiraganaA, MBC_FOLD_KATAKANA, kHiraganaA},
      // Symbols; the sound marks and the prolonged sound mark come with katakana too.
      {"\x81\x40\x81\x97\x81\x69\x81\x41\x81\x75", MBC_FOLD_SYMBOLS, " @(\xA4\xA2"},
      {"\x81\x4A\x81\x4B\x81\x5B\x81\x40", MBC_FOLD_KATAKANA, "\xDE\xDF\xB0\x81\x40"},
      {"\x81\x98", MBC_FOLD_SYMBOLS, "\x81\x98"}, // § has no single-byte form
      {kKanji, MBC_NORMALIZE, kKanji},
      // Single bytes: ASCII letters only change case.
      {"aB1", MBC_TO_UPPER, "AB1"},
      {"aB1", MBC_TO_LOWER, "ab1"},
      {"aB", MBC_TO_UPPER | MBC_TO_LOWER, "Ab"},
      {"\xB1\xC0\xDE\xFD\xFE", MBC_TO_UPPER | MBC_TO_LOWER, "\xB1\xC0\xDE\xFD\xFE"},
      // A lead byte just before the end stands alone.
      {"ab\x82", MBC_NORMALIZE, "ab\x82"},
      {"", MBC_NORMALIZE, ""},
  };
  for (const Case &c : cases) EXPECT_EQ(fold(c.in, c.flags), c.out) << c.in << " " << c.flags;
}

TEST_F(Mbc, FoldingInPlaceAndAtTheEnd) {
  char text[] = "\x82\x60\x82\x82\x82\x50 \x83\x4B";
  // Folding may write over its own input because the output does not get ahead of the reading
  // position: the first six bytes shrink to three, and the last character keeps its two.
  EXPECT_EQ(MBCsjisToSingleByte(text, text, MBC_NORMALIZE), text);
  EXPECT_STREQ(text, "ab1 \xB6\xDE");

  // The terminator after a lead byte is not consumed: nothing behind it is
  // read or written.
  char tail[] = {'\x82', 0, '\x60', '\x82', 0};
  MBCsjisToSingleByte(tail, tail, MBC_NORMALIZE);
  // The explicit length is needed to compare past the terminator in the middle. The pair 82 60
  // lies beyond it and would have become a letter if the scan had taken 82 00 as one character.
  EXPECT_EQ(std::string(tail, 4), std::string("\x82\0\x60\x82", 4));
  char out[4];
  memset(out, 0x55, sizeof out);
  MBCsjisToSingleByte(tail, out, MBC_NORMALIZE);
  // The filler in the third byte shows that nothing is written after the terminator.
  EXPECT_EQ(std::string(out, 3), std::string("\x82\0\x55", 3));

  EXPECT_EQ(MBCsjisToSingleByte("a", nullptr, 0), nullptr);
  out[0] = 'x';
  // A null input gives an empty string in the output, while a null output above is refused with
  // null.
  EXPECT_EQ(MBCsjisToSingleByte(nullptr, out, 0), out);
  EXPECT_STREQ(out, "");
}

TEST_F(Mbc, UnconvertedCharactersAreReportedWithTheFlag) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(fold(kKatakanaWi + kKatakanaA, MBC_FOLD_KATAKANA | MBC_REPORT), kKatakanaWi + "\xB1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Can't convert the SJIS bytes 0x8390 to an SBC\n");
  testing::internal::CaptureStderr();
  // The same unconvertible character stays silent without MBC_REPORT, and so does the kanji, for
  // which no folding was asked.
  fold(kKatakanaWi + kKanji, MBC_FOLD_KATAKANA);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Before MBCinitTables no symbol is folded (strInitTables calls it: see
// str_read_test.cpp).
TEST(MbcDeathTest, SymbolsFoldOnceTheTablesAreMade) {
  // This style starts the program anew for the child instead of forking it. A forked child would
  // inherit the tables that the fixture had already made in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process
  EXPECT_EXIT(runChild([](Checks &check) {
                check(fold("\x81\x40\x81\x4A", MBC_FOLD_SYMBOLS | MBC_FOLD_KATAKANA) ==
                          "\x81\x40\x81\x4A",
                      "no symbols before the tables are made");
                check(fold(kKatakanaGa, MBC_FOLD_KATAKANA) == "\xB6\xDE", "kana without them");
                MBCinitTables();
                check(fold("\x81\x40\x81\x4A", MBC_FOLD_SYMBOLS) == " \xDE", "symbols after");
              }),
              testing::ExitedWithCode(0), "");
}

// Case folding never goes through the C library, whose Latin-1 locale would
// turn half-width kana into lead bytes.
TEST(MbcDeathTest, CaseFoldingIgnoresTheLatin1Locale) {
  if (!setlocale(LC_CTYPE, ".1252") && !setlocale(LC_CTYPE, "en_US.ISO-8859-1") &&
      !setlocale(LC_CTYPE, "de_DE.ISO-8859-1"))
    GTEST_SKIP() << "this host has no Latin-1 C locale";
  // The condition above changed the locale of the test process while probing for a Latin-1 one. It
  // is set back so that later tests run under "C", and the child chooses the locale again for
  // itself.
  setlocale(LC_CTYPE, "C");
  EXPECT_EXIT(runChild([](Checks &check) {
                if (!setlocale(LC_CTYPE, ".1252") && !setlocale(LC_CTYPE, "en_US.ISO-8859-1"))
                  setlocale(LC_CTYPE, "de_DE.ISO-8859-1");
                // In Latin-1, C0 and C1 are capitals whose small forms are E0 and E1. In Shift-JIS
                // those are lead bytes and would swallow the character that follows, so the bytes
                // must stay as they are.
                check(fold("\xC0\xC1z", MBC_TO_LOWER) == "\xC0\xC1z", "capitals stay");
                // The literal is split because "\xFEa" would be read as one longer hexadecimal
                // escape.
                check(fold("\xFD\xFE" "a", MBC_TO_UPPER) == "\xFD\xFE" "A", "small letters stay");
              }),
              testing::ExitedWithCode(0), "");
}

TEST_F(Mbc, Normalize) {
  // Kinds 0 and 1 are lowered as Latin-1, where C0 becomes E0. Kind 8 is folded to single bytes
  // and lowered, and -1, 9 and 10 are left unchanged.
  struct Case {
    int kind;
    std::string in, out;
  } cases[] = {
      {-1, "ABC", "ABC"},
      {0, "ABC\xC0", "abc\xE0"},
      {1, "ABC\xC0", "abc\xE0"},
      {8, kWideA + kWideSmallB + kWide1 + kKatakanaA + "Z", "ab1\xB1z"},
      {9, "ABC", "ABC"},
      {10, kWideA, kWideA},
  };
  for (const Case &c : cases) {
    std::string text = c.in;
    EXPECT_EQ(MBCnormalize(&text[0], c.kind), &text[0]);
    // Normalizing works in place and can shorten the text, while the string object keeps its old
    // length. Going through c_str() compares up to the new terminator.
    EXPECT_EQ(std::string(text.c_str()), c.out) << c.kind;
  }
  EXPECT_EQ(MBCnormalize(nullptr, 8), nullptr);
}

struct ClassCase {
  int value, cls, script;
};

TEST_F(Mbc, SingleByteClasses) {
  // Bytes A1 to DF, the half-width kana and their marks, give script 2 and the rest of the rows
  // script 1. The class is a set of bits: plain kana B1 has 0x11, while small kana A7 and the
  // sound marks DE and DF add 0x08, the bit also carried by the closing marks in the line break
  // test.
  const ClassCase cases[] = {
      {0x00, 0x80, 1}, {0x0E, 0x80, 1}, {0x7F, 0x80, 1}, {0x80, 0x80, 1},
      {'\r', 0x40, 1}, {' ', 0x40, 1},  {'\t', 0x20, 1}, {'\n', 0x20, 1},
      {'!', 0x28, 1},  {')', 0x28, 1},  {'[', 0x28, 1},  {'(', 0x24, 1},
      {']', 0x24, 1},  {'"', 0x20, 1},  {'@', 0x20, 1},  {'~', 0x20, 1},
      {'a', 0x10, 1},  {'Z', 0x10, 1},  {'5', 0x10, 1},  {0xA1, 0x29, 2},
      {0xA2, 0x25, 2}, {0xA5, 0x21, 2}, {0xA6, 0x19, 2}, {0xA7, 0x19, 2},
      {0xB0, 0x19, 2}, {0xB1, 0x11, 2}, {0xCE, 0x11, 2}, {0xD0, 0x11, 2},
      {0xDD, 0x11, 2}, {0xDE, 0x19, 2}, {0xDF, 0x19, 2}, {0x81, 0x02, 1},
      {0xA0, 0x02, 1}, {0xE0, 0x02, 1}, {0xEF, 0x02, 1}, {0xF0, 0x00, 1},
  };
  for (const ClassCase &c : cases) {
    // Starting from -1 shows that the script is written for every value, also where the class is
    // 0.
    int script = -1;
    EXPECT_EQ(MBCsingleClass(c.value, &script), c.cls) << std::hex << c.value;
    EXPECT_EQ(script, c.script) << std::hex << c.value;
  }
  EXPECT_EQ(MBCsingleClass('a', nullptr), 0x10);
}

TEST_F(Mbc, DoubleByteClassesInTheTablesOrder) {
  // Values are the two bytes joined, lead byte high, and the rows sit at the edges of the ranges.
  // Kanji begin at 889F, so 889E still falls in a gap with class 0x82 and script 9. The prolonged
  // sound mark 815B lies among the symbols but counts as katakana, script 5, so that test has to
  // come before the one for symbols.
  const ClassCase cases[] = {
      {0x8158, 0x12, 8}, {0x889F, 0x12, 8}, {0xE040, 0x12, 8}, {0x889E, 0x82, 9},
      {0x829F, 0x1A, 4}, {0x82A0, 0x12, 4}, {0x82C1, 0x1A, 4}, {0x82F1, 0x12, 4},
      {0x815B, 0x1A, 5}, {0x8340, 0x1A, 5}, {0x8341, 0x12, 5}, {0x8396, 0x1A, 5},
      {0x8394, 0x12, 5}, {0x824F, 0x12, 3}, {0x829A, 0x12, 3}, {0x839F, 0x12, 6},
      {0x8440, 0x12, 7}, {0x8491, 0x12, 7}, {0x813F, 0x82, 9}, {0x8140, 0x42, 9},
      {0x8141, 0x2A, 9}, {0x814A, 0x26, 9}, {0x814C, 0x22, 9}, {0x8157, 0x2A, 9},
      {0x8165, 0x26, 9}, {0x8166, 0x2A, 9}, {0x8179, 0x26, 9}, {0x817A, 0x2A, 9},
      {0x817B, 0x22, 9}, {0x817F, 0x82, 9}, {0x81AD, 0x22, 9}, {0x81AE, 0x00, 9},
      {0x81BE, 0x00, 9}, {0x81BF, 0x82, 9}, {0x8240, 0x82, 9},
  };
  for (const ClassCase &c : cases) {
    int script = -1;
    EXPECT_EQ(MBCdoubleClass(c.value, &script), c.cls) << std::hex << c.value;
    EXPECT_EQ(script, c.script) << std::hex << c.value;
  }
}

TEST_F(Mbc, ClassesByEncodingKind) {
  // The class tables apply to kind 8 alone. In the other kinds tried here every wide character
  // gives class 0x10 and script 9, so 82A0 is hiragana in kind 8 and nothing special in 1 or 16.
  struct Case {
    bool wide;
    int kind, value, cls, script;
  } cases[] = {
      {false, 8, 0xB1, 0x11, 2}, {false, 8, 0x81, 0x02, 1}, {false, 8, ' ', 0x40, 1},
      // Other kinds: ASCII keeps its classes, any other byte is a Latin letter.
      {false, 1, ' ', 0x40, 1},  {false, 1, ',', 0x28, 1},  {false, 1, 'a', 0x10, 1},
      {false, 1, 0xB1, 0x10, 1}, {false, 1, 0xE9, 0x10, 1}, {false, 16, 0xB1, 0x10, 1},
      {false, 16, ',', 0x28, 1}, {true, 8, 0x82A0, 0x12, 4}, {true, 1, 0x82A0, 0x10, 9},
      {true, 16, 0x82A0, 0x10, 9},
  };
  for (const Case &c : cases) {
    int script = -1;
    int cls = c.wide ? MBCwideCharClass(c.kind, c.value, &script)
                     : MBCcharClass(c.kind, c.value, &script);
    EXPECT_EQ(cls, c.cls) << c.kind << " " << std::hex << c.value;
    EXPECT_EQ(script, c.script) << c.kind << " " << std::hex << c.value;
  }
}

TEST_F(Mbc, LineBreaks) {
  // The character after the possible break comes first and the one before it second. The kind
  // fields carry the script numbers of the class tests, such as 4 for hiragana and 8 for kanji,
  // not an encoding kind.
  struct Case {
    int nextClass, nextKind, previousClass, previousKind, can;
  } cases[] = {
      {0x28, 1, 0x10, 8, 0}, // no break before a closing mark
      {0x1A, 4, 0x12, 8, 0}, // nor before a small kana
      {0x40, 1, 0x10, 1, 1}, // before a blank
      {0x10, 1, 0x10, 1, 0}, // inside a Latin word
      {0x12, 8, 0x12, 8, 1}, // between ideographs
      {0x10, 1, 0x12, 8, 1}, // from kanji to Latin
      {0x12, 8, 0x26, 9, 0}, // after an opening bracket
  };
  for (const Case &c : cases)
    EXPECT_EQ(MBCcanBreak(c.nextClass, c.nextKind, c.previousClass, c.previousKind), c.can)
        << c.nextClass << " " << c.previousClass;
}

TEST_F(Mbc, NextWord) {
  // 漢字かなカナabc
  const std::string mixed = "\x8A\xBF\x8E\x9A\x82\xA9\x82\xC8\x83\x4A\x83\x69" "abc";
  // Start and end are byte offsets with the end exclusive, so passing the end back in steps
  // through the text. Blanks and punctuation before a word are skipped: " ,(ab" from 0 gives 3 to
  // 5. A change of script ends a word, which splits the mixed text at 4, 8 and 12. With no word
  // left, both are the length of the text.
  struct Case {
    int kind;
    std::string text;
    int position, start, end;
  } cases[] = {
      {8, "ab cd", 0, 0, 2},  {8, "ab cd", 2, 3, 5},    {8, "ab cd", 5, 5, 5},
      {1, "ab cd", 0, 0, 2},  {1, "caf\xE9 ok", 0, 0, 4}, {8, " ,(ab", 0, 3, 5},
      {8, "ab,cd", 0, 0, 2},  {8, "\x0E" "a\x7F" "b.", 0, 1, 4}, {8, " .", 0, 2, 2},
      {8, mixed, 0, 0, 4},    {8, mixed, 4, 4, 8},    {8, mixed, 8, 8, 12},
      {8, mixed, 12, 12, 15}, {8, "\x82\xA0\x81\x40\x82\xA2", 0, 0, 2}, // あ　い
      {8, "ab\x82", 0, 0, 3}, {8, "ab\x82", 3, 3, 3}, {8, "", 0, 0, 0},
  };
  for (const Case &c : cases) {
    int end = -1;
    EXPECT_EQ(MBCnextWord(c.kind, c.text.c_str(), c.position, &end), c.start)
        << c.text << " from " << c.position;
    EXPECT_EQ(end, c.end) << c.text << " from " << c.position;
  }

  // The scan stops at the terminator, also after a lead byte.
  const char text[] = {'\x82', 0, 'z', 'z', 0};
  int end = -1;
  // The lone lead byte is a word of one byte here, and the terminator ends the scan at 1. The two
  // letters behind it must not be reached, even when the next call starts on the terminator.
  EXPECT_EQ(MBCnextWord(8, text, 0, &end), 0);
  EXPECT_EQ(end, 1);
  EXPECT_EQ(MBCnextWord(8, text, 1, &end), 1);
  EXPECT_EQ(end, 1);

  // Kind 16 finds the lead bytes of the kind remembered last.
  MBCisLeadByte(8, 0);
  EXPECT_EQ(MBCnextWord(MBC_KIND_REMEMBERED, "\x82\xA0\x82\xA2 x", 0, &end), 0);
  EXPECT_EQ(end, 4);
  // A null text gives the position back as both start and end, the same answer as at the end of a
  // text.
  EXPECT_EQ(MBCnextWord(8, nullptr, 3, &end), 3);
  EXPECT_EQ(end, 3);
}

} // namespace
