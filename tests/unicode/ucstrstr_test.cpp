// Search and tokenizing: substrings, whole words, sets, the tokenizers, and
// the quote-aware search, splitting and unquoting.
#include <kyt/unicode.h>

#include "uctest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uctest::show;
using uctest::str;
using uctest::tables;

namespace {

// The quote argument is a set of units. This one holds just the double quote; the tests that need
// the apostrophe as well pass their own set.
const UCChar kQuote[] = u"\"";

// Every token of one pass over a copy of text.
template <class Next> std::vector<std::u16string> tokens(const UCChar *text, Next next) {
  // The tokenizers take writable text, so a literal cannot be handed over and the pass works on
  // its own copy.
  std::u16string copy(text);
  std::vector<std::u16string> out;
  // The first call passes the text and later calls pass null to go on from the kept position; the
  // first null answer ends the pass.
  for (UCChar *t = next(&copy[0]); t; t = next(nullptr)) out.push_back(t);
  return out;
}

using Tokens = std::vector<std::u16string>;

} // namespace

TEST(UcstrSearch, SubstringsForwardAndBackward) {
  const UCChar *t = u"abcabc";
  // The rows show where the three searches part. For an empty pattern UCSTRstr answers the start
  // (0), UCSTRrstr the terminator (6) and UCSTRfind null; for the other patterns here UCSTRstr and
  // UCSTRfind agree.
  struct Case {
    const UCChar *pattern;
    int str, rstr, find; // offsets, -1 for null
  } cases[] = {
      {u"", 0, 6, -1},     {u"abc", 0, 3, 0},   {u"bc", 1, 4, 1},    {u"c", 2, 5, 2},
      {u"abcabc", 0, 0, 0}, {u"abcabcd", -1, -1, -1}, {u"cb", -1, -1, -1}, {u"ca", 2, 2, 2},
  };
  auto at = [t](const UCChar *p) { return p ? (int)(p - t) : -1; };
  for (const Case &c : cases) {
    EXPECT_EQ(at(UCSTRstr(t, c.pattern)), c.str) << show(c.pattern);
    EXPECT_EQ(at(UCSTRrstr(t, c.pattern)), c.rstr) << show(c.pattern);
    EXPECT_EQ(at(UCSTRfind(t, c.pattern)), c.find) << show(c.pattern);
  }
  const UCChar *empty = u"";
  EXPECT_EQ(UCSTRstr(empty, u""), empty);
  EXPECT_EQ(UCSTRrstr(empty, u""), empty);
  EXPECT_EQ(UCSTRfind(empty, u"a"), nullptr);
  EXPECT_EQ(UCSTRfind(nullptr, u"a"), nullptr);
  EXPECT_EQ(UCSTRfind(t, nullptr), nullptr);
  const UCChar *wide = u"x\x4E2D\x6587\x4E2D";
  EXPECT_EQ(UCSTRfind(wide, u"\x4E2D"), wide + 1);
  EXPECT_EQ(UCSTRrstr(wide, u"\x4E2D"), wide + 3);
}

TEST(UcstrSearch, WholeWords) {
  const UCChar *t = u"the cat";
  EXPECT_EQ(UCSTRfindWord(t, u"cat", " "), t + 4);
  // A match must be bounded on both sides: here the unit before it is wrong, in the next line the
  // one after it.
  EXPECT_EQ(UCSTRfindWord(u"concat", u"cat", " "), nullptr);
  EXPECT_EQ(UCSTRfindWord(u"cats", u"cat", " "), nullptr);
  const UCChar *later = u"concat,cat";
  EXPECT_EQ(UCSTRfindWord(later, u"cat", " ,"), later + 7) << "a failed candidate does not end the search";
  const UCChar *whole = u"cat";
  EXPECT_EQ(UCSTRfindWord(whole, u"cat", ""), whole) << "the text's ends bound a word";
  // A delimiter is matched by the unit's low eight bits.
  const UCChar *wideSpace = u"a\x0120" u"cat";
  // 0x0120 has the low byte 0x20, the code of a space, so the word at offset 2 counts as bounded.
  EXPECT_EQ(UCSTRfindWord(wideSpace, u"cat", " "), wideSpace + 2);
  EXPECT_EQ(UCSTRfindWord(u"a\x0100" u"cat", u"cat", " "), nullptr) << "a zero low byte is no delimiter";
  EXPECT_EQ(UCSTRfindWord(u"a cat", u"cat", nullptr), nullptr);
}

