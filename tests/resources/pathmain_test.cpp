// Path templates: loading from the string table, formatting with expansion
// and separator folding, and the settling of the locale directory.
#include <kyt/pathtmpl.h>

#include <kyt/os.h>
#include "platform/platform.h"
#include "rmgrtest.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string.h>
#include <filesystem>
#include <string>

using kyttest::Checks;
using kyttest::runChild;
using kyttest::ScratchDir;

namespace {
std::string format(int index, const char *a, const char *b = nullptr) {
  char buf[PATH_BUFFER_SIZE];
  const char *got = PATHformat(buf, index, a, b);
  return got ? got : "(null)";
}
} // namespace

TEST(PathTemplates, TheRuntimesTemplatesAreLoaded) {
  int flag = 7;
  EXPECT_STREQ(PATHgetTemplate(PATH_DIR_FILE, &flag), "%s\\%s");
  EXPECT_EQ(flag, 0);
  EXPECT_STREQ(PATHgetTemplate(PATH_XLATE_TABLE, nullptr), "%s\\CONFIG\\$LOCALE\\%s.X");
  EXPECT_STREQ(PATHgetTemplate(PATH_CLASS_TABLE, nullptr), "%s\\CONFIG\\$LOCALE\\%s.I");
  EXPECT_STREQ(PATHgetTemplate(PATH_LOCALE_DIR, nullptr), "%s\\CONFIG\\$LOCALE");
  EXPECT_STREQ(PATHgetTemplate(PATH_LANGUAGE_MODULE, nullptr), "plm\\plm%s.dll");
  EXPECT_STREQ(PATHgetTemplate(PATH_ENCODING_MODULE, nullptr), "ecm\\%s.dll");
  EXPECT_STREQ(PATHgetTemplate(PATH_COLLATION_MODULE, nullptr), "uca\\%s.dll");
  EXPECT_STREQ(PATHgetTemplate(PATH_PLS_MAP, nullptr), "%s\\pls.map");
  EXPECT_STREQ(PATHgetTemplate(PATH_ALIAS_LOCALE_DIR, nullptr), "%s\\config\\%s");
  EXPECT_STREQ(PATHgetTemplate(PATH_LOCALE_ALIAS_FILE, nullptr), "%s\\config\\%s.txt");
  EXPECT_STREQ(PATHgetTemplate(PATH_TEMPLATE_COUNT, &flag), "");
  EXPECT_STREQ(PATHgetTemplate(-1, nullptr), "");
}

TEST(PathTemplates, FormatExpandsAndFoldsSeparators) {
  PATHinitialize();
  OSsetLocale("enu");
  OSputenv("KYT_PATH_VAR", "var\\\\value");
  struct Case {
    int index;
    const char *a, *b, *expected;
  } cases[] = {
      {PATH_XLATE_TABLE, "d:\\data", "upper", "d:\\data\\CONFIG\\enu\\upper.X"},
      {PATH_XLATE_TABLE, "d:\\data\\", "upper", "d:\\data\\CONFIG\\enu\\upper.X"},
      {PATH_CLASS_TABLE, "d:\\data\\\\\\", "global", "d:\\data\\CONFIG\\enu\\global.I"},
      {PATH_DIR_FILE, "\\\\server\\share\\", "f", "\\\\server\\share\\f"},
      {PATH_DIR_FILE, "\\\\\\server", "f", "\\\\server\\f"},
      {PATH_DIR_FILE, "$KYT_PATH_VAR", "f", "var\\value\\f"},
      {PATH_DIR_FILE, "d:", "'$LOCALE'", "d:\\'$LOCALE'"},
      {PATH_ENCODING_MODULE, "sjis", nullptr, "ecm\\sjis.dll"},
      {PATH_PLS_MAP, "d:\\data", nullptr, "d:\\data\\pls.map"},
  };
  for (const Case &c : cases) EXPECT_EQ(format(c.index, c.a, c.b), c.expected) << c.a;
}

TEST(PathTemplates, BadArguments) {
  char buf[PATH_BUFFER_SIZE] = "untouched";
  EXPECT_STREQ(PATHformat(buf, PATH_TEMPLATE_COUNT, "x"), "");
  EXPECT_STREQ(buf, "untouched");
  EXPECT_STREQ(PATHformat(buf, -1, "x"), "");
  EXPECT_EQ(PATHformat(nullptr, PATH_DIR_FILE, "a", "b"), nullptr);
  // An expansion longer than the buffer is cut at 1023 characters.
  std::string huge(3000, 'h');
  OSputenv("KYT_PATH_HUGE", huge.c_str());
  std::string got = format(PATH_DIR_FILE, "$KYT_PATH_HUGE", "$KYT_PATH_HUGE");
  EXPECT_EQ(got, huge.substr(0, PATH_BUFFER_SIZE - 1));
}

