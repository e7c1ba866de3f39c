// Static tables, table-driven comparison and search, copies, tokenizers and
// the quote-aware functions.
#include <kyt/str.h>

#include <kyt/base.h>
#include "strings/str_cmp.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

namespace {

// Comparison results can be differences, such as 'A' - 'a' = -32, so the rows below state the
// direction alone and this reduces results to -1, 0 or 1.
int sign(int v) { return (v > 0) - (v < 0); }

// Offset of a search result within s, -1 for null.
long at(const char *s, const char *hit) { return hit ? (long)(hit - s) : -1; }

} // namespace

// Reads the process's own tables, so nothing may have loaded or rebuilt them here beforehand; the
// str_read tests do that inside EXPECT_EXIT children, which leave this process's copies alone.
TEST(StrTables, StaticContents) {
  for (int c = 0; c < 256; ++c) {
    // The letter ranges are those of Latin-1, where a capital and its small letter lie 0x20 apart:
    // 0xC9 goes to 0xE9. The ranges leave out 0xD7 and 0xF7, which are signs, and 0xDF and 0xFF,
    // which have no partner in the other case, so both case tables must map these four to
    // themselves.
    bool capital = (c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xDE);
    bool small = (c >= 0x61 && c <= 0x7A) || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE);
    EXPECT_EQ(strXtab_same[c], c);
    EXPECT_EQ(strXtab_lower[c], capital ? c + 0x20 : c) << c;
    EXPECT_EQ(strXtab_upper[c], small ? c - 0x20 : c) << c;
    EXPECT_NE(strItab_global[c], 0) << "every byte has a class: " << c;
  }
  // The whole value is compared, so an extra bit fails as well as a missing one. A byte can have
  // several classes: tab is 0x20 + 0x08 and 0xA0 is 0x40 + 0x08. 0xDF and 0xFF carry letter bits
  // although the case tables leave them unchanged.
  struct Row {
    int c, bits;
  } rows[] = {
      {0x00, 0x20}, {0x09, 0x28}, {0x20, 0x08}, {0x21, 0x04}, {0x30, 0x10}, {0x41, 0x01},
      {0x61, 0x02}, {0x7F, 0x20}, {0x9F, 0x20}, {0xA0, 0x48}, {0xBF, 0x04}, {0xD7, 0x04},
      {0xDF, 0x01}, {0xF7, 0x04}, {0xFF, 0x02}, {0x7E, 0x04}, {0x5B, 0x04}, {0xC0, 0x01},
  };
  for (const Row &r : rows) EXPECT_EQ(strItab_global[r.c], r.bits) << r.c;
  // These compare addresses: a getter must return the table itself, not a copy, so that a later
  // change to the table is seen through it.
  EXPECT_EQ(strXgetLower(), strXtab_lower);
  EXPECT_EQ(strXgetUpper(), strXtab_upper);
  EXPECT_EQ(strXgetSame(), strXtab_same);
  EXPECT_EQ(strIgetGlobal(), strItab_global);
}

TEST(StrCompare, Table) {
  struct Row {
    const unsigned char *table;
    const char *a, *b;
    // cmp is the sign from strxcmp, which starts at the front. rcmp is the sign from strxrcmp,
    // which compares as many last characters as the shorter string has: "ab" and "abc" compare as
    // "ab" against "bc", and "" against "a" compares nothing and gives 0.
    int cmp, rcmp;
  };
  // The null rows fix an order too: a null first string gives -1 even when the second is also
  // null, so two nulls do not compare equal.
  const Row rows[] = {
      {strXtab_lower, "ABC", "abc", 0, 0},
      {strXtab_same, "B", "A", 1, 1},
      {strXtab_same, "ABC", "abc", -1, -1},
      {strXtab_same, "ab", "abc", -1, -1},
      {strXtab_same, "abc", "ab", 1, 1},
      {strXtab_same, "", "", 0, 0},
      {strXtab_same, "", "a", -1, 0},
      // Looked-up bytes compare as signed: 0xE9 is below 'a'.
      {strXtab_same, "\xE9", "a", -1, -1},
      // The longer string is greater even when its next byte is negative.
      {strXtab_same, "a", "a\xE9", -1, 1},
      {strXtab_lower, "\xC9T\xC9", "\xE9t\xE9", 0, 0},
      {strXtab_same, "document.SGM", "SGM", 1, 0},
      {strXtab_lower, "x.sgm", "SGM", 1, 0},
      {nullptr, "abc", "abc", 0, 0},
      {strXtab_same, nullptr, "a", -1, -1},
      {strXtab_same, nullptr, nullptr, -1, -1},
      {strXtab_same, "a", nullptr, 1, 1},
  };
  for (const Row &r : rows) {
    // A std::string must not be built from a null pointer, hence the substitute text for the null
    // rows.
    SCOPED_TRACE(std::string(r.a ? r.a : "(null)") + " / " + (r.b ? r.b : "(null)"));
    EXPECT_EQ(sign(strxcmp(r.table, r.a, r.b)), r.cmp);
    EXPECT_EQ(sign(strxrcmp(r.table, r.a, r.b)), r.rcmp);
  }
}

