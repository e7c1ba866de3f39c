// Environment, settings file, variable expansion and locale.
#include <kyt/os.h>

#include "platform/platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using kyttest::Checks;
using kyttest::runChild;
using kyttest::ScratchDir;

namespace {


// bufLen leaves out the terminator, hence the extra byte. The buffer starts full of a non-zero
// filler, so the result ends in the right place only if OSexpandVariables writes the terminator
// itself.
std::string expand(const char *text, int bufLen = 255) {
  std::string buf((size_t)bufLen + 1, '\x7f');
  OSexpandVariables(text, &buf[0], bufLen);
  return std::string(buf.c_str());
}

// The settings file beside the program (removed at the end of the scope).
struct IniBesideProgram {
  std::string path;
  explicit IniBesideProgram(const char *content) {
    char *dir = OSgetProgramDir();
    // The directory is copied into path before OSfree releases it.
    path = std::string(dir) + "\\lumadoc.ini";
    OSfree(dir);
    kyttest::writeFile(path, content);
  }
  // The file lies in a directory shared by the tests, so one left behind could change the results
  // of those that expect no settings file. remove() is a host call and needs the host's form of
  // the path.
  ~IniBesideProgram() { remove(kyttest::native(path).c_str()); }
};
} // namespace

TEST(Verbose, LookedUpAtEachCall) {
  OSputenv("VERBOSE", "1");
  EXPECT_TRUE(KytVerbose());
  // Setting an empty value removes a variable, as on Windows.
  OSputenv("VERBOSE", "");
  EXPECT_FALSE(KytVerbose());
  // Asks the C library directly, to show that the variable is gone and not just empty.
  EXPECT_EQ(getenv("VERBOSE"), nullptr);
}

// A variable the process inherits with an empty value is still there: a
// child started with "VERBOSE=" has the trace on.
TEST(VerboseDeathTest, InheritedEmptyValueCounts) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child is started anew
#ifdef _WIN32
  // OSputenv will not do here, since an empty value makes it remove the variable; the host's own
  // call keeps it with an empty value.
  ASSERT_TRUE(SetEnvironmentVariableA("VERBOSE", ""));
#else
  ASSERT_EQ(setenv("VERBOSE", "", 1), 0);
#endif
  // The output tells the two cases apart: "[]" is a variable present but empty, "[(none)]" one
  // that is missing.
  EXPECT_EXIT(
      {
        const char *value = OSgetenv("VERBOSE");
        fprintf(stderr, "VERBOSE=[%s] trace %s\n", value ? value : "(none)",
                KytVerbose() ? "on" : "off");
        _Exit(0);
      },
      testing::ExitedWithCode(0), "^VERBOSE=\\[\\] trace on\n$");
  // Removes the variable from the parent too, or the trace would stay on for later tests.
  OSputenv("VERBOSE", "");
  GTEST_FLAG_SET(death_test_style, style.c_str());
}

TEST(OsEnviron, GetenvUpperCasesTheName) {
  ASSERT_EQ(OSputenv("KYT_TEST_VAR", "value one"), 0);
  ASSERT_NE(OSgetenv("kyt_test_var"), nullptr);
  EXPECT_STREQ(OSgetenv("kyt_Test_Var"), "value one");
  EXPECT_EQ(OSgetenv(nullptr), nullptr);
  EXPECT_EQ(OSputenv(nullptr, "x"), -1);
  // The environment keeps its own copy of what it was given.
  std::string value = "changing";
  OSputenv("KYT_TEST_VAR", value.c_str());
  // Posix putenv keeps the caller's pointer; a variable set that way would now read "Xhanging".
  value[0] = 'X';
  EXPECT_STREQ(OSgetenv("KYT_TEST_VAR"), "changing");
}

TEST(OsEnviron, GetenvFindsANameWhateverItsCase) {
  // Win32 ignores the case of names: a variable set in lower case is found.
  ASSERT_EQ(OSputenv("kyt_lower_var", "low"), 0);
  EXPECT_STREQ(OSgetenv("kyt_lower_var"), "low");
  EXPECT_STREQ(OSgetenv("KYT_Lower_VAR"), "low");
  EXPECT_EQ(OSgetenv("kyt_lower_va"), nullptr) << "the whole name";
  // Together with the line above this checks both directions: neither a shorter name nor a longer
  // one may match on the common part.
  EXPECT_EQ(OSgetenv("kyt_lower_varx"), nullptr);
  OSputenv("kyt_lower_var", "");
  EXPECT_EQ(OSgetenv("kyt_lower_var"), nullptr);
#ifndef _WIN32
  // A posix parent can pass two spellings of a name: the upper-cased one is
  // found first.
  setenv("kyt_both_var", "lower", 1);
  // Set through the host, because OSputenv would replace the other spelling instead of adding a
  // second variable.
  setenv("KYT_BOTH_VAR", "upper", 1);
  EXPECT_STREQ(OSgetenv("kyt_both_var"), "upper");
  unsetenv("kyt_both_var");
  unsetenv("KYT_BOTH_VAR");
#endif
}

