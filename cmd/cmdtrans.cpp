// Journals, transcripts and macros: reading lines with their echo, the
// transcript with its pauses, the journal of typed lines, and the TRACE,
// JOURNAL, MACRO and TRACEERRS commands.
#include "cmd/cmdint.h"

#include <kyt/errors.h>
#include <kyt/errscope.h>
#include <kyt/os.h>

#include <stdio.h>
#include <string.h>

using namespace kyt::detail::cmd;
using kyt::detail::RuntimeLockHold;

namespace {

// The reply to a transcript pause.
const int kReplySize = 80;

// Pauses a macro's transcript every pageLength writes: the user may go on,
// stop the program (QUIT) or crash it (CRASH). A quiet instance (a thread's
// clone) never reads the standard input, and the end of that input goes on.
// QUIT first gives back a region the instance holds and waits for the
// threads it started, so that the runtime is not torn down under them.
void pause(CmdInstance *in) {
  if (in->quiet) return;
  fputs("(more)...", stderr);
  fflush(stderr);
  char reply[kReplySize];
  if (readWholeLine(stdin, reply, sizeof reply, nullptr) < 0) return;
  // The answer is carried out of the block below so that the output lock is free again before
  // CMDwaitThreads runs. The threads it waits for take that lock for their transcripts and would
  // never end if it were still held here.
  bool quit;
  {
    RuntimeLockHold hold(outputLock());
    fputs("\r", stderr);
    quit = sameWord(reply, "QUIT");
    if (quit) fprintf(stderr, "*** Terminated at user request ***%s", "\r\n");
    if (sameWord(reply, "CRASH")) {
      fprintf(stderr, "*** Crashing at user request ***%s", "\r\n");
      fflush(stderr);
      OSabort();
    }
    fflush(stderr);
  }
  if (!quit) return;
  CMDwaitThreads(in);
  OSexit(0);
}

// Opens the journal's name for appending, with its first line.
void openJournal(CmdInstance *in) {
  // Append mode keeps what the file already holds, so a journal that was just moved, or one
  // continued after JOURNAL OFF, grows a new header line below its old lines.
  in->journal = OSfopen(in->journalName, "a");
  if (!in->journal) {
    CMDprintLine(in, "Unable to open journal file '%s'.", in->journalName);
    // With the name gone, JOURNAL SAVE reports that no journal is open, and a later JOURNAL ON
    // without a name picks a fresh temporary one.
    OSfree(in->journalName);
    in->journalName = nullptr;
    return;
  }
  CMDprintLine(in, "Successfully opened %s.", in->journalName);
  RuntimeLockHold hold(outputLock());
  OSfprintfLine(in->journal, "# Journal file from %s", OSctime(OStime()));
  OSfflush(in->journal);
}

void transcriptOn(CmdInstance *in, int index) {
  if (in->transcript) {
    CMDprintLine(in, "A transcript is already open, use TRACE OFF.");
    return;
  }
  if (!promptIfEmpty(in, index, "Choose a transcript output file: ")) return;
  const char *name = in->args.arguments[index];
  FILE *f = OSfopen(name, "w");
  if (!f) {
    CMDprintLine(in, "Unable to open transcript file '%s'.", name);
    return;
  }
  RuntimeLockHold hold(outputLock());
  in->transcript = f;
}

} // namespace

