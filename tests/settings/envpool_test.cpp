// The named value pool: typed values by name, ownership of copies, the exit
// handler, and its precedence over the settings file.
#include <kyt/envpool.h>

#include <kyt/os.h>
#include "testutil.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

using kyttest::Checks;
using kyttest::runChild;
using kyttest::ScratchDir;

TEST(EnvPool, InstanceIsOneAndNeedsADestination) {
  EnvPool *a = nullptr, *b = nullptr;
  EXPECT_EQ(ENVPOOLinstance(&a), 0);
  EXPECT_EQ(ENVPOOLinstanceQuiet(&b), 0);
  EXPECT_NE(a, nullptr);
  // Both ways of asking lead to one shared pool, so values set by one test remain for the next.
  // The tests therefore use names of their own.
  EXPECT_EQ(a, b);
  EXPECT_EQ(ENVPOOLinstance(nullptr), KYT__CORE_E_INVALIDARG);
  EXPECT_EQ(ENVPOOLinstanceQuiet(nullptr), KYT__CORE_E_INVALIDARG);
  EXPECT_EQ(ENVPOOLdestroy(nullptr), 0);
}

TEST(EnvPool, GettersOfAbsentNamesAndOtherKindsLeaveTheDestination) {
  const char *text = nullptr;
  EXPECT_EQ(ENVPOOLgetText(nullptr, "kyt.never.set", &text), 0);
  EXPECT_EQ(text, nullptr);
  EnvValue *found = nullptr;
  // The getters return 0 for an absent name, so a caller sees it by its destination staying
  // unchanged. find() is the call that tells, with a status of its own.
  EXPECT_EQ(EnvPool::find("kyt.never.set", &found), KYT__CORE_S_NOSUCHLOCATION);
  EXPECT_EQ(found, nullptr);

  ASSERT_EQ(EnvPool::setValue3("kyt.word", 1234), 0);
  // The getter must leave the pointer alone when the name holds another kind, so it is compared by
  // address with a marker rather than by content.
  const char *marker = "untouched";
  text = marker;
  EXPECT_EQ(EnvPool::getTextRef("kyt.word", &text), 0);
  EXPECT_EQ(text, marker);
  intptr_t word = -1;
  EXPECT_EQ(EnvPool::getValue4("kyt.word", &word), 0);
  EXPECT_EQ(word, -1) << "kinds 3 and 4 are different kinds";
  EXPECT_EQ(EnvPool::getValue3("kyt.word", &word), 0);
  EXPECT_EQ(word, 1234);
  ASSERT_EQ(EnvPool::setValue4("kyt.word4", -5), 0);
  EXPECT_EQ(EnvPool::getValue4("kyt.word4", &word), 0);
  EXPECT_EQ(word, -5);
  EXPECT_EQ(EnvPool::find("kyt.word4", &found), 0);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind(), ENV_VALUE4);
}

TEST(EnvPool, TextReferencesAreNotCopied) {
  char text[] = "before";
  ASSERT_EQ(ENVPOOLsetText(nullptr, "kyt.ref", text), 0);
  // The pool holds the caller's pointer, so a change in the array shows through it. The caller
  // must keep such a text alive for as long as the pool may hand it out.
  text[0] = 'B';
  const char *got = nullptr;
  EXPECT_EQ(ENVPOOLgetText(nullptr, "kyt.ref", &got), 0);
  EXPECT_EQ(got, text);
  EXPECT_STREQ(got, "Before");
}

TEST(EnvPool, CopiesAreThePoolsOwnAndFreedWhenReplaced) {
  char text[] = "copied";
  ASSERT_EQ(EnvPool::setTextCopy("kyt.copy", text), 0);
  // The count is taken while the first copy is held. Replacing it frees the old value with its
  // text and allocates the same number again, so the count must come back to this figure.
  long count = OSgetAllocCount();
  text[0] = 'X';
  const char *got = nullptr;
  EXPECT_EQ(EnvPool::getTextCopy("kyt.copy", &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, text);
  EXPECT_STREQ(got, "copied");
  const unsigned char *bytes = nullptr;
  EXPECT_EQ(EnvPool::getTextCopy("kyt.copy", &bytes), 0);
  EXPECT_EQ((const char *)bytes, got);

  // Setting the name again destroys the first value with its copy.
  ASSERT_EQ(EnvPool::setTextCopy("kyt.copy", (const unsigned char *)"second"), 0);
  EXPECT_EQ(OSgetAllocCount(), count);
  EXPECT_EQ(EnvPool::getTextCopy("kyt.copy", &got), 0);
  EXPECT_STREQ(got, "second");

  // A null text is kept as a null value, without a copy.
  ASSERT_EQ(EnvPool::setTextCopy("kyt.copy", (const char *)nullptr), 0);
  // The value object is still there but has no text to own, hence one allocation fewer than with a
  // copy.
  EXPECT_EQ(OSgetAllocCount(), count - 1);
  EXPECT_EQ(EnvPool::getTextCopy("kyt.copy", &got), 0);
  EXPECT_EQ(got, nullptr);

  const UCChar wide[] = u"wide text";
  ASSERT_EQ(EnvPool::setUnicodeText("kyt.wide", wide), 0);
  const UCChar *gotWide = nullptr;
  EXPECT_EQ(EnvPool::getUnicodeText("kyt.wide", &gotWide), 0);
  ASSERT_NE(gotWide, nullptr);
  // Wide text is copied on setting, like setTextCopy and unlike ENVPOOLsetText, which keeps a
  // reference.
  EXPECT_NE(gotWide, wide);
  EXPECT_EQ(std::u16string((const char16_t *)gotWide), u"wide text");
}

namespace {
// A value that tells when it is destroyed.
struct ProbeValue : EnvValue {
  bool *gone;
  // The value borrows the flag, so the flag must live until the pool has destroyed the value.
  explicit ProbeValue(bool *g) : EnvValue(ENV_VALUE3, 0), gone(g) {}
  ~ProbeValue() override { *gone = true; }
};
} // namespace

TEST(EnvPoolDeathTest, ExitHandlerDestroysThePoolAndItsCopies) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        bool gone = false;
        ProbeValue *probe = new ProbeValue(&gone);
        check(EnvPool::set("kyt.probe", probe) == 0, "set probe");
        // Replacing a value destroys the old one, so setting the same object again has to be
        // recognised. Otherwise the pool would keep a pointer to an object it had just destroyed.
        check(EnvPool::set("kyt.probe", probe) == 0 && !gone, "the same object set again is kept");
        check(EnvPool::setTextCopy("kyt.a", "one") == 0, "set a");
        check(EnvPool::setUnicodeText("kyt.b", u"two") == 0, "set b");
        // Counted with both copies in place, so running the handlers must lower it by at least the
        // texts "one" and u"two". The check allows more, since the values and the pool go as well.
        long withCopies = OSgetAllocCount();
        OSterminate();
        check(gone, "values destroyed through their destructor");
        check(OSgetAllocCount() <= withCopies - 2, "copies freed at exit");
        // A later use makes a new, empty pool.
        const char *got = nullptr;
        // The destination stays null because the name is absent in the new pool, although "one"
        // was set under it before the handlers ran.
        check(EnvPool::getTextCopy("kyt.a", &got) == 0 && got == nullptr, "new pool");
      }),
      testing::ExitedWithCode(0), "");
}

