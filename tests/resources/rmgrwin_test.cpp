// The resource back end: catalogue lookups, the index and its rebinding by
// resource libraries, a program without an index, and the search for
// language libraries.
#include "rmgrtest.h"

#include <ctype.h>
#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

using rmgrtest::RmgrTest;

namespace {

class RmgrBackEndTest : public RmgrTest {};

TEST_F(RmgrBackEndTest, CatalogueLines) {
  addLibrary("testres");
  RmgrGroup *cat = group("TESTCAT");
  struct Case {
    const char *group;
    int number;
    const char *text;
  } cases[] = {
      {"TESTCAT", 1, "first"},
      {"TESTCAT", 2, "blanks before the text"}, // blanks after the TAB are dropped
      {"TESTCAT", 3, ""},
      {"TESTCAT", 7, "tab\tinside"},
      {"TESTCAT", 65535, "last"},
      {"TESTCAT", 65537, "first"}, // numbers compare as 16-bit
      {"TESTCAT", -65535, "first"},
      {"TESTCAT", 0, "failed"}, // the closing empty line is no message 0
      {"TESTCAT", 4, "failed"},
      {"NOLF", 2, "two"}, // a last line without a line feed
      {"NOLF", 3, "failed"},
      {"NUL", 1, "one"},
      {"NUL", 2, "failed"}, // the text ends at the first NUL
      {"ORDER", 5, "five"},  // lines out of order
      {"ORDER", 1, "one"},
      {"ORDER", 7, "seven"}, // the first line of a number holds its text
      {"ORDER", 6, "failed"},
  };
  for (const Case &c : cases) EXPECT_EQ(text(group(c.group), c.number), c.text) << c.group << " " << c.number;
  // The catalogue group is now bound to where its catalogue was found.
  EXPECT_EQ(cat->module, _RMGRinitialize()->modules);
  EXPECT_EQ(cat->bound, 0);
  char buf[8];
  EXPECT_EQ(RMGRgetString(group("NOSUCHCAT"), 1, buf, sizeof buf), KYT_E_UNEXPECTED);
}

TEST_F(RmgrBackEndTest, ProgramIndexAndShippedBytes) {
  RmgrContext *context = _RMGRinitialize();
  ASSERT_NE(context, nullptr);
  ASSERT_NE(context->modules, nullptr);
  EXPECT_EQ(context->modules->next, nullptr);
  EXPECT_EQ(context->modules->header.version, 2);
  // The index resource, byte for byte.
  PlatModule program = PLATprogramModule();
  void *res = PLATfindResource(program, "index", "USER");
  ASSERT_NE(res, nullptr);
  const char *data = (const char *)PLATlockResource(PLATloadResource(program, res));
  std::string bytes(data, PLATsizeofResource(program, res));
  EXPECT_EQ(bytes, std::string("\0\xdc\0\2\0\0\0\0", 8) +
                       "err\t3760\t6\r\nctuvmsg\t3755\t5\r\nerrstr\t3766\t2\r\npls\t3768\t6\r\n"
                       "kyt\t3601\t154\r\n" + std::string("\0\0\r\n", 4));
  void *errs = PLATfindResource(program, "ERRS", "USER");
  ASSERT_NE(errs, nullptr);
  std::string cat((const char *)PLATlockResource(PLATloadResource(program, errs)),
                  PLATsizeofResource(program, errs));
  EXPECT_EQ(cat.substr(8, 24), "00001\trunning '%s'...\r\n0");
  EXPECT_EQ(cat.substr(cat.size() - 4), "\r\n\r\n");
  // Path templates of the string table.
  struct Template {
    unsigned id;
    const char *text;
  } templates[] = {{2901, "%s\\%s"}, {2959, "%s\\CONFIG\\$LOCALE\\%s.X"}, {2961, "%s\\CONFIG\\$LOCALE"},
                   {3023, "ecm\\%s.dll"}, {3032, "%s\\config\\%s.txt"}};
  for (const Template &t : templates) {
    char buf[256];
    EXPECT_GT(PLATloadString(program, t.id, buf, sizeof buf), 0) << t.id;
    EXPECT_STREQ(buf, t.text);
  }
  char buf[4];
  EXPECT_EQ(PLATloadString(program, 2901, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "%s\\");
  EXPECT_EQ(PLATloadString(program, 2902, buf, sizeof buf), 0); // an empty template
}

// Every number of the program's catalogue gives the text of its first line
// in the raw resource, byte for byte, looked up twice (the second time from
// the group's index) and cut to a small buffer.
TEST_F(RmgrBackEndTest, CatalogueTextsByteForByte) {
  PlatModule program = PLATprogramModule();
  void *res = PLATfindResource(program, "ERRS", "USER");
  ASSERT_NE(res, nullptr);
  std::string raw((const char *)PLATlockResource(PLATloadResource(program, res)),
                  PLATsizeofResource(program, res));
  std::map<int, std::string> expected;
  for (size_t p = 8; p < raw.size();) {
    size_t eol = raw.find('\n', p);
    std::string line = raw.substr(p, eol == std::string::npos ? std::string::npos : eol - p);
    p = eol == std::string::npos ? raw.size() : eol + 1;
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || !isdigit((unsigned char)line[i])) continue;
    size_t digits = line.find_first_not_of("0123456789", i);
    int number = (int)(std::stoul(line.substr(i, digits - i)) & 0xFFFF);
    size_t text = line.find_first_not_of(" \t", digits);
    std::string t = text == std::string::npos ? "" : line.substr(text);
    if (!t.empty() && t.back() == '\r') t.pop_back();
    expected.emplace(number, t);
  }
  ASSERT_GE(expected.size(), 8u);
  RmgrGroup *errs = group("ERRS");
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n < 0x10000; ++n) {
      auto e = expected.find(n);
      char buf[512];
      KytStatus s = RMGRgetString(errs, n, buf, sizeof buf);
      if (e == expected.end()) {
        ASSERT_LT(s, 0) << n;
        continue;
      }
      ASSERT_EQ(s, 0) << n;
      ASSERT_EQ(std::string(buf), e->second) << n;
      char small[6];
      ASSERT_EQ(RMGRgetString(errs, n, small, sizeof small), 0);
      ASSERT_EQ(std::string(small), e->second.substr(0, 5)) << n;
    }
}

