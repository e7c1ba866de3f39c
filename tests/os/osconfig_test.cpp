// Settings lookup: private-profile reads, settings tables, configuration
// files with sections and nested SYSCONFIG files, the collection list.
#include <kyt/os.h>

#include "platform/platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using kyttest::Checks;
using kyttest::runChild;
using kyttest::ScratchDir;

namespace {

const std::string kIniData = std::string(KYT_TEST_DATA) + "/ini/";

// Cuts a line at each bar, so a line with six bars gives seven fields, some of them perhaps empty.
// A backslash followed by t becomes a tab, which lets the case file hold tabs in readable form,
// and a carriage return is dropped wherever it stands.
std::vector<std::string> splitFields(const std::string &line) {
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '|') {
      fields.push_back(field);
      field.clear();
    } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 't') {
      field += '\t';
      i++;
    } else if (line[i] != '\r') {
      field += line[i];
    }
  }
  fields.push_back(field);
  return fields;
}

// The values of a settings table read from a file, with their defaults.
struct Settings {
  // Each cell is an intptr_t because the table uses one kind of destination for numbers,
  // characters and string pointers alike.
  intptr_t number = -1, character = '?', text = 0, list = 0;
  std::vector<SettingDescriptor> table;
  Settings() {
    // The rows hold the addresses of this object's own cells, so a copied or moved Settings would
    // still write into the old one. The row with a null name ends the table.
    table = {{"NUMBER", OS_SETTING_INT, &number, -1},
             {"CHAR", OS_SETTING_CHAR, &character, '?'},
             {"TEXT", OS_SETTING_STRING, &text, 0},
             {"LIST", OS_SETTING_LIST, &list, 0},
             {nullptr, 0, nullptr, 0}};
  }
  // Both strings are freed here, so at this point the cells must hold null or memory that OSfree
  // accepts. A test that puts a static string in one has to clear it first.
  ~Settings() {
    OSfree((void *)text);
    OSfree((void *)list);
  }
  // A null cell reads as "(null)", so that a comparison can tell a value never set from an empty
  // string.
  std::string str(intptr_t cell) const { return cell ? (const char *)cell : "(null)"; }
  std::string textValue() const { return str(text); }
  std::string listValue() const { return str(list); }
  bool read(const std::string &path, const char *section, int depth = 0) {
    return OSreadConfigFile(table.data(), path.c_str(), section, depth) != 0;
  }
};

// The settings-file lookup of a test child: what the fake value pool holds.
const char *overrideValue = nullptr;
KytStatus overrideStatus = 0;
// A negative status is returned before the key is looked at, so it wins over any value set. For a
// key other than DATA_DIR the call succeeds and leaves *value as it was.
KytStatus fakePool(const char *key, const char **value) {
  if (overrideStatus < 0) return overrideStatus;
  if (overrideValue && strcmp(key, "DATA_DIR") == 0) *value = overrideValue;
  return 0;
}

} // namespace

// The table holds the answers of the Win32 reader: the win32 build asks the
// system's reader, the posix build ours.
TEST(OsConfig, PrivateProfileReadersAgreeWithTheSharedTable) {
  // Opened as binary, so carriage returns reach the code on each platform: a blank line may be a
  // lone '\r', which the loop skips, and splitFields drops those at the end of a case.
  std::ifstream in(kyttest::native(kIniData + "profile.cases"), std::ios::binary);
  ASSERT_TRUE(in) << kIniData;
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line[0] == '\r') continue;
    std::vector<std::string> f = splitFields(line);
    // The fields are the kind of case, the file, the section, the key, the default, the buffer
    // size and the expected answer. The checks below index them by position, hence the ASSERT.
    ASSERT_EQ(f.size(), 7u) << line;
    std::string file = kIniData + f[1];
    const char *section = f[2].c_str(), *key = f[3].c_str();
    SCOPED_TRACE(line);
    if (f[0] == "i") {
      EXPECT_EQ(PLATprofileInt(section, key, atoi(f[4].c_str()), file.c_str()), atoi(f[6].c_str()));
      continue;
    }
    // The buffer is filled with a nonzero byte, so a terminator found in it was written by the
    // call and is not left over from the allocation.
    std::vector<char> buf((size_t)atoi(f[5].c_str()), '\x7f');
    size_t n = PLATprofileString(section, key, f[4].c_str(), buf.data(), buf.size(), file.c_str());
    // An "n" case gives only the length expected, not the text. Comparing strlen with the returned
    // count also shows that the result ends where the call says it does.
    if (f[0] == "n") {
      EXPECT_EQ(n, (size_t)atoi(f[6].c_str()));
      EXPECT_EQ(strlen(buf.data()), n);
    } else {
      EXPECT_STREQ(buf.data(), f[6].c_str());
      EXPECT_EQ(n, f[6].size());
    }
    cases++;
  }
  // Without this, a case file that yields no string cases would let the test pass with nothing
  // compared.
  EXPECT_GT(cases, 0);
}

