// The resource manager's character tables: the defaults, the files of the
// locale directory (tests/data/rmgrtab), the slots and their ranges, and the
// loading once per manager.
#include "rmgrtest.h"

#include <kyt/str.h>

#include <string.h>

#include <map>
#include <set>
#include <string>

using rmgrtest::RmgrTest;

namespace {

RmgrCharTable *xlate(int index) {
  RmgrCharTable *table = nullptr;
  return RMGRgetXlateTable(index, &table) == 0 ? table : nullptr;
}

RmgrCharTable *classes(int index) {
  RmgrCharTable *table = nullptr;
  return RMGRgetClassTable(index, &table) == 0 ? table : nullptr;
}

// The locale directory "enu" of the fixture data directory.
std::string fixtureDir() {
  return kyttest::runtimeForm(KYT_TEST_DATA) + "\\rmgrtab\\CONFIG\\enu";
}

// In a child: the fixture data directory and locale "enu".
void useFixture() {
  OSinitialize((kyttest::runtimeForm(KYT_TEST_DATA) + "\\rmgrtab").c_str());
  OSsetLocale("enu");
}

bool isIdentity(const RmgrCharTable *t) {
  for (int c = 0; c < 256; ++c)
    if (t->data[c] != c) return false;
  return true;
}

} // namespace

// This test program has no data directory: there is no locale directory.
TEST_F(RmgrTest, TableDefaults) {
  ASSERT_TRUE(!OSgetDataDir() || !*OSgetDataDir());
  RmgrCharTable *upper = xlate(0), *lower = xlate(1);
  ASSERT_TRUE(upper && lower && xlate(2) && xlate(3));
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(upper->data[c], c >= 'a' && c <= 'z' ? c - 0x20 : c) << c;
    EXPECT_EQ(lower->data[c], c >= 'A' && c <= 'Z' ? c + 0x20 : c) << c;
  }
  EXPECT_EQ(upper->length, 256);
  EXPECT_EQ(upper->name, nullptr);
  EXPECT_TRUE(isIdentity(xlate(2)) && isIdentity(xlate(3)));

  RmgrCharTable *global = classes(0);
  ASSERT_NE(global, nullptr);
  struct Case {
    int c, bits;
  } cases[] = {{'A', 0x01}, {0xDF, 0x01}, {'a', 0x02}, {0xFF, 0x02}, {'!', 0x04}, {0xD7, 0x04},
               {' ', 0x08}, {0xA0, 0x08}, {'5', 0x10}, {0x01, 0x20}, {0x7F, 0x20}, {'\t', 0x28}};
  for (const Case &c : cases) EXPECT_EQ(global->data[c.c], c.bits) << c.c;
  for (int c = 0; c < 256; ++c) {
    EXPECT_NE(global->data[c], 0) << c;
    EXPECT_EQ(global->data[c] & 0xC0, 0) << c;
  }

  // Empty slots and indexes outside the slots give no table.
  for (int i : {4, 11}) {
    RmgrCharTable *t = upper;
    EXPECT_EQ(RMGRgetXlateTable(i, &t), KYT_E_UNEXPECTED) << i;
    EXPECT_EQ(t, nullptr);
  }
  for (int i : {-1, 12, 1000}) {
    RmgrCharTable *t = upper;
    EXPECT_EQ(RMGRgetXlateTable(i, &t), KYT__CORE_E_INVALIDARG) << i;
    EXPECT_EQ(t, nullptr);
  }
  RmgrCharTable *t = upper;
  EXPECT_EQ(RMGRgetClassTable(1, &t), KYT_E_UNEXPECTED);
  EXPECT_EQ(RMGRgetClassTable(8, &t), KYT_E_UNEXPECTED);
  EXPECT_EQ(RMGRgetClassTable(9, &t), KYT__CORE_E_INVALIDARG);
  EXPECT_EQ(RMGRgetClassTable(-1, &t), KYT__CORE_E_INVALIDARG);
  EXPECT_EQ(t, nullptr);

  // Loaded once: a second load keeps the tables callers hold.
  EXPECT_EQ(RMGRloadTables(_RMGRinitialize()), 0);
  EXPECT_EQ(xlate(0), upper);
  EXPECT_EQ(upper->data[(unsigned char)'a'], 'A');
  EXPECT_EQ(RMGRloadTables(nullptr), KYT_E_UNEXPECTED);
}

