// Language modules: opening, handles and the cache, the built-in module for
// space-delimited languages (attributes, words, punctuation, transform,
// PostScript printing), the test-only modules, and a Ghostscript round trip
// of the printed PostScript.
#include "faults.h"
#include "plstest.h"
#include "platform/platfault.h"

#include <kyt/base.h>

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using plstest::PlsTest;
using plstest::reportsOf;

namespace {

std::string str(const char *s) { return s ? s : "<null>"; }

std::string notLoaded(const std::string &file) {
  return "Warning: Could not load PLM '" + file + "' using search path '" +
         plstest::searchText(plstest::settingsLibraryPath()) + "' [error was '']";
}

// The file of a test-only module, as the runtime names it.
std::string testPlmFile(const std::string &name) {
  return plstest::programDir() + "\\plm\\plm" + name + ".dll";
}

bool cached(const char *name) {
  bool found = false;
  if (PlmIterator *it = PLSplmIterBegin()) {
    while (PlmHandle *h = PLSplmIterNext(it)) found = found || str(PLSplmName(h)) == name;
    PLSplmIterEnd(it);
  }
  return found;
}

// What a piece of work writes on a binary C stream.
template <class F> std::string printed(F work) {
  static const kyttest::ScratchDir dir;
  std::string path = kyttest::native(dir.path("out.ps"));
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return "<no stream>";
  work(f);
  fclose(f);
  return kyttest::readFile(dir.path("out.ps"));
}

class PlmTest : public PlsTest {
protected:
  void SetUp() override {
    PlsTest::SetUp();
    // Initialize quietly (the default encoding module is missing).
    reportsOf([] { PLSinitialize(); });
    setlocale(LC_ALL, "C");
  }
  PlmHandle *open(const char *name, std::vector<std::string> *reports = nullptr) {
    PlmHandle *plm = nullptr;
    std::vector<std::string> r = reportsOf([&] { plm = PLSplmOpen(name); });
    if (reports) *reports = r;
    return plm;
  }
  // A handle of the built-in module.
  PlmHandle *builtIn() { return open("C"); }
};

TEST_F(PlmTest, AMissingModuleIsTheBuiltInOne) {
  std::vector<std::string> reports;
  PlmHandle *plm = open("nosuch", &reports);
  ASSERT_NE(plm, nullptr);
  EXPECT_EQ(reports, std::vector<std::string>{notLoaded("plm\\plmnosuch.dll")});
  EXPECT_EQ(str(PLSplmName(plm)), "nosuch");
  EXPECT_EQ(str(PLSplmEffectiveName(plm)), "C");
  EXPECT_EQ(str(PLSplmDescription(plm)), "Unknown");
  EXPECT_EQ(PLSplmMajorVersion(plm), 2);
  EXPECT_EQ(PLSplmMinorVersion(plm), 0);
  EXPECT_EQ(PLSplmBuildNumber(plm), 877);
  // A later opening finds the record: a new handle, no second warning.
  PlmHandle *again = open("nosuch", &reports);
  EXPECT_TRUE(reports.empty());
  EXPECT_NE(again, plm);
  EXPECT_EQ(PLSplmReferenceCount(plm), 2);
  PLSplmRelease(again);
  EXPECT_TRUE(cached("nosuch")); // one handle still holds it
  EXPECT_EQ(PLSplmReferenceCount(plm), 1);
  PLSplmRelease(plm);
  EXPECT_FALSE(cached("nosuch"));
  PLSplmRelease(nullptr);
}

TEST_F(PlmTest, TheDefaultModuleIsTheLocales) {
  // The current locale's language is english, whose module is "space":
  // PLS holds a handle of it since initialization.
  EXPECT_TRUE(cached("space"));
  PlmHandle *plm = open(nullptr);
  EXPECT_EQ(str(PLSplmName(plm)), "space");
  EXPECT_EQ(PLSplmReferenceCount(plm), 2);
  PLSterminate(); // releases only PLS's own handle
  EXPECT_EQ(PLSplmReferenceCount(plm), 1);
  PLSplmRelease(plm);
  // Without a language for the locale the name is "C".
  useMap("");
  reportsOf([] { PLSinitialize(); });
  plm = open(nullptr);
  EXPECT_EQ(str(PLSplmName(plm)), "C");
  PLSplmRelease(plm);
}

TEST_F(PlmTest, HandlesShareARecordAndKeepTheirOwnOption) {
  PlmHandle *a = builtIn(), *b = builtIn();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(PLSplmName(a), PLSplmName(b)); // one record
  EXPECT_EQ(PLSplmSetOption(a, 7), 0);
  EXPECT_EQ(PLSplmSetOption(a, 9), 7);
  EXPECT_EQ(PLSplmSetOption(b, 1), 0);
  // A retained handle counts twice: on the handle and on the record.
  EXPECT_EQ(PLSplmRetain(a), a);
  EXPECT_EQ(PLSplmReferenceCount(a), 3);
  PLSplmRelease(a);
  EXPECT_EQ(PLSplmSetOption(a, 0), 9); // still the same handle
  PLSplmRelease(a);
  EXPECT_EQ(PLSplmReferenceCount(b), 1);
  PLSplmRelease(b);
  EXPECT_FALSE(cached("C"));
}

TEST_F(PlmTest, FirstOpenersShareOneRecord) {
  const int kThreads = 8;
  std::vector<PlmHandle *> handles(kThreads);
  reportsOf([&] {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
      threads.emplace_back([&handles, i] { handles[i] = PLSplmOpen("together"); });
    for (std::thread &t : threads) t.join();
  });
  for (PlmHandle *h : handles) ASSERT_NE(h, nullptr);
  EXPECT_EQ(PLSplmReferenceCount(handles[0]), kThreads);
  for (PlmHandle *h : handles) EXPECT_EQ(PLSplmName(h), PLSplmName(handles[0]));
  for (PlmHandle *h : handles) PLSplmRelease(h);
  EXPECT_FALSE(cached("together"));
}

TEST_F(PlmTest, HandlesOutliveACacheClear) {
  PlmHandle *held = builtIn();
  PLSplmRetain(held);
  PLSplmCacheClear();
  EXPECT_EQ(PLSplmIterBegin(), nullptr); // no cache any more
  EXPECT_EQ(str(PLSplmName(held)), "C");
  EXPECT_TRUE(PLSplmIsWordBreak(held, u'A', u' '));
  // A new opening makes a new record in a new cache.
  PlmHandle *fresh = builtIn();
  EXPECT_EQ(PLSplmReferenceCount(fresh), 1);
  EXPECT_EQ(PLSplmReferenceCount(held), 2);
  // Releasing the old handle frees the old record (the sanitizer sees any
  // leak) and leaves the new one cached.
  PLSplmRelease(held);
  PLSplmRelease(held);
  EXPECT_TRUE(cached("C"));
  PLSplmRelease(fresh);
}

TEST_F(PlmTest, TheWalkGivesEachRecordOnce) {
  PlmHandle *a = builtIn(), *b = open("other"), *c = builtIn();
  std::vector<std::string> names;
  PlmIterator *it = PLSplmIterBegin();
  ASSERT_NE(it, nullptr);
  while (PlmHandle *h = PLSplmIterNext(it)) names.push_back(str(PLSplmName(h)));
  EXPECT_EQ(PLSplmIterNext(it), nullptr);
  PLSplmIterEnd(it);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"C", "other", "space"}));
  for (PlmHandle *h : {a, b, c}) PLSplmRelease(h);
}

