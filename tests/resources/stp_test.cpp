// Symbol tables: size classes, the insertion forms, removal, iteration
// order, many keys and the table lock.
#include <kyt/stp.h>

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Turns a small integer into a pointer that serves as a value to compare, with no memory behind
// it. val(0) is the null pointer, which lookups cannot tell from a missing key, so tests that need
// a visible value start at 1.
void *val(intptr_t v) { return (void *)v; }

using Pairs = std::vector<std::pair<std::string, intptr_t>>;

// Collects the whole table through its own cursor, in the order STPnext gives. STPfirst moves that
// cursor back to the start, so a call here ends a walk in progress with the same cursor. Keys are
// copied into strings, so the result can outlive the table.
Pairs iterate(SymbolTable *t) {
  Pairs out;
  const char *key;
  void *value;
  STPfirst(t);
  while (STPnext(t, &key, &value)) out.emplace_back(key, (intptr_t)value);
  return out;
}

// Owns one table for the length of a scope and converts to the raw pointer, so it can be handed
// straight to the STP functions. The destructor also runs when an ASSERT leaves the test early.
struct Table {
  explicit Table(int sizeClass) : t(STPcreate(sizeClass)) {}
  ~Table() { STPdestroy(t); }
  operator SymbolTable *() const { return t; }
  SymbolTable *t;
};

} // namespace

TEST(Stp, SizeClasses) {
  // Classes 1 to 8 give two to that power: 1 gives 2 buckets, 3 gives 8 and 8 gives 256. Zero and
  // negative classes fall back to 8 buckets, and 20 is held at 256.
  const int rows[][2] = {{0, 8}, {-5, 8}, {1, 2}, {2, 4}, {3, 8}, {8, 256}, {20, 256}};
  for (auto &r : rows) {
    Table t(r[0]);
    ASSERT_NE(t.t, nullptr);
    EXPECT_EQ(STPbucketCount(t), r[1]) << r[0];
  }
}

TEST(Stp, ReplaceAndDuplicate) {
  Table t(3);
  char key[] = "alpha";
  const char *first = STPinsert(t, key, val(1));
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, key) << "the table keeps its own copy";
  // "beta!" has the five characters of "alpha", so it fits the array exactly. Overwriting the
  // caller's buffer must not change the key in the table, which the next lookup finds under its
  // old text.
  strcpy(key, "beta!");
  EXPECT_EQ(STPlookup(t, "alpha"), val(1));
  EXPECT_EQ(STPinsert(t, "alpha", val(2)), first);
  EXPECT_EQ(STPlookup(t, "alpha"), val(2));
  // A null value is stored like any other: the entry stays and iteration still lists it with 0,
  // although the lookup now looks the same as for an absent key.
  EXPECT_EQ(STPinsert(t, "alpha", nullptr), first);
  EXPECT_EQ(STPlookup(t, "alpha"), nullptr);
  EXPECT_EQ(iterate(t), (Pairs{{"alpha", 0}}));

  EXPECT_EQ(STPinsert(t, "Alpha", val(3)) == first, false) << "keys differ by case";
  EXPECT_EQ(STPlookup(t, "ALPHA"), nullptr);

  Table d(1);
  // Unlike STPinsert, this form adds a second entry in front of the first instead of replacing its
  // value. Lookup then finds the newer 2, and iteration shows 2 before 1.
  const char *k1 = STPinsertDuplicate(d, "dup", val(1));
  const char *k2 = STPinsertDuplicate(d, "dup", val(2));
  EXPECT_EQ(k1, k2) << "a duplicate shares the key text";
  EXPECT_EQ(STPlookup(d, "dup"), val(2));
  EXPECT_EQ(iterate(d), (Pairs{{"dup", 2}, {"dup", 1}}));
  // Removing the newer one uncovers the older value.
  EXPECT_EQ(STPremove(d, "dup"), k1);
  EXPECT_EQ(STPlookup(d, "dup"), val(1));
  // The removal left the newest entry in place with a null value. STPinsert takes the newest entry
  // of the key whatever its value, so 5 fills that emptied entry and the list stays at two; the
  // older 1 is untouched.
  EXPECT_EQ(STPinsert(d, "dup", val(5)), k1);
  EXPECT_EQ(iterate(d), (Pairs{{"dup", 5}, {"dup", 1}}));
}