namespace {

// The comparison byte by byte, as it is defined.
int referenceCompare(const unsigned char *t, const char *a, const char *b, size_t n) {
  // The bytes are read as unsigned so that 0x80 to 0xFF index the upper half of the table instead
  // of becoming negative. n is the number of bytes still allowed; SIZE_MAX in effect means no
  // limit.
  for (const unsigned char *pa = (const unsigned char *)a, *pb = (const unsigned char *)b; n;
       --n, ++pa, ++pb) {
    unsigned ca = *pa, cb = *pb;
    if (t[ca] != t[cb]) {
      // Both strings go on here, so the looked-up values decide, taken as signed: 0xE9 against 'a'
      // through the identity table is -23 - 97 = -120.
      if (ca && cb) return (signed char)t[ca] - (signed char)t[cb];
      // One string has ended, so its length decides and the value the table gives the terminator
      // does not count.
      return ca ? 1 : -1;
    }
    // Equal looked-up values do not mean equal bytes. With a table that maps 'q' to 0, "q" against
    // "" matches here, yet only the second string has ended, so the result is 1. The end must
    // therefore be tested on the original bytes.
    if (!ca) return cb ? -1 : 0;
    if (!cb) return 1;
  }
  return 0;
}

// The common tails, compared as above.
int referenceTailCompare(const unsigned char *t, const char *a, const char *b) {
  // Both tails have m characters and end at their terminators, so no limit is needed. For
  // "document.SGM" and "SGM" m is 3 and the first string is read from offset 9.
  size_t la = strlen(a), lb = strlen(b), m = la < lb ? la : lb;
  return referenceCompare(t, a + la - m, b + lb - m, SIZE_MAX);
}

typedef std::vector<unsigned char> ByteTable;

// Every table of the library, one that folds a letter onto the terminator,
// and a caller's own that maps bytes to high (negative) values, several
// bytes onto one and the terminator to a letter.
std::vector<ByteTable> compareTables() {
  std::vector<ByteTable> tables;
  // The tables are copied, so the changes below do not reach the library's own. Used as a
  // translation, the class table makes different letters equal: 0x41 and 0xC0 both look up 0x01.
  for (const unsigned char *t : {strXtab_same, strXtab_lower, strXtab_upper, strItab_global})
    tables.emplace_back(t, t + 256);
  ByteTable folding(strXtab_lower, strXtab_lower + 256);
  // Now 'q' and the terminator both look up 0. A comparison that searched the translated bytes for
  // the end of the string would stop at a 'q' in the middle.
  folding['q'] = 0;
  tables.push_back(folding);
  ByteTable odd(256);
  // Gives 0xFF down to 0x80, each shared by two neighbouring bytes (2 and 3 both give 0xFE), so
  // that every value is negative as a signed char.
  for (int c = 0; c < 256; ++c) odd[c] = (unsigned char)(0xFF - c / 2);
  // The terminator becomes the one positive value, 97, above every other byte. If the values
  // decided at the end of a string, the shorter one would come out greater.
  odd[0] = 'a';
  odd['b'] = odd['B'] = 0x80;
  tables.push_back(odd);
  return tables;
}

// The last argument is the limit in bytes, with SIZE_MAX for whole strings, so one signature
// serves both the bounded and the unbounded comparison.
typedef int (*CompareCore)(const unsigned char *, const char *, const char *, size_t);

// The comparison as the library chooses it, and each way of looking a block
// up that this build and processor have.
std::vector<std::pair<std::string, CompareCore>> compareCores() {
  std::vector<std::pair<std::string, CompareCore>> cores = {{"chosen", kyt::detail::compareN}};
#if defined(__SSE2__)
  // The block versions are called directly as well, so that the one compareN does not pick on this
  // processor is still tested.
  cores.emplace_back("bytes", kyt::detail::compareBlocks<kyt::detail::Lookup::bytes>);
#if KYT_COMPARE_VBMI
  // Two conditions are needed: the macro says that the function was built, the run-time flag that
  // the processor can execute it. Calling it without the second could end in an illegal
  // instruction.
  if (kyt::detail::compareHasVbmi) cores.emplace_back("permutes", kyt::detail::compareBlocksVbmi);
#endif
#endif
  return cores;
}

// Texts of every length up to 40 (blocks end at 16 and 32), with letters of
// both cases and high bytes, and texts to compare them with: equal, in the
// other case, one byte changed or in the other case at one position, cut
// short and made longer.
std::vector<std::pair<std::string, std::string>> comparePairs() {
  const std::string alphabet = "DocumEnt\xC9t\xE9z path\\B.b\x80\xFFqQ";
  std::vector<std::pair<std::string, std::string>> pairs;
  for (size_t len = 0; len <= 40; ++len) {
    std::string a;
    // The alphabet has 25 characters and the step 7 shares no factor with 25, so 25 successive
    // positions use each character once. The text begins with characters 0, 7, 14 and 21: 'D',
    // 't', 'a', 0x80.
    for (size_t i = 0; i < len; ++i) a += alphabet[(i * 7) % alphabet.size()];
    std::string upper = a, lower = a;
    // Translates in place up to the terminator. The alphabet holds no zero byte, so the whole text
    // is converted and its length stays the same.
    strxlate(strXtab_upper, &upper[0]);
    strxlate(strXtab_lower, &lower[0]);
    pairs.emplace_back(a, a);
    pairs.emplace_back(a, upper);
    pairs.emplace_back(a, lower);
    pairs.emplace_back(a, a + "x");
    pairs.emplace_back(a, a + "\xE9");
    if (len) pairs.emplace_back(a, a.substr(0, len - 1));
    // The positions lie around the block edges at 16 and 32, plus the last character. For an empty
    // text len - 1 wraps to the largest size_t, which the check below skips.
    for (size_t at : {(size_t)0, (size_t)1, (size_t)7, (size_t)15, (size_t)16, (size_t)17,
                      (size_t)31, (size_t)32, len - 1}) {
      if (at >= len) continue;
      std::string changed = upper, cased = a;
      // The change is made in the upper-case text, so it must be found among bytes that differ
      // only in case. 0xFF + 1 wraps to 0 and ends the C string early: this happens at length 22,
      // whose last character is 0xFF.
      changed[at] = (char)(changed[at] + 1);
      // Switches the case of one character. 't' becomes 'T' at once; 'D' comes back as 'D', so the
      // next line turns it into 'd'. A character without case stays as it is and the pair is
      // equal.
      cased[at] = (char)strXtab_upper[(unsigned char)lower[at]];
      if (cased[at] == a[at]) cased[at] = (char)strXtab_lower[(unsigned char)a[at]];
      pairs.emplace_back(a, changed);
      pairs.emplace_back(a, cased);
    }
  }
  return pairs;
}

} // namespace

