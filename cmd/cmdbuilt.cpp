// The built-in commands of the loop (matched on the whole upper-cased
// command word) and the help display.
#include "cmd/cmdint.h"

#include <kyt/os.h>
#include <kyt/pls.h>

#include "platform/platform.h"

#include <string.h>

using namespace kyt::detail::cmd;
using kyt::detail::RuntimeLockHold;

namespace {

const int kHelpPage = 20;

// The help file on the standard error stream, a page at a time under the
// output lock. The pager asks after every page only when the standard input
// is a terminal (with commands coming from a pipe it would swallow them) and
// never for a quiet instance (a thread's clone must not take the user's
// lines); the reply is read without the lock, so that other threads' output
// goes on while the user reads.
void help(CmdInstance *in) {
  FILE *f = in->helpFile[0] ? OSfopen(in->helpFile, "r") : nullptr;
  if (!f) {
    CMDprintLine(in, "Unable to open help file '%s'.  Type a bad command for list.", in->helpFile);
    return;
  }
  bool ask = !in->quiet && PLATisTerminal(0) != 0;
  char line[1024];
  for (;;) {
    bool more = false;
    {
      RuntimeLockHold hold(outputLock());
      // A page, or the whole file when nobody is asked.
      for (int shown = 0;
           (!ask || shown < kHelpPage) && (more = OSreadLine(f, line, sizeof line) >= 0); shown++)
        OSprintErrorLine("%s", line);
      if (more) fputs("Press Return when ready (QUIT to quit)>", stderr);
      fflush(stderr);
    }
    if (!more) break;
    char reply[80];
    if (readWholeLine(stdin, reply, sizeof reply, nullptr) < 0 || reply[0] == 'q' ||
        reply[0] == 'Q')
      break;
    RuntimeLockHold hold(outputLock());
    OSprintErrorLine("");
  }
  OSfclose(f);
}

// ALIAS word replacement, ALIAS word, or ALIAS alone (the list).
void alias(CmdInstance *in, const char *rest) {
  while (kyt::detail::isBlank(*rest)) rest++;
  if (!*rest) {
    StpCursor cursor;
    const char *word;
    void *text;
    STPwalkFirst(in->aliases, &cursor);
    while (STPwalkNext(in->aliases, &cursor, &word, &text))
      if (text) CMDprintLine(in, "%s\t%s", word, (const char *)text);
    return;
  }
  size_t n = strcspn(rest, " \t");
  char *word = (char *)OSalloc(n + 1);
  if (!word) return;
  memcpy(word, rest, n);
  word[n] = 0;
  const char *replacement = rest + n;
  while (kyt::detail::isBlank(*replacement)) replacement++;
  OSfree(STPlookup(in->aliases, word));
  STPinsert(in->aliases, word, *replacement ? kyt::detail::dupString(replacement) : nullptr);
  OSfree(word);
}

void showFile(CmdInstance *in) {
  if (!promptIfEmpty(in, 1, "Choose a file: ")) return;
  const char *first = in->args.arguments[1];
  const char *second = in->args.arguments[2];
  size_t n = strlen(first) + strlen(second) + 2;
  char *path = (char *)OSalloc(n);
  if (!path) return;
  strcpy(path, first);
  if (second[0]) {
    strcat(path, OS_DIR_SEP_STR);
    strcat(path, second);
  }
  FILE *f = OSfopen(path, "r");
  OSfree(path);
  if (!f) {
    CMDprintLine(in, "Unable to open file:%s", first);
    return;
  }
  char line[256];
  while (OSreadLine(f, line, sizeof line) >= 0) CMDprintLine(in, "%s", line);
  OSfclose(f);
}

} // namespace

namespace kyt::detail::cmd {

void encodingCommand(CmdInstance *in) {
  const char *name = in->args.arguments[1];
  if (!name[0]) {
    CMDprintLine(in, "Current encoding is '%s'", PLSecmName(in->args.encoding));
    return;
  }
  const char *module = PLSecmMatchName(name);
  if (!module) {
    CMDprintLine(in, "Unknown encoding name '%s'", name);
    return;
  }
  if (!useEncodingModule(in, module)) {
    CMDprintLine(in, "Could not set encoding '%s'", module);
    return;
  }
  CMDprintLine(in, "Encoding set to '%s'", PLSecmName(in->args.encoding));
}

bool runBuiltin(CmdInstance *in, LoopLine &line) {
  const char *c = in->args.command;
  const char *rest = line.line + line.rest;
  if (strcmp(c, "DIFTIME") == 0)
    CMDprint(in, "Time in seconds since the clock was reset is: %g\n",
             (double)OStime() - *line.clock);
  else if (strcmp(c, "HELP") == 0 || c[0] == '?')
    help(in);
  else if (strcmp(c, "ALIAS") == 0 || strcmp(c, "UNALIAS") == 0)
    alias(in, rest);
  else if (strcmp(c, "SET") == 0)
    setCommand(in, rest);
  else if (strcmp(c, "ECHO") == 0)
    echoCommand(in, rest);
  else if (strcmp(c, "TRACEERRS") == 0)
    traceErrsCommand(in);
  else if (strcmp(c, "MACRO") == 0)
    macroCommand(in);
  else if (strcmp(c, "SHOWFILE") == 0)
    showFile(in);
  else if (strcmp(c, "THREAD") == 0)
    threadCommand(in);
  else if (strcmp(c, "WAITTHREAD") == 0)
    waitThreadCommand(in);
  else if (strcmp(c, "MUTEXREGION") == 0)
    regionCommand(in, true);
  else if (strcmp(c, "ENDMUTEXREGION") == 0)
    regionCommand(in, false);
  else if (strcmp(c, "TRACE") == 0)
    traceCommand(in);
  else if (strcmp(c, "JRNL") == 0 || strcmp(c, "JOURNAL") == 0)
    journalCommand(in);
  else if (strcmp(c, "QUIT") == 0)
    *line.stop = true;
  else
    return false;
  return true;
}

} // namespace kyt::detail::cmd
