// The command loop: splitting, #n selection, IF_ARCH sections, comments,
// aliases, the dispatch order and the built-ins' texts.
#include "cmdtest.h"

#include <kyt/pls.h>
#include <kyt/threads.h>

#include <stdlib.h>
#include <string.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <thread>

using cmdtest::calls;
using cmdtest::Shell;
using cmdtest::has;
using cmdtest::lacks;

namespace {

// Only the addresses matter: they are two distinct results to store and to recognise later.
int stored1, stored2;

// Picks the result by the number of calls so far: the first call of a script (size 0) stores
// &stored1, the second (size 1) &stored2. Other recorded commands ahead of it in a script would
// shift this.
int store(CmdArgs *a) {
  CMDstoreResult(a->instance, calls.size() % 2 ? (void *)&stored2 : (void *)&stored1);
  calls.push_back({"store", {}, {}});
  return 1;
}

// Returns 1 so that the loop ends through CMDstopLoop and not through a FALSE result. It records
// nothing, so calls stays empty after "halt".
int stopWith7(CmdArgs *a) {
  CMDstopLoop(a->instance, 7);
  return 1;
}

void registerAll(CmdInstance *in) {
  CMDaddCommand(in, "rec", cmdtest::record);
  CMDaddCommand(in, "store", store);
  CMDaddCommand(in, "stop", cmdtest::recordFalse);
  CMDaddCommand(in, "halt", stopWith7);
}

// These names are built-ins too, so a recorded call shows that the registered command won.
void registerOverrides(CmdInstance *in) {
  CMDaddCommand(in, "encoding", cmdtest::record);
  CMDaddCommand(in, "sttime", cmdtest::record);
  CMDaddCommand(in, "trace", cmdtest::record);
}

size_t count(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

// Compared byte for byte, tabs and line breaks included. The registered names follow it in the
// output and are checked apart.
const char kCommandList[] = "Commands:  HELP, MACRO fn, QUIT, TRACE, TRACEERRS, \n\t\t IF_ARCH, "
                            "ENDIF, JOURNAL, ENCODING, SET, ECHO, ALIAS, STTIME, DIFTIME\n\t\tTHREAD, "
                            "WAITTHREAD, MUTEXREGION, ENDMUTEXREGION, SHOWFILE and:\n";

} // namespace

TEST(CmdLoop, BlankLinesAndUnknownWordsGiveTheCommandList) {
  Shell sh("\n   \t\nnosuch\n", 16, registerAll);
  std::string t = sh.run();
  // The empty line is skipped; the blank one and the unknown word list.
  EXPECT_EQ(count(t, kCommandList), 2u);
  EXPECT_TRUE(has(t, "Time was stamped at "));
  for (const char *name : {"rec, ", "store, ", "stop, ", "halt, "}) EXPECT_TRUE(has(t, name));
  EXPECT_TRUE(has(t, "\nCommand (or '?')? >nosuch\n"));
  EXPECT_EQ(sh.in->loopEnd, CMD_LOOP_END_OF_INPUT);
}

TEST(CmdLoop, CommandListWrapsAtEightyColumns) {
  // Each name takes 40 columns with its ", ": two fit a line, the third wraps.
  std::string names[3] = {std::string(38, 'a'), std::string(38, 'b'), std::string(38, 'c')};
  // The unknown word makes the loop print the command list.
  Shell list("zzz\n");
  for (auto &n : names) CMDaddCommand(list.in, n.c_str(), cmdtest::record);
  std::string t = list.run();
  // The registered names start right after the time stamp line, which ends in "seconds" and a line
  // feed; 8 is the length of that piece.
  size_t at = t.find("seconds\n");
  ASSERT_NE(at, std::string::npos);
  std::string lines = t.substr(at + 8);
  // The order is the name table's; whichever two come first share a line.
  size_t first = lines.find('\n');
  // Two names of 38 letters plus ", " fill columns 0 to 79, so the line feed is at 80. The third
  // name takes 40 more, which puts the next line feed 41 further on, at 121.
  EXPECT_EQ(first, 80u) << lines;
  EXPECT_EQ(lines.find('\n', first + 1), first + 41) << lines;
}

TEST(CmdLoop, CommentsDoNothing) {
  // Without digits after the hash the line is a comment. "#1 rec" does nothing either while no
  // result has been stored; after a store the same form selects and runs, as the next test shows.
  Shell sh("# a comment\n#rec\n#1 rec before any result\n", 16, registerAll);
  std::string t = sh.run();
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(lacks(t, "Commands:"));
}

TEST(CmdLoop, NumberedInstancesAreSelectedByHashAndDigits) {
  Shell sh("store\nstore\n#1 rec a\n#9 rec\nrec #notes.txt #2\n#0\n", 16, registerAll);
  std::string t = sh.run();
  EXPECT_TRUE(has(t, "Result stored in instance #1."));
  EXPECT_TRUE(has(t, "Result stored in instance #2."));
  EXPECT_TRUE(has(t, "Warning: current instance (#9) is NULL."));
  EXPECT_TRUE(has(t, "Warning: current instance (#0) is NULL."));
  // Two stores and three recs: a selection that holds nothing brings a warning, but its command
  // still runs, so "#9 rec" is calls[3].
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[2].args, std::vector<std::string>{"a"});
  EXPECT_TRUE(calls[3].args.empty());
  // "#notes.txt" is an argument; "#2" selects.
  EXPECT_EQ(calls[4].args, std::vector<std::string>{"#notes.txt"});
  // The last line is only a selection: #0, which holds nothing.
  EXPECT_EQ(CMDcurrentInstance(sh.in), nullptr);
}

