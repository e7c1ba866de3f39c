// String lists and named-argument lists.
#include "ucstest.h"

using namespace ucstest;

namespace {

// A stream holding the texts, each ended by a zero unit.
void fill(UnicodeBufferStream &stream, std::initializer_list<const UCChar *> texts) {
  for (const UCChar *t : texts) stream << t << ucends;
}

// The count handed to fromStream is that of the texts, not of the pairs: four texts give a list
// whose count() is 2.
NamedArgList pairs(std::initializer_list<const UCChar *> texts) {
  UnicodeBufferStream stream;
  fill(stream, texts);
  return NamedArgList::fromStream(stream, texts.size());
}

UnicodeStringList strings(std::initializer_list<const UCChar *> texts) {
  UnicodeBufferStream stream;
  fill(stream, texts);
  return UnicodeStringList::fromStream(stream, texts.size());
}

// Gives a nil string a text of its own, so that a failed lookup and an empty value look different
// in a comparison.
std::u16string str(const UnicodeString &s) { return s.isNil() ? u"<nil>" : s.units(); }

TEST(NamedArgList, FromStream) {
  UnicodeBufferStream stream;
  fill(stream, {u"a", u"1", u"b", u"2"});
  NamedArgList list = NamedArgList::fromStream(stream, 4);
  // Building the list takes its text out of the stream.
  EXPECT_EQ(stream.available(), 0u);
  EXPECT_EQ(list.count(), 2u);
  EXPECT_EQ(str(list.findValue(u"b")), u"2");
  EXPECT_EQ(str(list.findValue(u"c")), u"<nil>");
  NamedArg first = list.at(0);
  EXPECT_EQ(str(first.name), u"a");
  EXPECT_EQ(str(first.value), u"1");
  // Index 2 is one past the last of the two pairs: it gives a nil name and value.
  EXPECT_TRUE(list.at(2).name.isNil() && list.at(2).value.isNil());
  EXPECT_TRUE(NamedArgList().at(0).name.isNil());
  EXPECT_EQ(NamedArgList().count(), 0u);
}

TEST(NamedArgList, FindValueN) {
  // The longer name comes first on purpose: a search for the one unit "b" that matched prefixes
  // would stop at "bc" and give "long".
  NamedArgList list = pairs({u"bc", u"long", u"b", u"short"});
  EXPECT_EQ(str(list.findValueN(u"bc", 1)), u"short");
  EXPECT_EQ(str(list.findValueN(u"bcd", 2)), u"long");
  EXPECT_EQ(list.findUnitsN(u"x", 1), nullptr);
  // With "bc" alone in the list, its first unit must not count as a match for "b".
  NamedArgList only = pairs({u"bc", u"long"});
  EXPECT_TRUE(only.findValueN(u"bc", 1).isNil());
}

// The stream's text bounds the list, whatever count is asked for.
TEST(Lists, CountIsBoundedByTheText) {
  UnicodeBufferStream stream;
  fill(stream, {u"a", u"1", u"b"});
  // Three texts make one whole pair; the name "b" has no value after it and is dropped.
  NamedArgList list = NamedArgList::fromStream(stream, 40);
  EXPECT_EQ(list.count(), 1u);
  EXPECT_EQ(str(list.findValue(u"a")), u"1");
  UnicodeStringList few = strings({u"x"});
  EXPECT_EQ(few.count(), 1u);
  UnicodeBufferStream empty;
  EXPECT_EQ(UnicodeStringList::fromStream(empty, 3).count(), 0u);
  UnicodeBufferStream some;
  fill(some, {u"x"});
  // Even a count of 0 empties the stream, so the unused text is not left for a later reader.
  EXPECT_EQ(UnicodeStringList::fromStream(some, 0).count(), 0u);
  EXPECT_EQ(some.available(), 0u);
}

TEST(Lists, Equality) {
  EXPECT_TRUE(pairs({u"a", u"1", u"b", u"2"}).equals(pairs({u"b", u"2", u"a", u"1"})));
  EXPECT_FALSE(pairs({u"a", u"1", u"b", u"2"}).equals(pairs({u"a", u"1", u"b", u"3"})));
  EXPECT_FALSE(pairs({u"a", u"1"}).equals(NamedArgList()));
  EXPECT_FALSE(NamedArgList().equals(pairs({u"a", u"1"})));
  EXPECT_TRUE(NamedArgList().equals(NamedArgList()));
  // With a name twice, the first value is the one that counts, both ways.
  NamedArgList twice = pairs({u"a", u"1", u"a", u"2"});
  EXPECT_TRUE(twice.equals(twice.clone()));
  // Both lists have two pairs, and looking up each name of twice in the other finds the same "1".
  // Only the name "b", which twice lacks, tells them apart, so the comparison has to cover the
  // names of both sides.
  EXPECT_FALSE(twice.equals(pairs({u"a", u"1", u"b", u"2"})));
  EXPECT_FALSE(pairs({u"a", u"1", u"b", u"2"}).equals(twice));
  EXPECT_FALSE(twice.equals(pairs({u"a", u"2", u"a", u"1"})));
  // Strings compare as bags: each as many times in both.
  EXPECT_TRUE(strings({u"x", u"y", u"x"}).equals(strings({u"y", u"x", u"x"})));
  // The counts agree and each string occurs in the other list too; only the number of times
  // differs, x twice against once.
  EXPECT_FALSE(strings({u"x", u"x", u"y"}).equals(strings({u"x", u"y", u"y"})));
  EXPECT_FALSE(strings({u"x", u"y", u"y"}).equals(strings({u"x", u"x", u"y"})));
  EXPECT_FALSE(strings({u"x"}).equals(UnicodeStringList()));
}

TEST(Lists, AppendIsSeenByEveryHandle) {
  NamedArgList a = pairs({u"a", u"1"}), b = a;
  EXPECT_TRUE(b.append(NamedArg(UnicodeString("n"), UnicodeString("v"))));
  EXPECT_EQ(a.count(), 2u);
  EXPECT_EQ(str(a.findValue(u"n")), u"v");
  EXPECT_EQ(str(a.at(0).value), u"1");
  EXPECT_EQ(str(a.at(1).name), u"n");
  UnicodeStringList s, t;
  EXPECT_TRUE(s.append(UnicodeString("first")));
  // Copied once s has an element; the append through t must then show in s.
  t = s;
  EXPECT_TRUE(t.append(UnicodeString("second")));
  EXPECT_EQ(s.count(), 2u);
  EXPECT_EQ(str(s.at(1)), u"second");
  EXPECT_EQ(str(s.find(u"first")), u"first");
  EXPECT_TRUE(s.find(u"third").isNil());
}

// A clone has every element, appended ones included, and is a list of its
// own.
TEST(Lists, Clone) {
  NamedArgList list = pairs({u"a", u"1"});
  list.append(NamedArg(UnicodeString("b"), UnicodeString("2")));
  NamedArgList copy = list.clone();
  EXPECT_EQ(copy.count(), 2u);
  EXPECT_TRUE(copy.equals(list));
  copy.append(NamedArg(UnicodeString("c"), UnicodeString("3")));
  EXPECT_EQ(list.count(), 2u);
  UnicodeStringList s = strings({u"x"});
  // A nil string is an element like the others: it is counted, and the clone keeps it at its
  // index.
  s.append(UnicodeString::Nil);
  UnicodeStringList sc = s.clone();
  EXPECT_EQ(sc.count(), 2u);
  EXPECT_TRUE(sc.at(1).isNil());
  EXPECT_TRUE(sc.equals(s));
  EXPECT_EQ(NamedArgList().clone().count(), 0u);
}

// Elements handed out stay valid after the last handle has gone.
TEST(Lists, ElementsOutliveTheList) {
  UnicodeString value, element;
  NamedArg pair;
  {
    NamedArgList list = pairs({u"a", u"1", u"b", u"22"});
    value = list.findValue(u"b");
    pair = list.at(0);
    // This list is a temporary, gone at the end of the statement, so element is used with no list
    // left behind it.
    element = strings({u"x", u"yy"}).at(1);
  }
  EXPECT_EQ(str(value), u"22");
  EXPECT_EQ(str(pair.name), u"a");
  EXPECT_EQ(str(pair.value), u"1");
  EXPECT_EQ(str(element), u"yy");
}

} // namespace

