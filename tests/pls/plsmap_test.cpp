// The PLS mapping file and the mapping queries.
#include "plstest.h"
#include "faults.h"
#include "platform/platfault.h"

#include <kyt/threads.h>

#include <string.h>

#include "threads/thrint.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using plstest::PlsTest;
using plstest::reportsOf;

namespace {

std::string str(const char *s) { return s ? s : "<null>"; }

// A mapping without the current locale, or with a module that does not
// exist for it, opens default modules that cannot be loaded.
const std::string kNoDefault = "Warning: Could not load ECM '";
const std::string kNoCModule = kNoDefault + "ecm\\C.dll'";
const std::string kNoDefaultPlm = "Warning: Could not load PLM '";
const std::string kNoCPlm = kNoDefaultPlm + "plm\\plmC.dll'";

bool startsWith(const std::string &s, const std::string &prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

class MappingTest : public PlsTest {
protected:
  // The reports of reading text as the mapping file, but for the ones about
  // the default modules.
  std::vector<std::string> read(const std::string &text) {
    useMap(text);
    std::vector<std::string> reports = reportsOf([] { PLSinitialize(); });
    if (!reports.empty() && startsWith(reports.back(), kNoDefault)) reports.pop_back();
    if (!reports.empty() && startsWith(reports.back(), kNoDefaultPlm)) reports.pop_back();
    return reports;
  }
  std::string at(int line) { return " at line " + std::to_string(line) + " of PLS mapping file " + plstest::mapPath(); }
};

TEST_F(MappingTest, FirstDefinitionOfEachKeyWins) {
  EXPECT_TRUE(read("locale enu english iso8859-1\n"
                   "encoding iso8859-1 latin1\n"
                   "language english space\n"
                   "locale enu german iso8859-15\n"
                   "encoding iso8859-1 other\n"
                   "language english other\n")
                  .empty());
  EXPECT_EQ(str(PLSecmOfLocale("enu")), "latin1");
  EXPECT_EQ(str(PLSplmOfLocale("enu")), "space");
  EXPECT_EQ(str(PLSlanguageOfLocale("enu")), "english");
  EXPECT_EQ(str(PLSencodingOfLocale("enu")), "iso8859-1");
}

TEST_F(MappingTest, CommentsAndUnknownPrimitives) {
  EXPECT_EQ(read("# locale enu english x\n"
                   "#locale enu english y\n"
                   "   \t \n"
                   "\n"
                   "Locale enu english z\n"
                   "#\n"
                   "# " + std::string(80, 'w') + " (a comment may hold long words)\n"
                   "# and be long " + std::string(300, '.') + "\n"),
              (std::vector<std::string>{"Warning: Unknown primitive '#locale'" + at(2),
                          "Warning: Unknown primitive 'Locale'" + at(5)}));
  EXPECT_EQ(PLSencodingOfLocale("enu"), nullptr);
}

TEST_F(MappingTest, CharacterSetValues) {
  EXPECT_EQ(read("character-set Latin-1 4\n"
                   "character-set minus -1\n"
                   "character-set junk 4a\n"
                   "character-set empty\n"
                   "character-set plus +5\n"
                   "character-set zero 0\n"
                   "character-set largest 2147483646\n"
                   "character-set over 2147483647\n"
                   "character-set huge 99999999999\n"
                   "character-set latin-1 9\n"
                   "character-set\n"),
              (std::vector<std::string>{"Warning: Invalid value '-1' for character-set primitive" + at(2),
                          "Warning: Invalid value '4a' for character-set primitive" + at(3),
                          "Warning: Invalid value '' for character-set primitive" + at(4),
                          "Warning: Invalid value '2147483647' for character-set primitive" + at(8),
                          "Warning: Invalid value '99999999999' for character-set primitive" + at(9),
                          "Warning: Invalid value '' for character-set primitive" + at(11)}));
  EXPECT_EQ(PLScharacterSet("LATIN-1"), 4); // names without regard to case, first wins
  EXPECT_EQ(PLScharacterSet("plus"), 5);
  EXPECT_EQ(PLScharacterSet("zero"), 0);
  EXPECT_EQ(PLScharacterSet("largest"), 2147483646);
  for (const char *invalid : {"minus", "junk", "empty", "over", "huge", "unknown"})
    EXPECT_EQ(PLScharacterSet(invalid), -1) << invalid;
  EXPECT_EQ(PLScharacterSet(nullptr), -1);
}

TEST_F(MappingTest, ShortLinesEnterNothing) {
  // A short line must not enter an empty value that hides the complete one.
  EXPECT_EQ(read("encoding shift_jis\n"
                   "encoding shift_jis sjis\n"
                   "locale jpn japanese\n"
                   "locale jpn japanese shift_jis\n"
                   "language\n"
                   "language japanese japan\n"),
              (std::vector<std::string>{"Warning: Missing value for primitive 'encoding'" + at(1) +
                              "; the line is ignored",
                          "Warning: Missing value for primitive 'locale'" + at(3) +
                              "; the line is ignored",
                          "Warning: Missing value for primitive 'language'" + at(5) +
                              "; the line is ignored"}));
  EXPECT_EQ(str(PLSecmOfLocale("jpn")), "sjis");
  EXPECT_EQ(str(PLSplmOfLocale("jpn")), "japan");
}

TEST_F(MappingTest, TokensOfAnEarlierLineAreNotReused) {
  EXPECT_EQ(read("locale enu english windows-1252 extra\n"
                 "language english\n")
                .size(),
            1u);
  EXPECT_EQ(PLSplmOfLanguage("english"), nullptr);
  EXPECT_EQ(str(PLSencodingOfLocale("enu")), "windows-1252"); // the fifth token is ignored
}

TEST_F(MappingTest, CrLfLineEnds) {
  // A line of 255 bytes before its CR LF is not too long on either target.
  const std::string full = "encoding e255 m" + std::string(255 - 15 - 1, ' ') + "x";
  EXPECT_TRUE(read("locale enu english windows-1252\r\n"
                   "encoding windows-1252 cp1252\r\n"
                   "character-set x 7\r\n" +
                   full + "\r\n")
                  .empty());
  EXPECT_EQ(str(PLSecmOfLocale("enu")), "cp1252");
  EXPECT_EQ(PLScharacterSet("x"), 7);
  EXPECT_EQ(str(PLSecmOfEncoding("e255")), "m");
}

// A thread cancelled as it reads a mapping file is unwound without leaving
// the file open or a table half made.
TEST_F(MappingTest, ReadingCutShortByACancel) {
#ifndef _WIN32
  auto openFiles = [] {
    std::filesystem::directory_iterator fds("/proc/self/fd");
    return std::distance(begin(fds), end(fds));
  };
  const auto filesBefore = openFiles();
#endif
  const std::string path = plstest::mapPath();
  std::atomic<KytThread *> victim{nullptr};
  std::atomic<bool> cancelled{false};
  KytStatus result = 0;
  struct Work {
    const std::string &path;
    std::atomic<bool> &cancelled;
  } work{path, cancelled};
  std::thread t([&] {
    victim = KytThread::current();
    result = _THRrunCancellable(
        [](void *arg) -> int32_t {
          Work &w = *(Work *)arg;
          while (!w.cancelled.load()) std::this_thread::yield(); // no cancellation point
          // Opening the file is none either: the cancel is acted on once it is open.
          PLSreadMappingFile(w.path.c_str());
          return 0;
        },
        &work, nullptr);
  });
  while (!victim.load()) std::this_thread::yield();
  EXPECT_EQ(victim.load()->cancel(), KYT__CORE_S_OK);
  cancelled = true;
  reportsOf([&] { t.join(); });
  EXPECT_EQ(result, KYT__CORE_E_CANCELLED);
#ifndef _WIN32
  EXPECT_EQ(openFiles(), filesBefore) << "the unwinding closes the mapping file";
#endif
}

TEST_F(MappingTest, LongLinesAndTokens) {
  const std::string token63(63, 't'), token64(64, 'u');
  const std::string fits = "encoding e255 m" + std::string(255 - 15, ' ');
  const std::string cutBetween = "encoding e1 m1" + std::string(300, ' ') + "encoding e2 m2";
  // The cut falls inside the value: the part of it before the cut is no value.
  const std::string cutInside = "encoding e3 " + std::string(240, ' ') + "abcdefghij";
  EXPECT_EQ(read(fits + "\n" + cutBetween + "\n" + cutInside + "\n" +
                   "encoding " + token63 + " m63\n" +
                   "encoding " + token64 + " m64\n" +
                   "bogus\n"),
              (std::vector<std::string>{"Warning: Line 2 of PLS mapping file " + plstest::mapPath() +
                              " is longer than 255 characters; the rest of the line is ignored",
                          "Warning: Line 3 of PLS mapping file " + plstest::mapPath() +
                              " is longer than 255 characters; the rest of the line is ignored",
                          "Warning: Missing value for primitive 'encoding'" + at(3) +
                              "; the line is ignored",
                          "Warning: Token longer than 63 characters" + at(5) +
                              "; the line is ignored",
                          "Warning: Unknown primitive 'bogus'" + at(6)}));
  EXPECT_EQ(str(PLSecmOfEncoding("e255")), "m");
  EXPECT_EQ(str(PLSecmOfEncoding("e1")), "m1");
  EXPECT_EQ(PLSecmOfEncoding("e2"), nullptr);
  EXPECT_EQ(PLSecmOfEncoding("e3"), nullptr);
  EXPECT_EQ(str(PLSecmOfEncoding(token63.c_str())), "m63");
  EXPECT_EQ(PLSecmOfEncoding(token64.substr(0, 63).c_str()), nullptr);
}

TEST_F(MappingTest, WithoutAMappingFile) {
  useNoMap();
  std::vector<std::string> reports = reportsOf([] { PLSinitialize(); });
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0], "Error: Could not open mapping file '" + plstest::mapPath() + "'");
  EXPECT_EQ(reports[1].substr(0, kNoCPlm.size()), kNoCPlm);
  EXPECT_EQ(reports[2].substr(0, kNoCModule.size()), kNoCModule);
  EXPECT_EQ(PLSencodingOfLocale(nullptr), nullptr);
  EXPECT_EQ(PLSecmOfLocale("jpn"), nullptr);
  EXPECT_EQ(PLSplmOfLocale(nullptr), nullptr);
  EXPECT_EQ(PLSlocaleOfLanguage("english"), nullptr);
  EXPECT_EQ(str(PLSlocaleOfLanguage(nullptr)), OSgetSystemLanguage());
  EXPECT_EQ(PLSecmMatchName("shift_jis"), nullptr);
  EXPECT_EQ(PLScharacterSet("latin-1"), -1);
  EXPECT_FALSE(PLSsameEcm("a", "b"));
  // Modules then open by the name "C": the built-in module.
  EcmRecord *ecm = nullptr;
  EXPECT_EQ(reportsOf([&] { ecm = PLSecmOpen(nullptr); }).size(), 0u); // reported already
  ASSERT_NE(ecm, nullptr);
  EXPECT_EQ(str(PLSecmName(ecm)), "C");
  EXPECT_EQ(str(PLSecmEffectiveName(ecm)), "C");
  PLSecmRelease(ecm);
}