TEST_F(PlmTest, NullArgumentsFailAnAssertion) {
  KYT_EXPECT_ASSERTION(PLSplmName(nullptr), "plsplm\\.cpp");
  KYT_EXPECT_ASSERTION(PLSplmIsWordBreak(nullptr, u'a', u' '), "plsplm\\.cpp");
  PlmHandle *plm = builtIn();
  UCChar dst[2];
  KYT_EXPECT_ASSERTION(PLSplmTransform(plm, nullptr, dst, 2, 0, 0), "plsplm\\.cpp");
  KYT_EXPECT_ASSERTION(PLSplmPrintText(plm, nullptr, "a", 1, 0, 0), "plsplm\\.cpp");
  PLSplmRelease(plm);
}

// ---- the built-in module -----------------------------------------------------

TEST_F(PlmTest, Attributes) {
  PlmHandle *plm = builtIn();
  struct Case {
    UCChar unit;
    uint16_t word;
  } cases[] = {
      {0x0000, 0x0501}, {0x0008, 0x0501}, {0x0009, 0x0E0D}, {0x000A, 0x0E1D}, {0x000B, 0x0E0D},
      {0x000D, 0x0E1D}, {0x000E, 0x0501}, {0x0020, 0x0E0C}, {0x0021, 0x0302}, {0x0022, 0x0502},
      {0x0023, 0x0C02}, {0x0028, 0x0C02}, {0x0029, 0x0302}, {0x002A, 0x0702}, {0x002D, 0x0702},
      {0x0030, 0x0500}, {0x003B, 0x0302}, {0x003C, 0x0702}, {0x0041, 0x0500}, {0x005C, 0x0702},
      {0x005F, 0x0502}, {0x0060, 0x0C02}, {0x007A, 0x0500}, {0x007E, 0x0702}, {0x007F, 0x0501},
      {0x009F, 0x0501}, {0x00A0, 0x050C}, {0x00A1, 0x0C02}, {0x00A2, 0x0302}, {0x00A6, 0x0702},
      {0x00AD, 0x0502}, {0x00BB, 0x0302}, {0x00BD, 0x0502}, {0x00BF, 0x0C02}, {0x00C0, 0x0500},
      {0x00D7, 0x0702}, {0x00F7, 0x0702}, {0x00FF, 0x0500},
      // Above 0xFF a unit takes the word of its low byte.
      {0x0141, 0x0500}, {0x010D, 0x0E1D}, {0x0120, 0x0E0C}, {0x3000, 0x0501},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.unit);
    EXPECT_EQ(PLSplmAttributes(plm, c.unit, 0xFFFF), c.word);
    EXPECT_EQ(PLSplmAttributes(plm, c.unit, 0x0006), c.word & 0x0006);
    EXPECT_EQ(PLSplmAttributeValue(plm, c.unit, 0), (c.word >> 8) & 3);
    EXPECT_EQ(PLSplmAttributeValue(plm, c.unit, 1), (c.word >> 10) & 3);
    EXPECT_EQ(PLSplmAttributeValue(plm, c.unit, 2), 0);
  }
  // Every class of the table is counted once.
  int counts[5] = {};
  for (int u = 0; u < 256; u++) {
    uint16_t w = PLSplmAttributes(plm, (UCChar)u, 0x001F);
    counts[0] += w == 0x01;
    counts[1] += (w & PLM_ATTR_PUNCTUATION) != 0;
    counts[2] += (w & PLM_ATTR_SPACE) != 0;
    counts[3] += (w & PLM_ATTR_LINE_END) != 0;
    counts[4] += w == 0;
  }
  EXPECT_EQ(counts[0], 9 + 18 + 33);     // controls
  EXPECT_EQ(counts[1], 18 + 11 + 18 + 18); // punctuation and symbols
  EXPECT_EQ(counts[2], 7);               // tab, LF, VT, FF, CR, space, no-break space
  EXPECT_EQ(counts[3], 2);
  EXPECT_EQ(counts[4], 10 + 26 + 26 + 23 + 31 + 8); // digits and letters
  // HasAttributes wants every bit of the mask.
  EXPECT_TRUE(PLSplmHasAttributes(plm, u' ', 0x0004));
  EXPECT_TRUE(PLSplmHasAttributes(plm, u' ', 0x000C));
  EXPECT_FALSE(PLSplmHasAttributes(plm, u' ', 0x0006));
  EXPECT_TRUE(PLSplmHasAttributes(plm, u'A', 0));
  PLSplmRelease(plm);
}