// Every message of group kyt gives what the program's string table gives,
// byte for byte, looked up twice (the second time from the group's index)
// and in buffers that cut it (cut as the platform cuts; a buffer of one
// byte has room for no character, and the lookup fails).
TEST_F(RmgrBackEndTest, StringTableTextsByteForByte) {
  PlatModule program = PLATprogramModule();
  RmgrGroup *kyt = group("kyt");
  for (int round = 0; round < 2; ++round)
    for (int n = 0; n < 154; ++n) {
      unsigned id = 3601 + (unsigned)n;
      char whole[4096];
      int length = PLATloadString(program, id, whole, sizeof whole); // 0: no text
      for (int capacity : {512, 1, 2, 5, length, length + 1}) {
        char want[4096], got[4096];
        if (capacity == 0) continue;
        bool loaded = PLATloadString(program, id, want, capacity) > 0;
        ASSERT_EQ(RMGRgetString(kyt, n, got, capacity), loaded ? 0 : KYT_E_FAIL)
            << n << " " << capacity;
        if (loaded) {
          ASSERT_STREQ(got, want) << n << " " << capacity;
        }
      }
    }
  char buf[64];
  EXPECT_EQ(RMGRgetString(kyt, 154, buf, sizeof buf), KYT__CORE_E_INVALIDARG);
  EXPECT_EQ(text(kyt, 0x10000 + 2), text(kyt, 2)); // numbers are 16-bit
}

