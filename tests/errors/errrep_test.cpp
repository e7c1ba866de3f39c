// Numbered reports and scope reports: displays, log lines, callbacks.
#include "errtest.h"

#include <kyt/errscope.h>

#include <kyt/resources.h>
#include <kyt/threads.h>

#include <string.h>

#include <thread>

using namespace errtest;
using kyttest::Checks;
using kyttest::runChild;

namespace {

// What a text written to the standard error stream looks like there: the
// text and CR LF (a text-mode stream may add its own CR before the LF).
std::string stderrForm(std::string s) {
  for (size_t i; (i = s.find("\r\r\n")) != std::string::npos;) s.erase(i, 1);
  return s;
}

class NumberedReports : public ErrorsTest {};

TEST_F(NumberedReports, FatalErrorIsPrefixedLoggedAndFlushed) {
  ERRmessage(nullptr, 8000, "huffman tree");
  const std::string text = "Fatal error: unable to allocate space for huffman tree";
  EXPECT_EQ(shown, std::vector<Shown>{named("", text, 8000)});
  EXPECT_EQ(logOnDisk(), text + ".\n"); // visible without a flush of ours
}

// A thread whose cancel is pending (told by status, as the program's first
// thread is) reports as usual: the manager's locks do not fail for it, and
// its own next cancellation point tells it afterwards.
TEST_F(NumberedReports, ReportOfACancelledThread) {
  KytStatus after = 0;
  std::thread([&] {
    KytThread *self = KytThread::current();
    std::thread([self] { self->cancel(); }).join();
    ERRmessage(nullptr, 8000, "huffman tree");
    after = KytThread::testCancel();
  }).join();
  EXPECT_EQ(after, KYT__CORE_E_CANCELLED);
}

TEST_F(NumberedReports, LowNumbersHaveNoPrefixAndNoFlush) {
  ERRprintf(nullptr, 1500, "plain %d", 1);
  EXPECT_EQ(shown, std::vector<Shown>{named("", "plain 1", 1500)});
  EXPECT_EQ(logOnDisk(), "");
  EXPECT_EQ(logText(), "plain 1 \n");
}

// One log line per combination of context name and class prefix.
TEST_F(NumberedReports, LogLineForms) {
  ErrContext *tool = ERRnew("tool");
  ErrContext *unnamedContext = ERRnew(""); // takes the default name
  ASSERT_NE(tool, nullptr);
  ASSERT_NE(unnamedContext, nullptr);
  struct Case {
    ErrContext *context;
    int number;
    const char *text;
    const char *name;
    const char *line;
    const char *log;
  } cases[] = {
      {tool, 2000, "t1", "tool", "Warning: t1", "tool Warning: t1.\n"},
      {tool, 1999, "t2", "tool", "t2", "tool: t2.\n"},
      {nullptr, 4000, "t3", "", "Error: t3", "Error: t3.\n"},
      {nullptr, 7999, "t4", "", "Error: t4", "Error: t4.\n"},
      {nullptr, 0, "t5", "", "t5", "t5 \n"},
      {unnamedContext, 9000, "t6", "Error", "Fatal error: t6", "Error Fatal error: t6.\n"},
  };
  std::string expectedLog;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    shown.clear();
    ERRprintf(c.context, c.number, "%s", c.text);
    EXPECT_EQ(shown, std::vector<Shown>{named(c.name, c.line, c.number)});
    expectedLog += c.log;
  }
  EXPECT_EQ(logText(), expectedLog);
  ERRdelete(tool);
  ERRdelete(unnamedContext);
}

// The arguments of a report are its text: a "%" in them is never read again.
TEST_F(NumberedReports, TextsAreWrittenAsTheyStand) {
  ErrContext *tool = ERRnew("50% %s");
  ERRprintf(tool, 2000, "file %s", "c:\\100%\\%s%n.txt");
  EXPECT_EQ(shown, std::vector<Shown>{named("50% %s", "Warning: file c:\\100%\\%s%n.txt", 2000)});
  EXPECT_EQ(logText(), "50% %s Warning: file c:\\100%\\%s%n.txt.\n");
  ERRdelete(tool);
}