TEST(OsEnviron, PutenvSetsTheVariableWhateverItsCase) {
  // Win32 holds one variable of a name, whatever the case of its letters:
  // setting it under another spelling replaces its value, and an empty value
  // removes it, so a lookup never finds a value set before.
  ASSERT_EQ(OSputenv("kyt_case_var", "old"), 0);
  ASSERT_EQ(OSputenv("Kyt_Case_Var", "new"), 0);
  EXPECT_STREQ(OSgetenv("kyt_case_var"), "new");
  EXPECT_STREQ(OSgetenv("KYT_CASE_VAR"), "new");
  ASSERT_EQ(OSputenv("KYT_CASE_VAR", ""), 0);
  EXPECT_EQ(OSgetenv("kyt_case_var"), nullptr);
  // An environment entry has the form "name=value", so a "=" in the name would move the point
  // where the two are split.
  EXPECT_EQ(OSputenv("kyt=case", "x"), -1) << "no name holds \"=\"";
  EXPECT_EQ(OSputenv("", "x"), -1);
}

TEST(OsEnviron, ProgramPathAndDirectory) {
  char *path = OSgetProgramPath();
  char *dir = OSgetProgramDir();
  ASSERT_NE(path, nullptr);
  ASSERT_NE(dir, nullptr);
  EXPECT_NE(strstr(path, "test_os"), nullptr) << path;
  // The last backslash stands just where the directory ends, so the directory has no trailing
  // separator. For "c:\bin\test_os" it is at index 6, the length of "c:\bin".
  EXPECT_EQ(std::string(path).rfind('\\'), strlen(dir)) << "runtime paths use backslashes";
  EXPECT_EQ(strncmp(path, dir, strlen(dir)), 0);
  OSfree(path);
  OSfree(dir);
  EXPECT_GT(OSgetProcessId(), 0);
  EXPECT_GT(strlen(OSgetUserName()), 0u);
  // At most 31 characters, so each name fits a 32-byte buffer with its terminator. The group and
  // computer names may be empty as far as this test goes.
  EXPECT_LT(strlen(OSgetUserName()), 32u);
  EXPECT_LT(strlen(OSgetGroupName()), 32u);
  EXPECT_LT(strlen(OSgetComputerName()), 32u);
}

TEST(OsEnviron, FindOnPathAndSystemFiles) {
  ScratchDir a, b;
  b.write("tool.txt", "x");
  // The list has an empty entry at the start, in the middle and at the end, which the search must
  // pass over. Directory a lacks the file, so the search has to go on to b.
  std::string list = ";" + a.path() + ";;" + b.path() + ";";
  // OSfindOnPath is given no buffer sizes; 256 bytes is the size of the runtime's path buffers.
  char dir[256] = "", path[256] = "";
  EXPECT_TRUE(OSfindOnPath(list.c_str(), "tool.txt", dir, path));
  EXPECT_EQ(std::string(dir), b.path());
  EXPECT_EQ(std::string(path), b.path("tool.txt"));
  EXPECT_FALSE(OSfindOnPath(list.c_str(), "absent.txt", dir, path));
  EXPECT_FALSE(OSfindOnPath(list.c_str(), nullptr, dir, path));
  // 250 characters, a separator and the 8 of "tool.txt" make 259, too many for a 256-byte buffer.
  std::string longDir(250, 'x');
  EXPECT_FALSE(OSfindOnPath(longDir.c_str(), "tool.txt", nullptr, nullptr));

  char *found = OSfindSystemFile(b.path("tool.txt").c_str());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(std::string(found), b.path("tool.txt"));
  OSfree(found);
  EXPECT_EQ(OSfindSystemFile("no-such-file-anywhere.xyz"), nullptr);
  EXPECT_EQ(OSfindSystemFile(nullptr), nullptr);
}