TEST(Stp, InsertIfAbsent) {
  Table t(2);
  // Starting from 99 shows that the call writes the output even when the key was absent: it must
  // come back as null, not stay as it was.
  void *existing = val(99);
  const char *k = STPinsertIfAbsent(t, "k", val(1), &existing);
  EXPECT_EQ(existing, nullptr);
  EXPECT_EQ(STPlookup(t, "k"), val(1));
  EXPECT_EQ(STPinsertIfAbsent(t, "k", val(2), &existing), k);
  EXPECT_EQ(existing, val(1)) << "the value there is kept and reported";
  EXPECT_EQ(STPlookup(t, "k"), val(1));
  STPremove(t, "k");
  existing = val(99);
  // An entry emptied by removal counts as absent, so 3 is stored and null is reported. The old
  // entry is used again with its old key text, which is why the pointer equals k and iteration
  // still finds one entry.
  EXPECT_EQ(STPinsertIfAbsent(t, "k", val(3), &existing), k);
  EXPECT_EQ(existing, nullptr);
  EXPECT_EQ(STPlookup(t, "k"), val(3));
  EXPECT_EQ(iterate(t).size(), 1u);
  EXPECT_NE(STPinsertIfAbsent(t, "other", val(4), nullptr), nullptr);
}

TEST(Stp, InsertString) {
  Table t(3);
  const char *k = STPinsertString(t, "name", "text");
  ASSERT_NE(k, nullptr);
  const char *stored = (const char *)STPlookup(t, "name");
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored, "text");
  // The macro evaluates both calls, so the second finds the key already present and must return
  // the same key text. The order in which they run does not matter.
  EXPECT_EQ(STPinsertString(t, "other", "text"), STPinsertString(t, "other", "text"));
  EXPECT_EQ(STPlookup(t, "other"), stored) << "the text is kept once";
  // The stored text is itself a key of the table, held with a null value. That is why the lookup
  // gives null while the iteration below still counts "text" once, beside "name" and "other".
  EXPECT_EQ(STPlookup(t, "text"), nullptr) << "the stored text has no value of its own";
  std::map<std::string, int> seen;
  for (auto &p : iterate(t)) seen[p.first]++;
  EXPECT_EQ(seen, (std::map<std::string, int>{{"name", 1}, {"other", 1}, {"text", 1}}));
  EXPECT_EQ(STPinsertString(nullptr, "a", "b"), nullptr);
  EXPECT_EQ(STPinsertString(t, nullptr, "b"), nullptr);
}

TEST(Stp, RemoveAndForget) {
  Table t(3);
  const char *k = STPinsert(t, "gone", val(7));
  STPinsert(t, "kept", val(8));
  EXPECT_EQ(STPremove(t, "gone"), k);
  EXPECT_EQ(STPlookup(t, "gone"), nullptr);
  // A second removal finds no entry with a value and returns null, just as for a key that was not
  // inserted. Iteration below still shows "gone" with 0, because removal clears the value and
  // keeps the entry.
  EXPECT_EQ(STPremove(t, "gone"), nullptr);
  EXPECT_EQ(STPremove(t, "never"), nullptr);
  std::map<std::string, intptr_t> seen;
  for (auto &p : iterate(t)) seen[p.first] = p.second;
  EXPECT_EQ(seen, (std::map<std::string, intptr_t>{{"gone", 0}, {"kept", 8}}));

  // "a" and "c" share a bucket of a two-bucket table; only the first (newest)
  // holder of the value in each bucket forgets it.
  Table f(1);
  // With two buckets the low bit of the byte sum decides: 'a' is 97 and 'c' is 99, both bucket 1,
  // while 'b' is 98, bucket 0. In bucket 1 the newest entry is "c", so "c" loses its value and "a"
  // keeps it; "b" is the first holder in its own bucket.
  STPinsert(f, "a", val(1));
  STPinsert(f, "c", val(1));
  STPinsert(f, "b", val(1));
  STPforgetValue(f, val(1));
  EXPECT_EQ(STPlookup(f, "a"), val(1));
  EXPECT_EQ(STPlookup(f, "c"), nullptr);
  EXPECT_EQ(STPlookup(f, "b"), nullptr);
}

