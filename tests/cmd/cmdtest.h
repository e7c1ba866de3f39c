// Fixture of the command driver's tests: an instance that reads a script
// file and writes its transcript into a scratch directory, and handlers that
// record how they were called.
#ifndef KYT_TESTS_CMD_CMDTEST_H
#define KYT_TESTS_CMD_CMDTEST_H

#include <kyt/cmd.h>
#include <kyt/os.h>

#include "../testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmdtest {

// One call of a recording handler.
struct Call {
  std::string command;            // argument 0 as the handler saw it
  std::vector<std::string> args;  // arguments 1 .. count - 1
  std::vector<intptr_t> numbers;  // the numbers of arguments 0 .. count - 1
};
extern std::vector<Call> calls;
// Records the call; returns 1.
int record(CmdArgs *args);
// Records the call; returns 0 (the loop stops).
int recordFalse(CmdArgs *args);

// Whether text holds piece (or lacks it), showing text when not.
testing::AssertionResult has(const std::string &text, const std::string &piece);
testing::AssertionResult lacks(const std::string &text, const std::string &piece);

// text with every CR LF as LF (and CR CR LF, what a text-mode file on
// win32 makes of CR LF).
std::string lf(std::string text);

// An instance on a script file; the transcript goes to a file of the
// scratch directory, and the console gets nothing (quiet).
class Shell {
public:
  explicit Shell(const std::string &script, int argLimit = 16, CmdInstanceFunction init = nullptr);
  ~Shell();
  Shell(const Shell &) = delete;
  Shell &operator=(const Shell &) = delete;

  // Runs the loop to its end; returns the whole transcript (LF line ends).
  std::string run();
  std::string transcript() const;
  // A file of the scratch directory (runtime form).
  std::string path(const std::string &name) const { return dir.path(name); }

  kyttest::ScratchDir dir;
  CmdInstance *in = nullptr;
};

} // namespace cmdtest

#endif