// Every way of comparing gives the byte loop's values, through every table,
// both ways round, at several alignments and limits.
TEST(StrCompare, AgreesWithBytes) {
  const auto tables = compareTables();
  const auto cores = compareCores();
  // One below, at and above the block sizes 16 and 32, and 64, which is more than the longest text
  // of 41 characters.
  const size_t limits[] = {1, 2, 15, 16, 17, 31, 32, 33, 64};
  // With the buffers aligned to 16, the offsets below are the real misalignments. The largest use
  // is 15 + 41 + 1 = 57 bytes. The buffers are not cleared between pairs, so bytes of earlier
  // texts can follow a terminator and must not affect the result.
  alignas(16) char bufA[96], bufB[96];
  for (const auto &pair : comparePairs())
    for (int swap = 0; swap < 2; ++swap) {
      const std::string &a = swap ? pair.second : pair.first, &b = swap ? pair.first : pair.second;
      for (int offA : {0, 1, 3, 7, 15})
        for (int offB : {0, 3, 9}) {
          char *pa = bufA + offA, *pb = bufB + offB;
          memcpy(pa, a.c_str(), a.size() + 1);
          memcpy(pb, b.c_str(), b.size() + 1);
          for (size_t k = 0; k < tables.size(); ++k) {
            const unsigned char *t = tables[k].data();
            std::string where = "table " + std::to_string(k) + ", '" + a + "' / '" + b + "' at " +
                                std::to_string(offA) + "," + std::to_string(offB);
            int whole = referenceCompare(t, pa, pb, SIZE_MAX);
            // The exact value must agree, not just its sign, so a block comparison has to return
            // the same signed difference of the first differing bytes.
            ASSERT_EQ(strxcmp(t, pa, pb), whole) << where;
            ASSERT_EQ(strxrcmp(t, pa, pb), referenceTailCompare(t, pa, pb)) << where;
            for (size_t n : limits)
              ASSERT_EQ(strxncmp(t, pa, pb, (int)n), referenceCompare(t, pa, pb, n)) << where << " n " << n;
            for (const auto &core : cores) {
              ASSERT_EQ(core.second(t, pa, pb, SIZE_MAX), whole) << where << " " << core.first;
              for (size_t n : limits)
                ASSERT_EQ(core.second(t, pa, pb, n), referenceCompare(t, pa, pb, n))
                    << where << " " << core.first << " n " << n;
            }
          }
        }
    }
}