// Texts too long to be kept in the index, an empty text and a missing id.
TEST_F(RmgrBackEndTest, StringTableLongEmptyAndMissingTexts) {
  addLibrary("longstr");
  RmgrGroup *g = group("long");
  const std::string a = std::string(1021, 'a') + "Z", b = std::string(1022, 'b') + "Z";
  struct Case {
    int number;
    KytStatus status;
    std::string text;
  } cases[] = {
      {0, 0, "short"}, {1, 0, std::string(2000, 'y')}, {2, KYT_E_FAIL, ""},
      {3, KYT_E_FAIL, ""}, // an empty text is none
      {4, 0, a},           {5, 0, b},
      {6, KYT__CORE_E_INVALIDARG, ""},
  };
  for (int round = 0; round < 2; ++round)
    for (const Case &c : cases) {
      char buf[4096];
      ASSERT_EQ(RMGRgetString(g, c.number, buf, sizeof buf), c.status) << c.number;
      EXPECT_EQ(buf, c.text) << c.number;
    }
  struct Cut {
    int number, capacity;
    std::string text;
  } cuts[] = {
      {1, 1024, std::string(1023, 'y')}, {4, 1023, a}, {4, 1022, a.substr(0, 1021)},
      {5, 1024, b}, {5, 1023, b.substr(0, 1022)}, {0, 5, "shor"},
  };
  for (const Cut &c : cuts) {
    char buf[4096];
    ASSERT_EQ(RMGRgetString(g, c.number, buf, c.capacity), 0) << c.number << " " << c.capacity;
    EXPECT_EQ(buf, c.text) << c.number << " " << c.capacity;
  }
  char *copy = nullptr;
  ASSERT_EQ(RMGRdupString(g, 1, &copy), 0);
  EXPECT_EQ(std::string(copy), std::string(1023, 'y'));
  RMGRfreeString(copy);
}

// A text longer than the index keeps, where a cut at the index's length
// falls inside a double-byte character (in the ANSI code page 932 of the
// win32 run under a Japanese locale each section sign takes two bytes, and
// the platform cuts before a character that does not fit): it comes whole,
// or cut as the platform cuts it.
TEST_F(RmgrBackEndTest, StringTableTextCutInsideACharacter) {
#ifdef _WIN32
  PlatModule lib = addLibrary("dbcsstr");
  RmgrGroup *g = group("dbcs");
  char want[4096], got[4096];
  // The win32 test run starts this test once more with a Japanese locale.
  if (getenv("KYT_TEST_ANSI_932")) {
    ASSERT_EQ(GetACP(), 932u);
    ASSERT_EQ(PLATloadString(lib, 6100, want, sizeof want), 1042);
  }
  for (int round = 0; round < 2; ++round)
    for (int capacity : {4096, 1100, 1025, 1024, 1023, 1022, 3}) {
      ASSERT_GT(PLATloadString(lib, 6100, want, capacity), 0) << capacity;
      ASSERT_EQ(RMGRgetString(g, 0, got, capacity), 0) << capacity;
      EXPECT_EQ(std::string(got), std::string(want)) << capacity;
    }
#else
  GTEST_SKIP() << "string-table texts of the posix stand-in are ASCII bytes (resforge)";
#endif
}

// A group record the manager did not make is found by its name: a copy of
// a group reads the texts of the group of that name (and leaves that
// group's index alone); an unknown name finds nothing.
TEST_F(RmgrBackEndTest, GroupsNotMadeByTheManager) {
  RmgrGroup *kyt = group("kyt"), *errs = group("ERRS");
  EXPECT_EQ(text(kyt, 2), "SUCCESS:");
  EXPECT_EQ(text(errs, 4), "Warning");
  for (RmgrGroup *g : {kyt, errs}) {
    RmgrGroup copy = *g;
    EXPECT_EQ(text(&copy, g == kyt ? 2 : 4), g == kyt ? "SUCCESS:" : "Warning");
    EXPECT_EQ(copy.ownedBuffer, g->ownedBuffer);
  }
  EXPECT_EQ(text(kyt, 1), "EXCEPTION:");
  EXPECT_EQ(text(errs, 6), "Fatal error");
  RmgrGroup stranger = {};
  stranger.name = "stranger";
  char buf[16];
  EXPECT_EQ(RMGRgetString(&stranger, 1, buf, sizeof buf), KYT_E_UNEXPECTED);
}