TEST(UcstrSearch, SetsOfUnits) {
  const UCChar *t = u"ab,c;d";
  // The order of the text decides, not that of the set: the comma at 2 wins although the semicolon
  // is listed first.
  EXPECT_EQ(UCSTRpbrk(t, u";,"), t + 2);
  EXPECT_EQ(UCSTRpbrk(t, u";"), t + 4);
  EXPECT_EQ(UCSTRpbrk(t, u"xyz"), nullptr);
  EXPECT_EQ(UCSTRpbrk(t, u""), nullptr);
  EXPECT_EQ(UCSTRpbrk(nullptr, u","), nullptr);
}

TEST(UcstrTokens, SetAndClassTokenizers) {
  // Runs of delimiters and leading ones give no empty tokens, unlike UCSTRqtok below.
  EXPECT_EQ(tokens(u",a,,b", [](UCChar *s) { return UCSTRtok(s, u","); }), (Tokens{u"a", u"b"}));
  EXPECT_EQ(tokens(u"  one two  ", [](UCChar *s) { return UCSTRtok(s, u" "); }),
            (Tokens{u"one", u"two"}));
  EXPECT_EQ(tokens(u",,,", [](UCChar *s) { return UCSTRtok(s, u","); }), Tokens{});
  // UCSTRtok keeps its position between calls, so this line depends on the pass above having run
  // to its end.
  EXPECT_EQ(UCSTRtok(nullptr, u","), nullptr) << "after the end the pass stays ended";

  const unsigned char *classes = tables().classes;
  const unsigned letters = uctest::Tables::UPPER | uctest::Tables::LOWER;
  // The mask names the units that make up a token, the reverse of UCSTRtok's set: here the digits
  // separate.
  EXPECT_EQ(tokens(u"12ab34cd", [&](UCChar *s) { return UCSTRtokClass(s, classes, letters); }),
            (Tokens{u"ab", u"cd"}));
  EXPECT_EQ(tokens(u"x\x0101y", [&](UCChar *s) { return UCSTRtokClass(s, classes, letters); }),
            (Tokens{u"x", u"y"}))
      << "units above 0xFF are in no class";

  // Two re-entrant passes interleaved.
  std::u16string a(u"1 2"), b(u"x;y");
  // The position of a pass lives in the caller's pointer, so the two passes can alternate without
  // disturbing each other.
  UCChar *pa = nullptr, *pb = nullptr;
  EXPECT_EQ(str(UCSTRtokr(&a[0], u" ", &pa)), u"1");
  EXPECT_EQ(str(UCSTRtokr(&b[0], u";", &pb)), u"x");
  EXPECT_EQ(str(UCSTRtokr(nullptr, u" ", &pa)), u"2");
  EXPECT_EQ(str(UCSTRtokr(nullptr, u";", &pb)), u"y");
  EXPECT_EQ(UCSTRtokr(nullptr, u" ", &pa), nullptr);
  EXPECT_EQ(UCSTRtokr(&a[0], u" ", nullptr), nullptr);
  std::u16string c(u"ab12");
  UCChar *pc = nullptr;
  EXPECT_EQ(str(UCSTRtokClassr(&c[0], classes, uctest::Tables::DIGIT, &pc)), u"12");
  EXPECT_EQ(UCSTRtokClassr(nullptr, classes, uctest::Tables::DIGIT, &pc), nullptr);
}