TEST(OsEnviron, FindOnTheHostSearchPath) {
  // The host's PATH is split at the host's separator (":" on posix), and its
  // directories come back in runtime form.
  ScratchDir a, b;
  b.write("tool.txt", "x");
#ifdef _WIN32
  const char kHostList = ';';
#else
  const char kHostList = ':';
#endif
  // Copied before PATH is replaced, and put back at the end. If there was no PATH, saved is empty
  // and putting it back removes the variable again.
  std::string saved = OSgetSearchPath() ? OSgetSearchPath() : "";
  std::string list = kyttest::native(a.path()) + kHostList + kHostList + kyttest::native(b.path());
  ASSERT_EQ(OSputenv("PATH", list.c_str()), 0);
  char dir[256] = "", path[256] = "";
  // A null list stands for the host's PATH, in contrast to the explicit lists above, which are
  // split at ";".
  EXPECT_TRUE(OSfindOnPath(nullptr, "tool.txt", dir, path));
  EXPECT_EQ(std::string(dir), b.path());
  EXPECT_EQ(std::string(path), b.path("tool.txt"));
  EXPECT_FALSE(OSfindOnPath(nullptr, "absent.txt", dir, path));
  OSputenv("PATH", saved.c_str());
}

TEST(OsEnviron, FindOnPathKnowsModuleNames) {
  // A module is named "x.dll" on every target; posix loads it as "x.so".
  char *program = OSgetProgramDir();
  ASSERT_NE(program, nullptr);
  // An explicit list is split at ";" on posix too, so the colon of "c:" must not end an entry.
  std::string list = std::string("c:\\no-such-dir;") + program;
  char dir[256] = "", path[256] = "";
  EXPECT_TRUE(OSfindOnPath(list.c_str(), "kyttestmod.dll", dir, path));
  EXPECT_EQ(std::string(dir), program);
  // The path comes back with the ".dll" name asked for, even where the file loaded has another
  // ending.
  EXPECT_EQ(std::string(path), std::string(program) + "\\kyttestmod.dll");
  EXPECT_FALSE(OSfindOnPath(list.c_str(), "kyt-no-such-module.dll", dir, path));
  OSfree(program);
}

struct ExpandCase {
  const char *text;
  const char *expected;
};

TEST(OsEnviron, ExpandVariables) {
  OSputenv("HOME", "/home/u");
  OSputenv("KYT_X", "ex");
  // The empty value removes the variable, so the second row sees an undefined name, which expands
  // to nothing.
  OSputenv("KYT_UNDEFINED_FOR_TEST", "");
  OSsetLocale("enu");
  // Outside quotes "/" becomes "\" and names are looked up in either case. Text in single or
  // double quotes is copied with its quotes and left unexpanded, and an unclosed quote is copied
  // as it stands. A backslash does not protect a "$", a "." ends a name, and a lone "$" stays.
  const ExpandCase cases[] = {
      {"~/x", "/home/u\\x"}, // HOME is copied as it stands; the '/' of the text becomes '\'
      {"$KYT_UNDEFINED_FOR_TEST/a", "\\a"},
      {"\"$HOME\"", "\"$HOME\""},
      {"'$HOME/x' $kyt_x", "'$HOME/x' ex"},
      {"a\\$KYT_X\\b", "a\\ex\\b"},
      {"$LOCALE\\data", "enu\\data"},
      {"dir/$KYT_X.txt", "dir\\ex.txt"},
      {"\"open quote", "\"open quote"},
      {"$", "$"},
      {"", ""},
  };
  for (const ExpandCase &c : cases) {
    EXPECT_EQ(expand(c.text), c.expected) << "text: " << c.text;
  }
}

TEST(OsEnviron, ExpandStopsAtTheBufferLimit) {
  OSputenv("KYT_LONG", std::string(100, 'v').c_str());
  std::string got = expand("ab$KYT_LONG/cd", 10);
  // The limit counts characters without the terminator: "ab" takes 2 of the 10, so 8 of the 100
  // "v" fit.
  EXPECT_EQ(got, "ab" + std::string(8, 'v'));
  EXPECT_EQ(expand("abcdef", 3), "abc");
  EXPECT_EQ(expand("abc", 0), "");
}

TEST(OsEnviron, ExpandTokenNeverCrossesALineFeed) {
  EXPECT_EQ(expand("'a\nb'"), "'a\nb'");
  OSputenv("KYT_X", "ex");
  // The open quote ends at the line feed, so it does not protect the variable on the next line.
  EXPECT_EQ(expand("\"x\n$KYT_X"), "\"x\nex");
}

