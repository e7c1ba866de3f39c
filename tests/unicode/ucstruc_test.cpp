// The UCSTR library of ucstruc and the values UnicodeString, NamedArg and
// UnicodeSubString.
#include <kyt/unicode.h>

#include <kyt/os.h>
#include "uctest.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using uctest::show;
using uctest::str;
using uctest::tables;

namespace {

// A destination of n units filled with a guard value.
struct Buf {
  UCChar u[32];
  Buf() {
    // A unit that still reads 0x7777 after a call was not written, which lets the tests see
    // exactly where a write stopped.
    for (UCChar &c : u) c = 0x7777;
  }
};

} // namespace

TEST(UcstrCompare, OrderOfTexts) {
  struct Case {
    const UCChar *a, *b;
    // The answer is exactly -1, 0 or 1, not a difference. Units compare as unsigned: 0xFF00 is
    // above 'A', where a signed 16-bit reading would put it below.
    int cmp;
  } cases[] = {
      {u"ab", u"abc", -1}, {u"abc", u"ab", 1}, {u"abc", u"abc", 0},
      {u"", u"", 0},       {u"", u"a", -1},    {u"\xFF00", u"A", 1},
      {u"A", u"\xFF00", -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(UCSTRcmp(c.a, c.b), c.cmp) << show(c.a) << " vs " << show(c.b);
    // UCSTRrcmp reverses the order, so with its arguments swapped it must give the same answer.
    EXPECT_EQ(UCSTRrcmp(c.b, c.a), c.cmp) << show(c.a) << " vs " << show(c.b);
  }
  EXPECT_EQ(UCSTRncmp(u"abX", u"abY", 0), 0);
  EXPECT_EQ(UCSTRncmp(u"abX", u"abY", 2), 0);
  EXPECT_EQ(UCSTRncmp(u"abX", u"abY", 3), -1);
  EXPECT_EQ(UCSTRncmp(u"ab\xFF00", u"abY", 3), 1);
  // Stops after a common terminator, whatever lies beyond it.
  const UCChar a[] = {'a', 0, 'x'}, b[] = {'a', 0, 'y'};
  EXPECT_EQ(UCSTRncmp(a, b, 3), 0);
  // A count past the end is harmless: the terminator of "ab" meets 'c' and sorts below it.
  EXPECT_EQ(UCSTRncmp(u"ab", u"abc", 5), -1);
}

TEST(UcstrCopy, LimitsAndTerminators) {
  Buf b;
  // The answer is the number of units written. Two of "abc" use up n, so unit 2 keeps its guard.
  EXPECT_EQ(UCSTRncpyCount(b.u, u"abc", 2), 2u);
  EXPECT_EQ(b.u[2], 0x7777) << "no terminator when n runs out";
  EXPECT_EQ(UCSTRncpyCount(b.u, u"ab", 5), 3u) << "the terminator is counted";
  EXPECT_EQ(b.u[3], 0x7777) << "nothing is padded";
  EXPECT_EQ(str(UCSTRncpy(b.u, u"xy", 9)), u"xy");

  Buf c;
  UCSTRcpy(c.u, u"ab");
  // Unlike UCSTRncatMapped below, this form ends the text when n runs out; without a terminator
  // the guard units would show up in the comparison.
  UCSTRncat(c.u, u"cdef", 2);
  EXPECT_EQ(str(c.u), u"abcd");
  UCSTRcat(c.u, u"!");
  UCSTRappendChar(c.u, u'\x2603');
  EXPECT_EQ(str(c.u), u"abcd!\x2603");
  // The text already there moves up to make room in front, so the buffer must hold both parts and
  // the terminator.
  UCSTRprepend(c.u, u"12");
  UCSTRprependChar(c.u, u'0');
  EXPECT_EQ(str(c.u), u"012abcd!\x2603");
  UCSTRprepend(c.u, u"");
  EXPECT_EQ(str(c.u), u"012abcd!\x2603");

  const UCChar *t = u"abcab";
  EXPECT_EQ(UCSTRchr(t, u'b'), t + 1);
  EXPECT_EQ(UCSTRrchr(t, u'b'), t + 4);
  // UCSTRchr does not find the terminator, while UCSTRrchr answers its place, t + 5 here.
  EXPECT_EQ(UCSTRchr(t, 0), nullptr);
  EXPECT_EQ(UCSTRrchr(t, 0), t + 5);
  EXPECT_EQ(UCSTRrchr(t, u'z'), nullptr);
  const UCChar *empty = u"";
  EXPECT_EQ(UCSTRrchr(empty, 0), empty);
  EXPECT_EQ(UCSTRlen(t), 5u);
}

TEST(UcstrCopy, DuplicatesUseTheCountingAllocator) {
  // The difference is compared rather than the total, since the counter may not be zero when this
  // test starts.
  long before = OSgetAllocCount();
  UCChar *d = UCSTRdup(u"h\xE9llo");
  UCChar *m = UCSTRdupMapped(u"H\xC9LLO\x0100", tables().lower);
  UCChar *l = UCSTRdupLatin1("caf\xE9");
  EXPECT_EQ(OSgetAllocCount() - before, 3);
  EXPECT_EQ(str(d), u"h\xE9llo");
  // 0xC9 is lowered to 0xE9 through the table; 0x0100 lies beyond the table and is copied
  // unchanged.
  EXPECT_EQ(str(m), u"h\xE9llo\x0100");
  EXPECT_EQ(str(l), u"caf\xE9");
  OSfree(d);
  OSfree(m);
  OSfree(l);
  EXPECT_EQ(UCSTRdup(nullptr), nullptr);
  EXPECT_EQ(UCSTRdupMapped(nullptr, tables().lower), nullptr);
  EXPECT_EQ(UCSTRdupLatin1(nullptr), nullptr);
}

TEST(UcstrMap, TablesApplyOnlyUpTo0xFF) {
  const unsigned char *up = tables().upper, *low = tables().lower;
  EXPECT_EQ(UCSTRmapChar(u'a', up), u'A');
  EXPECT_EQ(UCSTRmapChar(0x101, up), 0x101);
  // The mask has all eight bits set, so 0 means the unit has no class at all. Looking up its low
  // byte, 0x01, could give another answer.
  EXPECT_EQ(UCSTRclassOf(0x101, tables().classes, 0xFF), 0u);
  EXPECT_EQ(UCSTRclassOf(u'7', tables().classes, uctest::Tables::DIGIT), (unsigned)uctest::Tables::DIGIT);
  EXPECT_EQ(UCSTRclassOf(u'7', tables().classes, uctest::Tables::UPPER), 0u);

  UCChar t[] = u"abc\xE9\x0101";
  // The map works in place, so these three lines build on each other: two units raised, then none
  // lowered, then the rest raised up to 0xFF.
  EXPECT_EQ(str(UCSTRnmap(t, 2, up)), u"ABc\xE9\x0101");
  EXPECT_EQ(str(UCSTRnmap(t, 0, low)), u"ABc\xE9\x0101");
  EXPECT_EQ(str(UCSTRmap(t, up)), u"ABC\xC9\x0101");

  Buf b;
  UCSTRcpyMapped(b.u, u"AbC", low);
  EXPECT_EQ(str(b.u), u"abc");
  UCSTRcatMapped(b.u, u"dE", up);
  EXPECT_EQ(str(b.u), u"abcDE");
  // "abcDE" ends at unit 5. The two mapped units go to 5 and 6, over the old terminator, so the
  // test has to write unit 7 itself before reading the text.
  UCSTRncatMapped(b.u, u"FGH", 2, low);
  EXPECT_EQ(b.u[7], 0x7777) << "n ran out: no terminator";
  b.u[7] = 0;
  EXPECT_EQ(str(b.u), u"abcDEfg");
  // Here n is larger than the text, so the terminator is copied too.
  UCSTRncpyMapped(b.u, u"Q", 5, low);
  EXPECT_EQ(str(b.u), u"q");

  EXPECT_EQ(UCSTRcmpMapped(u"ABC", u"abc", low), 0);
  EXPECT_EQ(UCSTRcmpMapped(u"abd", u"ABC", low), 1);
  // Two differing units give their difference, 0x61 - 0x100 = -159. When one text merely ends
  // first, as in the next two lines, the answer is 1 or -1 instead.
  EXPECT_EQ(UCSTRcmpMapped(u"a", u"\x0100", low), 'a' - 0x100);
  EXPECT_EQ(UCSTRcmpMapped(u"abc", u"AB", low), 1);
  EXPECT_EQ(UCSTRcmpMapped(u"AB", u"abc", low), -1);
  EXPECT_EQ(UCSTRncmpMapped(u"ABx", u"aby", 2, low), 0);
  EXPECT_EQ(UCSTRncmpMapped(u"ABx", u"aby", 3, low), 'x' - 'y');
}

TEST(UcstrClasses, SpaceAndPrintable) {
  const UCChar spaces[] = {0x09, 0x0D, 0x20, 0xA0, 0x2000, 0x200B, 0x3000, 0x303F, 0xFEFF};
  // Most of these sit right beside a unit of the first list, such as 0x08 beside 0x09 and 0x200C
  // beside 0x200B, to pin down where the spaces stop.
  const UCChar others[] = {0x08, 0x0E, 0x85, 0x1FFF, 0x200C, 0x3001, 0xFEFE, 'a'};
  for (UCChar c : spaces) EXPECT_TRUE(UCSTRisspace(c)) << std::hex << c;
  for (UCChar c : others) EXPECT_FALSE(UCSTRisspace(c)) << std::hex << c;

  EXPECT_TRUE(UCSTRisprint(u'a'));
  EXPECT_TRUE(UCSTRisprint(u' '));
  EXPECT_FALSE(UCSTRisprint(0x07));
  // Output still buffered from before must go out first, or it would land in the captured text.
  fflush(stdout);
  testing::internal::CaptureStdout();
  // The call has to happen during the capture, while its answer is checked afterwards so that a
  // failure report is not captured with it.
  bool printable = UCSTRisprint(0x141);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "UCSTRisprint() called with 0x141\n");
  EXPECT_TRUE(printable);
}

