// The inside of the command driver: the variable record, the process-wide
// locks, and the helpers its modules share.
#ifndef KYT_CMD_CMDINT_H
#define KYT_CMD_CMDINT_H

#include <kyt/cmd.h>
#include <kyt/threads.h>

#include <stdint.h>

namespace kyt::detail::cmd {

// One $ variable.
struct Variable {
  char *text;      // the value as text (OSalloc)
  char format[4];  // one of the six formats
  union Number {
    int32_t i;
    long l;
    float f;
    double d;
    const void *p;
  };
  Number value;    // the numeric value for the format
  Number scratch;  // CMDgetVar's conversion into another format
};

// The handler registered under word (full name, lower-case name or unique
// prefix), or null.
CmdHandler findCommand(CmdInstance *instance, const char *word);

// The formats a variable may have; null when format is none of them.
const char *knownFormat(const char *format);
// The record of the variable name ("$" added when missing), or null.
Variable *findVariable(CmdInstance *instance, const char *name);
// Frees every variable of the instance.
void freeVariables(CmdInstance *instance);
// Rebuilds "$#" from the instance table.
void rebuildInstanceList(CmdInstance *instance);

// The process-wide locks: the output lock serializes console, transcript and
// journal writes of every instance; the region lock serves MUTEXREGION.
KytMutex &outputLock();
KytMutex &regionLock();

// The formatted text of format and args, measured and formatted through the
// instance's encoding (OSalloc); null when it cannot be allocated.
char *formatText(CmdInstance *instance, const char *format, va_list args);

// Argument slots: at least as many as the built-ins read.
int argumentSlots(const CmdInstance *instance);
// Makes argument buffer index hold at least size bytes (its Unicode buffer
// as many units), keeping its text; false when memory runs out.
bool reserveArgument(CmdInstance *instance, int index, size_t size);
// Replaces the text of argument index (growing its buffer) and refreshes its
// Unicode form and number; false when memory runs out.
bool setArgument(CmdInstance *instance, int index, const char *text);
// A built-in's prompted argument: when argument index is empty, writes
// prompt and reads the argument (no retry); false at the end of input.
bool promptIfEmpty(CmdInstance *instance, int index, const char *prompt);
// Converts argument index to Unicode text.
void refreshWide(CmdInstance *instance, int index);
// The value of the leading decimal number of text (0 when there is none).
intptr_t leadingNumber(const char *text);
// True when text begins with an optional sign and a decimal digit.
bool beginsWithNumber(const char *text);

// A #n word (a number sign and decimal digits only).
bool isInstanceWord(const char *word);
// Makes the instance named word current (warning when it is null).
void selectInstance(CmdInstance *instance, const char *word);

// Letters compared after upper-casing (ASCII).
bool sameWord(const char *a, const char *b);
// A line's first word equals word, letters compared after upper-casing.
bool firstWordIs(const char *line, const char *word);

// Reads one line of stream into buffer (at most size - 1 characters) as
// OSreadLine does, and drops the rest of a longer line; *cut (may be null)
// tells whether something was dropped.
int readWholeLine(FILE *stream, char *buffer, int size, bool *cut);

// Says that a line was cut to limit characters.
void longLineWarning(CmdInstance *instance, int limit);

// The loop's built-ins: the line after alias replacement, the offset just
// after the command word, and the loop's clock.
struct LoopLine {
  char *line;
  size_t rest;   // offset in line after the command word
  double *clock; // seconds; STTIME sets it
  bool *stop;    // the loop ends
};
// Runs the built-in command named by args.command; false when it is none.
bool runBuiltin(CmdInstance *instance, LoopLine &line);
// The transcript and journal built-ins (TRACE, JOURNAL, MACRO, TRACEERRS).
void traceCommand(CmdInstance *instance);
void journalCommand(CmdInstance *instance);
void macroCommand(CmdInstance *instance);
void traceErrsCommand(CmdInstance *instance);
// Puts back the thread's error display when TRACEERRS ON of this instance
// replaced it.
void restoreErrorDisplay(CmdInstance *instance);
// Leaves the current macro file: closes it, goes down one level and says so.
void exitMacro(CmdInstance *instance);
// Opens the encoding module named module (a module name, not an encoding
// name) for the instance, releasing the old one; false when it cannot.
bool useEncodingModule(CmdInstance *instance, const char *module);
// ENCODING, with or without a name.
void encodingCommand(CmdInstance *instance);
// THREAD, WAITTHREAD, MUTEXREGION and ENDMUTEXREGION.
void threadCommand(CmdInstance *instance);
void waitThreadCommand(CmdInstance *instance);
void regionCommand(CmdInstance *instance, bool enter);
// The variable built-ins (the line after the command word).
void setCommand(CmdInstance *instance, const char *rest);
void echoCommand(CmdInstance *instance, const char *line);

} // namespace kyt::detail::cmd

#endif
