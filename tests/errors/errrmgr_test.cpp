// Contexts, catalogue lookups and resource reports.
#include "errint.h"
#include "errtest.h"

#include <kyt/resources.h>

#include <string.h>

#include <thread>

using namespace errtest;

namespace {

// Fixture for reports drawn from the "pls" resource group. The group is fetched after the base
// fixture is set up and released before the base is torn down, so it is held only while that setup
// stands.
class ResourceReports : public ErrorsTest {
protected:
  void SetUp() override {
    ErrorsTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so no test works with a group
    // that was not found.
    ASSERT_EQ(RMGRgetGroup("pls", &pls), 0);
  }
  void TearDown() override {
    RMGRreleaseGroup(pls);
    ErrorsTest::TearDown();
  }
  RmgrGroup *pls = nullptr;
};

// Severe reports carry the same "Error: " prefix as errors, and plain messages have none. The
// display receives the severity as the number, and the log adds a full stop that the display does
// not get.
TEST_F(ResourceReports, SeverityPrefixesAndSuffix) {
  struct Case {
    int severity;
    const char *line;
  } cases[] = {
      {ERR_SEV_MESSAGE, "Could not open mapping file 'a%s.map'"},
      {ERR_SEV_WARNING, "Warning: Could not open mapping file 'a%s.map'"},
      {ERR_SEV_ERROR, "Error: Could not open mapping file 'a%s.map'"},
      {ERR_SEV_SEVERE, "Error: Could not open mapping file 'a%s.map'"},
  };
  std::string expectedLog;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.severity);
    shown.clear();
    // The "%s" inside the argument must come out unchanged, which shows that the finished text is
    // not formatted a second time.
    EXPECT_EQ(ERRresourceReport(c.severity, pls, 1, "a%s.map"), 0);
    EXPECT_EQ(shown, std::vector<Shown>{unnamed(c.line, c.severity)});
    expectedLog += std::string(c.line) + ".\n";
  }
  EXPECT_EQ(logText(), expectedLog);
}

// One callback call. The text is copied into a string, so it can be compared after the report has
// returned.
struct Seen {
  ErrContext *context;
  int number;
  std::string text;
  int length;
};

void remember(ErrContext *context, void *data, int number, char *text, int length) {
  static_cast<std::vector<Seen> *>(data)->push_back({context, number, text, length});
}

// Resource reports go through the default context, whose callback sees the
// finished text and its length.
TEST_F(ResourceReports, CallbackOfTheDefaultContextSeesTheText) {
  std::vector<Seen> seen;
  ErrContext *context = _ERRdefaultContext();
  ASSERT_NE(context, nullptr);
  ERRsetCallback(context, remember, &seen);
  ERRsetThreadDisplay(nullptr, nullptr, nullptr); // the callback alone still runs
  EXPECT_EQ(ERRresourceReport(ERR_SEV_WARNING, pls, 1, "x"), 0);
  // The callback is taken off before seen goes out of scope; the default context is not this
  // test's own and would otherwise keep a pointer to a dead vector.
  ERRsetCallback(context, nullptr, nullptr);
  const std::string line = "Warning: Could not open mapping file 'x'";
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].context, context);
  EXPECT_EQ(seen[0].number, ERR_SEV_WARNING);
  EXPECT_EQ(seen[0].text, line);
  // The length here is that of the finished text, unlike numbered reports, whose callback gets an
  // empty buffer and its capacity.
  EXPECT_EQ(seen[0].length, (int)line.size());
  EXPECT_TRUE(shown.empty());
}

TEST_F(ResourceReports, MissingIndexReportsItsNumberAndGroup) {
  testing::internal::CaptureStderr();
  KytStatus s = ERRresourceReport(ERR_SEV_WARNING, pls, 99, "unused");
  std::string err = testing::internal::GetCapturedStderr();
  // The status is negative, yet a report still goes out with a substitute text. Its first
  // "Warning: " is the severity prefix; the second "Warning" belongs to the substitute, which
  // names the index and the group.
  EXPECT_LT(s, 0);
  EXPECT_NE(err.find("String resource not found.  pls #99"), std::string::npos) << err;
  EXPECT_EQ(shown, std::vector<Shown>{unnamed("Warning: Warning 99 in resource group pls",
                                              ERR_SEV_WARNING)});
  EXPECT_EQ(logText(), "Warning: Warning 99 in resource group pls.\n");

  shown.clear();
  testing::internal::CaptureStderr();
  // 65536 + 99 is 65635, whose low 16 bits are 99, so the substitute text names index 99.
  EXPECT_LT(ERRresourceReport(ERR_SEV_MESSAGE, pls, 65536 + 99), 0); // as a 16-bit number
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Message 99 in resource group pls");
}

TEST_F(ResourceReports, FormatArgumentsAreNotReadAgain) {
  RmgrGroup *ctuv = nullptr;
  ASSERT_EQ(RMGRgetGroup("ctuvmsg", &ctuv), 0);
  // The last argument holds conversions, among them "%n", which writes through a pointer; reading
  // the text as a format again would fetch arguments that were never passed.
  EXPECT_EQ(ERRresourceReport(ERR_SEV_MESSAGE, ctuv, 0, 4, "", "%n%s%d"), 0);
  EXPECT_EQ(shown, std::vector<Shown>{unnamed("    Versioning Identification: %n%s%d", 0)});
  // The fixture releases only "pls", so this group is released here.
  RMGRreleaseGroup(ctuv);
}

class Lookups : public ErrorsTest {};