TEST(OsEnviron, ExpandLooksUpTheWholeName) {
  // A name of 255 characters is defined; one that only begins with it is not.
  std::string name = "KYT_" + std::string(251, 'N');
  ASSERT_EQ(OSputenv(name.c_str(), "v"), 0);
  EXPECT_EQ(expand(("$" + name).c_str()), "v");
  // The name is now 259 characters long and undefined, so just "/x" is left, as "\x". A lookup cut
  // at 255 characters would find the shorter name and give "v\x".
  EXPECT_EQ(expand(("$" + name + "TAIL/x").c_str()), "\\x");
}

// A path longer than the runtime's 256-byte path buffers, and an existing
// file named by that path's first 255 characters. Where the host can name it
// (posix; Win32 names no file past MAX_PATH), the long path exists too.
struct LongPathFiles {
  ScratchDir d;
  std::string longPath, cutPath;
  LongPathFiles() {
    // Pads the directory to exactly 200 characters, the 1 being the separator. The scratch path
    // must be shorter than 200, since the subtraction is unsigned.
    std::string dir = d.path(std::string(200 - d.path().size() - 1, 'y'));
    std::filesystem::create_directory(kyttest::native(dir));
    // 200 + 1 + 100 gives 301 characters; the cut path keeps 255 of them, ending in 54 "z".
    longPath = dir + "\\" + std::string(100, 'z');
    cutPath = longPath.substr(0, 255);
    kyttest::writeFile(cutPath, "[ldoc]\n");
#ifndef _WIN32
    kyttest::writeFile(longPath, "[ldoc]\n");
#endif
  }
  bool made() const {
#ifndef _WIN32
    // The long path has to exist here, so that a refusal is due to its length and not to a missing
    // file.
    if (PLATfileKind(longPath.c_str()) != PLAT_FILE) return false;
#endif
    return PLATfileKind(cutPath.c_str()) == PLAT_FILE;
  }
};

TEST(OsEnviron, PathsThatDoNotFitAreNotCut) {
  LongPathFiles files;
  ASSERT_TRUE(files.made());
  // A lookup that cut the path to 255 characters would find the file at cutPath and return it.
  EXPECT_EQ(OSfindSystemFile(files.longPath.c_str()), nullptr);
  // The settings path is cached for the whole process, so the test sets it in a child and leaves
  // the other tests alone.
  EXPECT_EXIT(runChild([&](Checks &check) {
                check(OSsetIniFilePath(files.longPath.c_str()) == 0, "too long to keep");
                check(OSsetIniFilePath(files.cutPath.c_str()) == 1, "the short one fits");
                check(OSsetIniFilePath(files.longPath.c_str()) == 0, "still refused");
                // The refused call must not clear or replace the path set before it.
                check(files.cutPath == OSgetIniFilePath("x"), "cache left alone");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(OsSettingsDeathTest, IniFoundInWindowsDirectoryFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows directory is the Wine prefix's, which every test program running at the same time reads";
#else
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir win;
        std::string ini = win.write("lumadoc.ini", "[ldoc]\nAVAILABLE_RAM=8\nLOCALE=deu\n");
        OSputenv("KYT_WINDIR", win.path().c_str());
        // A rival file with another value: were it read, the memory size below would be 16 * 1024.
        IniBesideProgram beside("[ldoc]\nAVAILABLE_RAM=16\n");
        const char *got = OSgetIniFilePath("lumadoc.ini");
        check(got && ini == got, "windows directory wins");
        check(OSgetAvailableRam() == 8 * 1024, "AVAILABLE_RAM read by bare name");
        check(strcmp(OSgetLocale(), "deu") == 0, "LOCALE from the settings file");
      }),
      testing::ExitedWithCode(0), "");
#endif
}

TEST(OsSettingsDeathTest, IniBesideProgramIsCachedForAnyName) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir empty;
        // With no settings file in this directory, the search goes on to the program's directory.
        OSputenv("KYT_WINDIR", empty.path().c_str());
        IniBesideProgram beside("[Ldoc]\nlocale = fra\n");
        // The first lookups come from several threads at once: they share
        // one cached path.
        const int kThreads = 8;
        const char *seen[kThreads] = {};
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; i++)
          threads.emplace_back([&, i] {
            ready++;
            // Holds each thread until all 8 have started, so that their first lookups come close
            // together while nothing is cached yet.
            while (ready.load() < kThreads) {
            }
            // Each thread writes its own element, and the array is read after the joins, so it
            // needs no lock.
            seen[i] = OSgetIniFilePath("lumadoc.ini");
          });
        for (std::thread &t : threads) t.join();
        // Compares pointers, not text: a separate copy for each thread would fail even with equal
        // paths.
        for (const char *p : seen) check(p == seen[0], "threads share one cached path");
        const char *got = OSgetIniFilePath("lumadoc.ini");
        check(got && beside.path == got && got == seen[0], "program directory");
        check(OSgetIniFilePath("other.ini") == got, "cached whatever the name");
        check(strcmp(OSgetLocale(), "fra") == 0, "locale key without regard to case");
      }),
      testing::ExitedWithCode(0), "");
}