TEST_F(MappingTest, QueriesOfTheStandardMap) {
  PLSinitialize();
  EXPECT_EQ(str(PLSecmOfLocale(nullptr)), "cp1252"); // the current locale
  EXPECT_EQ(str(PLSplmOfLocale(nullptr)), "space");
  EXPECT_EQ(str(PLSlocaleOfLanguage(nullptr)), OSgetSystemLanguage());
  std::string japanese = str(PLSlocaleOfLanguage("japanese"));
  EXPECT_TRUE(japanese == "jpn" || japanese == "jpe") << japanese;
  EXPECT_EQ(PLSlocaleOfLanguage("klingon"), nullptr);
  EXPECT_EQ(PLSecmOfEncoding(nullptr), nullptr);
  EXPECT_EQ(PLSecmOfEncoding("unknown"), nullptr);
  EXPECT_EQ(str(PLSplmOfEcm("sjis")), "japan");
  EXPECT_EQ(str(PLSplmOfEncoding("euc-jp")), "japan");
  EXPECT_EQ(PLSplmOfEcm("latin1"), nullptr); // no locale uses iso8859-1
  EXPECT_EQ(PLSplmOfEncoding("unknown"), nullptr);

  EXPECT_TRUE(PLSsameEncoding("anything", "anything"));
  EXPECT_TRUE(PLSsameEncoding("shift_jis", "euc-jp")); // one language
  EXPECT_FALSE(PLSsameEncoding("shift_jis", "windows-1252"));
  EXPECT_FALSE(PLSsameEncoding("shift_jis", "unknown"));
  EXPECT_TRUE(PLSsameEcm("sjis", "eucjp"));
  EXPECT_FALSE(PLSsameEcm("sjis", "latin1")); // only the first is used by a locale
  EXPECT_FALSE(PLSsameEcm("latin1", "latin9"));
}

