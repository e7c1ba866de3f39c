// Encoding kinds, the open-file budget, allocation wrappers, small helpers.
#include <kyt/os.h>
#include <kyt/str.h>

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <thread>

struct KindRow {
  int kind, cls;
  const char *language, *name;
};

TEST(OsEncoding, KindTable) {
  // The last two rows are kinds without an entry of their own, 3 and -4; they answer as kind 1
  // does.
  const KindRow rows[] = {
      {1, 1, "C", "C"},      {2, 2, "unicode", "unicode"}, {8, 2, "ja", "ja_sjis"},
      {9, 2, "utf8", "utf8"}, {10, 2, "ja", "ja_euc"},      {15, 2, "zh", "zh_euc"},
      {3, 1, "C", "C"},      {-4, 1, "C", "C"},
  };
  for (const KindRow &r : rows) {
    EXPECT_EQ(OSencodingClass(r.kind), r.cls) << r.kind;
    EXPECT_STREQ(OSencodingLanguage(r.kind), r.language) << r.kind;
    EXPECT_STREQ(OSencodingName(r.kind), r.name) << r.kind;
  }
}

TEST(OsEncoding, ParseDefaultAndSame) {
  EXPECT_EQ(OSparseEncodingName(nullptr), 1);
  EXPECT_EQ(OSparseEncodingName("unicode"), 2);
  EXPECT_EQ(OSparseEncodingName("utf8"), 9);
  EXPECT_EQ(OSparseEncodingName("ja_sjis"), 8);
  // Names do not map back one to one: "ja_euc" is the name of kind 10 but parses to 8. Likewise
  // the bare language "zh" is accepted while "ja" falls back to 1, as null and the wrong case do.
  EXPECT_EQ(OSparseEncodingName("ja_euc"), 8);
  EXPECT_EQ(OSparseEncodingName("zh"), 15);
  EXPECT_EQ(OSparseEncodingName("ja"), 1);
  EXPECT_EQ(OSparseEncodingName("UTF8"), 1);
  EXPECT_STREQ(OSencodingLanguage(8), "ja");

  OSputenv("LOCALE", "japanese");
  EXPECT_EQ(OSgetLocaleEncoding(), 8);
  // -1 asks for the encoding of the current LOCALE, so the answer changes with the variable below.
  EXPECT_EQ(OSdefaultEncoding(-1), 8);
  OSputenv("LOCALE", "english");
  EXPECT_EQ(OSgetLocaleEncoding(), 1);
  EXPECT_EQ(OSdefaultEncoding(-1), 1);
  // LOCALE is still "english" here, so the 8 comes from the argument 9 and not from the locale.
  EXPECT_EQ(OSdefaultEncoding(9), 8);
  EXPECT_EQ(OSdefaultEncoding(1), 1);

  EXPECT_TRUE(OSsameEncoding(8, 10));
  EXPECT_TRUE(OSsameEncoding(10, 8));
  EXPECT_TRUE(OSsameEncoding(9, 9));
  EXPECT_FALSE(OSsameEncoding(8, 9));
}

TEST(OsMisc, OpenFileBudget) {
  EXPECT_EQ(OSgetMaxOpenFiles(), 15);
  // The budget accepts 1 to 15; a refused value returns -1 and leaves the old one in force.
  EXPECT_EQ(OSsetMaxOpenFiles(16), -1);
  EXPECT_EQ(OSsetMaxOpenFiles(0), -1);
  EXPECT_EQ(OSgetMaxOpenFiles(), 15);
  EXPECT_EQ(OSsetMaxOpenFiles(1), 1);
  EXPECT_EQ(OSgetMaxOpenFiles(), 1);
  // Puts the starting value back, since the budget outlives this test in the process.
  EXPECT_EQ(OSsetMaxOpenFiles(15), 15);
}

TEST(OsMisc, AllocationCountRules) {
  // Counts are compared with this starting value because other code in the process may have
  // allocated already.
  long base = OSgetAllocCount();
  void *a = OSalloc(10);
  void *b = OScalloc(10);
  EXPECT_EQ(OSgetAllocCount(), base + 2);
  EXPECT_EQ(((unsigned char *)b)[9], 0);
  a = OSrealloc(a, 100);
  EXPECT_EQ(OSgetAllocCount(), base + 2) << "realloc leaves the count";
  OSfree(a);
  OSfree(b);
  OSfree(nullptr);
  // Two allocations and three frees: base + 2 - 3 = base - 1.
  EXPECT_EQ(OSgetAllocCount(), base - 1) << "every free counts, also of null";
  char x[4] = "abc";
  EXPECT_EQ(OSmemcmp(nullptr, nullptr, 0), 0);
  // A length of zero makes the null source acceptable, and the destination is still returned.
  EXPECT_EQ(OSmemmove(x, nullptr, 0), x);
  OSmemset(x, 'z', 0);
  EXPECT_STREQ(x, "abc");
}

TEST(OsMisc, DelayWaitsAtLeastTheElapsedTime) {
  // A second busy thread makes a clock of processor time run twice as fast
  // as the wall clock: the delay must still last the time asked for.
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  auto start = std::chrono::steady_clock::now();
  // A delay of zero returns the clock at once, giving the reading that the last check subtracts.
  long first = OSdelay(0, 0);
  long last = OSdelay(0, 200);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Must come before the join, or the busy thread would spin on and the join would never return.
  stop = true;
  busy.join();
  // Less than a tick of the clock may be missing at either end.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 180);
  EXPECT_GE(last - first, 200) << "the result is the clock in milliseconds";
}

TEST(OsMisc, SortIsTheLibraryQuicksort) {
  int v[] = {5, 1, 4, 2, 3};
  OSsort(v, 5, sizeof v[0], [](const void *a, const void *b) {
    // Subtraction is a valid comparison here because values from 1 to 5 cannot overflow an int.
    return *(const int *)a - *(const int *)b;
  });
  for (int i = 0; i < 5; i++) EXPECT_EQ(v[i], i + 1);
}

TEST(StrTokens, NextTokSkipsEmptyElements) {
  char text[] = ";;a;bc;;d;";
  char *state = nullptr;
  const char *expected[] = {"a", "bc", "d"};
  int n = 0;
  // The text is passed only once; later calls pass null and continue from state.
  for (char *t = strnexttok(text, ";", &state); t; t = strnexttok(nullptr, ";", &state)) {
    // Stops the test before a surplus token could index past the three expected ones.
    ASSERT_LT(n, 3);
    EXPECT_STREQ(t, expected[n++]);
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(strnexttok(nullptr, nullptr, &state), nullptr);
  char *copy = strsave("abc");
  EXPECT_STREQ(copy, "abc");
  // The copy from strsave belongs to the caller, who releases it with OSfree.
  OSfree(copy);
  EXPECT_EQ(strsave(nullptr), nullptr);
}