// Strings that end right before an unreadable page compare without a fault
// and with the byte loop's values, whichever of them ends there.
TEST(StrCompare, StringsAtThePageEnd) {
#ifdef _WIN32
  GTEST_SKIP() << "the guard page is made with mmap and mprotect (posix)";
#else
  // Protection applies to whole pages, so the size is asked of the system instead of being
  // assumed.
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  char *maps[2];
  for (char *&map : maps) {
    map = (char *)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    // The second page becomes unreadable: reading one byte past the end of the first page faults
    // and ends the test process.
    ASSERT_EQ(mprotect(map + page, page, PROT_NONE), 0);
  }
  const auto tables = compareTables();
  const auto cores = compareCores();
  for (const auto &pair : comparePairs())
    for (size_t offB = 0; offB < 3; ++offB) {
      const std::string &a = pair.first, &b = pair.second;
      // a's terminator is its page's last byte; b ends at its page's end
      // too, or just before it.
      char *pa = maps[0] + page - a.size() - 1, *pb = maps[1] + page - b.size() - 1 - offB;
      memcpy(pa, a.c_str(), a.size() + 1);
      memcpy(pb, b.c_str(), b.size() + 1);
      for (size_t k = 0; k < tables.size(); ++k) {
        const unsigned char *t = tables[k].data();
        std::string where = "table " + std::to_string(k) + ", '" + a + "' / '" + b + "'";
        ASSERT_EQ(strxcmp(t, pa, pb), referenceCompare(t, pa, pb, SIZE_MAX)) << where;
        ASSERT_EQ(strxcmp(t, pb, pa), referenceCompare(t, pb, pa, SIZE_MAX)) << where;
        ASSERT_EQ(strxrcmp(t, pa, pb), referenceTailCompare(t, pa, pb)) << where;
        // The limit of 100 exceeds every text, and the bytes up to it are not all readable. A
        // limit is no promise that so many bytes exist, so the terminator still has to stop the
        // reading.
        ASSERT_EQ(strxncmp(t, pa, pb, 100), referenceCompare(t, pa, pb, 100)) << where;
        for (const auto &core : cores)
          ASSERT_EQ(core.second(t, pa, pb, SIZE_MAX), referenceCompare(t, pa, pb, SIZE_MAX))
              << where << " " << core.first;
      }
    }
  for (char *map : maps) munmap(map, 2 * page);
#endif
}