TEST(UcstrLatin1, SizesAndWidening) {
  Buf b;
  // The size counts the terminator: 0 leaves no room even for that, 1 gives an empty text, and 5
  // gives four units of the five.
  UCSTRnfromLatin1("abc", b.u, 0);
  EXPECT_EQ(b.u[0], 0x7777) << "size 0 writes nothing";
  UCSTRnfromLatin1("abc", b.u, 1);
  EXPECT_EQ(b.u[0], 0);
  EXPECT_EQ(b.u[1], 0x7777);
  EXPECT_EQ(str(UCSTRnfromLatin1("caf\xE9s", b.u, 5)), u"caf\xE9");
  EXPECT_EQ(str(UCSTRfromLatin1("\xFF\x01", b.u)), u"\xFF\x01");

  char out[8];
  memset(out, 'x', sizeof out);
  UCSTRntoLatin1(u"abc", out, 0);
  EXPECT_EQ(out[0], 'x');
  EXPECT_STREQ(UCSTRntoLatin1(u"ab\xE9", out, 3), "ab");
  EXPECT_STREQ(UCSTRtoLatin1(u"ab\xE9", out), "ab\xE9");
  char byte = 0;
  EXPECT_EQ(UCSTRcharToLatin1(0xE9, &byte), 0xE9);
  // Where char is signed the stored byte reads as a negative number, so it is cast before the
  // comparison.
  EXPECT_EQ((unsigned char)byte, 0xE9);

  UCChar unit = 0;
  // With a signed char, widening '\xE9' directly would give 0xFFE9 rather than 0xE9.
  EXPECT_EQ(UCSTRbyteToChar('\xE9', &unit), 0xE9) << "bytes are zero-extended";
  EXPECT_EQ(unit, 0xE9);
  EXPECT_EQ(UCSTRbyteToChar('A', nullptr), u'A');
}