// A pool destroyed and made again does not register its exit handler once
// more while the first registration stands, however often the cycle runs;
// after the OS layer has run it, the next pool registers it again.
TEST(EnvPoolDeathTest, ManyPoolCyclesRegisterOneExitHandler) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        // The second round starts after OSterminate has run the handler, so it covers the fresh
        // registration. If each of the 1000 pools added a handler, a round would pile up 1000 of
        // them for one pool left at the end.
        for (int round = 0; round < 2; round++) {
          for (int i = 0; i < 1000; i++) {
            EnvPool *pool = nullptr;
            check(ENVPOOLinstance(&pool) == 0 && pool, "made");
            ENVPOOLdestroy(pool);
          }
          check(EnvPool::setTextCopy("kyt.a", "one") == 0, "set");
          OSterminate();
        }
      }),
      testing::ExitedWithCode(0), "");
}

TEST(EnvPoolDeathTest, PoolOverridesTheSettingsFile) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir d;
        std::string ini = d.write("lumadoc.ini", "[ldoc]\nLIBRARY_PATH=from the file\nDATA_DIR=d:\\data\n");
        check(OSsetIniFilePath(ini.c_str()) == 1, "settings file");
        // The first lookup is the baseline: without it, the later answers could not show that the
        // pool overrides a value the file really supplies.
        char dst[64];
        check(OSgetConfigValue("lumadoc", "ldoc", "LIBRARY_PATH", 1, dst, sizeof dst) &&
                  strcmp(dst, "from the file") == 0,
              "the file before the pool has it");
        check(ENVPOOLsetText(nullptr, "LIBRARY_PATH", "d:\\modules") == 0, "set");
        check(OSgetConfigValue("lumadoc", "ldoc", "LIBRARY_PATH", 1, dst, sizeof dst) &&
                  strcmp(dst, "d:\\modules") == 0,
              "the pool wins");
        // The name exists in both places here. The file's "d:\data" is still returned, because a
        // copied text is another kind than the reference set for LIBRARY_PATH.
        check(EnvPool::setTextCopy("DATA_DIR", "copy") == 0, "a copy is not a setting");
        check(OSgetConfigValue("lumadoc", "ldoc", "DATA_DIR", 0, dst, sizeof dst) &&
                  strcmp(dst, "d:\\data") == 0,
              "only text references override");
      }),
      testing::ExitedWithCode(0), "");
}

TEST(EnvPoolDeathTest, PoolWinsWithoutAnySettingsFile) {
  EXPECT_EXIT(
      runChild([](Checks &check) {
        ScratchDir empty;
        // The directory is new and empty, so the value found below can come from the pool alone.
        OSputenv("KYT_WINDIR", empty.path().c_str());
        check(ENVPOOLsetText(nullptr, "DATA_DIR", "d:\\pool") == 0, "set");
        // "d:\pool" is 7 characters and fills the buffer exactly with its terminator. The longer
        // value is cut to the same 7, "d:\a mu", and still ends in a terminator.
        char dst[8];
        check(OSgetConfigValue("kyt-no-such-product", "ldoc", "DATA_DIR", 0, dst, sizeof dst) == dst,
              "found");
        check(strcmp(dst, "d:\\pool") == 0, "value");
        check(ENVPOOLsetText(nullptr, "DATA_DIR", "d:\\a much longer value") == 0, "set");
        check(OSgetConfigValue("x", "ldoc", "DATA_DIR", 0, dst, sizeof dst) && strcmp(dst, "d:\\a mu") == 0,
              "cut to the buffer");
      }),
      testing::ExitedWithCode(0), "");
}