TEST_F(NumberedReports, MissingNumberGetsTheFallbackText) {
  testing::internal::CaptureStderr();
  ERRmessage(nullptr, 9999);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("String resource not found.  ERRS #9999"), std::string::npos) << err;
  EXPECT_NE(err.find("_ERRlookupResource failed."), std::string::npos) << err;
  EXPECT_EQ(shown, std::vector<Shown>{named("", "Fatal error: Error Number 9999", 9999)});
}

// The fallback text of a missing number is finished: it is shown as it
// stands, not used as the format of the report's arguments. The language
// library of "errpct" (errpcC) gives fallbacks that keep a "%s".
TEST(MissingNumbers, FallbackIsNotAFormat) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process
  EXPECT_EXIT(runChild([](Checks &check) {
                OSinitialize(KYT_TEST_DATA);
                check(RMGRloadLanguageLibrary("errpct") == 0, "library loaded");
                std::vector<Shown> v;
                ERRsetThreadDisplay(nullptr, record, &v);
                ERRmessage(nullptr, 1999, "stray");
                check(v.size() == 1, "one line");
                check(!v.empty() && v[0].text == "No error %s 1999", "the fallback as it stands");
              }),
              testing::ExitedWithCode(0), "");
}

TEST_F(NumberedReports, TooLongTextsAreReplaced) {
  std::string longest(1023, 'a');
  ERRprintf(nullptr, 1000, "%s", longest.c_str());
  ERRprintf(nullptr, 1000, "%s!", longest.c_str());
  ERRprintf(nullptr, 2000, "%s", longest.c_str()); // the prefixed line is cut
  ERRmessage(nullptr, 8000, std::string(1000, 'b').c_str());
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].text, longest);
  EXPECT_EQ(shown[1].text, "Error message too long");
  EXPECT_EQ(shown[2].text, ("Warning: " + longest).substr(0, 1023));
  EXPECT_EQ(shown[3].text, "Fatal error: Error # 8000 too long");
  EXPECT_EQ(logText(), longest + " \nError message too long \nWarning: " + longest +
                           ".\nFatal error: Error # 8000 too long.\n");
  // A catalogue text filled to 1023 characters stands; to 1024 it is replaced.
  shown.clear();
  std::string filled = "unable to allocate space for " + std::string(994, 'b');
  ERRmessage(nullptr, 8000, std::string(994, 'b').c_str());
  ERRmessage(nullptr, 8000, std::string(995, 'b').c_str());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, ("Fatal error: " + filled).substr(0, 1023));
  EXPECT_EQ(shown[1].text, "Fatal error: Error # 8000 too long");
}

TEST_F(NumberedReports, UnknownConversionIsReportedOnce) {
  ERRprintf(nullptr, 1500, "rate %y");
  EXPECT_EQ(shown, (std::vector<Shown>{named("", "Error: Unknown printf format type 'y'.\n", 6000),
                                       named("", "rate %y", 1500)}));
}

void secondLine(ErrContext *context, void *data, int number, char *text, int length) {
  ++*static_cast<int *>(data);
  EXPECT_EQ(length, ERR_CALLBACK_LENGTH);
  EXPECT_STREQ(text, "");
  snprintf(text, length, "detail of %d", number);
}

TEST_F(NumberedReports, CallbackWritesASecondLine) {
  ErrContext *tool = ERRnew("tool");
  int calls = 0;
  ERRsetCallback(tool, secondLine, &calls);
  ERRprintf(tool, 4000, "first");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(shown, (std::vector<Shown>{named("tool", "Error: first", 4000),
                                       named("tool", "detail of 4000", 4000)}));
  EXPECT_EQ(logText(), "tool Error: first.\ndetail of 4000.\n");
  ERRsetCallback(tool, nullptr, nullptr);
  ERRsetCallback(nullptr, secondLine, &calls); // no context: nothing happens
  ERRdelete(tool);
}