TEST(OsConfig, ConfigFileKeysValuesAndComments) {
  ScratchDir d;
  OSputenv("KYT_CFG_VAR", "expanded");
  // Keys match in any case, but a blank before the equals sign belongs to the key, so "char " and
  // "TEXT " set nothing. Only the first equals sign divides a line: "list=two=2" gives "two=2". A
  // string keeps its first occurrence, while a list gathers them all, joined by semicolons.
  std::string cfg = d.write("a.cfg",
                            "# comment\r\n"
                            "; TEXT=from a comment\r\n"
                            "\r\n"
                            "NUMBER=  42xyz  \r\n"
                            "char = yes\r\n"
                            "TEXT =not this: the key keeps its blank\r\n"
                            "text=\t $KYT_CFG_VAR/dir \t\r\n"
                            "TEXT=second occurrence\r\n"
                            "LIST=one\r\n"
                            "LIST\r\n"
                            "list=two=2\r\n");
  Settings s;
  ASSERT_TRUE(s.read(cfg, nullptr));
  EXPECT_EQ(s.number, 42);
  EXPECT_EQ(s.character, '?') << "\"char \" is not the key CHAR";
  EXPECT_EQ(s.textValue(), "expanded\\dir");
  EXPECT_EQ(s.listValue(), "one;LIST;two=2") << "a line without = is its own value";
}

TEST(OsConfig, ConfigFileSections) {
  ScratchDir d;
  // A null section reads every entry, whatever header it stands under. A named one matches in any
  // case and despite blanks after the bracket. The second header ends the reading although it
  // names the same section again.
  std::string cfg = d.write("s.cfg",
                            "LIST=outside\n"
                            "[Other]\n"
                            "LIST=other\n"
                            "[ldoc]  \n"
                            "LIST=first\n"
                            "[LDOC] = ignored\n"
                            "LIST=never read\n");
  Settings all, ldoc, ldocAgain, missing;
  ASSERT_TRUE(all.read(cfg, nullptr));
  EXPECT_EQ(all.listValue(), "outside;other;first;never read");
  ASSERT_TRUE(ldoc.read(cfg, "LDoc"));
  EXPECT_EQ(ldoc.listValue(), "first") << "the next section change ends the reading";
  ASSERT_TRUE(missing.read(cfg, "absent"));
  // A section that does not occur is no failure: the read succeeds and the cell keeps its default.
  EXPECT_EQ(missing.list, 0);
  // The header's last character is dropped whatever it is.
  std::string odd = d.write("odd.cfg", "[ldocX\nLIST=odd\n");
  ASSERT_TRUE(ldocAgain.read(odd, "ldoc"));
  EXPECT_EQ(ldocAgain.listValue(), "odd");
}

TEST(OsConfig, ConfigFileFailures) {
  ScratchDir d;
  Settings s;
  EXPECT_FALSE(s.read(d.path("missing.cfg"), nullptr));
  EXPECT_FALSE(s.read(d.path(), nullptr)) << "a directory";
  // The file exists and is readable, so only the depth of 2 can make this fail. Depths 0 and 1 are
  // read, as the nested tests show.
  EXPECT_FALSE(s.read(d.write("ok.cfg", "LIST=x\n"), nullptr, 2)) << "too deep";
  EXPECT_EQ(s.list, 0);
  EXPECT_TRUE(s.read(d.write("empty.cfg", ""), nullptr));
}

