// Encoding modules: opening and the module search, the contract's exports
// and versions, the built-in module, reference counts and the cache.
#include "plstest.h"

#include <string.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using plstest::PlsTest;
using plstest::reportsOf;

namespace {

// A std::string cannot be made from a null pointer, so null becomes visible text and a failed
// comparison reports it instead of crashing.
std::string str(const char *s) { return s ? s : "<null>"; }

std::string toNative(EcmRecord *ecm, const std::u16string &text, size_t size = 64) {
  std::vector<char> out(size + 1, '#');
  PLSecmFromUnicode(ecm, text.c_str(), out.data(), size, nullptr);
  return out.data();
}

std::u16string toUnicode(EcmRecord *ecm, const std::string &text, size_t size = 64) {
  std::vector<UCChar> out(size + 1, u'#');
  PLSecmToUnicode(ecm, text.c_str(), out.data(), size, nullptr);
  return out.data();
}

// Compares addresses only and does not read through ecm, so it may be asked about a record already
// released. Without a cache PLSecmIterBegin gives null and the answer is false.
bool cached(EcmRecord *ecm) {
  bool found = false;
  if (EcmIterator *it = PLSecmIterBegin()) {
    while (EcmRecord *r = PLSecmIterNext(it)) found = found || r == ecm;
    PLSecmIterEnd(it);
  }
  return found;
}

std::string notLoaded(const std::string &path, const std::string &libraryPath) {
  return "Warning: Could not load ECM '" + path + "' using search path '" +
         plstest::searchText(libraryPath) + "' [error was '']";
}

class EcmTest : public PlsTest {
protected:
  // Opens name, with the reports the opening makes.
  EcmRecord *open(const char *name, std::vector<std::string> *reports = nullptr) {
    // Reports of the initialization are dropped here, so those collected below belong to the open
    // alone.
    reportsOf([] { PLSinitialize(); }); // the default module may be missing here

    EcmRecord *ecm = nullptr;
    std::vector<std::string> r = reportsOf([&] { ecm = PLSecmOpen(name); });
    if (reports) *reports = r;
    return ecm;
  }
};

TEST_F(EcmTest, AMissingModuleIsTheBuiltInOne) {
  std::vector<std::string> reports;
  EcmRecord *ecm = open("nosuch", &reports);
  ASSERT_NE(ecm, nullptr);
  EXPECT_EQ(reports, (std::vector<std::string>{notLoaded("ecm\\nosuch.dll", plstest::settingsLibraryPath())}));
  EXPECT_EQ(str(PLSecmName(ecm)), "nosuch");
  EXPECT_EQ(str(PLSecmEffectiveName(ecm)), "C");
  EXPECT_EQ(str(PLSecmDescription(ecm)), "Unknown");
  EXPECT_EQ(PLSecmMajorVersion(ecm), 2);
  EXPECT_EQ(PLSecmMinorVersion(ecm), 0);
  EXPECT_EQ(PLSecmBuildNumber(ecm), 896);
  EXPECT_EQ(PLSecmMaxBytesInCharacter(ecm), 1);
  // ISO 8859-1: the low eight bits, U+FFFD as 0x1A.
  EXPECT_EQ(toNative(ecm, u"a\u00E9\u20AC\uFFFD"), "a\xE9\xAC\x1A");
  EXPECT_EQ(toUnicode(ecm, "a\xE9\x80"), u"a\u00E9\u0080");
  EXPECT_EQ(PLSecmBytesInCharacter(ecm, "\xE9"), 1);
  // Later opens find the record: no second warning.
  EcmRecord *again = open("nosuch", &reports);
  EXPECT_EQ(again, ecm);
  EXPECT_TRUE(reports.empty());
  // An open that finds the record in the cache still adds a reference, so two opens need two
  // releases.
  EXPECT_EQ(PLSecmReferenceCount(ecm), 2);
  PLSecmRelease(again);
  PLSecmRelease(ecm);
}

TEST_F(EcmTest, TheBuiltInModuleKeepsToItsSizes) {
  EcmRecord *ecm = open("C");
  char bytes[4] = {'#', '#', '#', '#'};
  // Size 1 has room for the terminator only: byte 0 becomes zero and the '#' after it must stay.
  EXPECT_EQ(PLSecmFromUnicode(ecm, u"ab", bytes, 1, nullptr), 0u);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], '#');
  bytes[0] = '#';
  EXPECT_EQ(PLSecmFromUnicode(ecm, u"ab", bytes, 0, nullptr), 0u);
  EXPECT_EQ(bytes[0], '#');
  EXPECT_EQ(PLSecmFromUnicode(ecm, u"abc", bytes, 3, nullptr), 2u);
  EXPECT_STREQ(bytes, "ab");
  UCChar units[3] = {u'#', u'#', u'#'};
  EXPECT_EQ(PLSecmToUnicode(ecm, "xyz", units, 2, nullptr), 1u);
  EXPECT_EQ(units[0], u'x');
  EXPECT_EQ(units[1], 0);
  // A unit whose low eight bits are zero would end the native text.
  EXPECT_EQ(toNative(ecm, u"a\u0100b\u3000c"), "a\x1A" "b\x1A" "c");
  PLSecmRelease(ecm);
}