namespace kyt::detail::cmd {

void longLineWarning(CmdInstance *in, int limit) {
  CMDprintLine(in, "Warning: line longer than %d characters, the rest was dropped.", limit);
}

// Leaves the innermost macro, so that the next CMDreadLine goes on in the input below it. Depth 0
// is the base input, which is never closed here. The slot is cleared because CMDdelete closes
// every slot from 1 up that is not null.
void exitMacro(CmdInstance *in) {
  if (in->macroDepth <= 0) return;
  if (in->input[in->macroDepth]) OSfclose(in->input[in->macroDepth]);
  in->input[in->macroDepth] = nullptr;
  in->macroDepth--;
  CMDprintLine(in, "*** Exited macro ***");
}

void macroCommand(CmdInstance *in) {
  if (sameWord(in->args.arguments[1], "EXIT")) {
    exitMacro(in);
    return;
  }
  if (in->macroDepth >= CMD_MAX_MACRO_DEPTH) {
    CMDprintLine(in, "Maximum macro depth (%d) exceeded.", CMD_MAX_MACRO_DEPTH + 1);
    return;
  }
  if (!promptIfEmpty(in, 1, "Choose a macro file: ")) return;
  const char *name = in->args.arguments[1];
  FILE *f = OSfopen(name, "r");
  if (!f) {
    CMDprintLine(in, "Unable to open macro file '%s'.", name);
    return;
  }
  // The file is opened before the depth changes, so a failed open leaves reading where it was.
  // Slot 0 holds the base input: the first macro goes into slot 1, one nested in it into slot 2.
  in->input[++in->macroDepth] = f;
  CMDprintLine(in, "Opened macro file '%s'.", name);
}

void traceCommand(CmdInstance *in) {
  const char *word = in->args.arguments[1];
  if (sameWord(word, "OFF")) {
    if (!in->transcript) {
      CMDprintLine(in, "No transcript is open.");
      return;
    }
    {
      RuntimeLockHold hold(outputLock());
      OSfclose(in->transcript);
      in->transcript = nullptr;
    }
    CMDprintLine(in, "Transcript closed.");
  } else if (sameWord(word, "PAUSE")) {
    CMDgetInt(in, 2, 0, 500, "Specify lines between pauses");
    // A length of 0 turns the pauses off, since CMDtranscript tests for a value above 0 before it
    // divides by it.
    in->pageLength = (int)in->args.numbers[2];
    CMDprintLine(in, "Transcript of macros will pause after every %d lines.", in->pageLength);
  } else {
    // TRACE ON takes the file name from argument 2. Any other word is itself the name, so "TRACE
    // out.txt" opens out.txt, and a bare TRACE prompts for argument 1.
    transcriptOn(in, sameWord(word, "ON") ? 2 : 1);
  }
}

void journalCommand(CmdInstance *in) {
  const char *word = in->args.arguments[1];
  if (sameWord(word, "ON"))
    CMDjournalOn(in);
  else if (sameWord(word, "SAVE"))
    CMDjournalSave(in);
  else if (sameWord(word, "OFF"))
    CMDjournalOff(in);
  else
    CMDprintLine(in, "Please specify ON, SAVE or OFF");
}

void traceErrsCommand(CmdInstance *in) {
  if (!CMDgetString(in, 1, "Please specify ON or OFF")) return;
  const char *word = in->args.arguments[1];
  if (sameWord(word, "ON")) {
    // Only the first ON saves the display. A repeated ON would save CMDerrorDisplay itself, and
    // OFF would then put it back instead of the display that was there before.
    if (!in->traceErrs) {
      ERRgetThreadDisplay(nullptr, &in->savedDisplay, &in->savedDisplayData);
      in->traceErrs = 1;
    }
    ERRsetThreadDisplay(nullptr, CMDerrorDisplay, in);
    CMDprintLine(in, "Furthur ERR output will now be recorded in the transcript.");
  } else if (sameWord(word, "OFF")) {
    restoreErrorDisplay(in);
    CMDprintLine(in, "Furthur ERR output will not be recorded in the transcript.");
  } else {
    CMDprintLine(in, "Please specify whether you would like recording");
    CMDprintLine(in, "of error messages in the transcript ON or OFF");
  }
}

// Takes this instance off the calling thread's error display, for TRACEERRS OFF and for CMDdelete,
// after which the data pointer would dangle. A display that someone else has installed since then
// stays in place; only the saved state is cleared.
void restoreErrorDisplay(CmdInstance *in) {
  ErrDisplayFunction function;
  void *data;
  ERRgetThreadDisplay(nullptr, &function, &data);
  if (function == CMDerrorDisplay && data == in) {
    if (in->traceErrs)
      ERRsetThreadDisplay(nullptr, in->savedDisplay, in->savedDisplayData);
    else
      ERRsetThreadDisplay(nullptr, ERRscopeDisplay, nullptr);
  }
  in->traceErrs = 0;
  in->savedDisplay = nullptr;
  in->savedDisplayData = nullptr;
}

} // namespace kyt::detail::cmd