// A limit of zero or less compares nothing and gives 0. Otherwise the result depends on the first
// n characters alone: "abcd" and "abce" are equal up to 3 and differ at 4.
TEST(StrCompare, Bounded) {
  EXPECT_EQ(strxncmp(strXtab_same, "abc", "xyz", 0), 0);
  EXPECT_EQ(strxncmp(strXtab_same, "abc", "xyz", -3), 0);
  EXPECT_EQ(strxncmp(strXtab_same, "abcd", "abce", 3), 0);
  EXPECT_LT(strxncmp(strXtab_same, "abcd", "abce", 4), 0);
  EXPECT_EQ(strxncmp(strXtab_lower, "HELLO", "hello world", 5), 0);
  // Stops after a compared terminator.
  EXPECT_EQ(strxncmp(strXtab_same, "ab\0x", "ab\0y", 10), 0);
  EXPECT_LT(strxncmp(strXtab_same, "ab", "abc", 10), 0);

  // Null strings give a result and also a report on standard error. The reports have no line end,
  // so the two run together in the captured text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(strxncmp(strXtab_same, nullptr, "a", 1), -1);
  EXPECT_EQ(strxncmp(strXtab_same, "a", nullptr, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: strxncmp was passed a null pointer in arg. #1"
            "ERROR: strxncmp was passed a null pointer in arg. #2");
}

TEST(StrSearch, Table) {
  struct Row {
    const char *s, *pattern;
    long first, last;     // strxstr / strxrstr through strXtab_lower
    long plain, rplain;   // strsearch / strrsearch
    long word, rword;     // strxstrw / strxrstrw with the space
  };
  // The word searches need a delimiter or an end of the text on both sides: in "a cat catalog" the
  // match at 6 is followed by 'a' and does not count. Plain matches may overlap, so the last "aa"
  // in "aaa" is at 1. An empty pattern finds nothing, unlike with strstr.
  const Row rows[] = {
      {"a cat catalog", "cat", 2, 6, 2, 6, 2, 2},
      {"catalog cat", "cat", 0, 8, 0, 8, 8, 8},
      {"cat", "cat", 0, 0, 0, 0, 0, 0},
      {"CAT cat", "cat", 0, 4, 4, 4, 0, 4},
      {"concat", "cat", 3, 3, 3, 3, -1, -1},
      {"aaa", "aa", 0, 1, 0, 1, -1, -1},
      {"ab", "abc", -1, -1, -1, -1, -1, -1},
      {"", "a", -1, -1, -1, -1, -1, -1},
      {"abc", "", -1, -1, -1, -1, -1, -1},
      {nullptr, "a", -1, -1, -1, -1, -1, -1},
      {"abc", nullptr, -1, -1, -1, -1, -1, -1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.s ? r.s : "(null)") + " / " + (r.pattern ? r.pattern : "(null)"));
    EXPECT_EQ(at(r.s, strxstr(strXtab_lower, r.s, r.pattern)), r.first);
    EXPECT_EQ(at(r.s, strxrstr(strXtab_lower, r.s, r.pattern)), r.last);
    EXPECT_EQ(at(r.s, strsearch(r.s, r.pattern)), r.plain);
    EXPECT_EQ(at(r.s, strrsearch(r.s, r.pattern)), r.rplain);
    EXPECT_EQ(at(r.s, strxstrw(strXtab_lower, r.s, r.pattern, " ")), r.word);
    EXPECT_EQ(at(r.s, strxrstrw(strXtab_lower, r.s, r.pattern, " ")), r.rword);
  }
  const char *text = "a cat catalog";
  EXPECT_EQ(at(text, strsearchw(text, "cat", " ")), 2);
  EXPECT_EQ(at(text, strrsearchw(text, "cat", " ")), 2);
  EXPECT_EQ(strsearchw(text, "cat", nullptr), nullptr);
  // Each character of the delimiter string counts by itself, and the two sides may differ: the
  // match at 8 has a comma before it and the end of the text after it.
  const char *list = "x;cat;y,cat";
  EXPECT_EQ(at(list, strsearchw(list, "cat", ";,")), 2);
  EXPECT_EQ(at(list, strrsearchw(list, "cat", ";,")), 8);
}

// Both the text and the character sought go through the table: 'L' finds the 'l' at 2 through the
// lower table, and 'h' finds 'H' through the upper. Seeking 0 gives null, whereas strchr would
// return the terminator.
TEST(StrSearch, Characters) {
  const char *s = "Hello";
  EXPECT_EQ(at(s, strxchr(strXtab_lower, s, 'L')), 2);
  EXPECT_EQ(at(s, strxrchr(strXtab_lower, s, 'L')), 3);
  EXPECT_EQ(at(s, strxchr(strXtab_same, s, 'L')), -1);
  EXPECT_EQ(at(s, strxchr(strXtab_upper, s, 'h')), 0);
  EXPECT_EQ(strxchr(strXtab_same, s, 0), nullptr);
  EXPECT_EQ(strxchr(strXtab_same, "", 'a'), nullptr);
  EXPECT_EQ(strxrchr(strXtab_same, "", 'a'), nullptr);
  EXPECT_EQ(strxchr(strXtab_same, nullptr, 'a'), nullptr);
  EXPECT_EQ(strxrchr(strXtab_same, nullptr, 'a'), nullptr);
}

