// Translation and class tables from files, the locale directory, and the
// tables rebuilt from the C library.
#include <kyt/str.h>

#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include "testutil.h"

#include <gtest/gtest.h>

#include <locale.h>
#include <string.h>

#include <string>

using kyttest::Checks;
using kyttest::runChild;
using kyttest::ScratchDir;

TEST(StrRead, TranslationFile) {
  ScratchDir dir;
  std::string path = dir.write("t.x",
                               "# a comment\r\n"
                               "\r\n"
                               "'a' 66\r\n"           // quoted character, number
                               "'b' 'c'\r\n"          // two quoted characters
                               "0x41 'z'\r\n"         // hexadecimal, quoted
                               "067 0x44\n"           // octal, hexadecimal
                               "300 1\r\n"            // out of range: ignored
                               "-1 5\r\n"             // out of range: ignored
                               "'d' 256\r\n"          // out of range: ignored
                               "garbage\r\n"          // no mapping: ignored
                               "#name   Custom table\r\n"
                               "' ' '_'\r\n");
  unsigned char table[256];
  memset(table, 0xEE, sizeof table);
  NamedXlateTable named;
  ASSERT_EQ(strReadXlateFile(table, path.c_str(), &named), 1);
  EXPECT_STREQ(named.name, "Custom table");
  EXPECT_EQ(table[(unsigned char)'a'], 'B');
  EXPECT_EQ(table[(unsigned char)'b'], 'c');
  EXPECT_EQ(table[(unsigned char)'A'], 'z');
  EXPECT_EQ(table[(unsigned char)'7'], 'D');
  EXPECT_EQ(table[(unsigned char)' '], '_');
  for (int c : {0, 1, 5, (int)'c', (int)'d', (int)'g', 0xFF}) EXPECT_EQ(table[c], c) << c;

  // Numbers too large for an int are out of range too, never wrapped into
  // it; an over-long line is read as its first 79 characters, its rest
  // dropped (a line of exactly 79 is whole).
  const std::string filler(78, 'x');
  std::string hostile = dir.write("big.x",
                                  "4294967363 66\r\n"        // 2^32 + 'C'
                                  "'e' 4294967362\r\n"       // 2^32 + 'B'
                                  "0x100000046 'q'\n"         // 2^32 + 'F'
                                  "18446744073709551687 1\n" // 2^64 + 'G'
                                  "#" + filler + "'h' 'H'\r\n"
                                  "'i' 'I'" + std::string(72, ' ') + "'k' 'K'\n"
                                  "#" + filler + "\r\n"
                                  "'j' 'J'\r\n"
                                  "#" + filler + "\n"
                                  "'l' 'L'\n");
  ASSERT_EQ(strReadXlateFile(table, hostile.c_str(), nullptr), 1);
  for (int c : {(int)'C', (int)'e', (int)'F', (int)'G', (int)'h', (int)'k'})
    EXPECT_EQ(table[c], c) << c;
  EXPECT_EQ(table[(unsigned char)'i'], 'I');
  EXPECT_EQ(table[(unsigned char)'j'], 'J');
  EXPECT_EQ(table[(unsigned char)'l'], 'L');

  // The name defaults to the path, cut to 63 characters.
  std::string plain = dir.write(std::string(70, 'n') + ".x", "'a' 'b'\r\n");
  ASSERT_EQ(strReadXlateFile(table, plain.c_str(), &named), 1);
  EXPECT_EQ(std::string(named.name), plain.substr(0, 63));

  // A file that cannot be opened leaves the table untouched.
  memset(table, 0xEE, sizeof table);
  EXPECT_EQ(strReadXlateFile(table, dir.path("missing.x").c_str(), &named), 0);
  EXPECT_EQ(table[(unsigned char)'a'], 0xEE);
  EXPECT_EQ(strReadXlateFile(table, nullptr, nullptr), 0);
}

TEST(StrRead, ClassFile) {
  ScratchDir dir;
  unsigned char table[256];
  memset(table, 0xFF, sizeof table);
  std::string space = dir.write("space.I", "#name spaces\r\n32\r\n");
  NamedXlateTable named;
  ASSERT_EQ(strReadClassFile(table, 0x08, space.c_str(), &named), 1);
  EXPECT_STREQ(named.name, "spaces");
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table[c], c == 0x20 ? 0xFF : 0xF7) << c;

  memset(table, 0, sizeof table);
  std::string items = dir.write("mixed.I", "'a'\t0x62  99 ' '\r\n# 'q'\r\n300 -4 'x'\r\n");
  ASSERT_EQ(strReadClassFile(table, 0x10, items.c_str(), nullptr), 1);
  for (int c = 0; c < 256; ++c) {
    bool member = c == 'a' || c == 'b' || c == 'c' || c == ' ' || c == 'x';
    EXPECT_EQ(table[c], member ? 0x10 : 0) << c;
  }

  EXPECT_EQ(strReadClassFile(table, 0x10, dir.path("none.I").c_str(), nullptr), 0);
  EXPECT_EQ(table[(unsigned char)'a'], 0x10);

  // The rest of an over-long line is dropped, not read as a line of its own.
  memset(table, 0, sizeof table);
  std::string longLine = dir.write("long.I", "#" + std::string(78, 'x') + "'k' 0x6D\r\n'l'\r\n");
  ASSERT_EQ(strReadClassFile(table, 0x10, longLine.c_str(), nullptr), 1);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table[c], c == 'l' ? 0x10 : 0) << c;
}