// ---------------------------------------------------------------------------
// Without memory a list is made whole or not at all, an append or a clone
// changes nothing, and nothing leaks.

TEST(Lists, AllocationFailures) {
  NamedArgList made;
  kyttest::failEachInTurn(
      allocations, [&] { made = pairs({u"a", u"1", u"b", u"2"}); },
      [&](bool failed) {
        // After a failure an empty list is accepted; one with anything in it must pass the checks
        // for the whole list below.
        if (failed && !made.count()) return;
        EXPECT_EQ(made.count(), 2u);
        EXPECT_EQ(str(made.findValue(u"b")), u"2");
        // Emptied so that a result of this run cannot pass for that of the next.
        made = NamedArgList();
      });
  NamedArgList list = pairs({u"a", u"1"}), copy;
  bool appended = false;
  kyttest::failEachInTurn(
      allocations,
      [&] {
        // The append and the clone share a run, so a failure can hit either: a list of two pairs
        // with an empty copy is as valid as a list still at one pair with a full copy.
        appended = list.append(NamedArg(UnicodeString("n"), UnicodeString("v")));
        copy = list.clone();
      },
      [&](bool failed) {
        EXPECT_EQ(list.count(), appended ? 2u : 1u);
        EXPECT_EQ(str(list.findValue(u"a")), u"1");
        EXPECT_TRUE(copy.count() == 0 || copy.equals(list));
        if (!failed) {
          EXPECT_TRUE(appended && copy.equals(list));
        }
        // A successful append has left two pairs; without a new list the next run would start from
        // 2 and the expected counts would be wrong.
        list = pairs({u"a", u"1"});
        copy = NamedArgList();
      });
  // The last list still holding memory has to go before the leak check.
  list = NamedArgList();
  EXPECT_TRUE(kyttest::noLeaks());
}