TEST(StrCopy, TranslateAndCopy) {
  char buf[32];
  strcpy(buf, "Mixed \xC9t\xE9");
  EXPECT_EQ(strxlate(strXtab_upper, buf), buf);
  EXPECT_STREQ(buf, "MIXED \xC9T\xC9");
  // The count limits how many characters are translated, and the rest stays as it was; a count
  // beyond the end, as in the next line, stops at the terminator.
  EXPECT_STREQ(strxnlate(strXtab_lower, buf, 3), "mixED \xC9T\xC9");
  EXPECT_STREQ(strxnlate(strXtab_lower, buf, 100), "mixed \xE9t\xE9");
  EXPECT_EQ(strxlate(strXtab_lower, nullptr), nullptr);

  EXPECT_STREQ(strxcpy(strXtab_upper, buf, "abc"), "ABC");
  // Only the appended part is translated: "ABC" stays in capitals although the table is the lower
  // one.
  EXPECT_STREQ(strxcat(strXtab_lower, buf, "DEF"), "ABCdef");
  EXPECT_EQ(strxcpy(strXtab_upper, nullptr, "abc"), nullptr);

  // strxncpy adds no terminator when it wrote n characters.
  memset(buf, 'z', sizeof buf);
  strxncpy(strXtab_upper, buf, "abcdef", 3);
  EXPECT_EQ(std::string(buf, 4), "ABCz");
  strxncpy(strXtab_upper, buf, "ab", 5);
  EXPECT_STREQ(buf, "AB");
  memset(buf, 'z', sizeof buf);
  strxncpy(strXtab_same, buf, "xy", 0); // at least one character
  EXPECT_EQ(std::string(buf, 2), "xz");

  // strxncat always terminates.
  memset(buf, 'z', sizeof buf);
  strcpy(buf, "ab");
  EXPECT_STREQ(strxncat(strXtab_upper, buf, "cdef", 2), "abCD");
  EXPECT_STREQ(strxncat(strXtab_upper, buf, "g", 5), "abCDG");

  // The copy belongs to the caller and is released with OSfree. A null table, as below, copies the
  // text unchanged.
  char *dup = strxdup(strXtab_lower, "ABC");
  EXPECT_STREQ(dup, "abc");
  OSfree(dup);
  dup = strxdup(nullptr, "ABC");
  EXPECT_STREQ(dup, "ABC");
  OSfree(dup);
  EXPECT_EQ(strxdup(strXtab_lower, nullptr), nullptr);
}

// strncpymin copies up to the smaller of its two limits and adds no terminator; a negative second
// limit does not count, so 3 and -1 copy three characters. strncpyz chooses the length the same
// way but terminates, so it needs one byte more. A negative first limit or a null source makes it
// return null and leave the buffer alone.
TEST(StrPlain, ReverseAndBoundedCopies) {
  char buf[16];
  const char *rev[][2] = {{"", ""}, {"a", "a"}, {"ab", "ba"}, {"abc", "cba"}, {"abcd", "dcba"}};
  for (auto &r : rev) {
    strcpy(buf, r[0]);
    EXPECT_STREQ(strrev(buf), r[1]);
  }
  EXPECT_EQ(strrev(nullptr), nullptr);

  memset(buf, 'z', sizeof buf);
  strncpymin(buf, "abcdef", 4, 2);
  EXPECT_EQ(std::string(buf, 3), "abz");
  memset(buf, 'z', sizeof buf);
  strncpymin(buf, "abcdef", 3, -1);
  EXPECT_EQ(std::string(buf, 4), "abcz");
  EXPECT_STREQ(strncpyz(buf, "abcdef", 4, 2), "ab");
  EXPECT_STREQ(strncpyz(buf, "abcdef", 3, -1), "abc");
  EXPECT_STREQ(strncpyz(buf, "abcdef", 3, 9), "abc");
  strcpy(buf, "keep");
  EXPECT_EQ(strncpyz(buf, "abc", -1, 2), nullptr);
  EXPECT_EQ(strncpyz(buf, nullptr, 2, 2), nullptr);
  EXPECT_STREQ(buf, "keep");
}

TEST(StrPlain, Subst) {
  struct Row {
    const char *src, *replacement, *pattern;
    // The occurrences to replace, counted from 1 and both included; -1 as last means through to
    // the end. A last beyond the final occurrence does no harm: 3 to 10 in "a-b-c-d" replaces the
    // third dash.
    int first, last;
    const char *want;
  };
  // Searching goes on after the replaced text, so "aaa" with "aa" to "b" gives "ba". An empty
  // replacement deletes the pattern, but an empty source or pattern is refused with null, as the
  // checks after the loop show.
  const Row rows[] = {
      {"a-b-c-d", "+", "-", 1, -1, "a+b+c+d"},
      {"a-b-c-d", "+", "-", 2, 2, "a-b+c-d"},
      {"a-b-c-d", "+", "-", 2, -1, "a-b+c+d"},
      {"a-b-c-d", "", "-", 1, 2, "abc-d"},
      {"a-b-c-d", "<->", "-", 3, 10, "a-b-c<->d"},
      {"abab", "x", "ab", 1, -1, "xx"},
      {"aaa", "b", "aa", 1, -1, "ba"},
      {"none", "x", "-", 1, -1, "none"},
      {"a-b", "+", "-", 5, -1, "a-b"},
  };
  char buf[64];
  for (const Row &r : rows) {
    SCOPED_TRACE(r.src);
    EXPECT_STREQ(strsubst(buf, r.src, r.replacement, r.pattern, r.first, r.last), r.want);
  }
  EXPECT_EQ(strsubst(buf, "", "x", "a", 1, -1), nullptr);
  EXPECT_EQ(strsubst(buf, "abc", "x", "", 1, -1), nullptr);
  EXPECT_EQ(strsubst(buf, "abc", nullptr, "a", 1, -1), nullptr);
  EXPECT_EQ(strsubst(nullptr, "abc", "x", "a", 1, -1), nullptr);

  // The bounded form cuts, terminates and says so.
  char small[8];
  memset(small, 'z', sizeof small);
  // The full result would be "a<->b<->c<->d". Eight bytes hold seven characters and the
  // terminator, so it is cut after "a<->b<-" and null reports the cut. Below, "a++b" just fits in
  // 5 bytes and is cut to "a++" in 4.
  EXPECT_EQ(strnsubst(small, sizeof small, "a-b-c-d", "<->", "-", 1, -1), nullptr);
  EXPECT_STREQ(small, "a<->b<-");
  EXPECT_STREQ(strnsubst(small, sizeof small, "a-b", "++", "-", 1, -1), "a++b");
  EXPECT_STREQ(strnsubst(small, 5, "a-b", "++", "-", 1, -1), "a++b");
  EXPECT_EQ(strnsubst(small, 4, "a-b", "++", "-", 1, -1), nullptr);
  EXPECT_STREQ(small, "a++");
  EXPECT_EQ(strnsubst(small, 0, "a-b", "++", "-", 1, -1), nullptr);
}