TEST(OsConfig, OverlongLinesAreCutAndTheirRestDropped) {
  ScratchDir d;
  // The mark and 2047 letters make exactly 2048 characters, so the cut falls right before
  // "LIST=smuggled". If the rest of the line were taken as a new line, it would show up in the
  // list.
  std::string comment = "#" + std::string(2047, 'c') + "LIST=smuggled\n";
  // The key and equals sign take 5 of the 2048 characters kept, which leaves 2043 of the 3000
  // letters.
  std::string value = "LIST=" + std::string(3000, 'v') + "\n";
  std::string exact = "TEXT=" + std::string(2043, 't') + "\n"; // 2048 characters
  OSputenv("KYT_CFG_BIG", std::string(5000, 'b').c_str());
  std::string cfg = d.write("long.cfg", comment + value + exact + "LIST=after\nLIST=$KYT_CFG_BIG\n");
  Settings s;
  ASSERT_TRUE(s.read(cfg, nullptr));
  EXPECT_EQ(s.listValue(), std::string(2043, 'v') + ";after;" + std::string(2048, 'b'))
      << "an expansion is cut at 2048 characters";
  EXPECT_EQ(s.textValue(), std::string(2043, 't'));
}

TEST(OsConfig, NestedSysconfigFiles) {
  ScratchDir d;
  OSputenv("KYT_CFG_DIR", d.path().c_str());
  d.write("b.cfg", "LIST=b-outside\n[windows]\nLIST=b\nTEXT=from b\n[next]\nLIST=b-next\n");
  d.write("c.cfg", "[Windows]\nSYSCONFIG=$KYT_CFG_DIR\\b.cfg\nLIST=c\n");
  // Nested files are read where the SYSCONFIG line stands, so their entries fall between "a" and
  // "a2", and b.cfg sets TEXT before the line further down can. They are read for their Windows
  // section, not for ldoc, which leaves out "b-outside" and "b-next". The empty name between the
  // two semicolons is passed over.
  std::string a = d.write("a.cfg",
                          "[ldoc]\n"
                          "LIST=a\n"
                          "SYSCONFIG=$KYT_CFG_DIR\\b.cfg;;" + d.path("missing.cfg") +
                              ";$KYT_CFG_DIR\\c.cfg\n"
                          "TEXT=from a\n"
                          "LIST=a2\n");
  Settings s;
  ASSERT_TRUE(s.read(a, "ldoc")) << "a missing nested file is skipped";
  // c.cfg is at depth 1, so the b.cfg it names (depth 2) is not read.
  EXPECT_EQ(s.listValue(), "a;b;c;a2");
  EXPECT_EQ(s.textValue(), "from b") << "the first occurrence wins";
}

TEST(OsConfig, SysconfigLoopsStopAtTheDepthLimit) {
  ScratchDir d;
  // Written empty first to learn its path, then again with that path inside. The outer read adds
  // "self" at depth 0, the nested one adds it at depth 1, and the third, at depth 2, is refused.
  std::string self = d.write("self.cfg", "");
  kyttest::writeFile(self, "[Windows]\nLIST=self\nSYSCONFIG=" + self + "\n");
  Settings s;
  ASSERT_TRUE(s.read(self, "Windows"));
  EXPECT_EQ(s.listValue(), "self;self");

  std::string x = d.path("x.cfg"), y = d.path("y.cfg");
  kyttest::writeFile(x, "[Windows]\nLIST=x\nSYSCONFIG=" + y + "\n");
  kyttest::writeFile(y, "[Windows]\nLIST=y\nSYSCONFIG=" + x + "\n");
  Settings t;
  // x.cfg is read at depth 0 and y.cfg at depth 1; the x.cfg that y.cfg names would be depth 2, so
  // "x" appears once.
  ASSERT_TRUE(t.read(x, nullptr));
  EXPECT_EQ(t.listValue(), "x;y");
}

