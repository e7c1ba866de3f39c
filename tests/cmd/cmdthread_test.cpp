// Command files in threads of their own: THREAD and WAITTHREAD, the region
// across threads, and deletion waiting for the threads an instance started.
#include "cmdtest.h"

#include <kyt/threads.h>

using cmdtest::has;
using cmdtest::lacks;
using cmdtest::Shell;

namespace {

// THREAD needs a thread limit above 1; each test puts the limit back.
class CmdThread : public testing::Test {
protected:
  void SetUp() override { ASSERT_GE(KytThread::setThreadLimit(8), 0); }
  void TearDown() override { KytThread::setThreadLimit(1); }
  kyttest::ScratchDir dir;
};

} // namespace

TEST_F(CmdThread, ACommandFileRunsInAThreadWithItsOwnTranscript) {
  std::string cmds = dir.write("cmds.txt", "ECHO from the thread\nSET v = 3\nECHO $v\n");
  std::string out = dir.path("out.txt");
  {
    Shell sh("THREAD " + cmds + " " + out + "\nWAITTHREAD\nWAITTHREAD\n");
    // The clone is quiet: nothing of it reaches the console.
    testing::internal::CaptureStdout();
    std::string t = sh.run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(has(t, "Result stored in instance #1.\n"));
    EXPECT_TRUE(has(t, ">WAITTHREAD\nDeleting instance #1 and making #0 current.\n"));
    // The second has nothing current: #0 holds nothing.
    EXPECT_EQ(CMDcurrentInstance(sh.in), nullptr);
  }
  std::string clone = cmdtest::lf(kyttest::readFile(out));
  EXPECT_TRUE(has(clone, ">ECHO $v\n3\n"));
  // After the loop, then the clone's deletion (its journal goes).
  EXPECT_TRUE(has(clone, "Command (or '?')? Done.\nJournal file closed.\n"));
}

TEST_F(CmdThread, TheTranscriptPathMayBeADirectoryAndAName) {
  std::string cmds = dir.write("cmds.txt", "ECHO x\n");
  Shell sh("THREAD " + cmds + " " + dir.path() + " second.txt\nWAITTHREAD\nTHREAD " +
           dir.path("nosuch.txt") + " " + dir.path("x.txt") + "\nTHREAD " + cmds + " " +
           dir.path("no\\such\\dir.txt") + "\nWAITTHREAD\n");
  std::string t = sh.run();
  EXPECT_TRUE(has(cmdtest::lf(kyttest::readFile(dir.path("second.txt"))), "Done.\n"));
  EXPECT_TRUE(has(t, "Unable to open clone file '" + dir.path("nosuch.txt") + "'.\n"));
  EXPECT_TRUE(has(t, "Unable to create CMD instance '" + dir.path("nosuch.txt") + "'.\n"));
  // Without a transcript the thread still runs (and is waited for).
  EXPECT_TRUE(has(t, "Unable to open transcript file '" + dir.path("no\\such\\dir.txt") + "'.\n"));
  EXPECT_TRUE(has(t, "Result stored in instance #2.\n"));
  EXPECT_TRUE(has(t, "Deleting instance #2 and making #0 current.\n"));
}

TEST_F(CmdThread, ARegionLeftHeldByAThreadIsGivenBackWhenItsInstanceGoes) {
  // The thread ends inside the region; its instance's deletion releases it.
  std::string cmds = dir.write("cmds.txt", "MUTEXREGION\nECHO inside\n");
  Shell sh("THREAD " + cmds + " " + dir.path("out.txt") +
           "\nWAITTHREAD\nMUTEXREGION\nECHO main\nENDMUTEXREGION\n");
  std::string t = sh.run();
  EXPECT_TRUE(lacks(t, "does not hold"));
  EXPECT_TRUE(has(t, "Deleting instance #1"));
}

TEST_F(CmdThread, DeletionWaitsForTheThreadsLeftRunning) {
  std::string cmds = dir.write("cmds.txt", "ECHO one\nECHO two\nECHO three\n");
  std::string out1 = dir.path("out1.txt"), out2 = dir.path("out2.txt");
  {
    Shell sh("THREAD " + cmds + " " + out1 + "\nTHREAD " + cmds + " " + out2 + "\nQUIT\n");
    sh.run();
    EXPECT_EQ(CMDwaitThreads(sh.in), 2);
    EXPECT_EQ(CMDwaitThreads(sh.in), 0);
  }
  for (const std::string &out : {out1, out2})
    EXPECT_TRUE(has(cmdtest::lf(kyttest::readFile(out)), "Done.\n"));
  // Without CMDwaitThreads, CMDdestroy waits itself (the clones keep the
  // shared tables alive meanwhile).
  {
    Shell sh("THREAD " + cmds + " " + out1 + "\nTHREAD " + cmds + " " + out2 + "\n");
    sh.run();
  }
  for (const std::string &out : {out1, out2})
    EXPECT_TRUE(has(cmdtest::lf(kyttest::readFile(out)), "Done.\n"));
}

TEST_F(CmdThread, QuitAtAPauseWaitsForTheThreads) {
  // The thread waits for the region the main instance holds: only a QUIT
  // that gives the region back and waits lets it finish before the end.
  // The child tells at its very end what the thread's transcript holds (on
  // win32 the child makes files of its own, which the parent cannot see).
  static std::string out;
  out = dir.path("out.txt");
  std::string cmds = dir.write("cmds.txt", "MUTEXREGION\nECHO got the region\nENDMUTEXREGION\n");
  std::string macro = dir.write("m.txt", "ECHO in the macro\n");
  std::string replies = dir.write("replies.txt", "QUIT\n");
  std::string script =
      "MUTEXREGION\nTHREAD " + cmds + " " + out + "\nTRACE PAUSE 1\nMACRO " + macro + "\n";
  EXPECT_EXIT(
      {
        freopen(kyttest::native(replies).c_str(), "r", stdin);
        atexit([] {
          std::string clone = cmdtest::lf(kyttest::readFile(out));
          if (has(clone, ">ECHO got the region\n") && has(clone, "Done.\n"))
            fputs("the thread finished\n", stderr);
        });
        Shell sh(script);
        sh.in->quiet = 0;
        sh.run();
        _Exit(5);
      },
      testing::ExitedWithCode(0), "the thread finished");
}