TEST(StrPlain, Split) {
  struct Row {
    const char *text;
    // The result area is count fields of size bytes each, one after the other, and a field holds
    // size - 1 characters and its terminator. want is the number of fields found.
    int count, size, skipEmpty;
    int want;
    std::vector<std::string> fields;
  };
  // A separator at the start gives an empty field, but one at the very end opens no further field:
  // ",a" has two, "a,b," also two. With skipEmpty, empty fields take up no place and the later
  // ones move forward.
  const Row rows[] = {
      {"a,,b", 3, 8, 0, 3, {"a", "", "b"}},
      {"a,,b", 3, 8, 1, 2, {"a", "b", ""}},
      {"a,b,c,d", 2, 8, 0, 2, {"a", "b"}},  // the rest after the last field is ignored
      {"a,b,", 3, 8, 0, 2, {"a", "b", ""}},
      {",a", 2, 8, 0, 2, {"", "a"}},
      {",a", 2, 8, 1, 1, {"a", ""}},
      {"longword,x", 2, 4, 0, 2, {"lon", "x"}}, // excess dropped
      {"", 2, 8, 0, 0, {"", ""}},
      {"a;b", 3, 8, 0, 2, {"a", "b", ""}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.text);
    // Filled with 'z' so that the fields beyond the returned number prove to be set to empty
    // strings, not merely left alone.
    std::vector<char> fields((size_t)r.count * r.size, 'z');
    EXPECT_EQ(strsplit(r.text, fields.data(), r.count, r.size, ",;", r.skipEmpty), r.want);
    for (int i = 0; i < r.count; ++i) EXPECT_STREQ(&fields[(size_t)i * r.size], r.fields[i].c_str()) << i;
  }
  char f[4];
  EXPECT_EQ(strsplit(nullptr, f, 1, 4, ",", 0), 0);
  EXPECT_EQ(strsplit("a", f, 0, 4, ",", 0), 0);
  EXPECT_EQ(strsplit("a", f, 1, 0, ",", 0), 0);
  EXPECT_EQ(strsplit("a", f, 1, 4, nullptr, 0), 0);
}

namespace {

// All tokens of text with the tokenizer next (null s continues).
template <class Next> std::vector<std::string> tokens(std::string text, Next next) {
  std::vector<std::string> out;
  // The tokenizer takes a plain char pointer and may cut tokens in place, so it gets a writable
  // copy, with a terminator added by hand. Each token is copied out before the next call.
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back(0);
  for (char *t = next(buf.data()); t; t = next(nullptr)) {
    out.push_back(t);
    // Ends the loop if a tokenizer keeps returning tokens; the oversized list then fails the
    // comparison.
    if (out.size() > 20) break;
  }
  return out;
}

using Tokens = std::vector<std::string>;

} // namespace