TEST_F(PlmTest, WordBreaksAndTheOtherQueries) {
  PlmHandle *plm = builtIn();
  struct Case {
    UCChar a, b;
    bool brk;
  } cases[] = {{u'A', u' ', true},  {u'A', u'B', false}, {u',', u' ', false},
               {u' ', u'a', true},  {u'a', u',', true},  {0x0141, 0x0120, true},
               {u'\t', u'\n', false}};
  for (const Case &c : cases)
    EXPECT_EQ(PLSplmIsWordBreak(plm, c.a, c.b), c.brk) << std::hex << c.a << " " << c.b;
  EXPECT_FALSE(PLSplmDropIntermediateNewline(plm, 1, 1));
  EXPECT_TRUE(PLSplmIsAssociatedWithRegex(plm, 0, 5));
  PLSplmRelease(plm);
}

TEST_F(PlmTest, ScanningAndPunctuation) {
  PlmHandle *plm = builtIn();
  enum Entry { kScan, kDiscard, kBefore, kAfter };
  struct Case {
    Entry entry;
    const char16_t *text;
    size_t end; // where the position ends
  } cases[] = {
      {kScan, u"ab,c", 2},
      {kScan, u"", 0},
      {kScan, u"word", 4},
      {kScan, u" x", 0},
      {kScan, u"\u0141\u0100z", 3}, // U+0100 reads as U+0000: a control, part of the word
      {kDiscard, u" \t\r\nab", 4},
      {kDiscard, u"\u00A0,", 1},
      {kDiscard, u",a", 0},
      {kDiscard, u"   ", 3},
      {kBefore, u" ,( next", 4},
      {kBefore, u"abc", 0},
      // After a word: the full stop stays with it, the comma and the
      // parenthesis go with the next word.
      {kAfter, u". ,(next", 1},
      {kAfter, u"., ;next", 2},
      {kAfter, u".,;next", 3}, // no space: after the run
      {kAfter, u". ,(", 4},    // at the end: after the run
      {kAfter, u" next", 0},
      {kAfter, u"next", 0},
  };
  for (const Case &c : cases) {
    std::u16string text = c.text;
    SCOPED_TRACE(testing::Message() << c.entry << " " << plstest::showUnits(text));
    const UCChar *start = text.c_str(), *p = start;
    switch (c.entry) {
    case kScan: EXPECT_EQ(PLSplmScanWord(plm, &p), start + c.end); break;
    case kDiscard: PLSplmDiscardPrefix(plm, &p); break;
    case kBefore: PLSplmBeforePunctuation(plm, &p); break;
    case kAfter: PLSplmAfterPunctuation(plm, &p); break;
    }
    EXPECT_EQ(p - start, (ptrdiff_t)c.end);
  }
  PLSplmRelease(plm);
}