TEST_F(Lookups, CatalogueTextsAndTheirBase) {
  ErrContext *tool = ERRnew("tool");
  const char *text = nullptr;
  // The base starts at -1, a value no lookup here should give, so a base that was never written
  // shows up.
  int base = -1;
  ERRlookupError(tool, 8000, &text, &base);
  EXPECT_STREQ(text, "unable to allocate space for %s");
  EXPECT_EQ(base, 8000);
  ERRlookupError(tool, 6, &text, &base);
  EXPECT_STREQ(text, "Fatal error");
  EXPECT_EQ(base, 0);
  // The last argument picks the kind of text: 0 is for errors and 1 for messages, as the fallback
  // tests below show by their "Error Number" and "Message Number" texts.
  EXPECT_EQ(_ERRlookupResource(nullptr, 4, &text, nullptr, 0), 0);
  EXPECT_STREQ(text, "Warning");
  ERRdelete(tool);
  // Deleting a null context is accepted.
  ERRdelete(nullptr);
}

TEST_F(Lookups, MissingNumbersFallBack) {
  const char *text = nullptr;
  int base = -1;
  testing::internal::CaptureStderr();
  // A missing message still yields a usable text and a base, here 60000 for 60123; the failure
  // itself is seen only on the standard error stream.
  ERRlookupMessage(nullptr, 60123, &text, &base);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(text, "Message Number 60123");
  EXPECT_EQ(base, 60000);
  EXPECT_NE(err.find("_ERRlookupResource failed."), std::string::npos) << err;

  testing::internal::CaptureStderr();
  EXPECT_LT(_ERRlookupResource(nullptr, 9999, &text, nullptr, 0), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(text, "Error Number 9999");
}

// The default context keeps each thread's last text apart: another thread's
// lookups and reports do not free it.
TEST_F(Lookups, DefaultContextTextsArePerThread) {
  // Only the pointer is kept, not a copy, so the comparison after the join reads the very text
  // that the other thread might have disturbed.
  const char *mine = nullptr;
  ERRlookupError(nullptr, 8000, &mine, nullptr);
  std::thread other([] {
    const char *text = nullptr;
    ERRlookupError(nullptr, 6, &text, nullptr);
    RmgrGroup *pls = RMGRfindGroup("pls");
    // The worker's display is turned off because a new thread starts with the default one, which
    // would write to the standard error stream.
    ERRsetThreadDisplay(nullptr, nullptr, nullptr);
    ERRresourceReport(ERR_SEV_MESSAGE, pls, 1, "x");
    RMGRreleaseGroup(pls);
  });
  other.join();
  EXPECT_STREQ(mine, "unable to allocate space for %s");
}

// Without a context (so without its "err" group) the built-in texts serve.
TEST_F(Lookups, FallbackWithoutAContextUsesBuiltInTexts) {
  const char *text = nullptr;
  // With no context the call returns an exception status but still fills in the text; with a
  // context, below, the same kind of text comes with status 0.
  EXPECT_EQ(_ERRlookupFallback(nullptr, 42, &text, nullptr, 1), KYT__CORE_E_EXCEPTION);
  EXPECT_STREQ(text, "Message Number 42");
  ErrContext *tool = ERRnew("tool");
  EXPECT_EQ(_ERRlookupFallback(tool, 43, &text, nullptr, 0), 0);
  EXPECT_STREQ(text, "Error Number 43");
  ERRdelete(tool);
}

// A context's groups are the resource manager's: when OSterminate destroys
// the manager, the next lookup, message or resource report binds them again
// in the manager made for it, and their texts are found there. This holds for
// the default context and for one the program made, which can still be
// deleted afterwards.
TEST(LookupsDeathTest, ContextsFollowTheResourceManager) {
  // OSterminate takes down state shared by the whole process, so this runs in a child and leaves
  // the other tests' resource manager alone.
  EXPECT_EXIT(
      kyttest::runChild([](kyttest::Checks &check) {
        OSinitialize(KYT_TEST_DATA);
        std::vector<Shown> shown;
        ErrContext *tool = ERRnew("tool");
        // The first round binds the groups and ends with OSterminate. The second repeats the same
        // lookups through the same contexts, with no new OSinitialize, and so has to bind them
        // again.
        for (int round = 0; round < 2; round++) {
          const char *text = nullptr;
          ERRlookupError(nullptr, 8000, &text, nullptr);
          check(text && strcmp(text, "unable to allocate space for %s") == 0, "an error text");
          // Resetting the pointer before a lookup keeps an earlier text from passing for the new
          // one if nothing is written.
          text = nullptr;
          ERRlookupError(tool, 6, &text, nullptr);
          check(text && strcmp(text, "Fatal error") == 0, "a text through the program's context");
          text = nullptr;
          _ERRlookupFallback(tool, 43, &text, nullptr, 0);
          check(text && strcmp(text, "Error Number 43") == 0, "its fallback text");
          ERRlookupMessage(nullptr, 2, &text, nullptr);
          check(text && strcmp(text, "running '%s'...") == 0, "a message text");
          // The group is looked up anew in each round, since a pointer from the first would belong
          // to the destroyed manager.
          RmgrGroup *pls = RMGRfindGroup("pls");
          shown.clear();
          ERRsetThreadDisplay(nullptr, record, &shown);
          check(ERRresourceReport(ERR_SEV_WARNING, pls, 1, "x") == 0, "a resource report");
          check(shown == std::vector<Shown>{unnamed("Warning: Could not open mapping file 'x'",
                                                    ERR_SEV_WARNING)},
                "its prefix and text");
          ERRsetThreadDisplay(nullptr, nullptr, nullptr);
          OSterminate();
        }
        // This comes after the second OSterminate, so the context is deleted when the manager its
        // groups came from no longer exists.
        ERRdelete(tool);
      }),
      testing::ExitedWithCode(0), "");
}

} // namespace