TEST(UcstrLatin1DeathTest, UnitAbove0xFFGoesToTheAssertionHandler) {
  char out[4];
  // The first dot of the pattern is unescaped, so it matches either kind of path separator.
  KYT_EXPECT_ASSERTION(UCSTRtoLatin1(u"a\x0141", out), "unicode.ucstruc\\.cpp");
  KYT_EXPECT_ASSERTION(UCSTRfromLatin1(nullptr, (UCChar *)out), "unicode.ucstruc\\.cpp");
}

TEST(UcstrNumbers, FormattingAndByteSwapping) {
  Buf b;
  // The magnitude of INT32_MIN does not fit in an int32_t, so simply negating the value before
  // making digits would overflow.
  EXPECT_TRUE(UCSTRfromInt(INT32_MIN, b.u, 32));
  EXPECT_EQ(str(b.u), u"-2147483648");
  // Room for four units means three digits and the terminator; the number is cut at its end.
  UCSTRfromInt(12345, b.u, 4);
  EXPECT_EQ(str(b.u), u"123");
  EXPECT_TRUE(UCSTRfromDouble(0.5, b.u, 32));
  EXPECT_EQ(str(b.u), u"0.5");
  UCSTRfromDouble(1e100, b.u, 32);
  EXPECT_EQ(str(b.u), u"1e+100");

  UCChar t[] = {0x1234, 0x00FF, 0, 0x5678};
  EXPECT_EQ(UCSTRswapBytes(t), t + 2);
  EXPECT_EQ(t[0], 0x3412);
  EXPECT_EQ(t[1], 0xFF00);
  EXPECT_EQ(t[3], 0x5678) << "the scan ends at the first zero unit";
  // The counted form goes on past the zero at t[2] and so reaches t[3], while t[0] and t[1] are
  // swapped back. It answers the last unit it handled, or t itself for a count of 0.
  EXPECT_EQ(UCSTRnswapBytes(t, 4), t + 3);
  EXPECT_EQ(t[2], 0);
  EXPECT_EQ(t[3], 0x7856);
  EXPECT_EQ(UCSTRnswapBytes(t, 0), t);
}