// The walks of the mapping tables take their read locks for the runtime's
// own use: a cancel pending for a thread without a return point (this one)
// neither fails the query nor is lost, and is told at the thread's own next
// cancellation point.
TEST_F(MappingTest, PendingCancelFailsNoWalk) {
  PLSinitialize();
  KytThread *self = KytThread::current();
  ASSERT_NE(self, nullptr);
  std::thread([self] { self->cancel(); }).join();
  EXPECT_EQ(str(PLSplmOfEcm("sjis")), "japan");
  EXPECT_TRUE(PLSsameEcm("sjis", "eucjp"));
  EXPECT_EQ(KytThread::testCancel(), KYT__CORE_E_CANCELLED);

  EcmRecord *ecm = PLSecmOpen("latin1"); // a cached record to walk over
  std::thread([self] { self->cancel(); }).join();
  EcmIterator *it = PLSecmIterBegin();
  ASSERT_NE(it, nullptr);
  EXPECT_NE(PLSecmIterNext(it), nullptr);
  PLSecmIterEnd(it);
  EXPECT_EQ(KytThread::testCancel(), KYT__CORE_E_CANCELLED);
  PLSecmRelease(ecm);
}

TEST_F(MappingTest, EncodingNameInsideAText) {
  PLSinitialize();
  struct Case {
    const char *text;
    const char *module;
  } cases[] = {
      {"iso8859-15", "latin9"},         // exactly a name
      {"iso8859-1", "latin1"},          //
      {"charset=iso8859-15;", "latin9"}, // the longest name inside, not iso8859-1
      {"text/plain; charset=iso8859-1", "latin1"},
      {"Shift_JIS", nullptr}, // names are compared exactly
      {"nothing here", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) EXPECT_EQ(str(PLSecmMatchName(c.text)), str(c.module)) << c.text;
  EXPECT_EQ(PLSecmMatchName(nullptr), nullptr);
}

TEST_F(MappingTest, WalksOfOneTableRunAtOnce) {
  PLSinitialize();
  // Each walk has a position of its own: threads that search the tables at
  // once all find their answers.
  std::vector<std::thread> threads;
  std::vector<int> good(8, 0);
  for (int i = 0; i < 8; i++)
    threads.emplace_back([i, &good] {
      for (int k = 0; k < 200; k++) {
        bool ok = str(PLSecmMatchName("x-iso8859-15-y")) == "latin9" &&
                  str(PLSplmOfEcm("eucjp")) == "japan" &&
                  PLSlocaleOfLanguage("klingon") == nullptr;
        good[i] += ok;
      }
    });
  for (std::thread &t : threads) t.join();
  for (int g : good) EXPECT_EQ(g, 200);
}

TEST_F(MappingTest, ConfigurationName) {
  PLSinitialize();
  PLSsetConfigName("other");
  EXPECT_EQ(PLSgetConfigName(), nullptr); // ignored once initialized
  PLSterminate();
  PLSsetConfigName("other");
  EXPECT_EQ(str(PLSgetConfigName()), "other");
  PLSterminate(); // frees it
  EXPECT_EQ(PLSgetConfigName(), nullptr);
}

// LIBRARY_PATH from the settings file of the configuration named, and its
// absence: in a child (the settings file found is kept for the process),
// where the named value pool gives no library path.
TEST_F(MappingTest, LibraryPathFromTheConfiguration) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                EnvPool::setTextRef("LIBRARY_PATH", nullptr);
                std::string ini = plstest::programDir() + "\\kytpls.ini";
                kyttest::writeFile(ini, "[ldoc]\r\nLIBRARY_PATH=c:\\modules;d:\\more\r\n");
                PLSterminate();
                PLSinitialize(); // reports that lumadoc's settings have none
                check(PLSgetLibraryPath() == nullptr, "library path unset");
                PLSterminate();
                PLSsetConfigName("kytpls");
                PLSinitialize();
                check(str(PLSgetLibraryPath()) == "c:\\modules;d:\\more", "LIBRARY_PATH of kytpls");
                remove(kyttest::native(ini).c_str());
              }),
              testing::ExitedWithCode(0),
              "Error: The Lumadoc configuration file does not contain a LIBRARY_PATH entry in "
              "the ldoc section");
}