TEST(OsSettingsDeathTest, NoIniAnywhere) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir empty;
        OSputenv("KYT_WINDIR", empty.path().c_str());
        OSputenv("LC_ALL", "de_DE.UTF-8");
        check(OSgetIniFilePath("kyt-no-such.ini") == nullptr, "null");
        check(OSgetIniFilePath("kyt-no-such.ini") == nullptr, "null again, nothing cached");
        check(OSgetAvailableRam() == 4096L * 1024, "default memory size");
        check(OSsetIniFilePath(empty.path("none.ini").c_str()) == 0, "set needs a file");
        // An empty file will do: setting the path needs the file to exist, not to hold any
        // settings.
        std::string real = empty.write("set.ini", "");
        check(OSsetIniFilePath(real.c_str()) == 1, "set");
        check(OSgetIniFilePath("x") && real == OSgetIniFilePath("x"), "set path cached");
      }),
      testing::ExitedWithCode(0), "");
}

TEST(OsSettingsDeathTest, LocaleFallsBackToTheSystemLanguage) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir empty;
        OSputenv("KYT_WINDIR", empty.path().c_str());
#ifndef _WIN32
        OSputenv("LC_ALL", "de_DE.UTF-8");
        const char *expected = "deu";
#else
        // The host's language is not known beforehand, so the expected value comes from the
        // runtime itself.
        const char *expected = OSgetSystemLanguage();
#endif
        const char *loc = OSgetLocale();
        check(strcmp(loc, expected) == 0, "system language");
        check(strlen(OSgetSystemLanguage()) > 0, "never empty");
        OSsetLocale("japanese-long");
        check(strcmp(OSgetLocale(), "japanese") == 0, "cut to 8 characters");
        OSsetLocale(nullptr);
        check(strcmp(OSgetLocale(), "japanese") == 0, "null ignored");
      }),
      testing::ExitedWithCode(0), "");
}

struct ProfileCase {
  const char *section, *key, *def, *expected;
};

TEST(OsProfile, PrivateProfileReadsFollowTheWin32Rules) {
  ScratchDir d;
  // Sections and keys differ in case from the lookups, and "name" occurs in two sections, so a
  // search that ran past its section would be noticed.
  std::string ini = d.write("x.ini",
                            "; comment line\r\n"
                            "[LDOC]\r\n"
                            "  Available_Ram =  12 \r\n"
                            "name=\"quoted value\"\r\n"
                            "single='q'\r\n"
                            "empty=\r\n"
                            "dup=first\r\n"
                            "dup=second\r\n"
                            "[other]\r\n"
                            "name=other\r\n"
                            "[ldoc]\r\n"
                            "late=later section\r\n");
  // Spaces around a value and one pair of quotes are dropped. A key with an empty value gives ""
  // and not the default, and the first of two equal keys wins.
  const ProfileCase cases[] = {
      {"ldoc", "AVAILABLE_RAM", "d", "12"},
      {"Ldoc", "NAME", "d", "quoted value"},
      {"ldoc", "single", "d", "q"},
      {"ldoc", "empty", "d", ""},
      {"ldoc", "dup", "d", "first"},
      {"OTHER", "name", "d", "other"},
      {"ldoc", "absent", "dflt", "dflt"},
      {"absent", "name", "", ""},
  };
  for (const ProfileCase &c : cases) {
    char buf[64];
    PLATprofileString(c.section, c.key, c.def, buf, sizeof buf, ini.c_str());
    EXPECT_STREQ(buf, c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(PLATprofileInt("LDOC", "available_ram", 5, ini.c_str()), 12);
  EXPECT_EQ(PLATprofileInt("ldoc", "absent", 5, ini.c_str()), 5);
  // A missing file gives the default, just as a missing key does.
  EXPECT_EQ(PLATprofileInt("ldoc", "absent", 5, d.path("missing.ini").c_str()), 5);
  char small[4];
  // The result is the number of characters stored without the terminator: 3 of "quoted value" fit
  // in 4 bytes.
  EXPECT_EQ(PLATprofileString("ldoc", "name", "", small, sizeof small, ini.c_str()), 3u);
  EXPECT_STREQ(small, "quo");
}