// ---------------------------------------------------------------------------
// UnicodeString

namespace {
// Made during start-up, whatever the order in which the modules start.
const UnicodeString startupNumber(255u, 16);
} // namespace

TEST(UnicodeString, NilEmptyAndTextCompare) {
  // Nil has no units at all, whereas the empty string has a block holding just a terminator. Both
  // have length 0, so only isNil() and units() tell them apart here.
  UnicodeString nil, empty(u""), abc(u"abc");
  EXPECT_TRUE(nil.isNil());
  EXPECT_FALSE(empty.isNil());
  EXPECT_EQ(nil.length(), 0u);
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_EQ(nil.units(), nullptr);
  ASSERT_NE(empty.units(), nullptr);

  struct Case {
    const UnicodeString *s;
    const UCChar *text;
    // Nil sorts below every text, even the empty one, with -1 or 1. Two texts give the difference
    // of the first units that differ, the terminator counting as 0: "abc" against "ab" gives 'c'.
    int compare;
    // Nil against a null text compares as 0, yet equals() is false, so equals() cannot be replaced
    // by compare() == 0.
    bool equals, greater, less;
  } cases[] = {
      {&nil, nullptr, 0, false, false, false},
      {&nil, u"", -1, false, false, true},
      {&nil, u"a", -1, false, false, true},
      {&empty, nullptr, 1, false, true, false},
      {&empty, u"", 0, true, false, false},
      {&empty, u"a", -'a', false, false, true},
      {&abc, u"abc", 0, true, false, false},
      {&abc, u"abd", 'c' - 'd', false, false, true},
      {&abc, u"ab", 'c', false, true, false},
      {&abc, u"\xFF00", 'a' - 0xFF00, false, false, true},
  };
  int row = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(row++);
    EXPECT_EQ(c.s->compare(c.text), c.compare);
    EXPECT_EQ(c.s->equals(c.text), c.equals);
    EXPECT_EQ(c.s->greaterThan(c.text), c.greater);
    EXPECT_EQ(c.s->lessThan(c.text), c.less);
  }
  // Nil and null are settled before the count is looked at: with a count of 0 they still give -1
  // or 1, while two real texts give 0.
  EXPECT_EQ(nil.compareN(nullptr, 3), 0);
  EXPECT_EQ(nil.compareN(u"x", 0), -1);
  EXPECT_EQ(abc.compareN(nullptr, 0), 1);
  EXPECT_EQ(abc.compareN(u"abd", 0), 0);
  EXPECT_EQ(abc.compareN(u"abd", 2), 0);
  EXPECT_EQ(abc.compareN(u"abd", 3), 'c' - 'd');
  EXPECT_EQ(abc.compareN(u"abc", 9), 0);
  EXPECT_EQ(abc.compareN(u"ab", 9), 'c');
  EXPECT_TRUE(abc.equals(UnicodeString("abc")));
  EXPECT_FALSE(nil.equals(UnicodeString::Nil));
}