TEST(Stp, IterationOrder) {
  Table t(1);
  for (const char *k : {"a", "b", "c", "d"}) STPinsert(t, k, val(k[0]));
  // Bucket 0 holds the even byte sums, bucket 1 the odd ones.
  EXPECT_EQ(iterate(t), (Pairs{{"d", 'd'}, {"b", 'b'}, {"c", 'c'}, {"a", 'a'}}));

  // Bytes count as signed: negative sums are masked into range.
  Table n(2);
  // Four buckets mean a mask of 3, which keeps the two low bits of the two's complement sum: -127
  // & 3 is 1 and -256 & 3 is 0. The expected list is therefore in bucket order 0 to 3, the reverse
  // of some of the insertions.
  STPinsert(n, "\xFF", val(1));     // -1   -> 3
  STPinsert(n, "\xFE", val(2));     // -2   -> 2
  STPinsert(n, "\x80\x80", val(3)); // -256 -> 0
  STPinsert(n, "\x81", val(4));     // -127 -> 1
  EXPECT_EQ(iterate(n), (Pairs{{"\x80\x80", 3}, {"\x81", 4}, {"\xFE", 2}, {"\xFF", 1}}));

  // Only the last bucket used; an empty table; no STPfirst yet.
  Table last(2);
  EXPECT_FALSE(STPnext(last, nullptr, nullptr));
  // The byte 3 lands in bucket 3 of four, so the walk has to pass three empty buckets and must not
  // stop before the last one.
  STPinsert(last, "\x03", val(1));
  EXPECT_EQ(iterate(last), (Pairs{{"\x03", 1}}));
  STPfirst(last);
  EXPECT_TRUE(STPnext(last, nullptr, nullptr)) << "outputs are optional";
  EXPECT_FALSE(STPnext(last, nullptr, nullptr));
  Table empty(4);
  EXPECT_TRUE(iterate(empty).empty());
}

// Walks with cursors of their own run at once, and beside the table's own.
TEST(Stp, WalksWithCursors) {
  Table t(1);
  for (const char *k : {"a", "b", "c", "d"}) STPinsert(t, k, val(k[0]));
  StpCursor outer, inner;
  const char *key;
  void *value;
  Pairs pairs;
  STPfirst(t);
  STPwalkFirst(t, &outer);
  while (STPwalkNext(t, &outer, &key, &value)) {
    // The key is copied before the inner walk starts, because that walk writes to the same key
    // variable. The value output is left out there, as it is optional.
    std::string first = key;
    STPwalkFirst(t, &inner);
    while (STPwalkNext(t, &inner, &key, nullptr)) pairs.emplace_back(first + key, 0);
  }
  // Four entries walked inside four entries give 16 pairs. Each walk runs d, b, c, a, so the first
  // pair is "dd" and the last "aa"; a cursor shared between the two loops would end the outer one
  // early.
  EXPECT_EQ(pairs.size(), 16u);
  EXPECT_EQ(pairs.front().first, "dd");
  EXPECT_EQ(pairs.back().first, "aa");
  EXPECT_EQ(iterate(t), (Pairs{{"d", 'd'}, {"b", 'b'}, {"c", 'c'}, {"a", 'a'}}));
  STPwalkFirst(nullptr, &outer);
  EXPECT_FALSE(STPwalkNext(nullptr, &outer, nullptr, nullptr));
  EXPECT_FALSE(STPwalkNext(t, nullptr, nullptr, nullptr));
}

TEST(Stp, ManyKeysAndClear) {
  // Class 1 puts 5000 keys into two buckets, so finding a key must work with thousands of entries
  // in one bucket; class 8 spreads them over 256.
  for (int sizeClass : {1, 8}) {
    Table t(sizeClass);
    const int n = 5000;
    std::vector<const char *> texts;
    // The string behind c_str() dies at the end of the statement, so the later comparisons rely on
    // the table's own copy. Values are i + 1 because key 0 would otherwise hold null and look
    // absent.
    for (int i = 0; i < n; ++i) texts.push_back(STPinsert(t, ("key" + std::to_string(i)).c_str(), val(i + 1)));
    for (int i = 0; i < n; ++i) {
      std::string k = "key" + std::to_string(i);
      ASSERT_EQ(STPlookup(t, k.c_str()), val(i + 1)) << k;
      ASSERT_EQ(STPinsert(t, k.c_str(), val(i + 1)), texts[i]);
    }
    EXPECT_EQ(STPlookup(t, "key"), nullptr);
    EXPECT_EQ(STPlookup(t, "key5000"), nullptr);

    // Iteration returns every key once, in ascending bucket order.
    Pairs all = iterate(t);
    ASSERT_EQ(all.size(), (size_t)n);
    // The bucket count is a power of two, so count - 1 serves as the mask. The key "key0" sums to
    // 377, which is bucket 1 of 2 and bucket 121 of 256. Walking the buckets upwards means this
    // masked sum must not fall from one entry to the next.
    int mask = STPbucketCount(t) - 1, previous = 0;
    std::map<std::string, int> seen;
    for (auto &p : all) {
      int sum = 0;
      for (char c : p.first) sum += (signed char)c;
      EXPECT_GE(sum & mask, previous);
      previous = sum & mask;
      seen[p.first]++;
    }
    EXPECT_EQ(seen.size(), (size_t)n);

    // Clearing hands back the same table, emptied but still usable, as the insertion after it
    // shows.
    ASSERT_EQ(STPclear(t), t.t);
    EXPECT_TRUE(iterate(t).empty());
    EXPECT_EQ(STPlookup(t, "key1"), nullptr);
    EXPECT_NE(STPinsert(t, "key1", val(1)), nullptr);
    EXPECT_EQ(STPlookup(t, "key1"), val(1));
  }
}