TEST_F(PlmTest, Transform) {
  PlmHandle *plm = builtIn();
  struct Case {
    const char16_t *src;
    size_t size;
    uint32_t kind, flags;
    const char16_t *out;
    bool truncated;
  } cases[] = {
      {u"ABCDE", 4, 0x41, 0x1, u"abc", true},
      {u"ABCDE", 6, 0x41, 0x1, u"abcde", false},
      {u"ABCDE", 5, 0x41, 0x1, u"abcd", true}, // an exact fit leaves no room for the terminator
      {u"ABCDE", 1, 0x41, 0x1, u"", true},
      {u"", 1, 0x41, 0x1, u"", false},
      {u"ABCDE", 6, 0x01, 0x1, u"ABCDE", false}, // without bit 0x40 a copy
      {u"ABCDE", 6, 0x40, 0x1, u"ABCDE", false},
      {u"ABCDE", 6, 0xFF, 0x1, u"abcde", false},
      {u"aBcD1.", 7, 0x41, 0x2, u"ABCD1.", false},
      {u"aBcD1.", 7, 0x41, 0x3, u"AbCd1.", false}, // both flags swap the case
      {u"aBcD", 5, 0x41, 0x0, u"aBcD", false},
      // The "C" locale knows no letters above 0x7F; units above 0xFF stay.
      {u"\u00C9\u00E9\u0141\u0161A", 6, 0x41, 0x3, u"\u00C9\u00E9\u0141\u0161a", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << plstest::showUnits(c.src) << " size " << c.size
                                    << " kind " << c.kind << " flags " << c.flags);
    std::vector<UCChar> dst(c.size + 2, u'#');
    EXPECT_EQ(PLSplmTransform(plm, c.src, dst.data(), c.size, c.kind, c.flags), c.truncated);
    EXPECT_EQ(std::u16string(dst.data()), c.out);
    EXPECT_EQ(dst[c.size], u'#') << "written past the size";
  }
  // Size 0 writes nothing.
  UCChar untouched[2] = {u'#', u'#'};
  EXPECT_TRUE(PLSplmTransform(plm, u"A", untouched, 0, 0x41, 1));
  EXPECT_FALSE(PLSplmTransform(plm, u"", untouched, 0, 0x41, 1));
  EXPECT_EQ(untouched[0], u'#');
  PLSplmRelease(plm);
}

