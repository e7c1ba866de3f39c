// Journals, transcripts and macros: saving and replaying the journal, the
// journal filter, TRACE and its pauses, nested macros, TRACEERRS.
#include "cmdtest.h"

#include <kyt/errors.h>

#include <stdio.h>
#include <string.h>

using cmdtest::calls;
using cmdtest::has;
using cmdtest::lacks;
using cmdtest::Shell;

namespace {

// Passed to Shell as its init function, so that scripts can use rec and each use lands in the
// global call list.
void registerRec(CmdInstance *in) { CMDaddCommand(in, "rec", cmdtest::record); }

// The first argument of each recorded call, in call order. A call without arguments gives "", so
// the result is as long as the call list.
std::vector<std::string> ranArgs() {
  std::vector<std::string> ran;
  for (auto &c : calls) ran.push_back(c.args.empty() ? "" : c.args[0]);
  return ran;
}

// An open journal is flushed first, since the file is read by name beside the instance's own
// handle.
std::string journalOf(CmdInstance *in) {
  if (in->journal) fflush(in->journal);
  return cmdtest::lf(kyttest::readFile(in->journalName));
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t count(const std::string &text, const std::string &piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
  return n;
}

} // namespace

// The journal is saved after two rec lines, and replaying the copy repeats both calls. "rec one"
// still occurs once in the live journal, while the MACRO line that started the replay is there:
// lines read from a macro are not journaled, the command that opens it is.
TEST(CmdTrans, ASavedJournalReplaysAsAMacroWithoutBeingJournaledAgain) {
  kyttest::ScratchDir dir;
  std::string saved = dir.path("saved.txt");
  Shell sh("rec one\nrec two\nJRNL SAVE " + saved + "\nMACRO " + saved + "\n", 16, registerRec);
  std::string t = sh.run();
  EXPECT_EQ(ranArgs(), (std::vector<std::string>{"one", "two", "one", "two"}));
  EXPECT_TRUE(has(t, "Saving image of journal as " + saved + ".\n"));
  EXPECT_TRUE(has(t, "Opened macro file '" + saved + "'.\n># Journal file from "));
  EXPECT_TRUE(has(t, ">rec two\n*** Exited macro ***\n"));
  std::string journal = journalOf(sh.in);
  // With a start position of 0, rfind can match only at the very beginning, so this checks a
  // prefix.
  EXPECT_EQ(journal.rfind("# Journal file from ", 0), 0u);
  EXPECT_EQ(count(journal, "rec one\n"), 1u);
  EXPECT_TRUE(has(journal, "\nMACRO " + saved + "\n"));
  EXPECT_TRUE(lacks(journal, "JRNL"));
}

// Lines go straight to CMDjournalLine without running the loop. The cases show that leading blanks
// are skipped, that the whole word must match ("quitter" is written although it begins with
// "quit"), and that a filtered word later in the line, as in "rec QUIT", does not matter.
TEST(CmdTrans, TheJournalFilterTakesTheFirstWordInAnyCase) {
  Shell sh("");
  struct Case {
    const char *line;
    bool written;
  } cases[] = {{"Quit\n", false},       {"journal Off\n", false}, {"  JRNL save x\n", false},
               {"QUIT\n", false},       {"quitter\n", true},      {"journalist\n", true},
               {"rec QUIT\n", true}};
  std::string expected;
  for (const Case &c : cases) {
    CMDjournalLine(sh.in, c.line);
    if (c.written) expected += c.line;
  }
  std::string journal = journalOf(sh.in);
  // Everything after the header line must equal the accepted lines, in order and with nothing
  // between them.
  EXPECT_EQ(journal.substr(journal.find('\n') + 1), expected);
}

TEST(CmdTrans, JournalOnOffAndSave) {
  kyttest::ScratchDir dir;
  std::string moved = dir.path("moved.txt"), copy = dir.path("copy.txt");
  // The order of the lines matters. SAVE to the copy comes after OFF and still works, because the
  // moved file was kept. SAVE x comes after an ON that could not open its file, and then there is
  // no journal to save.
  Shell sh("JOURNAL ON " + moved + "\nrec a\nJOURNAL ON\nJOURNAL OFF\nJOURNAL OFF\nJOURNAL SAVE " +
               copy + "\nJOURNAL\nJOURNAL ON " + dir.path("no\\such\\dir") + "\nJOURNAL SAVE x\n",
           16, registerRec);
  // Taken before the run, because JOURNAL ON moves the journal to another name and the expected
  // message quotes the old one.
  std::string old = sh.in->journalName;
  std::string t = sh.run();
  // The elements of a braced list in a range-for must all have one type, so the bare literals are
  // wrapped in std::string to match the concatenated ones.
  for (std::string text :
       {"New journal file name: " + moved + ".\n", "Moved " + old + " to " + moved + ".\n",
        "Successfully opened " + moved + ".\n",
        "No new journal file name specified. Continuing " + moved + ".\n",
        std::string(">JOURNAL OFF\nJournal file closed.\n"),
        std::string(">JOURNAL OFF\nNo journal is open.\n"),
        "Saving image of journal as " + copy + ".\n", std::string("Please specify ON, SAVE or OFF\n"),
        "Unable to open journal file '" + dir.path("no\\such\\dir") + "'.\n",
        std::string(">JOURNAL SAVE x\nNo journal is open.\n")})
    EXPECT_TRUE(has(t, text));
  // ON keeps the journal: OFF deletes nothing.
  EXPECT_TRUE(lacks(t, "Journal file deleted."));
  std::string journal = cmdtest::lf(kyttest::readFile(copy));
  // The file brought its first header along when it was moved, and the JOURNAL ON lines added just
  // one more.
  EXPECT_EQ(count(journal, "# Journal file from "), 2u);
  EXPECT_TRUE(has(journal, "\nrec a\n"));
  OSremove(moved.c_str());
}

// The counterpart of the test above: without a JOURNAL ON beforehand, OFF removes the file as well
// as closing it.
TEST(CmdTrans, JournalOffDeletesTheFileUnlessKept) {
  Shell sh("JOURNAL OFF\nJOURNAL OFF\n");
  std::string name = sh.in->journalName;
  std::string t = sh.run();
  EXPECT_TRUE(has(t, "Journal file closed.\nJournal file deleted.\n"));
  EXPECT_TRUE(has(t, ">JOURNAL OFF\nNo journal is open.\n"));
  EXPECT_NE(OSfileKind(name.c_str()), OS_KIND_FILE);
}

// Shell has already opened a transcript, so the first TRACE ON is refused. After TRACE OFF the
// messages have no transcript to go to and can be seen only on the console. The last lines land in
// second.txt, which is read separately because run returns the text of transcript.txt.
TEST(CmdTrans, TraceOpensAndClosesTranscripts) {
  kyttest::ScratchDir dir;
  std::string second = dir.path("second.txt");
  Shell sh("TRACE ON " + dir.path("x.txt") + "\nTRACE OFF\nTRACE OFF\nTRACE " + second +
           "\nTRACE PAUSE 7\nTRACE PAUSE 900\n");
  // Shell makes its instance quiet; without this the captured output would lack the messages
  // checked below.
  sh.in->quiet = 0;
  testing::internal::CaptureStdout();
  std::string t = sh.run();
  std::string out = cmdtest::lf(testing::internal::GetCapturedStdout());
  EXPECT_TRUE(has(t, "A transcript is already open, use TRACE OFF.\n"));
  EXPECT_TRUE(lacks(t, "Transcript closed."));
  EXPECT_TRUE(has(out, "Transcript closed.\n"));
  EXPECT_TRUE(has(out, "No transcript is open.\n"));
  fflush(sh.in->transcript);
  std::string t2 = cmdtest::lf(kyttest::readFile(second));
  EXPECT_TRUE(has(t2, "Transcript of macros will pause after every 7 lines.\n"));
  // 900 is out of range; the prompt meets the end of input, which counts as q.
  EXPECT_TRUE(has(t2, "Specify lines between pauses: "));
  EXPECT_TRUE(has(t2, "Transcript of macros will pause after every 0 lines.\n"));
  EXPECT_EQ(sh.in->pageLength, 0);
  // The refused TRACE ON must not have created its file.
  EXPECT_EQ(OSfileKind(dir.path("x.txt").c_str()), OS_KIND_NONE);
}

// Each file records its number and then opens the next. All ten files exist, so it is the depth
// limit that stops m9 from opening m10, not a missing file. The nine open macros then end one by
// one, and the base script goes on with "rec base".
TEST(CmdTrans, MacrosNestNineDeep) {
  kyttest::ScratchDir dir;
  for (int i = 1; i <= 10; i++)
    dir.write("m" + std::to_string(i) + ".txt",
              "rec " + std::to_string(i) + "\nMACRO " + dir.path("m" + std::to_string(i + 1) + ".txt") +
                  "\n");
  Shell sh("MACRO " + dir.path("m1.txt") + "\nrec base\n", 16, registerRec);
  std::string t = sh.run();
  EXPECT_EQ(ranArgs(),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "base"}));
  EXPECT_EQ(count(t, "Maximum macro depth (10) exceeded.\n"), 1u);
  EXPECT_EQ(count(t, "*** Exited macro ***\n"), 9u);
  EXPECT_EQ(sh.in->macroDepth, 0);
}