// Runs in a child process, so the settings file path and the environment set here do not reach the
// other tests.
TEST(OsConfigDeathTest, IniSettingsOfEveryKind) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir d;
        OSputenv("KYT_CFG_DIR", d.path().c_str());
        d.write("more.cfg", "[Windows]\nLIST=nested\n");
        // Unlike in the configuration files above, blanks around the equals sign are allowed here
        // and 0x10 is read as hexadecimal. The SYSCONFIG file adds its Windows entries to the list
        // at the place of its line.
        std::string ini = d.write("lumadoc.ini",
                                  "[ldoc]\n"
                                  "NUMBER = 0x10\n"
                                  "CHAR = xyz\n"
                                  "TEXT = \"$KYT_CFG_DIR/file\"\n"
                                  "LIST=one\n"
                                  "SYSCONFIG=$KYT_CFG_DIR\\more.cfg\n"
                                  "LIST=two\n"
                                  "[big]\n"
                                  "TEXT=$KYT_CFG_BIG$KYT_CFG_BIG\n"
                                  "[other]\n"
                                  "TEXT=\n");
        check(OSsetIniFilePath(ini.c_str()) == 1, "settings file");
        Settings s;
        check(OSreadIniSettings(s.table.data(), "lumadoc.ini", "ldoc", "lumadoc") == 0, "read");
        check(s.number == 16, "integer through the profile reader");
        check(s.character == 'x', "first character");
        check(s.textValue() == d.path() + "\\file", "quotes removed, then expanded");
        check(s.listValue() == "one;nested;two", "list with SYSCONFIG");

        // Two expansions of 2000 characters make 4000, which is over the limit of 3072. This limit
        // is larger than the 2048 of the configuration files.
        OSputenv("KYT_CFG_BIG", std::string(2000, 'b').c_str());
        Settings big;
        check(OSreadIniSettings(big.table.data(), "lumadoc.ini", "big", "lumadoc") == 0, "read");
        check(big.textValue() == std::string(3072, 'b'), "an expansion is cut at 3072 characters");

        Settings other;
        static const char def[] = "default text";
        // Row 2 is TEXT. Its default is a static array, so the check below can compare pointers
        // and show that the default itself is handed out, not a copy.
        other.table[2].def = (intptr_t)def;
        check(OSreadIniSettings(other.table.data(), "lumadoc.ini", "other", "lumadoc") == 0, "read");
        check(other.number == -1 && other.character == '?', "defaults");
        check(other.text == (intptr_t)def, "an empty value keeps the default pointer");
        // The cell points at the static array, which the destructor of Settings would otherwise
        // pass to OSfree.
        other.text = 0;
        check(other.list == 0, "no list");
      }),
      testing::ExitedWithCode(0), "");
}

