/*
 * Lets tests run command scripts and check what happened. Handlers append their calls to one
 * global list, while a Shell feeds a script file to an instance and reads its transcript back as
 * text. Building a Shell empties the list, so the recorded calls belong to the latest one.
 */
#include "cmdtest.h"

#include <kyt/stp.h>

namespace cmdtest {

std::vector<Call> calls;

int record(CmdArgs *a) {
  Call c;
  c.command = a->arguments[0];
  for (int i = 1; i < a->count; i++) c.args.push_back(a->arguments[i]);
  for (int i = 0; i < a->count; i++) c.numbers.push_back(a->numbers[i]);
  calls.push_back(c);
  return 1;
}

int recordFalse(CmdArgs *a) {
  record(a);
  return 0;
}

testing::AssertionResult has(const std::string &text, const std::string &piece) {
  if (text.find(piece) != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << piece << "\" is not in:\n" << text;
}

testing::AssertionResult lacks(const std::string &text, const std::string &piece) {
  if (text.find(piece) == std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "\"" << piece << "\" is in:\n" << text;
}

std::string lf(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // In "a\r\r\nb" the scan from index 1 stops at 3, an LF, so i jumps there and a single LF is
    // added. A CR run without an LF after it is copied unchanged.
    size_t j = i;
    while (j < text.size() && text[j] == '\r') j++;
    if (j > i && j < text.size() && text[j] == '\n') i = j;
    out += text[i];
  }
  return out;
}

Shell::Shell(const std::string &script, int argLimit, CmdInstanceFunction init) {
  calls.clear();
  std::string file = dir.write("script.txt", script);
  FILE *input = OSfopen(file.c_str(), "r");
  in = CMDnew(argLimit, 1024, init, nullptr, "", input, STPcreate(1), STPcreate(4));
  if (!in) return;
  in->ownsBaseInput = 1;
  in->quiet = 1;
  in->transcript = OSfopen(path("transcript.txt").c_str(), "wb");
}

Shell::~Shell() { CMDdestroy(in); }

std::string Shell::run() {
  CMDloop(in);
  return transcript();
}

std::string Shell::transcript() const {
  // The file is read back by name while the instance still has it open, so buffered text must be
  // written out first.
  if (in && in->transcript) fflush(in->transcript);
  return lf(kyttest::readFile(path("transcript.txt")));
}

} // namespace cmdtest
