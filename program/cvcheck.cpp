// Commands with which scripts check themselves and pace their work: expect,
// sleep and the program's banner.
#include "corvane.h"

#include <kyt/os.h>
#include <kyt/version.h>

#include <string.h>

namespace corvane {
namespace {

// expect actual wanted: a mismatch (or a missing word) ends the loop, and
// corvane's exit status becomes 1.
int expectCommand(CmdArgs *args) {
  if (args->count == 3 && strcmp(arg(args, 1), arg(args, 2)) == 0) {
    setRc(args, "0");
    return 1;
  }
  if (args->count != 3)
    CMDprintLine(args->instance, "expect: two words are compared, %d given.", args->count - 1);
  else
    CMDprintLine(args->instance, "expect: '%s' is not '%s'.", arg(args, 1), arg(args, 2));
  setRc(args, "failed");
  noteFailure();
  CMDstopLoop(args->instance, 1);
  return 1;
}

// sleep milliseconds
int sleepCommand(CmdArgs *args) {
  long ms;
  if (!need(args, 1) || !numberIn(args, 1, 0, 60000, "number of milliseconds", &ms)) return 1;
  OSdelay((int)(ms / 1000), (int)(ms % 1000));
  setRc(args, "0");
  return 1;
}

// version: the program's banner.
int versionCommand(CmdArgs *args) {
  printBanner(args->instance);
  setRc(args, KYT_VERSION_STRING);
  return 1;
}

} // namespace

void printBanner(CmdInstance *instance) {
  CMDprintLine(instance, "%s %s #%ld, %s, %s", "corvane", KYT_VERSION_STRING, OSgetBuildNumber(0),
               OSgetBuildDate(), OSgetSystemFamily());
}

// expect comes first: corvane's init function looks for it to know whether
// the commands are registered.
const Command checkCommands[] = {
    {"expect", expectCommand, "expect actual wanted"},
    {"sleep", sleepCommand, "sleep milliseconds"},
    {"version", versionCommand, "version"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
