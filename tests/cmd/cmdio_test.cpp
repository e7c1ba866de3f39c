// Output and prompts: the console and the transcript, CMDgetInt ranges and
// retries, CMDgetString substitution, CMDgetChar codes.
#include "cmdtest.h"

#include <string.h>

using cmdtest::has;
using cmdtest::lacks;
using cmdtest::Shell;

namespace {

// Fills a slot's text and number as a pair. atoi stops at the first character that is no digit, so
// "12abc" gives 12, while "abc" and "" give 0.
void setArg(CmdInstance *in, int index, const char *text) {
  strcpy(in->args.arguments[index], text);
  in->args.numbers[index] = atoi(text);
}

} // namespace

TEST(CmdIo, OutputGoesToTheConsoleUnlessQuietAndAlwaysToTheTranscript) {
  Shell sh("");
  sh.in->quiet = 0;
  long before = sh.in->lineCounter;
  testing::internal::CaptureStdout();
  CMDprint(sh.in, "%d-%s|", 3, "x");
  CMDprintLine(sh.in, "%s", "line");
  // Raw text: the %s must come out as written, and the line feed gets no carriage return, unlike
  // the end of a CMDprintLine line.
  CMDwrite(sh.in, "raw %s\n");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "3-x|line\r\nraw %s\n");
  EXPECT_EQ(sh.in->lineCounter, before + 4);
  sh.in->quiet = 1;
  testing::internal::CaptureStdout();
  CMDprintLine(sh.in, "quiet");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // The quiet line is here although the console got nothing; quiet turns off the console alone.
  EXPECT_EQ(sh.transcript(), "3-x|line\nraw %s\nquiet\n");
  // Unicode arguments through the instance's encoding (here ISO 8859-1).
  CMDprintLine(sh.in, "%S|%C|%5.2S", u"abc\u00e9", (int)u'\u00fc', u"xyz");
  EXPECT_TRUE(has(sh.transcript(), "abc\xE9|\xFC|   xy\n"));
  // A long result is measured, not cut.
  std::string big(5000, 'b');
  CMDprint(sh.in, "%s", big.c_str());
  EXPECT_TRUE(has(sh.transcript(), big));
}

// A range of 0, 0 still accepts -32768 but refuses 40000. With low above high (5, 1) the low bound
// drops to the high one, so the retry prompt says 1-1 and only 1 is taken.
TEST(CmdIo, GetIntRangesAndRetries) {
  struct Case {
    const char *arg;
    int low, high;
    const char *answers;
    int result;
    // Checked after a failure too: q or the end of the input leaves the low bound in the slot,
    // -32768 for the range 0, 0 and 1 for 1 to 3.
    intptr_t number;
    const char *prompts; // what the transcript shows, echoes included
  } cases[] = {
      {"12abc", 0, 20, "", 1, 12, ""},
      {"-32768", 0, 0, "", 1, -32768, ""},
      {"5", 5, 1, "3\n1\n", 1, 1, "Pick: >3\nPick (retry 1, use 1-1): >1\n"},
      {"40000", 0, 0, "q\n", 0, -32768, "Pick: >q\n"},
      {"", 1, 9, "x\n10\n4\n", 1, 4,
       "Pick: >x\nPick (retry 1, use 1-9): >10\nPick (retry 2, use 1-9): >4\n"},
      {"", 0, 9, "x\n", 1, 0, "Pick: >x\n"},
      {"abc", 1, 3, "", 0, 1, "Pick: "},
  };
  // Text without digits counts as 0, so "x" is a valid answer for 0 to 9 but brings a retry for 1
  // to 9.
  for (const Case &c : cases) {
    Shell sh(c.answers);
    setArg(sh.in, 2, c.arg);
    EXPECT_EQ(CMDgetInt(sh.in, 2, c.low, c.high, "Pick"), c.result) << c.arg;
    EXPECT_EQ(sh.in->args.numbers[2], c.number) << c.arg;
    EXPECT_EQ(sh.transcript(), c.prompts) << c.arg;
  }
}

TEST(CmdIo, GetStringSubstitutes) {
  Shell sh("$x\n$NULL\n$hugeString\n");
  CMDsetVar(sh.in, "$x", "value", "%s");
  // Each pass uses up one answer line. The slot is emptied first, since text already in it would
  // be taken without a prompt.
  for (const char *expected : {"value", ""}) {
    setArg(sh.in, 1, "");
    EXPECT_EQ(CMDgetString(sh.in, 1, "Name"), 1);
    EXPECT_STREQ(sh.in->args.arguments[1], expected);
  }
  setArg(sh.in, 1, "");
  EXPECT_EQ(CMDgetString(sh.in, 1, "Name"), 1);
  EXPECT_STREQ(sh.in->args.arguments[1], (const char *)CMDgetVar(sh.in, "$hugeString", "%s"));
  EXPECT_GT(strlen(sh.in->args.arguments[1]), 2018u);
  // The three answers are used up, so this call meets the end of the input and fails.
  setArg(sh.in, 1, "");
  EXPECT_EQ(CMDgetString(sh.in, 1, "Name"), 0);
  EXPECT_TRUE(has(sh.transcript(), "Name: >$x\nName: >$NULL\n"));
}

TEST(CmdIo, GetCharTakesTextDecimalAndHexadecimal) {
  struct Case {
    const char *arg;
    UCChar unit;
  } cases[] = {{"0x41", 'A'}, {"66", 'B'}, {"zed", 'z'}, {"0X263a", 0x263A}};
  for (const Case &c : cases) {
    Shell sh("");
    setArg(sh.in, 1, c.arg);
    EXPECT_EQ(CMDgetChar(sh.in, 1, "Char"), 1);
    EXPECT_EQ(sh.in->args.wideArguments[1][0], c.unit) << c.arg;
    EXPECT_EQ(sh.in->args.wideArguments[1][1], 0) << c.arg;
    // Only ASCII is compared in the narrow slot; how 0x263A looks there depends on the instance's
    // encoding.
    if (c.unit < 0x80) {
      EXPECT_EQ(sh.in->args.arguments[1], std::string(1, (char)c.unit));
    }
  }
  Shell prompt("0x43\n");
  EXPECT_EQ(CMDgetChar(prompt.in, 3, "Char"), 1);
  EXPECT_STREQ(prompt.in->args.arguments[3], "C");
  EXPECT_EQ(prompt.transcript(), "Char: >0x43\n");
  // Outside the argument block, nothing is read.
  EXPECT_EQ(CMDgetChar(prompt.in, 99, "Char"), 0);
  EXPECT_EQ(CMDgetInt(prompt.in, -1, 0, 1, "Pick"), 0);
}
