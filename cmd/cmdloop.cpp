// The command loop: prompt, reading, aliases, splitting a line into
// arguments with #n selection and substitution, IF_ARCH sections, comments,
// and the dispatch to built-in and registered commands.
#include "cmd/cmdint.h"

#include <kyt/os.h>

#include <ctype.h>
#include <string.h>

using namespace kyt::detail::cmd;

namespace {

// The loop's line and the result in replaceAlias share this size, which is what lets the result be
// copied back whole.
const int kLineSize = 1024;

// An alias in the first word of line is replaced by its text; the result is
// cut to the line buffer.
void replaceAlias(CmdInstance *in, char *line) {
  // The replacement is not looked up again, so an alias whose text begins with its own word does
  // not expand for ever. A word stored without a text counts as no alias.
  char *word = line;
  while (kyt::detail::isBlank(*word)) word++;
  size_t n = strcspn(word, " \t");
  if (!n) return;
  char saved = word[n];
  // The word is ended in place for the lookup, and the character is put back before any return.
  word[n] = 0;
  const char *replacement = (const char *)STPlookup(in->aliases, word);
  word[n] = saved;
  if (!replacement) return;
  char result[kLineSize];
  size_t len = kyt::detail::copyCut(result, replacement, sizeof result);
  // The rest starts with the blank that followed the word, so no separator is added. The result is
  // built apart because this rest still lies in line.
  size_t rest = kyt::detail::copyCut(result + len, word + n, sizeof result - len);
  if (len + rest < strlen(replacement) + strlen(word + n)) longLineWarning(in, kLineSize - 1);
  memcpy(line, result, len + rest + 1);
}

// Splits line into the argument block; returns the offset after the
// command word.
size_t split(CmdInstance *in, const char *line) {
  CmdArgs &a = in->args;
  int slots = argumentSlots(in);
  // All slots are emptied, not just those this line fills, so a handler that reads past the count
  // finds no text from an earlier line.
  for (int i = 0; i < slots; i++) {
    a.arguments[i][0] = 0;
    a.wideArguments[i][0] = 0;
    a.numbers[i] = 0;
  }
  // Words like #2 select an instance only once results are in use. A line that begins with
  // lower-case echo keeps them as text, and so does a comment, where # is not followed by a digit.
  bool select = in->instancesUsed && strncmp(line, "echo", 4) != 0 &&
                !(line[0] == '#' && !isdigit((unsigned char)line[1]));
  // One slot is left for the word that proves to be too many: with an argLimit of 5, four words
  // are kept and the fifth is copied, then emptied.
  int limit = in->argLimit - 1;
  int count = 0;
  bool tooMany = false;
  size_t afterCommand = 0;
  const char *p = line;
  while (*p) {
    while (kyt::detail::isBlank(*p)) p++;
    if (!*p) break;
    size_t n = strcspn(p, " \t");
    const char *word = p;
    p += n;
    // count never passes the limit, which is below the slots.
    char *arg = a.arguments[count];
    size_t keep = n < (size_t)in->lineLength - 1 ? n : (size_t)in->lineLength - 1;
    memcpy(arg, word, keep);
    arg[keep] = 0;
    if (select && isInstanceWord(arg)) {
      selectInstance(in, arg);
      // The count stays, so the next word takes this slot: "show #2 x" leaves the arguments show
      // and x.
      arg[0] = 0;
      continue;
    }
    if (count >= limit) {
      // A word beyond the limit: the rest of the line is dropped and no
      // variable is substituted, but the words kept get their numbers.
      arg[0] = 0;
      tooMany = true;
      break;
    }
    // The offset is past the first word kept, not the first word typed: for "#2 show x" it is 7.
    if (count == 0) afterCommand = (size_t)(p - line);
    count++;
  }
  a.count = count;
  for (int i = 0; i < count; i++) {
    // Variables are replaced after the split, so a value with blanks in it stays one argument.
    char *substituted = tooMany ? nullptr : CMDsubstitute(in, a.arguments[i]);
    if (!substituted) {
      a.numbers[i] = leadingNumber(a.arguments[i]);
      continue;
    }
    intptr_t number = leadingNumber(substituted);
    // The text of a pointer variable holds no number, so the pointer itself becomes the number.
    // The argument still holds the variable's name here, and an argument with more than that name
    // gets 0.
    if (strstr(substituted, "Non-NULL ptr")) {
      Variable *v = findVariable(in, a.arguments[i]);
      number = v && strcmp(v->format, "%lx") == 0 ? (intptr_t)v->value.p : 0;
    }
    if (!setArgument(in, i, substituted)) CMDprintLine(in, "out of memory; couldn't subst var");
    // Set after setArgument, which stores the leading number of the text and would turn a pointer
    // into 0.
    a.numbers[i] = number;
    OSfree(substituted);
  }
  for (int i = 0; i < count; i++) refreshWide(in, i);
  size_t len = strlen(a.arguments[0]);
  // The command buffer is taken to hold lineLength + 1 bytes. It is resized only for more than
  // that, so it does not fall below this size; if it cannot grow, the command is cut to fit.
  if (len + 1 > (size_t)in->lineLength + 1) {
    char *grown = (char *)OSrealloc(a.command, len + 1);
    if (grown) a.command = grown;
    else len = (size_t)in->lineLength;
  }
  memcpy(a.command, a.arguments[0], len);
  a.command[len] = 0;
  // Only the command copy is upper-cased; findCommand gets argument 0 as it was typed.
  for (char *c = a.command; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
  return afterCommand;
}

// The list of commands, for an unknown command.
void commandList(CmdInstance *in) {
  CMDprintLine(in, "Commands:  HELP, MACRO fn, QUIT, TRACE, TRACEERRS, \n\t\t IF_ARCH, ENDIF, JOURNAL, "
                   "ENCODING, SET, ECHO, ALIAS, STTIME, DIFTIME\n\t\tTHREAD, WAITTHREAD, "
                   "MUTEXREGION, ENDMUTEXREGION, SHOWFILE and:");
  CMDprint(in, "Time was stamped at %lf seconds\n", in->created);
  kyt::detail::CancelHoldOff noCancel;
  STPlockShared(in->nameTable);
  StpCursor cursor;
  const char *name;
  void *handler;
  size_t width = 0;
  STPwalkFirst(in->nameTable, &cursor);
  while (STPwalkNext(in->nameTable, &cursor, &name, &handler)) {
    // A name whose handler is null is left out of the list.
    if (!handler) continue;
    size_t w = strlen(name) + 2;
    // The width counts each name with its comma and blank: at 76 columns a name of three letters
    // would reach 81, so it starts a new line.
    if (width + w > 80) {
      CMDprintLine(in, "");
      width = 0;
    }
    width += w;
    CMDprint(in, "%s, ", name);
  }
  STPunlockShared(in->nameTable);
  CMDprintLine(in, "");
}

} // namespace

extern "C" {

void CMDloop(CmdInstance *instance) {
  if (!instance) return;
  instance->loopEnd = CMD_LOOP_RUNNING;
  // A stop requested before the loop starts is dropped here, and an instance stopped once can loop
  // again.
  instance->stopRequested = 0;
  instance->stopCode = 0;
  char line[kLineSize];
  double clock = 0;
  bool stop = false;
  CmdArgs &a = instance->args;
  while (!stop) {
    if (instance->macroDepth == 0) {
      CMDwrite(instance, "\r\n");
      CMDwrite(instance, "Command (or '?')? ");
    }
    if (CMDreadLine(instance, line, sizeof line) < 0) {
      // The end of a macro file only leaves that file, and reading goes on one level up; at level
      // 0 it ends the loop.
      if (instance->macroDepth == 0) {
        instance->loopEnd = CMD_LOOP_END_OF_INPUT;
        break;
      }
      exitMacro(instance);
      continue;
    }
    if (!line[0]) continue;
    replaceAlias(instance, line);
    size_t rest = split(instance, line);

    // ENDIF and IF_ARCH are handled before the test for skipping, or a skipped section could never
    // end.
    if (strcmp(a.command, "ENDIF") == 0) {
      if (instance->inIfArch) {
        instance->inIfArch = 0;
        instance->skipping = 0;
      } else {
        CMDprint(instance, "Unbalanced IF_ARCH/ENDIF\n");
      }
      continue;
    }
    if (strcmp(a.command, "IF_ARCH") == 0) {
      // One flag holds the state, so a nested IF_ARCH is only reported, and the first ENDIF closes
      // the section.
      if (instance->inIfArch) {
        CMDprint(instance, "Can not nest IF_ARCH\n");
      } else {
        instance->inIfArch = 1;
        instance->skipping = !sameWord(a.arguments[1], "WIN32");
      }
      continue;
    }
    if (instance->skipping || a.arguments[0][0] == '#') continue;

    LoopLine here = {line, rest, &clock, &stop};
    // The order decides who wins: a registered command cannot replace a built-in of runBuiltin,
    // but it can take over STTIME and ENCODING, which are tried after it.
    if (runBuiltin(instance, here)) {
      if (stop) instance->loopEnd = CMD_LOOP_QUIT;
    } else if (CmdHandler handler = findCommand(instance, a.arguments[0])) {
      // Reset before the call, so that a value found in $rc afterwards was set since this command
      // began.
      CMDsetVar(instance, "$rc", "<unset>", "%s");
      if (!handler(&a)) {
        CMDprintLine(instance, "");
        CMDprintLine(instance, "*** Callback routine returned FALSE, so stopping.");
        instance->loopEnd = CMD_LOOP_HANDLER;
        stop = true;
      }
    } else if (strcmp(a.command, "STTIME") == 0) {
      clock = (double)OStime();
    } else if (strcmp(a.command, "ENCODING") == 0) {
      encodingCommand(instance);
    } else {
      commandList(instance);
    }
    // A request takes effect once the current command is done. If that command already ended the
    // loop, its own reason stays in loopEnd.
    if (instance->stopRequested && !stop) {
      instance->loopEnd = CMD_LOOP_STOPPED;
      stop = true;
    }
  }
}

void CMDstopLoop(CmdInstance *instance, int code) {
  if (!instance) return;
  instance->stopRequested = 1;
  instance->stopCode = code;
}

int CMDloopEnd(const CmdInstance *instance, int *codeOut) {
  // The code is 0 unless CMDstopLoop was called after the loop began.
  if (codeOut) *codeOut = instance ? instance->stopCode : 0;
  return instance ? instance->loopEnd : CMD_LOOP_RUNNING;
}

} // extern "C"