TEST(StrTokens, Tokenizers) {
  char *state = nullptr;
  // The position between calls is kept in state, which a call with a string starts anew, so the
  // tokenizers here can share one variable. strnexttok skips runs of separators and so gives no
  // empty tokens.
  auto nexttok = [&](char *s) { return strnexttok(s, " ,", &state); };
  EXPECT_EQ(tokens("  a, b,,c  ", nexttok), (Tokens{"a", "b", "c"}));
  EXPECT_EQ(tokens(" , ", nexttok), Tokens{});

  // The set names the characters that tokens consist of, not the separators: "x1y22z" with the
  // digits gives "1" and "22".
  auto tokof = [&](char *s) { return strtokof_r(s, "0123456789", &state); };
  EXPECT_EQ(tokens("12ab34", tokof), (Tokens{"12", "34"}));
  EXPECT_EQ(tokens("x1y22z", tokof), (Tokens{"1", "22"}));
  EXPECT_EQ(tokens("abc", tokof), Tokens{});
  char text[] = "1";
  // A null set gives no token and also clears the state, so the continuing call below finds
  // nothing either.
  EXPECT_EQ(strtokof_r(text, nullptr, &state), nullptr);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(strtokof_r(nullptr, "1", &state), nullptr);

  // Here each separator outside quotes ends a token, so ",," gives an empty one and an empty text
  // gives one empty token. Quote marks stay in the token, and an unclosed quote runs to the end of
  // the text.
  auto qtok = [&](char *s) { return strqtok(s, ",", &state, "\"'"); };
  EXPECT_EQ(tokens("a,\"b,c\",'d,e',,f", qtok), (Tokens{"a", "\"b,c\"", "'d,e'", "", "f"}));
  EXPECT_EQ(tokens("", qtok), Tokens{""});
  EXPECT_EQ(tokens("a,\"b,c", qtok), (Tokens{"a", "\"b,c"}));
  state = nullptr;
  EXPECT_EQ(strqtok(nullptr, ",", &state, "\""), nullptr);
}

// Without the error manager the report is the text and CR LF on the
// standard error stream (through the error manager: tests/errors).
TEST(StrTokens, ProcessWideTokenizerReportsOnce) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                kyttest::ScratchDir dir;
                std::string log = dir.path("stderr.txt");
                // Binary mode keeps the bytes as written; in text mode Windows would expand the
                // line feed and the comparison below would fail. The redirection is not undone,
                // which is one reason to run in a child.
                check(freopen(kyttest::native(log).c_str(), "wb", stderr) != nullptr, "redirect");
                char text[] = "12ab34";
                check(strcmp(strtokof(text, "0123456789"), "12") == 0, "12");
                check(strcmp(strtokof(nullptr, "0123456789"), "34") == 0, "34");
                check(strtokof(nullptr, "0123456789") == nullptr, "end");
                char again[] = "5";
                check(strcmp(strtokof(again, "0123456789"), "5") == 0, "5");
                // The report must have reached the file before it is read back.
                fflush(stderr);
                // The whole file is compared, so the four calls, over two different strings, must
                // have left exactly one report.
                check(kyttest::readFile(log) ==
                          "Deprecated interface not safe in threaded code: strtokof in file "
                          "str_std\r\n",
                      "reported once");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(StrQuotes, UnquoteAndSearch) {
  struct Row {
    const char *src;
    int capacity;
    const char *want;
  };
  // Quote marks are removed only in pairs: an unclosed one stays in the text, and a different mark
  // inside a section is an ordinary character, as in "it's".
  const Row rows[] = {
      {"say \"hi\" now", 64, "say hi now"},
      {"say \"hi now", 64, "say \"hi now"},
      {"'a'\"b\"c", 64, "abc"},
      {"\"it's\"", 64, "it's"},
      {"\"\"", 64, ""},
      {"say \"hi\" now", 5, "say h"},
      {"abc", 0, ""},
  };
  // The capacity counts characters without the terminator: 5 yields "say h". A capacity of 64
  // therefore needs 65 bytes.
  char buf[65];
  for (const Row &r : rows) {
    SCOPED_TRACE(r.src);
    memset(buf, 'z', sizeof buf);
    EXPECT_STREQ(strunquote(r.src, "\"'", buf, r.capacity), r.want);
  }
  EXPECT_EQ(strunquote(nullptr, "\"", buf, 4), nullptr);

  // The quoted section covers offsets 1 to 5, so the first comma outside it is at 6 and the 'b' is
  // not found. With an empty set of quote marks nothing is hidden and the comma at 3 is found.
  const char *s = "a\"b,c\",d";
  EXPECT_EQ(at(s, strqchr(s, ',', "\"")), 6);
  EXPECT_EQ(at(s, strqchr(s, 'b', "\"")), -1);
  EXPECT_EQ(at(s, strqchr(s, ',', "")), 3);
  EXPECT_EQ(at(s, strqpbrk(s, ",d", "\"")), 6);
  EXPECT_EQ(at(s, strqpbrk("x\"y", "y", "\"")), -1); // unclosed section hides the rest
  EXPECT_EQ(strqchr(nullptr, ',', "\""), nullptr);
  EXPECT_EQ(strqpbrk(s, nullptr, "\""), nullptr);
}