TEST_F(EcmTest, OneCharacter) {
  EcmRecord *ecm = open("sjis");
  UCChar unit = u'#';
  // The result is the number of bytes used, 2 of the 3 here. The literal is split because b would
  // count as a digit of the hex escape.
  EXPECT_EQ(PLSecmDecodeChar(ecm, "\x82\xA0" "b", &unit), 2u);
  EXPECT_EQ(unit, u'\u3042');
  // At the end of the text the result is 0 and the unit is zero, which lets a loop over characters
  // stop.
  EXPECT_EQ(PLSecmDecodeChar(ecm, "", &unit), 0u);
  EXPECT_EQ(unit, 0);
  // PLSecmEncodeChar takes no size, so the buffer must hold the module's longest character and a
  // terminator: 2 + 1 for sjis.
  char bytes[3] = {'#', '#', '#'};
  EXPECT_EQ(PLSecmEncodeChar(ecm, u'\u3042', bytes), 2u);
  EXPECT_STREQ(bytes, "\x82\xA0");
  // A unit that cannot be encoded still counts 1, for the '?' written, so the result does not tell
  // of a loss.
  EXPECT_EQ(PLSecmEncodeChar(ecm, u'\u00E9', bytes), 1u);
  EXPECT_STREQ(bytes, "?");
  EXPECT_EQ(PLSecmEncodeChar(ecm, 0, bytes), 0u);
  EXPECT_STREQ(bytes, "");
  PLSecmRelease(ecm);
}

TEST_F(EcmTest, AShippedModule) {
  std::vector<std::string> reports;
  EcmRecord *ecm = open("eucjp", &reports);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(str(PLSecmEffectiveName(ecm)), "eucjp");
  EXPECT_EQ(str(PLSecmModulePath(ecm)), plstest::shippedDir() + "\\ecm\\eucjp.dll");
  EXPECT_EQ(str(PLSecmDescription(ecm)), "EUC-JP (the variant of Windows code page 932)");
  EXPECT_EQ(PLSecmMajorVersion(ecm), 2);
  EXPECT_EQ(PLSecmMaxBytesInCharacter(ecm), 3);
  EXPECT_EQ(toUnicode(ecm, "\xA4\xA2" "a"), u"\u3042a");
  PLSecmRelease(ecm);
}