TEST_F(PlmTest, PrintText) {
  PlmHandle *plm = builtIn();
  std::string longText, longEscaped;
  for (int i = 0; i < 3000; i++) {
    const char *piece[] = {"a", "(", "\xE9", "\\"};
    const char *escaped[] = {"a", "\\(", "\\351", "\\\\"};
    longText += piece[i % 7 % 4];
    longEscaped += escaped[i % 7 % 4];
  }
  struct Case {
    std::string bytes;
    int x, y;
    std::string out;
  } cases[] = {
      {"a(\xE9\t", 10, 20, "10 20 moveto\n(a\\(\\351\\011) show\n"},
      {std::string(")\\\x7F\0~ ", 6), -5, 0, "-5 0 moveto\n(\\)\\\\\\177\\000~ ) show\n"},
      {"", 0, 0, "0 0 moveto\n() show\n"},
      {"\x80\xFF%", 1, 2, "1 2 moveto\n(\\200\\377%) show\n"},
      // Longer than any buffer the escapes are gathered in, at every offset.
      {longText, 3, 4, "3 4 moveto\n(" + longEscaped + ") show\n"},
  };
  for (const Case &c : cases) {
    std::string out = printed([&](FILE *f) {
      PLSplmPrintText(plm, f, c.bytes.data(), c.bytes.size(), c.x, c.y);
    });
    EXPECT_EQ(out, c.out) << plstest::showBytes(out);
  }
  PLSplmRelease(plm);
}

TEST_F(PlmTest, DefineFonts) {
  PlmHandle *plm = builtIn();
  const std::string reencoded = "/Times-Roman findfont\n"
                                "dup length dict begin\n"
                                "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
                                "/Encoding ISOLatin1Encoding def currentdict end\n"
                                "/Times-Roman exch definefont pop\n";
  for (const char *encoding : {"iso8859-1", "iso8859", "default"})
    EXPECT_EQ(printed([&](FILE *f) { PLSplmDefineFonts(plm, f, encoding, "Times-Roman", 0); }),
              reencoded)
        << encoding;
  // Other encodings and missing names write nothing; so do font names that
  // would not stay one PostScript name.
  const std::string longest(127, 'F');
  EXPECT_EQ(printed([&](FILE *f) { PLSplmDefineFonts(plm, f, "default", longest.c_str(), 0); })
                .substr(0, 129),
            "/" + longest + " ");
  struct Case {
    const char *encoding, *font;
  } nothing[] = {
      {"iso8859-15", "Times-Roman"}, {"ISO8859-1", "Times-Roman"}, {nullptr, "Times-Roman"},
      {"default", nullptr},           {"default", ""},              {"default", "Times Roman"},
      {"default", "F\nquit"},         {"default", "F(x)"},          {"default", "F/G"},
      {"default", "F%"},              {"default", "F{"},            {"default", "F<"},
      {"default", "F]"},              {"default", "F\xE9"},         {"default", "F\x7F"},
  };
  for (const Case &c : nothing)
    EXPECT_EQ(printed([&](FILE *f) { PLSplmDefineFonts(plm, f, c.encoding, c.font, 0); }), "")
        << str(c.encoding) << " " << plstest::showBytes(str(c.font));
  const std::string tooLong(128, 'F');
  EXPECT_EQ(printed([&](FILE *f) { PLSplmDefineFonts(plm, f, "default", tooLong.c_str(), 0); }),
            "");
  PLSplmRelease(plm);
}