TEST(CmdTrans, MacroExitAndMissingFiles) {
  kyttest::ScratchDir dir;
  std::string m = dir.write("m.txt", "rec in\nmacro exit\nrec never\n");
  Shell sh("MACRO " + m + "\nMACRO EXIT\nMACRO " + dir.path("nosuch.txt") + "\nrec base\n", 16,
           registerRec);
  std::string t = sh.run();
  EXPECT_EQ(ranArgs(), (std::vector<std::string>{"in", "base"}));
  EXPECT_TRUE(has(t, ">macro exit\n*** Exited macro ***\n"));
  EXPECT_TRUE(has(t, "Unable to open macro file '" + dir.path("nosuch.txt") + "'.\n"));
  // Just one exit message: MACRO EXIT in the base script, where no macro is open, prints none and
  // does not stop the script.
  EXPECT_EQ(count(t, "*** Exited macro ***"), 1u);
}

// 1023 characters pass whole. The bars make the second text 1026 long, and all of it is replaced
// by the marker rather than cut. The third call shows that later output is unaffected.
TEST(CmdTrans, TranscriptfReplacesOverlongResults) {
  Shell sh("");
  std::string fits(1023, 'f'), over(1024, 'o');
  CMDtranscriptf(sh.in, "%s", fits.c_str());
  CMDtranscriptf(sh.in, "|%s|", over.c_str());
  CMDtranscriptf(sh.in, "%d%%", 5);
  EXPECT_EQ(sh.transcript(), fits + "***Buffer Overflow***5%");
}

