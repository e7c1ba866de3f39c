// Groups, their reference counts, and the text queries over the program's
// own resources.
#include "rmgrtest.h"

#include <limits.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using rmgrtest::RmgrTest;

namespace {

// Looks groups up by name, reads their messages as char or 16-bit text, and checks the counts and
// statuses that come back. A message number is an offset into its group: for a group of the index
// it is added to firstId to give the string table id. Each lookup of a group adds a reference to
// the one shared object, so the expected counts depend on how many lookups a test has made before.
// Later tests swap the Unicode conversion, release groups inside the manager, query from several
// threads and restart the manager.
class RmgrQueryTest : public RmgrTest {};

TEST_F(RmgrQueryTest, GroupsAreMadeOnceAndCounted) {
  RmgrGroup *a = group("ERRS");
  RmgrGroup *b = group("ERRS");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->references, 2);
  EXPECT_EQ(a->tag, -1);
  EXPECT_EQ(a->firstId, 0);
  // The public release succeeds but leaves the count at 2; _RMGRreleaseGroup, tested further down,
  // is the call that lowers it.
  EXPECT_EQ(RMGRreleaseGroup(a), 0);
  EXPECT_EQ(a->references, 2);
  EXPECT_EQ(RMGRfindGroup("ERRS"), a);
  EXPECT_EQ(a->references, 3);
  const char *name = nullptr;
  EXPECT_EQ(RMGRgetGroupName(a, &name), 0);
  EXPECT_STREQ(name, "ERRS");

  // Groups of the index are bound to the program with their ranges.
  RmgrGroup *kyt = group("kyt");
  EXPECT_EQ(kyt->tag, 0);
  EXPECT_EQ(kyt->bound, 1);
  EXPECT_EQ(kyt->firstId, 3601);
  EXPECT_EQ(kyt->count, 154);
  // Starts at 99 so that the expected 0 can only come from the call.
  uint16_t first = 99, last = 0;
  EXPECT_EQ(RMGRgetFirstIndex(kyt, &first), 0);
  EXPECT_EQ(RMGRgetLastIndex(kyt, &last), 0);
  EXPECT_EQ(first, 0);
  // Indexes count from 0, so the last one is count - 1: 154 - 1 = 153.
  EXPECT_EQ(last, 153);
  // A failed lookup also clears the caller's pointer, so a no longer refers to the ERRS group from
  // here on.
  EXPECT_EQ(RMGRgetGroup(nullptr, &a), KYT_E_UNEXPECTED);
  EXPECT_EQ(a, nullptr);
}

TEST_F(RmgrQueryTest, IndexGroupsReadTheirStringTableRange) {
  RmgrGroup *kyt = group("kyt");
  RmgrContext *context = _RMGRinitialize();
  EXPECT_EQ(_RMGRstringId(context, kyt, 0), 3601);
  // firstId plus the number: 3601 + 153 = 3754.
  EXPECT_EQ(_RMGRstringId(context, kyt, 153), 3754);
  EXPECT_EQ(text(kyt, 0), "KytStatus: %s");
  EXPECT_EQ(text(kyt, 18), "Unknown KYT facility:");
  char buf[64];
  // 153 is inside the group (its text is spare and empty); 154 is past it.
  EXPECT_EQ(RMGRgetString(kyt, 153, buf, sizeof buf), KYT_E_FAIL);
  EXPECT_EQ(RMGRgetString(kyt, 154, buf, sizeof buf), KYT__CORE_E_INVALIDARG);

  struct Case {
    const char *group;
    int number;
    const char *text;
  } cases[] = {
      {"err", 0, "Error Number %d"},
      {"err", 3, "Error: "},
      {"err", 5, "."},
      {"ctuvmsg", 1, "%*s--Built Against: %d.%d"},
      {"errstr", 1, "Message &errcode; (&errsev;) &errargs;"},
      {"pls", 5, "PLM specification mismatch for '%s' (major version of %d required, version %d.%d declared)"},
      {"ERRS", 1, "running '%s'..."},
      {"ERRS", 6, "Fatal error"},
      {"ERRS", 8000, "unable to allocate space for %s"},
      {"MSGS", 3, "done."},
  };
  for (const Case &c : cases) EXPECT_EQ(text(group(c.group), c.number), c.text) << c.group << " " << c.number;
}