TEST(CmdLoop, SkippedLinesAndCommentsStillSelect) {
  Shell sh("store\nstore\nIF_ARCH posix\n#1 rec\nENDIF\n", 16, registerAll);
  sh.run();
  // Only the two stores ran; the rec inside the skipped section did not.
  EXPECT_EQ(calls.size(), 2u);
  // The second store put in stored2, so finding stored1 here proves that the "#1" on the skipped
  // line took effect.
  EXPECT_EQ(CMDcurrentInstance(sh.in), (void *)&stored1);
}

// Only the name win32, in either case, opens a section that runs, on whatever platform the test is
// built. A nested IF_ARCH is refused with a message and starts no section of its own, so "inside"
// still runs and the first ENDIF closes the outer one. A stray ENDIF gives a message and the loop
// goes on.
TEST(CmdLoop, IfArchSections) {
  struct Case {
    const char *script;
    std::vector<std::string> ran;
    const char *message;
  } cases[] = {
      {"IF_ARCH posix\nrec skipped\nENDIF\nrec after\n", {"after"}, nullptr},
      {"IF_ARCH\nrec skipped\nENDIF\n", {}, nullptr},
      {"IF_ARCH win32\nrec inside\nENDIF\n", {"inside"}, nullptr},
      {"if_arch Win32\nrec inside\nendif\n", {"inside"}, nullptr},
      {"IF_ARCH WIN32\nIF_ARCH x\nrec inside\nENDIF\nrec after\n", {"inside", "after"},
       "Can not nest IF_ARCH\n"},
      {"ENDIF\nrec after\n", {"after"}, "Unbalanced IF_ARCH/ENDIF\n"},
  };
  for (const Case &c : cases) {
    Shell sh(c.script, 16, registerAll);
    std::string t = sh.run();
    std::vector<std::string> ran;
    for (auto &call : calls) ran.push_back(call.args.empty() ? "" : call.args[0]);
    EXPECT_EQ(ran, c.ran) << c.script;
    // A null message means only that none is expected for the case; the transcript is not searched
    // then.
    if (c.message) {
      EXPECT_TRUE(has(t, c.message)) << c.script;
    }
  }
}