// A copy of a group still reads the texts of its group once a library has
// rebound that group and its texts were read anew (the copy's buffer then
// names what the group has given up).
TEST_F(RmgrBackEndTest, GroupCopiedBeforeARebind) {
  RmgrGroup *err = group("err");
  EXPECT_EQ(text(err, 2), "Error");
  RmgrGroup copy = *err;
  addLibrary("errorenu");
  EXPECT_EQ(text(err, 2), "enu: Error");
  EXPECT_NE(copy.ownedBuffer, err->ownedBuffer);
  EXPECT_EQ(text(&copy, 2), "enu: Error");
}

TEST_F(RmgrBackEndTest, ProgramWithoutIndex) {
  _RMGRsetProgramModule(load("testres"));
  RmgrContext *context = _RMGRinitialize();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->modules, nullptr);
  RmgrGroup *errs = group("ERRS");
  ASSERT_NE(errs, nullptr);
  char buf[16];
  EXPECT_EQ(RMGRgetString(errs, 1, buf, sizeof buf), KYT_E_UNEXPECTED);
  EXPECT_EQ(RMGRgetString(errs, 1, buf, 0x10000), KYT_E_UNEXPECTED); // capacity 0
}

TEST_F(RmgrBackEndTest, LibraryIndexRebindsItsGroups) {
  RmgrGroup *err = group("err");
  RmgrGroup *kyt = group("kyt");
  EXPECT_EQ(text(err, 0), "Error Number %d");
  RmgrContext *context = _RMGRinitialize();
  RmgrModule *program = context->modules;
  addLibrary("errorenu");
  EXPECT_EQ(err->firstId, 5000);
  EXPECT_EQ(err->module, context->modules);
  EXPECT_EQ(_RMGRstringId(context, err, 0), 5000);
  EXPECT_EQ(text(err, 0), "enu: Error Number %d");
  EXPECT_EQ(text(err, 5), "enu: .");
  EXPECT_EQ(kyt->module, program);
  EXPECT_EQ(text(kyt, 1), "EXCEPTION:");
  // A library without an index adds a module and binds nothing.
  addLibrary("testres");
  EXPECT_EQ(text(err, 0), "enu: Error Number %d");
  EXPECT_EQ(text(group("ERRS"), 4), "Warning"); // catalogues are found further down

  // An index of the oldest generation has no counts: no range check.
  addLibrary("v0index");
  EXPECT_EQ(err->count, 6); // kept from the index before
  EXPECT_EQ(context->modules->header.version, 0);
  char buf[32];
  EXPECT_EQ(RMGRgetString(err, 6, buf, sizeof buf), KYT_E_FAIL);
  EXPECT_EQ(text(err, 1), "enu: Message Number %d");
}

// Language libraries need a data directory, a locale and the log: each case
// runs in a fresh child process.
class RmgrLibraryTest : public RmgrTest {
protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    RmgrTest::SetUp();
  }
};

// Copies a test library to dir\sub (runtime form) under its host name.
void place(const kyttest::ScratchDir &dir, const std::string &sub, const std::string &name) {
  std::filesystem::path to = kyttest::native(dir.path(sub));
  std::filesystem::create_directories(to);
  std::filesystem::copy_file(rmgrtest::libraryFile(name), to / (name + rmgrtest::kLibrarySuffix));
}

std::vector<std::string> searches(const std::vector<std::string> &log) {
  std::vector<std::string> out;
  for (const std::string &l : log)
    if (l.rfind("Searching for ", 0) == 0 || l.rfind("Found dll ", 0) == 0) out.push_back(l);
  return out;
}