extern "C" {

// Returns what readWholeLine returns, or -1 for bad arguments. A negative result leaves no echo,
// no transcript entry and no journal line.
int CMDreadLine(CmdInstance *instance, char *buffer, int size) {
  if (!instance || !buffer || size < 1) return -1;
  // Room for '>', up to size - 1 characters, the newline and the terminator: a size of 10 needs 1
  // + 9 + 1 + 1 = 12 bytes.
  char *echo = (char *)OSalloc((size_t)size + 2);
  if (!echo) {
    CMDprint(instance, "Can't allocate memory to readline... rediculous!");
    OSabort();
  }
  // Read without the output lock: a user typing must not hold up the output
  // of other threads.
  memset(buffer, 0, (size_t)size);
  bool cut = false;
  int n = readWholeLine(instance->input[instance->macroDepth], buffer, size, &cut);
  if (n >= 0) {
    echo[0] = '>';
    strcpy(echo + 1, buffer);
    strcat(echo, "\n");
    // A macro's line is written out as output. A line from the base input goes to the transcript
    // with its '>' and to the journal without it, so that the journal can be run as a macro.
    if (instance->macroDepth > 0) {
      CMDwrite(instance, echo);
    } else {
      CMDtranscript(instance, echo);
      CMDjournalLine(instance, echo + 1);
    }
    if (cut) longLineWarning(instance, size - 1);
  }
  OSfree(echo);
  return n;
}

void CMDtranscript(CmdInstance *instance, const char *text) {
  if (!instance || !text) return;
  if (instance->transcript) {
    RuntimeLockHold hold(outputLock());
    OSfprintf(instance->transcript, "%s", text);
    OSfflush(instance->transcript);
  }
  // Counts calls, not newlines, and does so even when no transcript is open. CMDnew starts the
  // counter at 1, so with a page length of 3 the first pause comes at the second call and later
  // ones at every third.
  instance->lineCounter++;
  if (instance->macroDepth > 0 && instance->pageLength > 0 &&
      instance->lineCounter % instance->pageLength == 0)
    pause(instance);
}

void CMDtranscriptf(CmdInstance *instance, const char *format, ...) {
  if (!instance || !format) return;
  va_list args;
  va_start(args, format);
  char *text = formatText(instance, format, args);
  va_end(args);
  // Text of 1023 characters still passes; from 1024 on, the marker replaces all of it.
  if (text && strlen(text) >= 1024)
    CMDtranscript(instance, "***Buffer Overflow***");
  else if (text)
    CMDtranscript(instance, text);
  OSfree(text);
}

void CMDerrorDisplay(void *data, const char *name, const char *text, int number) {
  if (!text) return;
  CmdInstance *in = (CmdInstance *)data;
  CMDtranscript(in, text);
  // A report is a line of its own, as on the console.
  size_t n = strlen(text);
  // Testing n first keeps an empty text from reading before its start. A report without a newline
  // makes two CMDtranscript calls and so counts twice towards a pause.
  if (!n || text[n - 1] != '\n') CMDtranscript(in, "\r\n");
}

void CMDjournalLine(CmdInstance *instance, const char *line) {
  if (!instance || !line || !instance->journal) return;
  // Journal control and QUIT are not replayed: a replay neither reopens the
  // journal nor stops.
  if (firstWordIs(line, "JRNL") || firstWordIs(line, "JOURNAL") || firstWordIs(line, "QUIT"))
    return;
  RuntimeLockHold hold(outputLock());
  OSfprintf(instance->journal, "%s", line);
  // Flushed after each line, so that the file holds the typed lines even if the program crashes
  // later.
  OSfflush(instance->journal);
}

void CMDjournalOn(CmdInstance *instance) {
  if (!instance) return;
  // Set before anything can fail: from now on CMDjournalOff, which CMDdelete also calls, leaves
  // the file on disk.
  instance->keepJournal = 1;
  const char *given = instance->args.arguments[2];
  char *name = nullptr;
  if (given[0]) {
    name = kyt::detail::dupString(given);
    if (name) CMDprintLine(instance, "New journal file name: %s.", name);
  } else if (instance->journalName) {
    CMDprintLine(instance, "No new journal file name specified. Continuing %s.",
                 instance->journalName);
    if (instance->journal) return;
    // The journal was closed but its name kept, so the same file is reopened. A copy is needed
    // because the old name is freed below.
    name = kyt::detail::dupString(instance->journalName);
  } else {
    char fresh[OS_TEMP_NAME_SIZE];
    name = kyt::detail::dupString(OStempName(fresh, sizeof fresh));
    if (name) CMDprintLine(instance, "New journal file name: %s.", name);
  }
  if (!name) {
    CMDprintLine(instance, "Unable to allocate space for a new file name.");
    return;
  }
  if (instance->journal) {
    {
      RuntimeLockHold hold(outputLock());
      OSfclose(instance->journal);
      instance->journal = nullptr;
    }
    // The stream is closed first because some platforms refuse to rename an open file. If the move
    // fails, the old lines stay under the old name and the journal starts anew under the new one.
    if (OSmoveFile(instance->journalName, name) != 0)
      CMDprintLine(instance, "Couldn't rename %s %s.", instance->journalName, name);
    else
      CMDprintLine(instance, "Moved %s to %s.", instance->journalName, name);
  }
  OSfree(instance->journalName);
  instance->journalName = name;
  openJournal(instance);
}

void CMDjournalSave(CmdInstance *instance) {
  if (!instance) return;
  if (!instance->journalName) {
    CMDprintLine(instance, "No journal is open.");
    return;
  }
  if (!CMDgetString(instance, 2, "Enter file in which to save image of journal")) return;
  const char *target = instance->args.arguments[2];
  CMDprintLine(instance, "Saving image of journal as %s.", target);
  // The copy is made by file name, so buffered lines must reach the file first. A closed journal
  // that was kept can still be saved, as only its name is needed.
  if (instance->journal) {
    RuntimeLockHold hold(outputLock());
    OSfflush(instance->journal);
  }
  if (OScopyFile(instance->journalName, target) != 0)
    CMDprintLine(instance, "Couldn't copy journal file. Sorry.");
}

void CMDjournalOff(CmdInstance *instance) {
  if (!instance) return;
  if (!instance->journal) {
    CMDprintLine(instance, "No journal is open.");
    return;
  }
  {
    RuntimeLockHold hold(outputLock());
    OSfclose(instance->journal);
    instance->journal = nullptr;
  }
  CMDprintLine(instance, "Journal file closed.");
  // The name outlives the stream so that JOURNAL ON can continue with it. The file itself stays
  // only if JOURNAL ON was used or CMD_KEEP_JOURNAL_FILES was TRUE when CMDnew ran.
  if (!instance->keepJournal) {
    CMDprintLine(instance, "Journal file deleted.");
    OSremove(instance->journalName);
  }
}

} // extern "C"