TEST(CmdLoop, TooManyWordsKeepTheFirstLimitMinusOneUnsubstituted) {
  // With a limit of 4, "rec 12 $x 5 6" keeps three words: rec, 12 and $x. The line before it puts
  // 98 in slot 2, so a number left over from there would show up beside the unsubstituted $x.
  Shell sh("SET x = 5\nrec 99 98\nrec 12 $x 5 6\nrec 3 $x\n", 4, registerAll);
  sh.run();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"12", "$x"}));
  // This line's numbers, not the previous line's.
  EXPECT_EQ(calls[1].numbers, (std::vector<intptr_t>{0, 12, 0}));
  // Three words are within the limit, so here $x does become 5, in the text and in the number.
  EXPECT_EQ(calls[2].args, (std::vector<std::string>{"3", "5"}));
  EXPECT_EQ(calls[2].numbers, (std::vector<intptr_t>{0, 3, 5}));
}

TEST(CmdLoop, ArgumentsAreSubstitutedWithTheirNumbers) {
  Shell sh("SET n = 42\nrec $n $NULL $pointer $nosuch\n$hugeString tail\n", 16, registerAll);
  std::string t = sh.run();
  // Only the rec line ran; the line that starts with $hugeString called nothing.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"42", "NULL ptr", "Non-NULL ptr", "$nosuch"}));
  // Slot 0 belongs to the command word. A pointer variable has a fixed text but carries its value
  // in the number, here the instance's address; an unknown variable keeps its name and gets 0.
  EXPECT_EQ(calls[0].numbers, (std::vector<intptr_t>{0, 42, 0, (intptr_t)sh.in, 0}));
  // A substituted command word longer than the line is no command.
  EXPECT_TRUE(has(t, "Commands:"));
}

TEST(CmdLoop, TimeStamps) {
  Shell sh("DIFTIME\nSTTIME\nDIFTIME\n");
  std::string t = sh.run();
  const char head[] = "Time in seconds since the clock was reset is: ";
  size_t first = t.find(head);
  ASSERT_NE(first, std::string::npos);
  size_t second = t.find(head, first + 1);
  ASSERT_NE(second, std::string::npos);
  // Before STTIME the clock is 0: the calendar time itself.
  EXPECT_GT(strtod(t.c_str() + first + strlen(head), nullptr), 1e9);
  // After STTIME the result is the time since the stamp. The bound is wide so that a slow machine
  // does not fail the test.
  EXPECT_LT(strtod(t.c_str() + second + strlen(head), nullptr), 1000);
}

TEST(CmdLoop, RegisteredEncodingAndSttimeOverrideTheBuiltIns) {
  Shell sh("encoding\nsttime\ntrace pause 0\nENCODING\n", 16, registerOverrides);
  std::string t = sh.run();
  // Just encoding and sttime reached the handler; neither trace nor the capital ENCODING did.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, "encoding");
  EXPECT_EQ(calls[1].command, "sttime");
  // trace is matched as the built-in first; ENCODING in capitals is not
  // the registered lower-case name.
  EXPECT_TRUE(has(t, "Transcript of macros will pause after every 0 lines."));
  EXPECT_TRUE(has(t, "Current encoding is '"));
}

TEST(CmdLoop, LinesOver1023CharactersAreCutWithAWarning) {
  std::string word(1500, 'a');
  Shell sh("rec " + word + " b\nrec next\n", 16, registerAll);
  std::string t = sh.run();
  ASSERT_EQ(calls.size(), 2u);
  // "rec " takes 4 of the 1023 characters, which leaves 1019 for the word. The rest of the line,
  // with its " b", is dropped and not read as a further command, so the next call is "rec next".
  EXPECT_EQ(calls[0].args, std::vector<std::string>{std::string(1019, 'a')});
  EXPECT_EQ(calls[1].args, std::vector<std::string>{"next"});
  EXPECT_TRUE(has(t, "Warning: line longer than 1023 characters, the rest was dropped."));
}