TEST_F(RmgrLibraryTest, CandidatesInOrderWithTheCFallback) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
    kyttest::ScratchDir dir;
    std::string logPath = kyttest::native(dir.path("rmgr.log"));
    OSputenv("KYT_RMGR_LOG", logPath.c_str());
    OSinitialize(dir.path().c_str());
    OSsetLocale("enu");
    RmgrGroup *err = RMGRfindGroup("err");
    RmgrContext *context = _RMGRinitialize();
    RmgrModule *program = context->modules;
    char *programDir = OSgetProgramDir();
    std::string prog = programDir;
    OSfree(programDir);

    // Nothing there: four candidates, the failure, and no new module.
    check(RMGRloadLanguageLibrary("errors") == KYT_E_FAIL, "no library fails");
    check(context->modules == program, "module list unchanged");
    std::vector<std::string> want = {
        "Searching for " + dir.path("config\\enu\\errorenu.dll") + ".",
        "Searching for " + prog + "\\errorenu.dll.",
        "Searching for " + dir.path("config\\C\\errorC.dll") + ".",
        "Searching for " + prog + "\\errorC.dll.",
    };
    check(searches(rmgrtest::logMessages(logPath)) == want, "candidate order");

    // A candidate that exists but does not load ends that locale's search:
    // the program's directory is not tried, "C" is.
    std::filesystem::create_directories(kyttest::native(dir.path("config\\enu")));
    std::string broken = dir.path("config\\enu\\errorenu") + rmgrtest::kLibrarySuffix;
    kyttest::writeFile(broken, "not a library");
    check(RMGRloadLanguageLibrary("errors") == KYT_E_FAIL, "a broken library fails");
    check(context->modules == program, "module list unchanged after a broken library");
    std::vector<std::string> after = searches(rmgrtest::logMessages(logPath));
    after.erase(after.begin(), after.begin() + (long)std::min(want.size(), after.size()));
    check(after == std::vector<std::string>{want[0], want[2], want[3]}, "search after a broken library");
    std::filesystem::remove(kyttest::native(broken));

    // The "C" library, of the generation before: read with a warning.
    place(dir, "config\\C", "errorC");
    check(RMGRloadLanguageLibrary("errors") == 0, "C library loads");
    check(context->modules != program && context->modules->owned == 1, "owned newest module");
    check(context->modules->header.version == 1, "version 1 index");
    check(RmgrTest::text(err, 0) == "C: Error Number %d", "err rebound to errorC");
    std::vector<std::string> log = rmgrtest::logMessages(logPath);
    check(rmgrtest::contains(log, "Found dll " + dir.path("config\\C\\errorC.dll") + "."), "found line");
    check(rmgrtest::contains(log, "WARNING: RMGR resources not built with latest resforge."), "warning");
    check(rmgrtest::contains(log, "built with resforge version: 1, running rmgr version: 2."), "versions");

    // The locale's own library comes first.
    place(dir, "config\\enu", "errorenu");
    check(RMGRloadLanguageLibrary("errors") == 0, "enu library loads");
    check(RmgrTest::text(err, 0) == "enu: Error Number %d", "err rebound to errorenu");
    check(RmgrTest::text(RMGRfindGroup("kyt"), 2) == "SUCCESS:", "kyt still from the program");

    // A locale name too long for a library name is served by "C".
    OSsetLocale("english");
    check(RMGRloadLanguageLibrary("errors") == 0, "long locale falls back to C");
    check(RmgrTest::text(err, 0) == "C: Error Number %d", "err rebound to errorC again");
    check(RMGRloadLanguageLibrary(nullptr) == KYT_E_UNEXPECTED, "null name");
    _RMGRterminate(); // unloads the libraries
  }),
              testing::ExitedWithCode(0), "");
}