TEST(CmdTrans, TraceErrsRecordsTheThreadsErrorsAndPutsTheDisplayBack) {
  std::vector<std::string> shown;
  ErrDisplayFunction saved;
  void *savedData;
  ERRgetThreadDisplay(nullptr, &saved, &savedData);
  // A lambda without captures converts to the plain function pointer that the display needs, so
  // the vector has to travel through the data pointer.
  auto recorder = [](void *data, const char *, const char *text, int) {
    static_cast<std::vector<std::string> *>(data)->push_back(text);
  };
  ERRsetThreadDisplay(nullptr, recorder, &shown);
  {
    // The unknown word "maybe" only brings the usage text; the checks below find recording still
    // on.
    Shell sh("TRACEERRS ON\nTRACEERRS maybe\n");
    std::string t = sh.run();
    EXPECT_TRUE(has(t, "Furthur ERR output will now be recorded in the transcript.\n"));
    EXPECT_TRUE(has(t, "Please specify whether you would like recording\n"
                       "of error messages in the transcript ON or OFF\n"));
    ErrDisplayFunction f;
    void *d;
    ERRgetThreadDisplay(nullptr, &f, &d);
    EXPECT_EQ(f, CMDerrorDisplay);
    EXPECT_EQ(d, sh.in);
    // A text without a line end gets one, and a text that already ends in CR LF does not get a
    // second.
    CMDerrorDisplay(sh.in, nullptr, "an error text", 4000);
    CMDerrorDisplay(sh.in, nullptr, "another\r\n", 4000);
    EXPECT_TRUE(has(sh.transcript(), "an error text\nanother\n"));
  }
  // Deleting the instance gave the display back.
  ErrDisplayFunction f;
  void *d;
  ERRgetThreadDisplay(nullptr, &f, &d);
  // The data pointer tells whose display is installed: the address of the vector means the
  // recorder is back.
  EXPECT_EQ(d, &shown);
  {
    Shell sh("TRACEERRS on\nTRACEERRS off\n");
    std::string t = sh.run();
    EXPECT_TRUE(has(t, "Furthur ERR output will not be recorded in the transcript.\n"));
    ERRgetThreadDisplay(nullptr, &f, &d);
    // Here the instance still exists, so it was TRACEERRS off, not the deletion, that put the
    // recorder back.
    EXPECT_EQ(d, &shown);
  }
  // The vector is a local variable, so the thread must not keep a display that points to it after
  // the test returns.
  ERRsetThreadDisplay(nullptr, saved, savedData);
}