TEST(PathTemplatesDeathTest, LocaleDirectorySettlement) {
  struct Setup {
    const char *localeDir; // made when not null
    bool alias, aliasDir;
    const char *expected;
  } setups[] = {
      {"CONFIG\\enu", true, true, "enu"},  // the locale's own directory exists
      {"config\\enu", false, false, "enu"}, // spelt otherwise, as Win32 finds it
      {nullptr, true, true, "english"},      // the alias file names an existing one
      {nullptr, true, false, "C"},           // it names a missing one
      {nullptr, false, true, "C"},           // no alias file
  };
  for (const Setup &s : setups) {
    EXPECT_EXIT(
        runChild([&s](Checks &check) {
          ScratchDir data;
          namespace fs = std::filesystem;
          if (s.localeDir) fs::create_directories(kyttest::native(data.path(s.localeDir)));
          fs::create_directories(kyttest::native(data.path("config")));
          if (s.aliasDir) fs::create_directories(kyttest::native(data.path("config\\english")));
          if (s.alias) data.write("config\\enu.txt", "english\r\nignored\r\n");
          OSinitialize(data.path().c_str());
          OSsetLocale("enu");
          PATHinitialize();
          check(strcmp(OSgetLocale(), s.expected) == 0, s.expected);
          // Loaded once: a second call settles nothing anew.
          OSsetLocale("enu");
          PATHinitialize();
          check(strcmp(OSgetLocale(), "enu") == 0, "once per load");
          // After the exit handlers the templates load again.
          OSterminate();
          check(strcmp(PATHgetTemplate(PATH_DIR_FILE, nullptr), "%s\\%s") == 0, "reloaded");
        }),
        testing::ExitedWithCode(0), "")
        << s.expected;
  }
}

TEST(PathTemplatesDeathTest, TemplatesComeFromTheInstanceModule) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        // A resource library without templates: every template is empty.
        PlatModule lib = PLATloadLibrary(rmgrtest::libraryPath("errorenu").c_str());
        check(lib != nullptr, "library loaded");
        check(PATHsetInstance(lib) == lib, "returns the module");
        check(strcmp(PATHgetTemplate(PATH_DIR_FILE, nullptr), "") == 0, "empty template");
        char buf[PATH_BUFFER_SIZE];
        check(strcmp(PATHformat(buf, PATH_XLATE_TABLE, "d:\\data", "upper"), "") == 0, "empty path");
        // Back to the program's own string table at the next load.
        OSterminate();
        PATHsetInstance(nullptr);
        check(strcmp(PATHgetTemplate(PATH_DIR_FILE, nullptr), "%s\\%s") == 0, "program's templates");
      }),
      testing::ExitedWithCode(0), "");
}

// The locale directory is settled once the data directory is known: paths
// formatted before OSinitialize leave the locale alone.
TEST(PathTemplatesDeathTest, LocaleWaitsForTheDataDirectory) {
  struct Setup {
    bool localeDir;
    const char *expected;
  } setups[] = {{true, "enu"}, {false, "C"}};
  for (const Setup &s : setups) {
    EXPECT_EXIT(
        runChild([&s](Checks &check) {
          ScratchDir data;
          if (s.localeDir) std::filesystem::create_directories(kyttest::native(data.path("CONFIG\\enu")));
          OSsetLocale("enu");
          check(format(PATH_DIR_FILE, "a", "b") == "a\\b", "formatted before start-up");
          check(strcmp(OSgetLocale(), "enu") == 0, "not settled without a data directory");
          OSinitialize(data.path().c_str());
          check(format(PATH_DIR_FILE, "a", "b") == "a\\b", "formatted after start-up");
          check(strcmp(OSgetLocale(), s.expected) == 0, s.expected);
        }),
        testing::ExitedWithCode(0), "")
        << s.expected;
  }
}

// A direct PATHterminate leaves the exit handler registered: loading again
// does not register it once more, however often the cycle runs.
TEST(PathTemplatesDeathTest, ManyLoadCyclesRegisterOneExitHandler) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        for (int i = 0; i < 1000; i++) {
          PATHinitialize();
          PATHterminate();
        }
        check(strcmp(PATHgetTemplate(PATH_DIR_FILE, nullptr), "%s\\%s") == 0, "loaded");
        OSterminate();
        for (int i = 0; i < 1000; i++) {
          PATHinitialize();
          PATHterminate();
        }
        check(strcmp(PATHgetTemplate(PATH_DIR_FILE, nullptr), "%s\\%s") == 0, "loaded again");
      }),
      testing::ExitedWithCode(0), "");
}