TEST(UnicodeString, Constructors) {
  EXPECT_EQ(str(UnicodeString(u"h\xE9").units()), u"h\xE9");
  // The cast picks the constructor, since a bare nullptr would fit the const char * one as well.
  EXPECT_TRUE(UnicodeString((const UCChar *)nullptr).isNil());
  EXPECT_EQ(str(UnicodeString(u"abcdef", 3).units()), u"abc");
  // A count of 0 gives nil, not an empty string.
  EXPECT_TRUE(UnicodeString(u"abc", 0).isNil());
  EXPECT_TRUE(UnicodeString((const UCChar *)nullptr, 2).isNil());
  EXPECT_EQ(str(UnicodeString(u'\x2603').units()), u"\x2603");
  // Without the cast the 0 would be an int and give the text "0". A zero unit makes a string that
  // is empty but not nil.
  UnicodeString zeroUnit((UCChar)0);
  EXPECT_FALSE(zeroUnit.isNil());
  EXPECT_EQ(zeroUnit.length(), 0u);
  EXPECT_EQ(str(UnicodeString('\xE9').units()), u"\xE9");
  EXPECT_EQ(str(UnicodeString("caf\xE9").units()), u"caf\xE9");
  EXPECT_TRUE(UnicodeString((const char *)nullptr).isNil());
  EXPECT_EQ(str(UnicodeString("abcdef", 4).units()), u"abcd");
  EXPECT_EQ(str(UnicodeString("ab", 4).units()), u"ab") << "the count form stops at the end";
  EXPECT_TRUE(UnicodeString("abc", (size_t)0).isNil());
}

TEST(UnicodeString, IntegerConstructors) {
  // The second argument is the base, 10 when left out. 35 in base 7 is 5 * 7 + 0, so "50"; a
  // negative number is a minus sign and its magnitude, so -255 in base 16 is "-FF".
  struct Case {
    UnicodeString s;
    const UCChar *text;
  } cases[] = {
      {UnicodeString(INT32_MIN), u"-2147483648"},
      {UnicodeString(INT32_MIN, 16), u"-80000000"},
      {UnicodeString(INT32_MAX), u"2147483647"},
      {UnicodeString(-255, 16), u"-FF"},
      {UnicodeString(0), u"0"},
      {UnicodeString(0, 2), u"0"},
      {UnicodeString(0u, 16), u"0"},
      {UnicodeString(UINT32_MAX, 16), u"FFFFFFFF"},
      {UnicodeString(UINT32_MAX, 2), u"11111111111111111111111111111111"},
      {UnicodeString(35u, 7), u"50"},
      {UnicodeString(-10, 10), u"-10"},
  };
  for (const Case &c : cases) EXPECT_EQ(str(c.s.units()), c.text);
  EXPECT_EQ(str(startupNumber.units()), u"FF");
  // Bases 0, 1 and 17 give nil, while 2 and 16 work above.
  EXPECT_TRUE(UnicodeString(5, 1).isNil());
  EXPECT_TRUE(UnicodeString(5u, 17).isNil());
  EXPECT_TRUE(UnicodeString(5, 0).isNil());
}

