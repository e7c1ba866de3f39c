// Command instances: registration with unique prefixes, clones and the
// shared tables, deletion, the journal's life, the test-package crash
// handler.
#include "cmdtest.h"

#include <kyt/stp.h>

#include <signal.h>
#include <stdlib.h>
#include <string.h>

using cmdtest::calls;
using cmdtest::has;
using cmdtest::Shell;

namespace {

// Handlers that name themselves.
#define NAMED_HANDLER(fn, text)                                                                    \
  int fn(CmdArgs *a) {                                                                             \
    calls.push_back({text, {}, {}});                                                               \
    return 1;                                                                                      \
  }
// The handler records its own fixed name, not the word typed, so a test can tell which command an
// abbreviation reached.
NAMED_HANDLER(openCmd, "open")
NAMED_HANDLER(opaqueCmd, "opaque")
NAMED_HANDLER(operaCmd, "opera")
NAMED_HANDLER(runCmd, "run")
NAMED_HANDLER(runallCmd, "runall")

// What each typed word ran ("" for nothing).
std::vector<std::string> dispatch(Shell &sh, const std::vector<std::string> &words) {
  // Each word gets its own script and its own CMDloop on the same instance. Clearing calls first
  // means that whatever is in it afterwards came from this word alone.
  std::vector<std::string> ran;
  for (const std::string &w : words) {
    calls.clear();
    std::string script = w + "\n";
    std::string file = sh.dir.write("words.txt", script);
    FILE *f = OSfopen(file.c_str(), "r");
    // The instance's own input is put back before the script is closed, so input[0] does not keep
    // a closed stream between words or after the last one.
    FILE *base = sh.in->input[0];
    sh.in->input[0] = f;
    CMDloop(sh.in);
    sh.in->input[0] = base;
    OSfclose(f);
    ran.push_back(calls.empty() ? "" : calls[0].command);
  }
  return ran;
}

// The two names share "op", so three letters are the shortest abbreviation that tells them apart.
// The twin below registers them in the opposite order, to show that the order makes no difference.
void registerOpenFirst(CmdInstance *in) {
  CMDaddCommand(in, "open", openCmd);
  CMDaddCommand(in, "opaque", opaqueCmd);
}
void registerOpaqueFirst(CmdInstance *in) {
  CMDaddCommand(in, "opaque", opaqueCmd);
  CMDaddCommand(in, "open", openCmd);
}
// Here one name is a prefix of the other: "run" must still reach its own command, while "runa" is
// the first spelling that belongs to "runall".
void registerRun(CmdInstance *in) {
  CMDaddCommand(in, "run", runCmd);
  CMDaddCommand(in, "runall", runallCmd);
}
void registerRunallFirst(CmdInstance *in) {
  CMDaddCommand(in, "runall", runallCmd);
  CMDaddCommand(in, "run", runCmd);
}

// The exit function receives only the instance, so its count is kept in a variable here; a test
// sets it to zero before use.
int exitCalls;
void countExit(CmdInstance *) { exitCalls++; }

} // namespace

TEST(CmdUtil, UniquePrefixesSelectACommand) {
  struct Case {
    CmdInstanceFunction init;
    std::vector<std::string> words, ran;
  } cases[] = {
      {registerOpenFirst, {"open", "ope", "opa", "op", "o", "OPEN", "opaque", "opaq"},
       {"open", "open", "opaque", "", "", "", "opaque", "opaque"}},
      {registerOpaqueFirst, {"ope", "opa", "op", "OPEN"}, {"open", "opaque", "", ""}},
      {registerRun, {"run", "runa", "ru", "r", "runall"}, {"run", "runall", "", "", "runall"}},
      {registerRunallFirst, {"run", "runa", "ru", "r"}, {"run", "runall", "", ""}},
  };
  for (const Case &c : cases) {
    Shell sh("", 16, c.init);
    EXPECT_EQ(dispatch(sh, c.words), c.ran) << c.words[0];
  }
}