TEST(OsConfigDeathTest, ConfigValueFromTheSettingsFile) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir d;
        char dst[16];
        // No settings file and nothing in the pool.
        SettingDescriptor table[] = {{"TEXT", OS_SETTING_STRING, nullptr, 0}, {nullptr, 0, nullptr, 0}};
        intptr_t untouched = 77;
        table[0].destination = &untouched;
        // The machine running the test may have a lumadoc.ini of its own, and then the answers for
        // a missing file cannot be checked.
        if (!OSgetIniFilePath("lumadoc.ini")) {
          strcpy(dst, "junk");
          check(OSgetConfigValue("lumadoc", "ldoc", "DATA_DIR", 0, dst, sizeof dst) == nullptr, "no file");
          check(dst[0] == 0, "dst emptied");
          check(OSreadIniSettings(table, "lumadoc.ini", "ldoc", "lumadoc") == KYT__CORE_E_FILE_NOT_FOUND,
                "file not found");
          check(untouched == 77, "destinations untouched");
        }
        std::string ini = d.write("lumadoc.ini",
                                  "[ldoc]\n"
                                  "DATA_DIR = d:\\data\\longer than the buffer\n"
                                  "BLANK =   \n"
                                  "LIBRARY_PATH=a\n"
                                  "SYSCONFIG=" + d.write("lib.cfg", "[Windows]\nLIBRARY_PATH=b\n") + "\n");
        check(OSsetIniFilePath(ini.c_str()) == 1, "settings file");
        check(OSgetConfigValue("lumadoc", "ldoc", "data_dir", 0, dst, sizeof dst) == dst, "found");
        // The buffer of 16 holds 15 characters and the terminator, so the value ends after
        // "longer" and its blank. A value that is cut still counts as found.
        check(strcmp(dst, "d:\\data\\longer ") == 0, "cut to the buffer");
        check(OSgetConfigValue("lumadoc", "ldoc", "BLANK", 0, dst, sizeof dst) == nullptr, "blanks only");
        check(dst[0] == 0, "dst empty");
        check(OSgetConfigValue("lumadoc", "ldoc", "ABSENT", 0, dst, sizeof dst) == nullptr, "absent");
        // With 1 as the fourth argument the values are joined as a list, including those from the
        // Windows section of the SYSCONFIG file.
        check(OSgetConfigValue("lumadoc", "ldoc", "LIBRARY_PATH", 1, dst, sizeof dst) == dst &&
                  strcmp(dst, "a;b") == 0,
              "list");

        // The value pool comes first, even for a key the file lacks.
        _OSsetSettingsOverride(fakePool);
        overrideValue = "from the pool";
        check(OSgetConfigValue("lumadoc", "ldoc", "DATA_DIR", 0, dst, sizeof dst) == dst &&
                  strcmp(dst, "from the pool") == 0,
              "pool wins");
        // The file still has a DATA_DIR and overrideValue is still set, yet neither is used: after
        // a failure of the pool there is no falling back to the file.
        overrideStatus = KYT__CORE_E_MEMORY;
        check(OSgetConfigValue("lumadoc", "ldoc", "DATA_DIR", 0, dst, sizeof dst) == nullptr && !dst[0],
              "a pool failure gives null");
        _OSsetSettingsOverride(nullptr);
      }),
      testing::ExitedWithCode(0), "");
}

TEST(OsConfigDeathTest, ConfigFileNameOverride) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir empty;
        OSputenv("KYT_WINDIR", empty.path().c_str());
        char *dir = OSgetProgramDir();
        std::string ini = std::string(dir) + "\\kyt-osconfig-custom.ini";
        OSfree(dir);
        kyttest::writeFile(ini, "[ldoc]\nDATA_DIR=custom\n");
        OSsetConfigFileName(std::string(300, 'n').c_str()); // ignored: too long
        OSsetConfigFileName("");                            // ignored
        OSsetConfigFileName("kyt-osconfig-custom.ini");
        char dst[64];
        const char *got = OSgetConfigValue("lumadoc", "ldoc", "DATA_DIR", 0, dst, sizeof dst);
        // The file lies in the program's directory, not in a ScratchDir, so it has to be removed
        // by hand. That happens before the result is checked.
        remove(kyttest::native(ini).c_str());
        check(got && strcmp(dst, "custom") == 0, "file name override");
      }),
      testing::ExitedWithCode(0), "");
}

TEST(OsConfig, CollectionList) {
  ScratchDir d;
  std::string one = d.write("one.ini", "[windows]\nCOLLECTION=first\n");
  std::string none = d.write("none.ini", "[windows]\nOTHER=x\n");
  std::string two = d.write("two.ini", "[Windows]\nCOLLECTION = second \n");
  // The files named by SYSCONFIG are visited in order and the COLLECTION of each is taken. The
  // file without one, the empty name and the missing file add neither text nor a separator.
  std::string ini = d.write("lumadoc.ini", "[ldoc]\nSYSCONFIG=" + one + ";" + none + ";;" +
                                               d.path("missing.ini") + ";" + two + "\n");
  char *out = nullptr;
  EXPECT_EQ(OSgetCollectionList(&out, "ldoc", ini.c_str()), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "first;second");
  EXPECT_EQ(OSgetCollectionList(&out, "ldoc", ini.c_str()), 0);
  EXPECT_STREQ(out, "first;second;first;second") << "appended to what out holds";
  OSfree(out);
  // OSfree leaves the pointer as it was, and the next call would append to the freed string.
  // Starting from null also shows that an absent section succeeds without allocating a list.
  out = nullptr;
  EXPECT_EQ(OSgetCollectionList(&out, "absent", ini.c_str()), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(OSgetCollectionList(nullptr, "ldoc", ini.c_str()), KYT__CORE_E_INVALIDARG);
}