// The test-only modules, each without or with a changed export.
TEST_F(EcmTest, ExportsAndVersions) {
  auto path = [](const std::string &name) { return plstest::programDir() + "\\ecm\\" + name + ".dll"; };
  auto symbol = [&](const char *export_, const std::string &name) {
    return std::string("Could not load data symbol '") + export_ + "' from '" + path(name) + "'";
  };
  auto mismatch = [&](const std::string &name, const char *version) {
    return "Error: ECM specification mismatch for '" + path(name) +
           "' (major version of 2 required, version " + version + " declared)";
  };
  // A missing major version counts as 1, so nover is reported twice: for the symbol and for the
  // mismatch it leads to. A mismatch is only reported; the module stays in use under its own name.
  // desconly keeps its description but gets the built-in build number, character size and
  // conversions. bigchar, whose 40 bytes are over the limit of 16, is replaced as a whole.
  struct Case {
    const char *name;
    std::vector<std::string> reports;
    const char *effective;
    const char *description;
    int major, minor, build, maxBytes;
    bool ownEntries;
  } cases[] = {
      {"nover", {symbol("ecm_majorVersion", "nover"), mismatch("nover", "1.0")}, "nover",
       "test module", 1, 0, 7, 1, true},
      {"major3", {mismatch("major3", "3.0")}, "major3", "test module", 3, 0, 7, 1, true},
      {"negminor", {mismatch("negminor", "2.-1")}, "negminor", "test module", 2, -1, 7, 1, true},
      {"desconly",
       {symbol("ecm_majorVersion", "desconly"), symbol("ecm_minorVersion", "desconly"),
        symbol("ecm_buildNumber", "desconly"), symbol("ecm_maxBytesInCharacter", "desconly"),
        symbol("ecm_bytesInCharacter", "desconly"), symbol("ecm_native2unicode", "desconly"),
        symbol("ecm_unicode2native", "desconly"), mismatch("desconly", "1.0")},
       "desconly", "test module", 1, 0, 896, 1, false},
      {"bigchar",
       {"Error: ECM '" + path("bigchar") +
        "' declares 40 bytes in a character (1 to 16 are possible); the built-in module is used"},
       "C", "Unknown", 2, 0, 896, 1, false},
      {"plain", {}, "plain", "test module", 2, 0, 7, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> reports;
    EcmRecord *ecm = open(c.name, &reports);
    ASSERT_NE(ecm, nullptr);
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(str(PLSecmEffectiveName(ecm)), c.effective);
    EXPECT_EQ(str(PLSecmDescription(ecm)), c.description);
    EXPECT_EQ(PLSecmMajorVersion(ecm), c.major);
    EXPECT_EQ(PLSecmMinorVersion(ecm), c.minor);
    EXPECT_EQ(PLSecmBuildNumber(ecm), c.build);
    EXPECT_EQ(PLSecmMaxBytesInCharacter(ecm), c.maxBytes);
    // The module's own conversion makes a byte b the unit U+2000 + b.
    EXPECT_EQ(toUnicode(ecm, "A"), c.ownEntries ? u"\u2041" : u"A");
    // Both conversions give 'A' here, by taking off 0x2000 or by keeping the low eight bits, 0x41;
    // the check above tells them apart.
    EXPECT_EQ(toNative(ecm, u"\u2041"), c.ownEntries ? "A" : "A");
    PLSecmRelease(ecm);
  }
}

TEST_F(EcmTest, ReferenceCounts) {
  EcmRecord *a = open("eucjp");
  EcmRecord *b = open("eucjp");
  EXPECT_EQ(a, b);
  EXPECT_EQ(PLSecmReferenceCount(a), 2);
  EXPECT_EQ(PLSecmRetain(a), a);
  EXPECT_EQ(PLSecmReferenceCount(a), 3);
  PLSecmRelease(a);
  PLSecmRelease(a);
  EXPECT_EQ(PLSecmReferenceCount(a), 1);
  EXPECT_TRUE(cached(a));
  // This open adds a reference, from 1 to 2, which is why two releases follow.
  EXPECT_EQ(open("eucjp"), a);
  PLSecmRelease(a);
  PLSecmRelease(a); // the last: it leaves the cache
  EXPECT_FALSE(cached(a));
  PLSecmRelease(nullptr);
}

TEST_F(EcmTest, RecordsOutliveACacheClear) {
  EcmRecord *held = open("eucjp");
  EcmRecord *twice = open("plain");
  // Two references, to check that clearing the cache takes neither of them away.
  PLSecmRetain(twice);
  PLSecmCacheClear();
  EXPECT_EQ(PLSecmIterBegin(), nullptr); // no cache any more
  // The records stay valid for their holders.
  EXPECT_EQ(str(PLSecmName(held)), "eucjp");
  EXPECT_EQ(toUnicode(held, "\xA4\xA2"), u"\u3042");
  EXPECT_EQ(PLSecmReferenceCount(twice), 2);
  // Opening again makes a new record in a new cache.
  EcmRecord *fresh = open("eucjp");
  // The addresses must differ because held is not yet released and its memory cannot be used
  // again.
  EXPECT_NE(fresh, held);
  EXPECT_TRUE(cached(fresh));
  // Releasing an old record frees it and leaves the new one cached.
  PLSecmRelease(held);
  // Both records are named eucjp, so a release that removed the cache entry by name would throw
  // out the wrong one.
  EXPECT_TRUE(cached(fresh));
  EXPECT_EQ(PLSecmReferenceCount(fresh), 1);
  PLSecmRelease(twice);
  PLSecmRelease(twice);
  PLSecmRelease(fresh);
}

TEST_F(EcmTest, TerminationReleasesOnlyItsOwnReferences) {
  EcmRecord *held = open(nullptr); // the current locale's: PLS holds it too
  EXPECT_EQ(str(PLSecmName(held)), "cp1252");
  // One reference is this test's and one is PLS's own, which termination gives up.
  EXPECT_EQ(PLSecmReferenceCount(held), 2);
  PLSterminate();
  EXPECT_EQ(PLSecmReferenceCount(held), 1);
  EXPECT_EQ(toNative(held, u"\u20AC"), "\x80");
  PLSecmRelease(held);
}

TEST_F(EcmTest, Walks) {
  EcmRecord *a = open("eucjp");
  EcmRecord *b = open("nosuch");
  EcmIterator *outer = PLSecmIterBegin();
  ASSERT_NE(outer, nullptr);
  // The cache may hold other records, such as the default module's, so only pairs of a and b
  // count: aa, ab, ba and bb make 4. Were the position shared, the inner walk would use up the
  // outer one and leave fewer.
  int pairs = 0;
  while (EcmRecord *x = PLSecmIterNext(outer)) {
    EcmIterator *inner = PLSecmIterBegin(); // a second walk at once
    while (EcmRecord *y = PLSecmIterNext(inner)) pairs += (x == a || x == b) && (y == a || y == b);
    PLSecmIterEnd(inner);
  }
  PLSecmIterEnd(outer);
  EXPECT_EQ(pairs, 4);
  EXPECT_EQ(PLSecmIterNext(nullptr), nullptr);
  PLSecmRelease(a);
  PLSecmRelease(b);
}

TEST_F(EcmTest, ModuleNamesAreNotPaths) {
  // A module beside the library directory that a path name would reach.
  kyttest::ScratchDir lib;
  // A real module one level above the ecm directory that is searched: it could be loaded, so a
  // failure must come from the refusal of the name.
  std::filesystem::copy_file(plstest::testModuleFile("plain"),
                             kyttest::native(lib.path(std::string("evil") + kyttest::kLibrarySuffix)));
  // Set before the first open, because initialization reads the library path from the settings
  // only if none is set.
  PLSsetLibraryPath(lib.path().c_str());
  for (const char *name : {"..\\evil", "../evil", "ecm\\..\\..\\evil", "$HOME", ".hidden",
                           "c:evil", "a b", ""}) {
    SCOPED_TRACE(name);
    std::vector<std::string> reports;
    EcmRecord *ecm = open(name, &reports);
    ASSERT_NE(ecm, nullptr);
    EXPECT_EQ(str(PLSecmEffectiveName(ecm)), "C");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "Warning: Could not load ECM '" + std::string(name) +
                              "' using search path '" + plstest::searchText(lib.path()) +
                              "' [error was 'not a module name']");
    PLSecmRelease(ecm);
  }
}