// A later registration can take an abbreviation away. With "open" and "opaque" alone, "ope" ran
// "open"; once "opera" exists it fits two names and runs nothing, and "oper" becomes the shortest
// form of the newcomer.
TEST(CmdUtil, AThirdCommandCannotClaimASharedPrefix) {
  Shell sh("", 16, registerOpenFirst);
  CMDaddCommand(sh.in, "opera", operaCmd);
  EXPECT_EQ(dispatch(sh, {"op", "o", "oper", "opa", "ope"}),
            (std::vector<std::string>{"", "", "opera", "opaque", ""}));
}

TEST(CmdUtil, MixedCaseNamesAnswerInTheirCaseAndInLowerCase) {
  Shell sh("");
  CMDaddCommand(sh.in, "Open", openCmd);
  EXPECT_EQ(dispatch(sh, {"Open", "open", "Op", "op", "OPEN", "oP"}),
            (std::vector<std::string>{"open", "open", "open", "open", "", ""}));
  // A second command whose lower-case spelling is that full name leaves it.
  CMDaddCommand(sh.in, "open", opaqueCmd);
  // With all three spellings registered, each exact spelling runs its own handler: "open" moves to
  // the second command, while "Open" stays with the first.
  CMDaddCommand(sh.in, "OPEN", operaCmd);
  EXPECT_EQ(dispatch(sh, {"open", "OPEN", "Open"}),
            (std::vector<std::string>{"opaque", "opera", "open"}));
  // An empty name and a null instance are both refused with 0.
  EXPECT_EQ(CMDaddCommand(sh.in, "", openCmd), 0);
  EXPECT_EQ(CMDaddCommand(nullptr, "x", openCmd), 0);
}

TEST(CmdUtil, ClonesShareTheTablesAndKeepTheAbbreviations) {
  Shell sh("", 16, registerOpenFirst);
  std::string script = sh.dir.write("clone.txt", "ope\nopa\n");
  CmdInstance *clone = CMDclone(sh.in, script.c_str());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->lookupTable, sh.in->lookupTable);
  clone->quiet = 1;
  // The parent goes first, asking for its tables: the clone still needs them.
  CMDdestroy(sh.in);
  // The instance is gone, so the Shell must not keep a pointer to it.
  sh.in = nullptr;
  calls.clear();
  CMDloop(clone);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].command, "open");
  EXPECT_EQ(calls[1].command, "opaque");
  CMDdelete(clone);

  // A script that cannot be opened gives no clone, and the message naming it appears in the
  // parent's transcript.
  Shell other("");
  testing::internal::CaptureStdout();
  EXPECT_EQ(CMDclone(other.in, other.path("nosuch.txt").c_str()), nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(has(other.transcript(), "Unable to open clone file '" + other.path("nosuch.txt") + "'."));
}

TEST(CmdUtil, ADamagedInstanceIsLeftAlone) {
  Shell sh("");
  sh.in->exitFunction = countExit;
  exitCalls = 0;
  // Eight bytes are copied, "CMD?***g", so the terminator of the field is overwritten too. The
  // message expected below shows only the first seven characters.
  memcpy(sh.in->check, "CMD?***garbage", 8);
  testing::internal::CaptureStderr();
  CMDdelete(sh.in);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has(err, "Check field trashed, value is: 'CMD?***'"));
  // The refused deletion ran no exit function and left the instance allocated, which is why it can
  // be mended and destroyed below.
  EXPECT_EQ(exitCalls, 0);
  // Mended, it goes as usual.
  memcpy(sh.in->check, "CMD****", 8);
  CMDdestroy(sh.in);
  EXPECT_EQ(exitCalls, 1);
  sh.in = nullptr;
}