// Every allocation of an opening failed in turn, of a module that is
// missing and of one that loads: null or a handle, and no record, name or
// library left behind once the handle is released.
TEST_F(PlmTest, RunningOutOfMemoryLeaksNothing) {
  const kyttest::FaultPoint allocations = [](kyttest::FaultHook h) {
    kyt::detail::setAllocFaultHook(h);
  };
  for (const char *name : {"oom", "testplm"}) {
    SCOPED_TRACE(name);
    PlmHandle *plm = nullptr;
    long runs = kyttest::failEachInTurn(
        allocations, [&] { plm = open(name); },
        [&](bool failed) {
          if (!failed) {
            EXPECT_NE(plm, nullptr);
          }
          PLSplmRelease(plm);
          plm = nullptr;
          EXPECT_FALSE(cached(name));
        });
    EXPECT_GT(runs, 0) << "no allocation was failed";
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// The system's calls of an opening failed in turn: the module's library
// (loading, its entry points), the file search along the library path.
// An opening never fails for them: the built-in module stands in, for the
// module or for each entry point that is missing, after their warnings; and
// nothing is left behind once the handle is released.
TEST_F(PlmTest, FailingSystemCallsLeaveTheBuiltInModule) {
  const PlatFaultPoint points[] = {PLAT_FAULT_LOAD, PLAT_FAULT_SYMBOL, PLAT_FAULT_STAT,
                                   PLAT_FAULT_ENV};
  for (PlatFaultPoint point : points) {
    SCOPED_TRACE(point);
    PlmHandle *plm = nullptr;
    std::vector<std::string> reports;
    long runs = kyttest::failEachInTurn(
        [point](kyttest::FaultHook h) { PLATsetFaultHook(point, h); },
        [&] { plm = open("testplm", &reports); },
        [&](bool failed) {
          ASSERT_NE(plm, nullptr);
          const std::string effective = str(PLSplmEffectiveName(plm));
          if (!failed) {
            EXPECT_EQ(effective, "testplm");
          }
          if (effective == "C") {
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports[0].rfind("Warning: Could not load PLM '", 0), 0u) << reports[0];
          } else {
            EXPECT_EQ(effective, "testplm");
            // Whatever entry is missing, the module answers (its own
            // answer or the built-in one; version 1 without its own).
            PLSplmIsWordBreak(plm, u'A', u'B');
            EXPECT_GE(PLSplmMajorVersion(plm), 1);
          }
          PLSplmRelease(plm);
          plm = nullptr;
          EXPECT_FALSE(cached("testplm"));
        });
    if (point == PLAT_FAULT_LOAD || point == PLAT_FAULT_SYMBOL) {
      EXPECT_GT(runs, 0);
    }
  }
  EXPECT_TRUE(kyttest::noLeaks());
}

// ---- the test-only modules -----------------------------------------------------

TEST_F(PlmTest, CallsReachALoadedModule) {
  std::vector<std::string> reports;
  PlmHandle *plm = open("testplm", &reports);
  ASSERT_NE(plm, nullptr);
  const std::string file = testPlmFile("testplm");
  // The two entry points it lacks are reported; the version is right.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "Could not load data symbol 'plm_beforePunctuation' from '" + file + "'",
                         "Could not load data symbol 'plm_afterPunctuation' from '" + file + "'"}));
  EXPECT_EQ(str(PLSplmEffectiveName(plm)), "testplm");
  EXPECT_EQ(str(PLSplmModulePath(plm)), file);
  EXPECT_EQ(str(PLSplmDescription(plm)), "test language module");
  EXPECT_EQ(PLSplmMajorVersion(plm), 2);
  EXPECT_EQ(PLSplmMinorVersion(plm), 1);
  EXPECT_EQ(PLSplmBuildNumber(plm), 9);
  // Its own answers.
  EXPECT_TRUE(PLSplmIsWordBreak(plm, u'A', u'B'));
  EXPECT_TRUE(PLSplmHasAttributes(plm, u'A', 0x0006));
  EXPECT_EQ(PLSplmAttributeValue(plm, u'A', 0), 3);
  EXPECT_TRUE(PLSplmDropIntermediateNewline(plm, 4, 4));
  EXPECT_FALSE(PLSplmIsAssociatedWithRegex(plm, 0, 0));
  UCChar dst[4];
  EXPECT_FALSE(PLSplmTransform(plm, u"abc", dst, 4, 0x41, 1));
  EXPECT_EQ(std::u16string(dst), u"T");
  const std::u16string text = u"abc, def";
  const UCChar *p = text.c_str();
  EXPECT_EQ(PLSplmScanWord(plm, &p), text.c_str() + 1);
  // The option word of the handle reaches the module.
  PLSplmSetOption(plm, 3);
  PLSplmDiscardPrefix(plm, &p);
  EXPECT_EQ(p, text.c_str() + 4);
  // The built-in module stands in for the missing entry points.
  PLSplmBeforePunctuation(plm, &p);
  EXPECT_EQ(p, text.c_str() + 5);
  p = text.c_str() + 3;
  PLSplmAfterPunctuation(plm, &p);
  EXPECT_EQ(p, text.c_str() + 4);
  EXPECT_EQ(printed([&](FILE *f) {
              PLSplmDefineFonts(plm, f, "x", "Courier", 5);
              PLSplmPrintText(plm, f, "ab", 2, 3, 4);
            }),
            "% test fonts x Courier 5\n% test text 2 at 3 4\n");
  PLSplmRelease(plm);
}