TEST(UcstrQuoted, SearchSkipsClosedSections) {
  // The comma at offset 3 lies between the quotes at 1 and 5, so the one at 6 is the first that
  // counts.
  const UCChar *closed = u"a\"b,c\",d";
  EXPECT_EQ(UCSTRqpbrk(closed, u",", kQuote), closed + 6);
  EXPECT_EQ(UCSTRqchr(closed, u',', kQuote), closed + 6);
  const UCChar *open = u"a\"b,c";
  EXPECT_EQ(UCSTRqpbrk(open, u",", kQuote), open + 3) << "an unterminated quote hides nothing";
  EXPECT_EQ(UCSTRqpbrk(closed, u",", nullptr), closed + 3);
  const UCChar *two = u"'x,'\"y,\",z";
  EXPECT_EQ(UCSTRqpbrk(two, u",", u"'\""), two + 8);
  const UCChar *none = u"\"a,b\"";
  EXPECT_EQ(UCSTRqpbrk(none, u",", kQuote), nullptr);
  EXPECT_EQ(UCSTRqchr(nullptr, u',', kQuote), nullptr);
  // The quote unit itself, when it is in the set, is found at an opening.
  const UCChar *q = u"ab\"c\"";
  EXPECT_EQ(UCSTRqpbrk(q, kQuote, kQuote), q + 2);
}

TEST(UcstrQuoted, ManyClosedSectionsDoNotExhaustTheStack) {
  std::u16string text;
  // A search that recursed once per section would go 200000 calls deep here. The sole comma
  // outside quotes is the last unit, hence size() - 1.
  for (int i = 0; i < 200000; i++) text += u"\"x,\"";
  text += u",";
  EXPECT_EQ(UCSTRqpbrk(text.c_str(), u",", kQuote), text.c_str() + text.size() - 1);
  EXPECT_EQ(UCSTRqchr(text.c_str(), u',', kQuote), text.c_str() + text.size() - 1);
}

TEST(UcstrQuoted, SplittingKeepsEmptyTokensAndQuotedDelimiters) {
  auto split = [](const UCChar *text, const UCChar *quotes) {
    std::u16string copy(text);
    Tokens out;
    UCChar *pos = nullptr;
    for (UCChar *t = UCSTRqtok(&copy[0], u",", &pos, quotes); t;
         t = UCSTRqtok(nullptr, u",", &pos, quotes))
      out.push_back(t);
    // The end of the pass is recorded as a null position, which is why a further call with null
    // text, checked below, answers null.
    EXPECT_EQ(pos, nullptr);
    return out;
  };
  // Three delimiters give four tokens, since a delimiter ends a token even when nothing stands
  // before it.
  EXPECT_EQ(split(u",a,,b", kQuote), (Tokens{u"", u"a", u"", u"b"}));
  EXPECT_EQ(split(u"x,\"y,z\",", kQuote), (Tokens{u"x", u"\"y,z\"", u""}));
  // The quote is not closed, so the comma after it splits as usual and the quote stays in its
  // token.
  EXPECT_EQ(split(u"x,\"y,z", kQuote), (Tokens{u"x", u"\"y", u"z"}));
  EXPECT_EQ(split(u"", kQuote), (Tokens{u""}));
  UCChar *pos = nullptr;
  EXPECT_EQ(UCSTRqtok(nullptr, u",", nullptr, kQuote), nullptr);
  EXPECT_EQ(UCSTRqtok(nullptr, u",", &pos, kQuote), nullptr);
}

TEST(UcstrQuoted, Unquote) {
  struct Case {
    const UCChar *text;
    // Limits the units written, not those read, and leaves the terminator out: "ab'cd'ef" with 4
    // gives "abcd", the two quotes not counted.
    size_t n;
    const UCChar *out;
  } cases[] = {
      {u"\"a b\" c", 20, u"a b c"},
      {u"say 'it'\"s\"", 20, u"say its"},
      {u"'mixed \" inside'", 20, u"mixed \" inside"},
      {u"open 'quote", 20, u"open 'quote"},
      {u"\"\"", 20, u""},
      {u"\"abcdef\"", 3, u"abc"},
      {u"ab'cd'ef", 4, u"abcd"},
      {u"abc", 0, u""},
  };
  for (const Case &c : cases) {
    UCChar out[24];
    for (UCChar &u : out) u = 0x7777;
    // A section is closed by the same quote that opened it, so the double quote inside '...' is
    // kept, as is an apostrophe without a partner.
    UCSTRunquote(c.text, u"\"'", out, c.n);
    EXPECT_EQ(str(out), c.out) << show(c.text);
    // With n = 3 the text may fill units 0 to 2 and the terminator unit 3, so unit 4 must still
    // hold the guard. The largest n, 20, stays inside the 24 units.
    EXPECT_EQ(out[c.n + 1], 0x7777) << "at most n units and a terminator";
  }
}