TEST(Stp, NullArguments) {
  Table t(3);
  EXPECT_EQ(STPinsert(nullptr, "a", val(1)), nullptr);
  EXPECT_EQ(STPinsert(t, nullptr, val(1)), nullptr);
  EXPECT_EQ(STPinsertDuplicate(t, nullptr, val(1)), nullptr);
  EXPECT_EQ(STPinsertIfAbsent(nullptr, "a", val(1), nullptr), nullptr);
  EXPECT_EQ(STPlookup(nullptr, "a"), nullptr);
  EXPECT_EQ(STPlookup(t, nullptr), nullptr);
  EXPECT_EQ(STPremove(nullptr, "a"), nullptr);
  EXPECT_EQ(STPclear(nullptr), nullptr);
  STPforgetValue(nullptr, val(1));
  STPfirst(nullptr);
  EXPECT_FALSE(STPnext(nullptr, nullptr, nullptr));
  STPdestroy(nullptr);
  // The empty key has a byte sum of 0 and belongs to bucket 0. It is distinct from a null key,
  // which the calls above refuse.
  EXPECT_EQ(STPinsert(t, "", val(1)) != nullptr, true) << "the empty key is a key";
  EXPECT_EQ(STPlookup(t, ""), val(1));
}

TEST(Stp, Lock) {
  Table t(3);
  ASSERT_GE(STPlockShared(t), 0);
  // Two shared locks are held at once by one thread, and each needs its own unlock before the
  // exclusive lock is asked for. The insertion further down runs while this thread holds the
  // exclusive lock.
  ASSERT_GE(STPlockShared(t), 0);
  EXPECT_GE(STPunlockShared(t), 0);
  EXPECT_GE(STPunlockShared(t), 0);
  ASSERT_GE(STPlockExclusive(t), 0);
  STPinsert(t, "k", val(1));
  EXPECT_GE(STPunlockExclusive(t), 0);
  EXPECT_LT(STPlockShared(nullptr), 0);
}

namespace {

// The table as described, kept the plain way: per bucket a list of entries,
// newest first; all entries of a key share the text returned first for it.
struct Model {
  // A value of 0 marks an entry whose value was removed or forgotten. It keeps its place in the
  // list, as in the table.
  struct Entry {
    std::string key;
    intptr_t value;
  };
  // The bucket count must be a power of two, because list() masks with size - 1.
  explicit Model(int buckets) : lists(buckets) {}
  std::vector<std::vector<Entry>> lists; // newest at the front
  std::map<std::string, const char *> texts;

  std::vector<Entry> &list(const std::string &key) {
    int sum = 0;
    for (char c : key) sum += (signed char)c;
    return lists[(size_t)(sum & (int)(lists.size() - 1))];
  }
  // With withValue set, emptied entries are skipped, as lookup and removal do. Without it the
  // newest entry of the key is returned even if its value is 0, which is the one STPinsert writes
  // to. The pointer is valid until add() next changes that list.
  Entry *find(const std::string &key, bool withValue) {
    for (auto &e : list(key))
      if (e.key == key && (!withValue || e.value)) return &e;
    return nullptr;
  }
  void add(const std::string &key, intptr_t value) {
    auto &l = list(key);
    l.insert(l.begin(), Entry{key, value});
  }
  Pairs pairs() const {
    Pairs out;
    for (auto &l : lists)
      for (auto &e : l) out.emplace_back(e.key, e.value);
    return out;
  }
};

} // namespace