TEST_F(NumberedReports, EmptyTextsAreNotReported) {
  ERRprintf(nullptr, 2000, "");
  ERRprintf(nullptr, 2000, nullptr);
  ERRprintf(nullptr, 2000, "%s", "");
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(logText(), "");
}

TEST_F(NumberedReports, NewlineGoesToDisplayAndLog) {
  ERRnewline(nullptr);
  EXPECT_EQ(shown, std::vector<Shown>{unnamed("", 0)});
  EXPECT_EQ(logText(), "\n");
}

TEST_F(NumberedReports, WithoutLogOnlyTheDisplayShows) {
  ERRsetLogFile(nullptr, nullptr);
  ERRprintf(nullptr, 8000, "gone");
  EXPECT_EQ(logText(), "");
}

TEST_F(NumberedReports, DisplayCanBeTurnedOff) {
  ERRsetThreadDisplay(nullptr, nullptr, nullptr);
  ErrDisplayFunction function = record;
  void *data = &function;
  ERRgetThreadDisplay(nullptr, &function, &data);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(data, nullptr);
  ERRprintf(nullptr, 1500, "logged only");
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(logText(), "logged only \n");
}

// Each thread has its own display; a new thread starts with the default one.
TEST_F(NumberedReports, DisplaysArePerThread) {
  std::vector<Shown> other;
  ErrDisplayFunction initial = nullptr;
  void *initialData = &other;
  std::thread worker([&] {
    ERRgetThreadDisplay(nullptr, &initial, &initialData);
    ERRsetThreadDisplay(nullptr, record, &other);
    ERRprintf(nullptr, 1500, "from the worker");
  });
  worker.join();
  ERRprintf(nullptr, 1500, "from the main thread");
  EXPECT_EQ(initial, ERRscopeDisplay);
  EXPECT_EQ(initialData, nullptr);
  EXPECT_EQ(other, std::vector<Shown>{named("", "from the worker", 1500)});
  EXPECT_EQ(shown, std::vector<Shown>{named("", "from the main thread", 1500)});
  ErrDisplayFunction mine = nullptr;
  void *mineData = nullptr;
  ERRgetThreadDisplay(nullptr, &mine, &mineData);
  EXPECT_EQ(mine, record);
  EXPECT_EQ(mineData, &shown);
}

// The default display of a thread without an error scope shows the text at
// once on the standard error stream.
TEST_F(NumberedReports, DefaultDisplayWritesTheStandardErrorStream) {
  ERRsetLogFile(nullptr, nullptr);
  ERRsetThreadDisplay(nullptr, ERRscopeDisplay, nullptr);
  testing::internal::CaptureStderr();
  ERRmessage(nullptr, 8000, "100% of %s");
  std::string err = stderrForm(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err, "Fatal error: unable to allocate space for 100% of %s\r\n");
}

TEST(ScopeReports, TextGoesToTheCurrentScope) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(ERRreport(nullptr, ERR_WARNING, "%d%% of %s", 50, "%s%s"), 0);
  EXPECT_EQ(ERRreport(nullptr, ERR_ERROR, "%300d|", 7), 0);
  std::string err = stderrForm(testing::internal::GetCapturedStderr());
  EXPECT_EQ(err, "50% of %s%s\r\n" + std::string(299, ' ') + "7|\r\n");
}

// The class prefixes come from the catalogue once the data directory is set;
// until then reports go out without them.
TEST(ClassPrefixes, WaitForTheDataDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process
  EXPECT_EXIT(runChild([](Checks &check) {
                std::vector<Shown> v;
                ERRsetThreadDisplay(nullptr, record, &v);
                ERRprintf(nullptr, 8000, "early");
                OSinitialize(KYT_TEST_DATA);
                ERRprintf(nullptr, 8000, "late");
                check(v.size() == 2, "two reports");
                check(v.size() == 2 && v[0].text == "early", "no prefix yet");
                check(v.size() == 2 && v[1].text == "Fatal error: late", "prefix loaded");
              }),
              testing::ExitedWithCode(0), "");
}

} // namespace