TEST(CmdUtil, CreationLimitsAndFixedVariables) {
  // A zero in either of the first two arguments makes creation fail with a null result.
  EXPECT_EQ(CMDnew(0, 1024, nullptr, nullptr, "", stdin, nullptr, nullptr), nullptr);
  EXPECT_EQ(CMDnew(4, 0, nullptr, nullptr, "", stdin, nullptr, nullptr), nullptr);
  Shell sh("", 2);
  EXPECT_EQ(sh.in->lineLength, 1024);
  EXPECT_EQ(strncmp(sh.in->check, "CMD****", 8), 0);
  EXPECT_EQ(sh.in->lineCounter, 1);
  EXPECT_EQ(STPlookup(sh.in->instances, "#0"), nullptr);
  // Below what the built-ins read, the argument block still has their slots.
  for (int i = 0; i < 4; i++) EXPECT_STREQ(sh.in->args.arguments[i], "");

  const char *huge = (const char *)CMDgetVar(sh.in, "$hugeString", "%s");
  std::string h = huge;
  EXPECT_EQ(h.rfind("This string just keeps going...and going", 0), 0u);
  EXPECT_GE(h.size(), 2018u);
  // The closing sentence is 23 characters long and "...and going" is 12, so offset 35 from the end
  // checks that a whole repetition stands directly before the ending.
  EXPECT_EQ(h.substr(h.size() - 23), ".  Well, that's enough!");
  EXPECT_EQ(h.substr(h.size() - 35, 12), "...and going");
  // The literal is split after \xE7 because a hex escape takes in every hex digit that follows,
  // and the "a" of the next word would become part of it.
  EXPECT_STREQ((const char *)CMDgetVar(sh.in, "$8bitString", "%s"),
               "\xEAtre sans \xE9lan, \xE7" "a me g\xEAne! More to come. \xFF! That's all folks! ");
  // With "%lx" the result points to the stored value, so it is read through once; with "%s" it is
  // the text itself, which for a null pointer is "NULL ptr".
  EXPECT_EQ(*(void *const *)CMDgetVar(sh.in, "$pointer", "%lx"), (void *)sh.in);
  EXPECT_EQ(*(void *const *)CMDgetVar(sh.in, "$NULL", "%lx"), nullptr);
  EXPECT_STREQ((const char *)CMDgetVar(sh.in, "$NULL", "%s"), "NULL ptr");
}

TEST(CmdUtil, TheJournalIsKeptOnlyWhenAskedInCapitals) {
  struct Case {
    const char *value;
    bool kept;
  } cases[] = {{nullptr, false}, {"TRUE", true}, {"true", false}};
  for (const Case &c : cases) {
    // The variable is set before the Shell exists, so the same value holds from the creation of
    // the instance to its destruction.
    OSputenv("CMD_KEEP_JOURNAL_FILES", c.value ? c.value : "");
    Shell sh("rec\n");
    // The name is copied because the file is looked for after CMDdestroy, when the instance can no
    // longer be read.
    std::string name = sh.in->journalName;
    sh.run();
    CMDdestroy(sh.in);
    sh.in = nullptr;
    EXPECT_EQ(OSfileKind(name.c_str()) == OS_KIND_FILE, c.kept) << (c.value ? c.value : "unset");
    std::string journal = cmdtest::lf(kyttest::readFile(name));
    if (c.kept) {
      EXPECT_EQ(journal.rfind("# Journal file from ", 0), 0u);
      EXPECT_TRUE(has(journal, "\nrec\n"));
    }
    OSremove(name.c_str());
  }
  // The environment belongs to the whole process, so the setting is emptied again for the tests
  // that follow.
  OSputenv("CMD_KEEP_JOURNAL_FILES", "");
}

TEST(CmdUtil, CrashesOfATestPackageEndWithAFailure) {
  // The tests run with KYT_TESTPKG set, so CMDcreate installs the handler.
  for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
    // The expected text is a regular expression, so the dots are escaped to match literally.
    std::string text = "Aborting with signal " + std::to_string(sig) + "\\.\\.\\.";
    // Each signal is raised in a child process. If creation fails, the child leaves with 0, and
    // without a handler the signal itself would end it; neither counts as an exit with
    // EXIT_FAILURE.
    EXPECT_EXIT(
        {
          OSputenv("KYT_TESTPKG", "1");
          CmdInstance *in = CMDcreateSimple(8, 1024, "");
          if (in) raise(sig);
          _Exit(0);
        },
        testing::ExitedWithCode(EXIT_FAILURE), text);
  }
}