TEST_F(MappingTest, LibraryPathSetting) {
  PLSsetLibraryPath("x:\\mine");
  reportsOf([] { PLSinitialize(); }); // does not read LIBRARY_PATH
  EXPECT_EQ(str(PLSgetLibraryPath()), "x:\\mine");
  PLSsetLibraryPath(nullptr);
  EXPECT_EQ(PLSgetLibraryPath(), nullptr);
  PLSterminate();
  PLSinitialize(); // reads it again
  EXPECT_EQ(str(PLSgetLibraryPath()), plstest::settingsLibraryPath());
}

// Reads of the mapping file failed in turn: the file stops being read there,
// and no line cut by the failure maps a name the file does not give.
TEST_F(MappingTest, AReadFailureMapsNoCutLine) {
  const std::string text = "locale enu english windows-1252\n"
                           "encoding windows-1252 latin1module\n"
                           "language english spacebreaker\n";
  long runs = kyttest::failEachInTurn(
      [](kyttest::FaultHook h) { PLATsetFaultHook(PLAT_FAULT_READ, h); },
      [&] { reportsOf([] { PLSinitialize(); }); },
      [&](bool failed) {
        const std::string language = str(PLSlanguageOfLocale("enu"));
        const std::string encoding = str(PLSencodingOfLocale("enu"));
        EXPECT_TRUE(language == "<null>" || language == "english") << language;
        EXPECT_TRUE(encoding == "<null>" || encoding == "windows-1252") << encoding;
        if (encoding != "<null>") {
          const std::string ecm = str(PLSecmOfLocale("enu")), plm = str(PLSplmOfLocale("enu"));
          EXPECT_TRUE(ecm == "<null>" || ecm == "latin1module") << ecm;
          EXPECT_TRUE(plm == "<null>" || plm == "spacebreaker") << plm;
        }
        if (!failed) {
          EXPECT_EQ(str(PLSplmOfLocale("enu")), "spacebreaker");
        }
      },
      [&] { useMap(text); });
  EXPECT_GT(runs, 0);
  PLSterminate();
}

} // namespace