// Library path first, then PATH, then the program's directory; never the
// current directory.
TEST_F(EcmTest, TheModuleSearch) {
  kyttest::ScratchDir lib, path, cwd;
  auto place = [](const kyttest::ScratchDir &dir, const std::string &name) {
    std::filesystem::create_directories(kyttest::native(dir.path("ecm")));
    std::filesystem::copy_file(plstest::testModuleFile("plain"),
                               kyttest::native(dir.path("ecm\\" + name + kyttest::kLibrarySuffix)));
  };
  place(lib, "nover"); // also beside the program: the library path wins
  place(path, "inpath");
  place(cwd, "incwd");
  // PATH and the current directory belong to the whole process, so both are saved here and put
  // back at the end.
  std::string savedPath = OSgetSearchPath() ? OSgetSearchPath() : "";
  std::filesystem::path savedCwd = std::filesystem::current_path();
  std::string pathSetting = path.path();
#ifndef _WIN32
  pathSetting = kyttest::native(pathSetting) + ":" + savedPath;
#else
  pathSetting += ";" + savedPath;
#endif
  OSputenv("PATH", pathSetting.c_str());
  std::filesystem::current_path(kyttest::native(cwd.path()));
  PLSsetLibraryPath(lib.path().c_str());

  // incwd lies only in the current directory, so its effective name "C" shows that the search did
  // not look there; its path stays the relative name.
  struct Case {
    const char *name;
    std::string path;
    const char *effective;
  } cases[] = {
      {"nover", lib.path("ecm\\nover.dll"), "nover"},
      {"inpath", path.path("ecm\\inpath.dll"), "inpath"},
      {"major3", plstest::programDir() + "\\ecm\\major3.dll", "major3"},
      {"incwd", "ecm\\incwd.dll", "C"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EcmRecord *ecm = open(c.name);
    EXPECT_EQ(str(PLSecmEffectiveName(ecm)), c.effective);
    // Compared in the host form: PATH gives its own separators.
    EXPECT_EQ(kyttest::native(str(PLSecmModulePath(ecm))), kyttest::native(c.path));
    PLSecmRelease(ecm);
  }
  // The checks in the loop are EXPECTs, which do not leave the test, so this restoring is reached
  // even when one fails. It also comes before the scratch directories go out of scope, while one
  // of them is still the current directory.
  std::filesystem::current_path(savedCwd);
  OSputenv("PATH", savedPath.c_str());
}

TEST_F(EcmTest, TwoFirstOpenersShareOneRecord) {
  // Initialized beforehand, so that the threads race for the open alone.
  PLSinitialize();
  // Each round starts without the module in the cache, because the last release of the round
  // before removed it.
  for (int round = 0; round < 20; round++) {
    EcmRecord *got[4] = {};
    std::vector<std::thread> threads;
    for (EcmRecord *&g : got) threads.emplace_back([&g] { g = PLSecmOpen("plain"); });
    for (std::thread &t : threads) t.join();
    for (EcmRecord *g : got) EXPECT_EQ(g, got[0]);
    EXPECT_EQ(PLSecmReferenceCount(got[0]), 4);
    for (EcmRecord *g : got) PLSecmRelease(g);
    EXPECT_FALSE(cached(got[0]));
  }
}

TEST_F(EcmTest, ThreadsInitializingAtOnce) {
  for (int round = 0; round < 10; round++) {
    // Back to the uninitialized state, so that the queries in the threads compete to initialize.
    PLSterminate();
    std::vector<std::string> answers(6);
    std::vector<std::thread> threads;
    for (std::string &a : answers)
      threads.emplace_back([&a] { a = str(PLSecmOfLocale("jpn")) + str(PLSplmOfLocale("jpe")); });
    for (std::thread &t : threads) t.join();
    // "sjis" for jpn and "japan" for jpe, joined; a thread that read the tables before they were
    // filled would get "<null>" instead.
    for (const std::string &a : answers) EXPECT_EQ(a, "sjisjapan");
    // The default module opened once: PLS's reference and this one.
    EcmRecord *ecm = PLSecmOpen(nullptr);
    EXPECT_EQ(PLSecmReferenceCount(ecm), 2);
    PLSecmRelease(ecm);
  }
}

} // namespace
