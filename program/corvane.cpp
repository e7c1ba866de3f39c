// corvane: the runtime's console program. It runs the command driver on a
// macro file or on its standard input, with commands that reach every
// subsystem, so that a tester can drive the whole runtime from a script.
//
//   corvane [macro-file]
//
// Exit status: 0 when the loop ends by QUIT or at the end of its input, 1
// when an "expect" failed (in any thread), a command stopped the loop or the
// shell could not be made, 2 when the arguments are wrong or the macro file
// cannot be opened.
#include "corvane.h"

#include <kyt/os.h>
#include <kyt/stp.h>
#include <kyt/str.h>
#include <kyt/threads.h>

#include <stdio.h>
#include <string.h>

namespace {

// Room for the words of a line and for the lines themselves.
const int kArgumentLimit = 32;
const int kLineLength = 1024;
// THREAD needs the thread layer's limit raised from its start value of 1.
const unsigned kThreadLimit = 64;
// The help file ships beside the program.
const char kHelpFileName[] = "corvane.hlp";

const char kUsage[] = "usage: corvane [macro-file]";

// The init function of the instance and of every clone THREAD makes: the
// clones share the command tables, so the commands are registered once.
void initInstance(CmdInstance *instance) {
  if (!STPlookup(instance->nameTable, corvane::checkCommands[0].name))
    corvane::registerCommands(instance);
}

void exitInstance(CmdInstance *instance) { corvane::releaseObjects(instance); }

} // namespace

int main(int argc, char **argv) {
  const char *macroFile = nullptr;
  if (argc > 2) {
    fprintf(stderr, "corvane: only one macro file\n%s\n", kUsage);
    return 2;
  }
  if (argc == 2) {
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
      printf("%s\nRuns the commands of macro-file, or of the standard input; HELP lists them.\n",
             kUsage);
      return 0;
    }
    if (argv[1][0] == '-') {
      fprintf(stderr, "corvane: unknown option %s\n%s\n", argv[1], kUsage);
      return 2;
    }
    macroFile = argv[1];
  }
  // The file is opened before anything of the runtime starts: a file that
  // cannot be read is a usage error with nothing to tear down. A directory
  // opens as a stream on posix, and gives no line: it is no macro file.
  FILE *input = nullptr;
  if (macroFile && (OSfileKind(macroFile) == OS_KIND_DIR || !(input = OSfopen(macroFile, "r")))) {
    fprintf(stderr, "corvane: cannot open macro file '%s'\n", macroFile);
    return 2;
  }

  char helpFile[CMD_HELP_FILE_SIZE] = "";
  if (char *dir = OSgetProgramDir()) {
    if (strlen(dir) + 1 + strlen(kHelpFileName) < sizeof helpFile)
      snprintf(helpFile, sizeof helpFile, "%s%s%s", dir, OS_DIR_SEP_STR, kHelpFileName);
    OSfree(dir);
  }

  KytThread::setThreadLimit(kThreadLimit);
  // The command driver starts the OS layer (with the configured data
  // directory) and the resource manager.
  CmdInstance *instance = CMDcreate(kArgumentLimit, kLineLength, initInstance, exitInstance,
                                    helpFile);
  if (!instance) {
    fprintf(stderr, "corvane: cannot create the command instance\n");
    if (input) OSfclose(input);
    return 1;
  }
  // The byte-string and Shift-JIS tables; nothing in the runtime makes them.
  strInitTables();
  if (input) {
    // The macro file is the base input (depth 0) in place of the standard
    // input; the instance closes it at deletion.
    instance->input[0] = input;
    instance->ownsBaseInput = 1;
  }
  corvane::printBanner(instance);

  CMDloop(instance);
  int end = CMDloopEnd(instance, nullptr);
  // A region this instance still holds is given back, then the threads
  // THREAD started are waited for, before anything is torn down.
  CMDwaitThreads(instance);
  CMDdestroy(instance);
  int status = corvane::failed() || end == CMD_LOOP_HANDLER || end == CMD_LOOP_STOPPED ? 1 : 0;
  OSexit(status);
  return status;
}