TEST(CmdLoop, HowTheLoopEnds) {
  struct Case {
    const char *script;
    int end;
    int code;
    size_t calls;
  } cases[] = {
      {"rec\n", CMD_LOOP_END_OF_INPUT, 0, 1},
      {"QUIT\nrec\n", CMD_LOOP_QUIT, 0, 0},
      {"quit\nrec\n", CMD_LOOP_QUIT, 0, 0},
      {"stop\nrec\n", CMD_LOOP_HANDLER, 0, 1},
      {"halt\nrec\n", CMD_LOOP_STOPPED, 7, 0},
  };
  for (const Case &c : cases) {
    Shell sh(c.script, 16, registerAll);
    std::string t = sh.run();
    // Starts at -1 so that the 0 expected in most cases must have been written by CMDloopEnd.
    int code = -1;
    EXPECT_EQ(CMDloopEnd(sh.in, &code), c.end) << c.script;
    EXPECT_EQ(code, c.code) << c.script;
    EXPECT_EQ(calls.size(), c.calls) << c.script;
    // Compares two truth values, so the message must appear when a handler ended the loop and must
    // be missing for the other ends.
    EXPECT_EQ(t.find("\n*** Callback routine returned FALSE, so stopping.\n") != std::string::npos,
              c.end == CMD_LOOP_HANDLER)
        << c.script;
  }
}

TEST(CmdLoop, Aliases) {
  Shell sh("ALIAS ll rec one $v\nSET v = 2\nll two\nUNALIAS\nALIAS ll\nll\nALIAS big rec " +
               std::string(1000, 'x') + "\nbig " + std::string(500, 'y') + "\n",
           16, registerAll);
  std::string t = sh.run();
  ASSERT_EQ(calls.size(), 2u);
  // The line became "rec one $v two". The alias was defined before v was set, so the variable is
  // looked up when the alias is used, not when it is defined.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"one", "2", "two"}));
  EXPECT_TRUE(has(t, "ll\trec one $v\n"));
  // The removed alias is an unknown word.
  EXPECT_TRUE(has(t, ">ll\n" + std::string(kCommandList)));
  // An alias result is cut to the line: 1023 characters.
  ASSERT_EQ(calls[1].args.size(), 2u);
  // "rec ", 1000 times x and a space take 1005 characters, so 18 of the 500 y remain.
  EXPECT_EQ(calls[1].args[1], std::string(1023 - 4 - 1000 - 1, 'y'));
  EXPECT_TRUE(has(t, "Warning: line longer than 1023 characters, the rest was dropped."));
}

TEST(CmdLoop, FileAndVariableTextIsNeverAFormat) {
  kyttest::ScratchDir dir;
  std::string file = dir.write("show.txt", "a %s %n line\nsecond\n");
  // SHOWFILE is tried in three forms: without a name, when it prompts and takes the next line as
  // the answer; with a path; and with a directory and a file name as two words.
  Shell sh("SET v = %s%n%s\nECHO $v\nSHOWFILE\n" + file + "\nSHOWFILE " + dir.path("nosuch.txt") +
           "\nSHOWFILE " + dir.path() + " show.txt\n");
  std::string t = sh.run();
  // Were the text used as a format, %s and %n would reach for arguments nobody passed, and %n
  // would write through one.
  EXPECT_TRUE(has(t, ">ECHO $v\n%s%n%s\n"));
  EXPECT_TRUE(has(t, ">SHOWFILE\nChoose a file: >" + file + "\na %s %n line\nsecond\n"));
  // Once for the prompted name and once for the directory with the name.
  EXPECT_EQ(count(t, "a %s %n line\nsecond\n"), 2u);
  EXPECT_TRUE(has(t, "Unable to open file:" + dir.path("nosuch.txt")));
}