TEST(UnicodeString, ToIntegerOverflowRule) {
  // A digit that would take the magnitude past 2147483647 is dropped and the reading ends:
  // 2147483648 gives 214748364. The same limit holds below zero, so the text of INT32_MIN loses
  // its last digit too.
  struct Case {
    const UCChar *text;
    int32_t value;
  } cases[] = {
      {u"2147483647", 2147483647}, {u"2147483648", 214748364},
      {u"-2147483648", -214748364}, {u"-2147483647", -2147483647},
      {u"99999999999", 999999999}, {u"12ab", 12},
      {u"-", 0},                   {u"+5", 0},
      {u" 5", 0},                  {u"", 0},
      {u"007", 7},                 {u"\xFF10", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(UnicodeString(c.text).toInteger(), c.value) << show(c.text);
  EXPECT_EQ(UnicodeString().toInteger(), 0);
}

TEST(UnicodeString, SharingAndRelease) {
  UnicodeString a(u"shared");
  EXPECT_EQ(a.shareCount(), 1);
  {
    UnicodeString b(a), c;
    c = b;
    EXPECT_EQ(a.shareCount(), 3);
    EXPECT_EQ(b.units(), a.units()) << "copies share the units";
    UnicodeString &same = c; // assigned to itself
    c = same;
    c = a;
    EXPECT_EQ(a.shareCount(), 3) << "assigning the same block changes nothing";
    // A move hands over the share of b without adding one, so the count stays 3 for a, c and d.
    UnicodeString d(std::move(b));
    EXPECT_TRUE(b.isNil());
    EXPECT_EQ(a.shareCount(), 3);
    // Assigning another text gives up the old share first held by c, leaving a and d.
    c = UnicodeString(u"other");
    EXPECT_EQ(a.shareCount(), 2);
    d.release();
    EXPECT_TRUE(d.isNil());
    EXPECT_EQ(a.shareCount(), 1);
  }
  // A clone has equal text in a block of its own, so the count of a does not change.
  UnicodeString e = a.clone();
  EXPECT_NE(e.units(), a.units());
  EXPECT_TRUE(e.equals(a));
  EXPECT_EQ(a.shareCount(), 1);
  EXPECT_TRUE(UnicodeString().clone().isNil());

  NamedArg arg(UnicodeString(u"msg"), a);
  EXPECT_EQ(a.shareCount(), 2);
  EXPECT_EQ(arg.value.units(), a.units());
  {
    // Copying a NamedArg adds a share to both its name and its value; leaving the scope gives them
    // back.
    NamedArg copy = arg;
    EXPECT_EQ(a.shareCount(), 3);
    EXPECT_EQ(arg.name.shareCount(), 2);
  }
  EXPECT_EQ(a.shareCount(), 2);
  EXPECT_TRUE(NamedArg::Nil.name.isNil());
  EXPECT_TRUE(NamedArg::Nil.value.isNil());
  EXPECT_TRUE(UnicodeString::Nil.isNil());
  EXPECT_EQ(UnicodeSubString::Nil.words[0], 0u);
  EXPECT_EQ(UnicodeSubString::Nil.words[1], 0u);
}

TEST(UnicodeString, ManySharersNeverWrapTheCount) {
  UnicodeString a(u"x");
  // 70000 handles are more than a 16-bit count can hold, signed or not. The count seen through a
  // must stay between 1 and 32767, and clearing the copies must bring it back to exactly 1.
  std::vector<UnicodeString> copies(70000, a);
  EXPECT_GT(a.shareCount(), 0);
  EXPECT_LE(a.shareCount(), INT16_MAX);
  for (const UnicodeString &c : copies) ASSERT_TRUE(c.equals(u"x"));
  copies.clear();
  EXPECT_EQ(a.shareCount(), 1);
}

TEST(UnicodeString, BorrowAndAdopt) {
  UCChar local[] = u"view";
  {
    // The handle points straight at the caller's buffer, so that buffer has to outlive the handles
    // sharing it.
    UnicodeString v = UnicodeString::borrow(local);
    EXPECT_EQ(v.units(), local);
    UnicodeString w = v;
    EXPECT_EQ(v.shareCount(), 2);
  }
  EXPECT_EQ(str(local), u"view") << "a borrowed buffer is left alone";
  EXPECT_TRUE(UnicodeString::borrow(nullptr).isNil());
  EXPECT_TRUE(UnicodeString::adopt(nullptr).isNil());

  UCChar *heap = new UCChar[4]{'o', 'w', 'n', 0};
  // Ownership of the new[] buffer passes to the handle, so the test must not delete it.
  UnicodeString owner = UnicodeString::adopt(heap);
  EXPECT_EQ(owner.units(), heap);
  UnicodeString second = owner;
  owner.release();
  EXPECT_EQ(str(second.units()), u"own") << "the buffer lives while a handle shares it";
  second.release(); // frees the buffer (checked by the leak and address sanitizers)

  UCChar *room = nullptr;
  UnicodeString made = UnicodeString::withRoom(3, &room);
  ASSERT_NE(room, nullptr);
  // The caller fills the block through room, terminator included.
  room[0] = 'o', room[1] = 'k', room[2] = 0;
  EXPECT_EQ(str(made.units()), u"ok");
  // Nil comes with room set to null, so the pointer from the earlier call is not left behind.
  EXPECT_TRUE(UnicodeString::withRoom(0, &room).isNil());
  EXPECT_EQ(room, nullptr);
}

TEST(UnicodeString, ConcatAndCopyTo) {
  UnicodeString nil, empty(u""), x(u"x");
  EXPECT_TRUE(nil.concat(u"").isNil());
  EXPECT_TRUE(nil.concat(nullptr).isNil());
  // Joining nothing to nothing gives nil, even when the left side is an empty string rather than
  // nil.
  EXPECT_TRUE(empty.concat(u"").isNil());
  EXPECT_EQ(str(empty.concat(u"x").units()), u"x");
  EXPECT_EQ(str(nil.concat(x).units()), u"x");
  EXPECT_EQ(str(x.concat(nullptr).units()), u"x");
  UnicodeString xy = x.concat(u"y\x2603");
  EXPECT_EQ(str(xy.units()), u"xy\x2603");
  EXPECT_EQ(x.shareCount(), 1) << "concat makes a new block";

  Buf b;
  // The size includes the terminator: 1 leaves room for an empty text, and 3 for "xy" with unit 3
  // untouched.
  xy.copyTo(b.u, 1);
  EXPECT_EQ(b.u[0], 0);
  EXPECT_EQ(b.u[1], 0x7777);
  xy.copyTo(b.u, 3);
  EXPECT_EQ(str(b.u), u"xy");
  EXPECT_EQ(b.u[3], 0x7777);
  xy.copyTo(b.u, 30);
  EXPECT_EQ(str(b.u), u"xy\x2603");
  // This mark replaces the 'x' so that a write by either of the next two calls would show.
  b.u[0] = 'q';
  xy.copyTo(b.u, 0);
  xy.copyTo(b.u, -4);
  EXPECT_EQ(b.u[0], 'q') << "a size of 0 or less writes nothing";
  EXPECT_EQ(xy.copyTo(nullptr, 5), nullptr);
  nil.copyTo(b.u, 5);
  EXPECT_EQ(b.u[0], 0) << "nil writes an empty text";
}