TEST(StrRead, LocaleDirectory) {
  EXPECT_EXIT(runChild([](Checks &check) {
                ScratchDir data;
                // Spelt otherwise than the templates spell them ("CONFIG",
                // "upper.X"), the directory and the files are found, as on
                // Win32: UPPER.x is found in the listing and opened as upper.X.
                std::filesystem::create_directories(kyttest::native(data.path("config\\enu")));
                data.write("config\\enu\\UPPER.x", "'a' 'Q'\r\n");
                data.write("config\\enu\\Greek.X", "#name Greek\r\n'a' 0xE1\r\n");
                data.write("config\\enu\\plain.x", "'a' 'p'\r\n");
                data.write("config\\enu\\Space.i", "32\r\n");
                data.write("config\\enu\\notes.txt", "'a' 'n'\r\n");
                // The path templates settle the locale on first use (without a
                // data directory, to "C"): load them before choosing it.
                PATHinitialize();
                OSsetLocale("enu");
                // A trailing separator of the data directory is not doubled.
                strReadTables((data.path() + "\\").c_str());
                check(strXtab_upper[(unsigned char)'a'] == 'Q', "upper table read");
                check(strXtab_upper[(unsigned char)'b'] == 'b', "upper table starts from the identity");
                check(strXtab_lower[(unsigned char)'A'] == 'a', "lower table kept");
                check((strItab_global[0x20] & 0x08) && !(strItab_global[(unsigned char)'\t'] & 0x08),
                      "space class read");
                check((strItab_global[(unsigned char)'A'] & 0x01) != 0, "other classes kept");
                unsigned char *greek = strFindXlateTable("GREEK");
                check(greek && greek[(unsigned char)'a'] == 0xE1, "named table by its #name");
                // The name defaults to the path, cut to 63 characters.
                std::string plainPath = data.path("CONFIG\\enu\\plain.x").substr(0, 63);
                unsigned char *plain = strFindXlateTable(plainPath.c_str());
                check(plain && plain[(unsigned char)'a'] == 'p', "named table by its path");
                check(strFindXlateTable("notes") == nullptr, "only .x files");
                check(strFindXlateTable(nullptr) == nullptr, "null name");
                strFreeTables();
                check(strFindXlateTable("Greek") == nullptr, "list freed");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(StrRead, InitOncePerProcess) {
  EXPECT_EXIT(runChild([](Checks &check) {
                ScratchDir data;
                std::filesystem::create_directories(kyttest::native(data.path("CONFIG\\enu")));
                data.write("CONFIG\\enu\\lower.X", "'A' 'z'\r\n");
                OSsetLocale("enu");
                OSinitialize(data.path().c_str());
                strInitTables();
                check(strXtab_lower[(unsigned char)'A'] == 'z', "read at first use");
                char folded[8];
                MBCsjisToSingleByte("\x81\x40", folded, MBC_FOLD_SYMBOLS);
                check(strcmp(folded, " ") == 0, "the multibyte tables made too");
                strXtab_lower[(unsigned char)'A'] = 'a';
                strInitTables();
                check(strXtab_lower[(unsigned char)'A'] == 'a', "not read again");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(StrRead, ResetFromCLibrary) {
  EXPECT_EXIT(runChild([](Checks &check) {
                setlocale(LC_CTYPE, "C");
                strResetTables();
                check(strItab_global[(unsigned char)'A'] == 0x01 && strItab_global[(unsigned char)'z'] == 0x02, "letters");
                check(strItab_global[(unsigned char)'!'] == 0x04 && strItab_global[(unsigned char)' '] == 0x08, "punct, space");
                check(strItab_global[(unsigned char)'5'] == 0 && strItab_global[1] == 0, "no digit or control bits");
                check(strItab_global[0xC0] == 0, "C locale has no Latin-1 letters");
                check(strXtab_upper[(unsigned char)'a'] == 'A' && strXtab_upper[0xE0] == 0xE0, "upper");
                check(strXtab_lower[(unsigned char)'A'] == 'a' && strXtab_lower[(unsigned char)'a'] == 'a', "lower");
                check(strXtab_same[0x80] == 0x80, "same");
              }),
              testing::ExitedWithCode(0), "");
}