TEST(CmdLoop, HelpShowsTheFileOnTheErrorStream) {
  Shell sh("HELP\n?\n");
  std::string help = sh.dir.write("help.txt", "HELP %s %n\nline two\n");
  // The instance keeps the name in an array of its own, so it is copied in, cut to the array's
  // size, before the loop runs.
  kyt::detail::copyCut(sh.in->helpFile, help.c_str(), sizeof sh.in->helpFile);
  testing::internal::CaptureStderr();
  sh.run();
  std::string err = cmdtest::lf(testing::internal::GetCapturedStderr());
  // HELP and ? each show the whole file, with its percent signs untouched.
  EXPECT_EQ(count(err, "HELP %s %n\nline two\n"), 2u) << err;
  // Commands from a file: no pager question.
  EXPECT_TRUE(lacks(err, "Press Return"));

  // No help file is set here, hence the empty quotes in the message.
  Shell none("help\n");
  std::string t = none.run();
  EXPECT_TRUE(has(t, "Unable to open help file ''.  Type a bad command for list."));
}

TEST(CmdLoop, ThePagerAsksATerminalWithoutHoldingTheOutput) {
#ifdef _WIN32
  GTEST_SKIP() << "a pseudo-terminal as the standard input is a posix device";
#else
  kyttest::ScratchDir dir;
  std::string lines;
  // 25 lines, since the pager asks after 20; a shorter file would never bring up the question.
  for (int i = 1; i <= 25; i++) lines += "help line " + std::to_string(i) + "\n";
  std::string help = dir.write("help.txt", lines);
  // Runs in a child because it replaces descriptors 0 and 2, raises the thread limit and may have
  // to be killed by the alarm.
  EXPECT_EXIT(kyttest::runChild([&](kyttest::Checks &check) {
                // A pager that waits for its reply under the output lock, or
                // that asks for a quiet instance, never returns: the alarm
                // ends the child.
                alarm(20);
                // The limit is otherwise 1, as ThreadAtLimitOneFails asserts, and the reader below
                // is a second thread that prints through the library.
                KytThread::setThreadLimit(4);
                int terminal = posix_openpt(O_RDWR | O_NOCTTY);
                if (terminal < 0 || grantpt(terminal) || unlockpt(terminal)) _Exit(0);
                int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
                // Standard input and standard error become one side of the terminal; the test
                // reads the question and writes the reply on the other side.
                dup2(side, 0);
                dup2(side, 2);
                // A thread's clone (quiet) shows the file and asks nothing.
                Shell quiet("HELP\n");
                kyt::detail::copyCut(quiet.in->helpFile, help.c_str(), sizeof quiet.in->helpFile);
                // Runs before there is a reader, so a question asked here would get no reply.
                quiet.run();

                Shell sh("HELP\n"), other("");
                kyt::detail::copyCut(sh.in->helpFile, help.c_str(), sizeof sh.in->helpFile);
                sh.in->quiet = 0;
                bool asked = false;
                // Needs its own thread because sh.run() blocks in the pager. It prints through the
                // other instance before it replies: if the pager held the output lock, the print
                // would block, the reply would never be sent and the alarm would fire.
                std::thread reader([&] {
                  std::string seen;
                  char buffer[256];
                  // A read can return any part of the text, so the pieces are gathered until the
                  // whole question has been seen.
                  while (seen.find("Press Return when ready (QUIT to quit)>") == std::string::npos) {
                    ssize_t n = read(terminal, buffer, sizeof buffer);
                    if (n <= 0) return;
                    seen.append(buffer, (size_t)n);
                  }
                  asked = true;
                  // Another thread's output while the pager waits.
                  CMDprintLine(other.in, "while the pager waits");
                  (void)!write(terminal, "\n", 1);
                });
                sh.run();
                // asked is a plain bool written by the reader; the join is what makes reading it
                // below well defined.
                reader.join();
                check(asked, "the pager asked after 20 lines");
                check(has(other.transcript(), "while the pager waits\n"), "the other output went on");
              }),
              testing::ExitedWithCode(0), "");
#endif
}