TEST_F(PlmTest, AModuleWithoutAVersion) {
  std::vector<std::string> reports;
  PlmHandle *plm = open("testplmnover", &reports);
  ASSERT_NE(plm, nullptr);
  const std::string file = testPlmFile("testplmnover");
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0], "Could not load data symbol 'plm_majorVersion' from '" + file + "'");
  EXPECT_EQ(reports[3], "Error: PLM specification mismatch for '" + file +
                            "' (major version of 2 required, version 1.1 declared)");
  // Used all the same.
  EXPECT_EQ(str(PLSplmEffectiveName(plm)), "testplmnover");
  EXPECT_EQ(PLSplmMajorVersion(plm), 1);
  EXPECT_TRUE(PLSplmIsWordBreak(plm, u'A', u'B'));
  PLSplmRelease(plm);
}

// The shipped module "space" is the built-in module as a module file: the
// tests' mapping gives it to english, the current locale's language.
TEST_F(PlmTest, TheShippedSpaceModuleAnswersAsTheBuiltInOne) {
  PLSterminate();
  for (const std::string &r : reportsOf([] { PLSinitialize(); }))
    EXPECT_EQ(r.find("PLM"), std::string::npos) << r;
  PlmHandle *space = open("space"), *c = builtIn();
  ASSERT_TRUE(space && c);
  EXPECT_EQ(str(PLSplmEffectiveName(space)), "space");
  EXPECT_EQ(str(PLSplmModulePath(space)), plstest::shippedDir() + "\\plm\\plmspace.dll");
  EXPECT_EQ(str(PLSplmDescription(space)), "space-delimited languages");
  EXPECT_EQ(PLSplmMajorVersion(space), 2);
  EXPECT_EQ(PLSplmMinorVersion(space), 0);
  EXPECT_EQ(PLSplmBuildNumber(space), 877);
  for (UCChar u = 0; u < 0x200; u++) {
    SCOPED_TRACE(testing::Message() << std::hex << "U+" << u);
    EXPECT_EQ(PLSplmAttributes(space, u, 0xFFFF), PLSplmAttributes(c, u, 0xFFFF));
    EXPECT_EQ(PLSplmAttributeValue(space, u, 1), PLSplmAttributeValue(c, u, 1));
    EXPECT_EQ(PLSplmIsWordBreak(space, u, u'a'), PLSplmIsWordBreak(c, u, u'a'));
  }
  // The words of a text, the runs between them, a transform and the
  // PostScript: the same from both.
  auto words = [](PlmHandle *plm) {
    const std::u16string text = u" Word. ,(next) and\tmore";
    std::vector<ptrdiff_t> stops;
    const UCChar *p = text.c_str();
    PLSplmDiscardPrefix(plm, &p);
    while (*p) {
      PLSplmScanWord(plm, &p);
      stops.push_back(p - text.c_str());
      PLSplmAfterPunctuation(plm, &p);
      stops.push_back(p - text.c_str());
      PLSplmBeforePunctuation(plm, &p);
      stops.push_back(p - text.c_str());
    }
    UCChar dst[4];
    stops.push_back(PLSplmTransform(plm, u"ABCDE", dst, 4, 0x41, 1));
    stops.push_back(std::u16string(dst) == u"abc");
    return stops;
  };
  EXPECT_EQ(words(space), words(c));
  auto page = [](PlmHandle *plm) {
    return printed([&](FILE *f) {
      PLSplmDefineFonts(plm, f, "default", "Courier", 0);
      PLSplmPrintText(plm, f, "(\xE9)\t", 4, 1, 2);
    });
  };
  EXPECT_EQ(page(space), page(c));
  PLSplmRelease(space);
  PLSplmRelease(c);
}