TEST_F(RmgrLibraryTest, LogLinesAndHeaderChecks) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
    kyttest::ScratchDir dir;
    std::string logPath = kyttest::native(dir.path("rmgr.log"));
    OSputenv("KYT_RMGR_LOG", logPath.c_str());
    RmgrGroup *a = RMGRfindGroup("ERRS");
    RmgrGroup *b = RMGRfindGroup("ERRS");
    check(a == b, "same handle");
    PlatModule testres = PLATloadLibrary(rmgrtest::libraryPath("testres").c_str());
    check(testres && _RMGRaddModule(testres) == 0, "testres added");
    // Each lookup's own header lines: a pair right after each other, or none
    // at all for a resource of the current generation.
    const char *kOld = "WARNING: RMGR resources not built with latest resforge.";
    const char *kCorrupt = "HEADER CORRUPT.";
    struct Case {
      const char *group;
      int number;
      const char *text;
      const char *first; // null: no header lines
      const char *second;
    } cases[] = {
        {"V1CAT", 1, "one", kOld, "built with resforge version: 1, running rmgr version: 2."},
        {"V0CAT", 2, "two", kOld, "built with resforge version: 0, running rmgr version: 2."},
        {"V3CAT", 1, "failed", kCorrupt, "magic == dc, should be dc"},
        {"BADMAGIC", 1, "failed", kCorrupt, "magic == dd, should be dc"},
        {"SHORT", 1, "failed", kCorrupt, "magic == dc, should be dc"}, // shorter than a header
        {"TESTCAT", 1, "first", nullptr, nullptr},
    };
    for (const Case &c : cases) {
      size_t before = rmgrtest::logMessages(logPath).size();
      RmgrGroup *g = RMGRfindGroup(c.group);
      check(RmgrTest::text(g, c.number) == c.text, c.group);
      std::vector<std::string> log = rmgrtest::logMessages(logPath);
      std::vector<std::string> mine(log.begin() + (long)before, log.end());
      std::vector<std::string> header;
      for (size_t i = 0; i < mine.size(); i++)
        if (mine[i] == kOld || mine[i] == kCorrupt)
          header.insert(header.end(), mine.begin() + (long)i, mine.begin() + (long)std::min(i + 2, mine.size()));
      std::vector<std::string> want;
      if (c.first) want = {c.first, c.second};
      check(header == want, c.group);
    }
    RmgrContext *context = _RMGRinitialize();
    OSterminate(); // runs the manager's cleanup handler
    PLATfreeLibrary(testres);

    std::string raw = kyttest::readFile(logPath);
    std::vector<std::string> lines = rmgrtest::lines(raw);
    char prefix[64];
    snprintf(prefix, sizeof prefix, "RMGR (0x%llx):", (unsigned long long)(uintptr_t)context);
    check(lines.size() > 10 && raw.substr(raw.size() - 2) == "\r\n", "CR LF lines");
    if (lines.size() < 2) return;
    check(lines[0] == std::string(prefix) + " " && lines[1] == std::string(prefix) + "Initializing.",
          "first lines carry the context address");
    std::vector<std::string> log = rmgrtest::logMessages(logPath);
    check(rmgrtest::contains(log, "Created group 'ERRS'."), "created");
    check(rmgrtest::contains(log, "'ERRS' refcount == 1") && rmgrtest::contains(log, "'ERRS' refcount == 2"),
          "refcounts");
    check(rmgrtest::contains(log, "HEADER CORRUPT."), "corrupt header");
    check(rmgrtest::contains(log, "Releasing 'ERRS'.  Refcount now 0.") &&
              rmgrtest::contains(log, "Deleting 'ERRS'."), "release lines");
    check(log.back() == "Destruction complete.", "last line");
    // A new manager after termination; the log, once closed, stays closed.
    size_t size = raw.size();
    RmgrGroup *errs = RMGRfindGroup("ERRS");
    check(errs && errs->references == 1 && RmgrTest::text(errs, 4) == "Warning", "a fresh manager");
    _RMGRterminate();
    check(kyttest::readFile(logPath).size() == size, "nothing logged after closing");
  }),
              testing::ExitedWithCode(0), "");
}

} // namespace