// Every insertion form, removal and forgetting, run against the model over
// keys that collide (anagrams), differ in case only, use high bytes or are
// empty, and over enough further keys to make the index grow several times.
TEST(Stp, SequencesMatchTheBucketLists) {
  std::vector<std::string> keys = {"",   "ab", "ba",       "AB",         "aB",      "Ab",
                                   "a",  "A",  "\xff\x01", "\x01\xff",   "\x80",    "\xe9t\xe9",
                                   "\xc3\xa9", "x\x7f",    "\x7fx",      "var1",    "var10"};
  // 3001 has no factor in common with 7919, so the 3000 numbers are all different and come in
  // scattered order. The largest product is about 23.7 million, well inside an int.
  for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string(i * 7919 % 3001));
  for (int sizeClass : {1, 3, 8}) {
    Table t(sizeClass);
    Model m(STPbucketCount(t));
    uint32_t rnd = 12345;
    // The multiplication wraps at 32 bits by design. Dividing by 65536 uses the upper half, since
    // the low bits of such a generator repeat after short periods. The fixed start value makes a
    // failing step repeatable.
    auto next = [&](uint32_t n) { return (rnd = rnd * 1103515245u + 12345u) / 65536u % n; };
    for (int step = 0; step < 12000; ++step) {
      // The first 17 keys are the awkward ones, and the range grows by one key every two steps: 17
      // at step 0, 3016 at step 5999. Early steps thus meet the same keys often, and later ones
      // use the whole list.
      const std::string &k = keys[next(step < 6000 ? 17 + step / 2 : (uint32_t)keys.size())];
      // Values run from 1 to 50, so 0 stays free to mean no value, and the small range lets
      // STPforgetValue find holders.
      intptr_t v = 1 + (intptr_t)next(50);
      const char *got = nullptr;
      switch (next(8)) {
      case 0:
      case 1: { // STPinsert
        got = STPinsert(t, k.c_str(), val(v));
        Model::Entry *e = m.find(k, false);
        if (e) {
          e->value = v;
        } else {
          m.add(k, v);
        }
        break;
      }
      case 2: // STPinsertDuplicate
        got = STPinsertDuplicate(t, k.c_str(), val(v));
        m.add(k, v);
        break;
      case 3: { // STPinsertIfAbsent
        void *existing = val(-1);
        got = STPinsertIfAbsent(t, k.c_str(), val(v), &existing);
        Model::Entry *e = m.find(k, true);
        ASSERT_EQ(existing, val(e ? e->value : 0)) << k;
        // With no valued entry left, an emptied one is filled before a new one is added. The
        // newest is chosen, as in STPinsert.
        if (!e && (e = m.find(k, false))) {
          e->value = v;
        } else if (!e) {
          m.add(k, v);
        }
        break;
      }
      case 4: { // STPremove
        got = STPremove(t, k.c_str());
        Model::Entry *e = m.find(k, true);
        ASSERT_EQ(got != nullptr, e != nullptr) << k;
        if (e) e->value = 0;
        break;
      }
      case 5: // STPforgetValue
        STPforgetValue(t, val(v));
        for (auto &l : m.lists)
          for (auto &e : l)
            if (e.value == v) {
              // The break leaves the inner loop alone, so in each bucket just the newest holder of
              // the value is cleared and the next bucket is still searched.
              e.value = 0;
              break;
            }
        break;
      default: { // STPlookup
        Model::Entry *e = m.find(k, true);
        ASSERT_EQ(STPlookup(t, k.c_str()), val(e ? e->value : 0)) << k;
      }
      }
      if (got) {
        // emplace leaves an existing element as it is, so the first pointer returned for a key is
        // kept and later insertions and removals are compared with it. Lookups, forgetting and
        // removals that find nothing leave got null and skip this.
        auto known = m.texts.emplace(k, got).first;
        ASSERT_EQ(got, known->second) << "one text per key: " << k;
        ASSERT_EQ(k, got);
      }
      if (step % 1000 == 999) {
        ASSERT_EQ(iterate(t), m.pairs()) << "step " << step;
      }
    }
    ASSERT_EQ(iterate(t), m.pairs());
    // A lookup by the table's own text finds the same entry.
    for (auto &kt : m.texts) {
      Model::Entry *e = m.find(kt.first, true);
      ASSERT_EQ(STPlookup(t, kt.second), val(e ? e->value : 0)) << kt.first;
    }
  }
}