TEST_F(RmgrQueryTest, KytTextsFollowTheStatusNames) {
  RmgrGroup *kyt = group("kyt");
  // The status display's own texts, by index.
  const char *const display[] = {
      "KytStatus: %s",         "EXCEPTION:",          "SUCCESS:",
      "FACILITY_WINDOWS:",     "FACILITY_STORAGE:",   "FACILITY_RPC:",
      "FACILITY_WIN32:",       "FACILITY_CONTROL:",   "FACILITY_NULL:",
      "FACILITY_ITF:",         "FACILITY_DISPATCH:",  "FACILITY_KYT:",
      "Unknown Facility:",     "KYT_FACILITY__OLE:",  "KYT_FACILITY__CORE:",
      "KYT_FACILITY__LEGACY:", "KYT_FACILITY__ADI:",  "KYT_FACILITY__PRIVATE:",
      "Unknown KYT facility:",
  };
  for (int i = 0; i < 19; i++) EXPECT_EQ(text(kyt, i), display[i]) << i;
  // 19 display texts, one text per status name and 3 more slots fill the group's 154 entries,
  // which leaves 132 names. An assertion, because with another table size the indexes in the loop
  // below would be off.
  ASSERT_EQ(19 + kytCodeNameCount + 3, 154);
  for (int i = 0; i < kytCodeNameCount; i++)
    EXPECT_EQ(text(kyt, 19 + i), std::string("KytStatus: ") + kytCodeNames[i].name);
}

TEST_F(RmgrQueryTest, MissingMessageIsReportedAndReturned) {
  RmgrGroup *errs = group("ERRS");
  // Filled beforehand so that the empty string expected below shows the failed call cleared the
  // buffer.
  char buf[64] = "x";
  testing::internal::CaptureStderr();
  KytStatus s = RMGRgetString(errs, 99, buf, sizeof buf);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(s, KYT_E_FAIL);
  EXPECT_STREQ(buf, "");
  EXPECT_NE(err.find("String resource not found.  ERRS #99"), std::string::npos) << err;
  // Numbers are 16-bit: 65537 is message 1.
  EXPECT_EQ(text(errs, 65537), "running '%s'...");
}

// A negative length is no capacity at all: refused, nothing written (taken
// as 16 bits it would allow up to 65535 bytes).
TEST_F(RmgrQueryTest, ANegativeLengthIsRefused) {
  RmgrGroup *errs = group("ERRS");
  // 65536 bytes, so that even a length of -1 taken as 65535 would write inside the buffer and show
  // up in the count of x's.
  std::vector<char> buf(0x10000, 'x');
  // Cut to 16 bits these would be 65535, 65534, 1 and 0, so both large and tiny capacities are
  // covered.
  for (int length : {-1, -2, -65535, INT_MIN}) {
    EXPECT_EQ(RMGRgetString(errs, 1, buf.data(), length), KYT__CORE_E_INVALIDARG) << length;
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 'x'), (long)buf.size()) << length;
  }
}

TEST_F(RmgrQueryTest, CopiesAreCutToTheirBuffers) {
  RmgrGroup *errs = group("ERRS");
  char small[5];
  // Five bytes take four characters and the terminator. A cut copy still returns 0, so the status
  // does not tell the caller that text was lost.
  EXPECT_EQ(RMGRgetString(errs, 1, small, sizeof small), 0);
  EXPECT_STREQ(small, "runn");

  char *copy = nullptr;
  EXPECT_EQ(RMGRdupString(errs, 8000, &copy), 0);
  EXPECT_STREQ(copy, "unable to allocate space for %s");
  EXPECT_EQ(RMGRfreeString(copy), nullptr);
  EXPECT_EQ(RMGRfreeString(nullptr), nullptr);

  RmgrUnit wide[8];
  EXPECT_EQ(RMGRgetUnicodeString(errs, 5, wide, 8), 0);
  const RmgrUnit error[] = {'E', 'r', 'r', 'o', 'r', 0};
  EXPECT_EQ(memcmp(wide, error, sizeof error), 0);
  // The length counts units, not bytes: 4 leaves room for "run" and the terminating zero.
  EXPECT_EQ(RMGRgetUnicodeString(errs, 1, wide, 4), 0);
  const RmgrUnit cut[] = {'r', 'u', 'n', 0};
  EXPECT_EQ(memcmp(wide, cut, sizeof cut), 0);

  RmgrUnit *dup = nullptr;
  EXPECT_EQ(RMGRdupUnicodeString(errs, 6, &dup), 0);
  const RmgrUnit fatal[] = {'F', 'a', 't', 'a', 'l', ' ', 'e', 'r', 'r', 'o', 'r', 0};
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(memcmp(dup, fatal, sizeof fatal), 0);
  // The 16-bit copy belongs to the caller and is given back with OSfree, where the char copy above
  // went to RMGRfreeString.
  OSfree(dup);
  // dup still holds the freed address here; the failing call must reset it to null.
  EXPECT_EQ(RMGRdupUnicodeString(errs, 99, &dup), KYT_E_FAIL);
  EXPECT_EQ(dup, nullptr);
}