// ---- PostScript a real interpreter reads -----------------------------------------

// The Unicode character Ghostscript's text extraction gives for a byte
// shown in ISOLatin1Encoding, as UTF-8; blanks for a tab. (This helper and
// the next serve the posix-only test below.)
[[maybe_unused]] std::string latin1Glyph(unsigned char c) {
  switch (c) {
  case '\'': return "\u2019"; // quoteright
  case '`': return "\u2018";  // quoteleft
  case '-': return "\u2212";  // minus
  case 0x91: return "\u0060"; // grave
  case 0x92: return "\u00B4"; // acute
  case 0x96: return "\u02D8"; // breve
  case '\t': return " ";
  }
  if (c < 0x80) return std::string(1, (char)c);
  char out[3] = {(char)(0xC0 | (c >> 6)), (char)(0x80 | (c & 0x3F)), 0};
  return out;
}

// Runs of blanks as one space, none at the ends.
[[maybe_unused]] std::string normalised(const std::string &text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (!blank)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST_F(PlmTest, GhostscriptReadsThePrintedText) {
#ifdef _WIN32
  GTEST_SKIP() << "Ghostscript runs on the posix target only";
#else
  if (system("gs --version >/dev/null 2>&1") != 0)
    FAIL() << "Ghostscript (gs) is missing: scripts/setup posix installs it";
  PlmHandle *plm = builtIn();
  const std::vector<std::string> lines = {
      "Plain words (in parentheses) and a \\ backslash",
      "It's `quoted' - a dash",
      "Caf\xE9 \xC4pfel \xFC\xDF \xA9 \xBF",
      "Accents \x91 \x92 \x96 here",
      "A\ttab",
      "Unbalanced ) and ( and \\) too",
  };
  kyttest::ScratchDir dir;
  std::string page = printed([&](FILE *f) {
    fputs("%!PS\n", f);
    PLSplmDefineFonts(plm, f, "iso8859-1", "Times-Roman", 0);
    fputs("/Times-Roman findfont 12 scalefont setfont\n", f);
    int y = 700;
    for (const std::string &line : lines) {
      PLSplmPrintText(plm, f, line.data(), line.size(), 72, y);
      y -= 20;
    }
    fputs("showpage\n", f);
  });
  std::string ps = dir.write("page.ps", page);
  std::string cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=txtwrite -sOutputFile='" +
                    kyttest::native(dir.path("page.txt")) + "' '" + kyttest::native(ps) +
                    "' 2>'" + kyttest::native(dir.path("errors.txt")) + "'";
  ASSERT_EQ(system(cmd.c_str()), 0) << kyttest::readFile(dir.path("errors.txt"));
  EXPECT_EQ(kyttest::readFile(dir.path("errors.txt")), "");
  std::string expected;
  for (const std::string &line : lines) {
    for (unsigned char c : line) expected += latin1Glyph(c);
    expected += "\n";
  }
  EXPECT_EQ(normalised(kyttest::readFile(dir.path("page.txt"))), normalised(expected));
  PLSplmRelease(plm);
#endif
}

} // namespace