TEST(CmdTrans, PausesTakeScriptedReplies) {
  kyttest::ScratchDir dir;
  std::string macro = dir.write("m.txt", "rec 1\nrec 2\nrec 3\nrec 4\nrec 5\nrec 6\n");
  std::string script = "TRACE PAUSE 3\nMACRO " + macro + "\nrec base\n";
  // Replies: go on once, then QUIT ends the program with status 0.
  std::string replies = dir.write("replies.txt", "\nquit\n");
  // EXPECT_EXIT runs the block in a child process, so replacing stdin leaves the test program's
  // own input alone. Status 5 would mean that the loop returned instead of the quit reply ending
  // the program.
  EXPECT_EXIT(
      {
        freopen(kyttest::native(replies).c_str(), "r", stdin);
        Shell sh(script, 16, registerRec);
        sh.in->quiet = 0;
        sh.run();
        _Exit(5);
      },
      testing::ExitedWithCode(0), "Terminated at user request");
  // At the end of the replies the macro goes on to its end.
  std::string none = dir.write("none.txt", "");
  EXPECT_EXIT(kyttest::runChild([&](kyttest::Checks &check) {
                freopen(kyttest::native(none).c_str(), "r", stdin);
                Shell sh(script, 16, registerRec);
                sh.in->quiet = 0;
                sh.run();
                // Seven calls are the six macro lines and "rec base", so the base script went on
                // as well.
                check(ranArgs().size() == 7, "every line ran");
                check(sh.in->loopEnd == CMD_LOOP_END_OF_INPUT, "the loop ended at the end");
              }),
              testing::ExitedWithCode(0), "more");
  // A quiet instance (a thread's clone) never pauses: the QUIT waiting on
  // the standard input is not read, and the macro runs to its end.
  std::string quit = dir.write("quit.txt", "QUIT\n");
  // The instance stays quiet here. Status 7 needs both all seven calls and a QUIT line still
  // waiting on stdin after the run; otherwise the child ends with 3.
  EXPECT_EXIT(
      {
        freopen(kyttest::native(quit).c_str(), "r", stdin);
        Shell sh(script, 16, registerRec);
        sh.run();
        char reply[8] = "";
        bool unread = fgets(reply, sizeof reply, stdin) && strcmp(reply, "QUIT\n") == 0;
        _Exit(ranArgs().size() == 7 && unread ? 7 : 3);
      },
      testing::ExitedWithCode(7), "");
}