TEST_F(RmgrTest, TableFileReaders) {
  const std::string dir = fixtureDir() + "\\";
  RmgrCharTable *table = _RMGRnewXlateTable(nullptr, nullptr, "start");
  ASSERT_NE(table, nullptr);
  memset(table->data, 0xEE, 256);
  // A file that cannot be opened leaves the table as it was.
  EXPECT_EQ(_RMGRreadXlateFile(table, (dir + "missing.x").c_str()), 0);
  EXPECT_EQ(_RMGRreadClassFile(table, (dir + "missing.i").c_str()), 0);
  EXPECT_EQ(_RMGRreadXlateFile(table, nullptr), 0);
  EXPECT_EQ(table->data[(unsigned char)'b'], 0xEE);
  EXPECT_STREQ(table->name, "start");
  // Read: the identity first; "#name" of any length renames the table.
  EXPECT_EQ(_RMGRreadXlateFile(table, (dir + "t8.x").c_str()), 1);
  EXPECT_STREQ(table->name,
               "A translation table whose name is longer than sixty-three characters");
  EXPECT_EQ(table->data[(unsigned char)'a'], '8');
  EXPECT_EQ(table->data[(unsigned char)'b'], 'b');
  kyt::detail::freeCharTable(table);

  static const unsigned char zeros[256] = {};
  RmgrCharTable *global = _RMGRnewClassTable(nullptr, nullptr, nullptr);
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(memcmp(global->data, zeros, 256), 0);
  memcpy(global->data, classes(0)->data, 256);
  // "#bits 64" sets 0x40 for a and b only, "#bits 384" 0x80 for the items
  // in range up to column 127; "#name" is not applied.
  ASSERT_EQ(_RMGRreadClassFile(global, (dir + "GLOBAL.I").c_str()), 1);
  struct Case {
    int c, bits;
  } cases[] = {
      {'a', 0x42}, {'b', 0x42}, {'@', 0x04}, // not the value 64
      {'Z', 0x01},                           // items before the first #bits set nothing
      {200, 0x81}, {201, 0x81}, {202, 0x01}, // a line ends at 127 characters
      {0xFF, 0x02}, {44, 0x04},              // 0x1FF and 300 are not 255 and 44
  };
  for (const Case &c : cases) EXPECT_EQ(global->data[c.c], c.bits) << c.c;
  EXPECT_EQ(global->name, nullptr);
  kyt::detail::freeCharTable(global);
}

TEST_F(RmgrTest, TablesFromTheLocaleDirectory) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
    useFixture();
    RmgrCharTable *upper = xlate(0), *lower = xlate(1), *accent = xlate(3);
    check(upper && lower && accent, "tables");
    if (!upper || !lower || !accent) return;
    check(upper->data[(unsigned char)'a'] == 'A' && upper->data[0xE0] == 0xC0, "upper.X read");
    check(upper->data[(unsigned char)'b'] == 'b', "read from the identity");
    check(lower->data[(unsigned char)'A'] == 'a' && lower->data[(unsigned char)'B'] == 'B', "lower.X read");
    check(lower->name && strcmp(lower->name, "Lower case table") == 0, "#name renames");
    check(accent->data[0xE9] == 'e' && isIdentity(xlate(2)), "accent.X read, identity kept");
    // Of the class files only global.i is read.
    check(classes(0) && classes(0)->data[(unsigned char)'q'] == 0x02 && classes(1) == nullptr, "other.i not read");

    // Eight of the nine named files; which one is left out depends on the
    // directory order.
    const std::map<std::string, char> names = {
        {"Table 1", '1'}, {"Table 2", '2'}, {"Table 3", '3'}, {"Table 4", '4'},
        {"Table 5", '5'}, {"Table 6", '6'}, {"Table 7", '7'},
        {"A translation table whose name is longer than sixty-three characters", '8'},
        {"t9.x", '9'}};
    std::set<std::string> seen;
    for (int i = 4; i < 12; ++i) {
      RmgrCharTable *t = xlate(i);
      check(t && t->name, "named slot filled");
      if (!t || !t->name) continue;
      auto it = names.find(t->name);
      check(it != names.end() && t->data[(unsigned char)'a'] == it->second, "named table read from its file");
      seen.insert(t->name);
    }
    check(seen.size() == 8, "eight distinct named tables");
    RmgrCharTable *none = upper;
    check(RMGRgetXlateTable(12, &none) == KYT__CORE_E_INVALIDARG && !none, "no ninth slot");

    // A second load leaves everything as it is.
    RmgrCharTable *named = xlate(4);
    check(RMGRloadTables(_RMGRinitialize()) == 0 && xlate(4) == named && xlate(0) == upper,
          "loaded once");
    _RMGRterminate();
    check(xlate(0) && xlate(0)->data[0xE0] == 0xC0, "a new manager reads the files again");
  }),
              testing::ExitedWithCode(0), "");
}

// The listing names GLOBAL.I; the file is opened as the path template
// spells it, global.I (found without regard to letter case, as on Win32).
TEST_F(RmgrTest, GlobalClassFileInAnyLetterCase) {
  ASSERT_EQ(OSfileKind((fixtureDir() + "\\global.I").c_str()), OS_KIND_FILE);
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
    useFixture();
    RmgrCharTable *global = classes(0);
    check(global && global->data[(unsigned char)'a'] == 0x42 && global->data[(unsigned char)'@'] == 0x04, "GLOBAL.I read");
  }),
              testing::ExitedWithCode(0), "");
}