TEST(CmdLoop, MutexRegionRefusesNestingAndStrayEnds) {
  {
    // The second MUTEXREGION is refused, the first ENDMUTEXREGION gives the region back and the
    // second one has nothing to end. The last line takes the region again and leaves it held.
    Shell sh("MUTEXREGION\nMUTEXREGION\nENDMUTEXREGION\nENDMUTEXREGION\nMUTEXREGION\n");
    std::string t = sh.run();
    EXPECT_TRUE(has(t, "MUTEXREGION: this instance already holds the region."));
    EXPECT_TRUE(has(t, "ENDMUTEXREGION: this instance does not hold the region."));
    // Still held at the end of the loop; deletion gives it back.
    EXPECT_TRUE(sh.in->holdsRegion);
  }
  // The first shell is deleted by now; that this one can take and end the region shows that the
  // deletion gave it back.
  Shell next("MUTEXREGION\nENDMUTEXREGION\n");
  std::string t = next.run();
  EXPECT_TRUE(lacks(t, "does not hold"));
  EXPECT_FALSE(next.in->holdsRegion);
}

TEST(CmdLoop, WaitThreadLeavesObjectsItDidNotMake) {
  // store leaves the address of a plain int as the current instance. Deleting that as if it were a
  // thread would be undefined, so WAITTHREAD has to tell the two apart.
  Shell sh("store\nWAITTHREAD\n#1 rec\n", 16, registerAll);
  std::string t = sh.run();
  EXPECT_TRUE(has(t, "The current instance is not a thread started by THREAD."));
  EXPECT_TRUE(lacks(t, "Deleting instance"));
  EXPECT_EQ(CMDcurrentInstance(sh.in), (void *)&stored1);
}

TEST(CmdLoop, ThreadAtLimitOneFails) {
  // The test depends on this limit: with 1 there is no room for a thread beside the one running
  // the loop. A test that raised the limit in this process would break it.
  ASSERT_EQ(KytThread::getThreadLimit(), 1u);
  kyttest::ScratchDir dir;
  std::string cmds = dir.write("cmds.txt", "ECHO hello\n");
  Shell thread("THREAD " + cmds + " " + dir.path("out.txt") + "\nWAITTHREAD\n");
  std::string t = thread.run();
  EXPECT_TRUE(has(t, "Thread creation failure"));
  // A failed start must not take an instance number.
  EXPECT_TRUE(lacks(t, "Result stored"));
}

TEST(CmdLoop, EncodingNamesAModuleThroughTheMapping) {
  // Has to come before the queries: the mapping is what turns shift_jis into the module name sjis
  // and euc-jp into eucjp.
  PLSreadMappingFile(KYT_TEST_DATA "/pls/pls.map");
  {
    // The shell lives in an inner block so that it is deleted before PLSterminate, while the
    // encoding it uses is still there.
    Shell sh("ENCODING shift_jis\nENCODING\nENCODING nosuch\n");
    std::string t = sh.run();
    EXPECT_TRUE(has(t, "Encoding set to 'sjis'\n"));
    EXPECT_TRUE(has(t, "Current encoding is 'sjis'\n"));
    EXPECT_TRUE(has(t, "Unknown encoding name 'nosuch'\n"));
    // The function maps names as the command does, and reports an unknown one by returning 0.
    EXPECT_EQ(CMDsetEncoding(sh.in, "euc-jp"), 1);
    EXPECT_STREQ(PLSecmName(sh.in->args.encoding), "eucjp");
    EXPECT_EQ(CMDsetEncoding(sh.in, "nosuch"), 0);
  }
  // The next query reads the settings and the mapping anew.
  PLSterminate();
}