// Clears bit 0x20 of each character, which turns 'r' (0x72) into 'R' (0x52); this suits letters
// only, as a space would become 0 and end the text. At most units - 1 characters are copied so the
// terminator fits, and with units of 0 nothing is written.
void upperConversion(const char *text, RmgrUnit *out, int units) {
  int i = 0;
  for (; i < units - 1 && text[i]; i++) out[i] = (RmgrUnit)(text[i] & ~0x20);
  if (units > 0) out[i] = 0;
}

TEST_F(RmgrQueryTest, UnicodeQueriesUseTheInstalledConversion) {
  // The setter returns the conversion it replaces: null at first, then upperConversion when null
  // is set below, which brings the built-in conversion back.
  EXPECT_EQ(_RMGRsetUnicodeConversion(upperConversion), nullptr);
  RmgrUnit wide[8];
  EXPECT_EQ(RMGRgetUnicodeString(group("ERRS"), 5, wide, 8), 0);
  EXPECT_EQ(std::u16string(wide), u"ERROR");
  EXPECT_EQ(_RMGRsetUnicodeConversion(nullptr), upperConversion);
  EXPECT_EQ(RMGRgetUnicodeString(group("ERRS"), 5, wide, 8), 0);
  EXPECT_EQ(std::u16string(wide), u"Error");
}

TEST_F(RmgrQueryTest, LongMessagesAreCutInCopies) {
  addLibrary("testres");
  char *copy = nullptr;
  EXPECT_EQ(RMGRdupString(group("TESTCAT"), 9, &copy), 0);
  ASSERT_NE(copy, nullptr);
  // 1023 characters and the terminator make 1024 bytes.
  EXPECT_EQ(strlen(copy), 1023u);
  EXPECT_EQ(std::string(copy), std::string(1023, 'x'));
  RMGRfreeString(copy);
  RmgrUnit *wide = nullptr;
  EXPECT_EQ(RMGRdupUnicodeString(group("TESTCAT"), 9, &wide), 0);
  size_t n = 0;
  while (wide[n]) n++;
  // 511 units and the terminator also come to 1024 bytes, at two bytes a unit.
  EXPECT_EQ(n, 511u);
  OSfree(wide);
}

TEST_F(RmgrQueryTest, ReleasingGroupsInsideTheManager) {
  RmgrContext *context = _RMGRinitialize();
  RmgrGroup *errs = group("ERRS");
  // Takes a second reference, so that the release below brings the count from 2 to 1.
  group("ERRS");
  EXPECT_EQ(_RMGRreleaseGroup(context, errs), 0);
  EXPECT_EQ(errs->references, 1);
  // A group the manager did not make: with an unknown name it is not found, and without a name the
  // call is refused with another status.
  RmgrGroup stranger = {};
  stranger.name = "stranger";
  EXPECT_EQ(_RMGRreleaseGroup(context, &stranger), KYT__NOT_FOUND);
  stranger.name = nullptr;
  EXPECT_EQ(_RMGRreleaseGroup(context, &stranger), KYT_E_UNEXPECTED);
  EXPECT_EQ(_RMGRunbindAllGroups(context), 0);
  // Looking the group up does not bind it again after the unbinding; without it, bound is 1, as in
  // the first test.
  EXPECT_EQ(group("kyt")->bound, 0);
}

TEST_F(RmgrQueryTest, ConcurrentLookups) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 200; i++) {
        // Odd threads use ERRS and even ones kyt. The reference taken in each round is not given
        // back.
        RmgrGroup *g = RMGRfindGroup(t % 2 ? "ERRS" : "kyt");
        std::string want = t % 2 ? "Fatal error" : "SUCCESS:";
        if (text(g, t % 2 ? 6 : 2) != want) wrong++;
      }
    });
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(wrong, 0);
  // Two threads of 200 lookups each make 400, and this lookup adds one; a lost increment would
  // show as a smaller count.
  EXPECT_EQ(group("ERRS")->references, 401);
}

TEST_F(RmgrQueryTest, AFreshManagerAfterTermination) {
  RmgrContext *first = _RMGRinitialize();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(_RMGRinitialize(), first);
  RmgrGroup *errs = group("ERRS");
  EXPECT_EQ(errs->references, 1);
  // errs is not used past this point, since its manager has ended. The new group starts again at 1
  // reference, where a surviving one would show 2.
  _RMGRterminate();
  RmgrGroup *again = group("ERRS");
  EXPECT_EQ(again->references, 1);
  EXPECT_EQ(text(again, 4), "Warning");
}

} // namespace
