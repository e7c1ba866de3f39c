// The command driver: a scriptable console shell with which test programs
// drive the runtime. A program makes a command instance (CMDcreate), registers
// its own commands with their handlers (CMDaddCommand, usually from the init
// function), and runs the command loop (CMDloop). The loop prompts on the
// console or reads a macro file, expands aliases and $ variables, splits each
// line into arguments, and runs a built-in command or a registered one.
// Everything an instance shows also goes to its transcript, typed lines go to
// its journal, and command files can run in threads of their own, each on a
// clone of the instance (THREAD).
//
// One process-wide output lock serializes the console writes, transcript
// writes and journal writes of every instance; lines are read without it.
// A creation lock serializes CMDnew, and a region lock serves MUTEXREGION.
#ifndef KYT_CMD_H
#define KYT_CMD_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <kyt/errors.h>
#include <kyt/status.h>
#include <kyt/stp.h>
#include <kyt/unicode.h>

struct CmdInstance;
struct CmdArgs;
struct CmdTableShare;

// A registered command: gets the instance's argument block; nonzero lets the
// loop go on, 0 stops it (after "*** Callback routine returned FALSE, so
// stopping."). A handler that wants to end the loop quietly with an outcome
// of its own calls CMDstopLoop instead.
typedef int (*CmdHandler)(CmdArgs *args);
// An instance's init function (called at the end of creation: programs
// register their commands there) and exit function (called first thing at
// deletion).
typedef void (*CmdInstanceFunction)(CmdInstance *instance);

enum {
  CMD_INPUT_STACK = 10,       // entry 0 the base input, 1 to 9 macro files
  CMD_MAX_MACRO_DEPTH = 9,
  CMD_MIN_LINE_LENGTH = 1024, // smaller line lengths are raised to this
  CMD_HELP_FILE_SIZE = 257,   // up to 256 characters and the terminator
};

// How the last run of CMDloop on an instance ended (CmdInstance::loopEnd).
enum CmdLoopEnd {
  CMD_LOOP_RUNNING = 0,      // not run yet, or running
  CMD_LOOP_QUIT = 1,         // QUIT
  CMD_LOOP_END_OF_INPUT = 2, // the base input ended
  CMD_LOOP_HANDLER = 3,      // a registered command returned 0
  CMD_LOOP_STOPPED = 4,      // a handler called CMDstopLoop (its code in stopCode)
};

// The argument block handed to registered commands.
struct CmdArgs {
  int count;              // arguments of the current line, the command word included
  char *command;          // the command word, upper-cased (letters only)
  char **arguments;       // argLimit + 1 texts, null-terminated; [0] the word as typed
  UCChar **wideArguments; // the same as Unicode text (the instance's encoding)
  intptr_t *numbers;      // each argument's leading decimal number, or the pointer
                          // value of a pointer variable; 0 after the last
  EcmRecord *encoding;    // the instance's encoding module
  CmdInstance *instance;  // the owning instance
};

struct CmdInstance {
  FILE *transcript;            // open transcript, or null
  FILE *journal;               // open journal, or null
  int keepJournal;             // the journal file stays when it is closed
  char *journalName;           // heap text (OSalloc)
  int pageLength;              // writes between transcript pauses in a macro; 0 never
  long lineCounter;            // transcript writes counted, from 1
  FILE *input[CMD_INPUT_STACK];
  char helpFile[CMD_HELP_FILE_SIZE];
  SymbolTable *lookupTable;    // every accepted spelling of a command -> handler
  SymbolTable *nameTable;      // full command names -> handler
  SymbolTable *variables;      // "$name" -> variable record
  SymbolTable *instances;      // "#n" -> pointer ("#0" present, null)
  SymbolTable *aliases;        // alias word -> replacement text
  SymbolTable *namePool;       // holds the journal name text
  int instanceCount;           // results stored so far
  void *currentInstance;       // selected by the last #n, or the last result stored
  int instancesUsed;           // a result has been stored: #n words select
  int macroDepth;              // input stack entry being read
  int argLimit;                // argument slots
  int lineLength;              // line and argument buffer size, at least 1024
  CmdArgs args;
  char check[8];               // "CMD****" while the instance is sound
  double created;              // creation stamp, seconds
  int skipping;                // inside a false IF_ARCH
  int inIfArch;                // between IF_ARCH and ENDIF
  int quiet;                   // a thread's clone: transcript only, never the console
  CmdInstanceFunction initFunction;
  CmdInstanceFunction exitFunction;

  // The driver's own bookkeeping.
  int loopEnd;                 // CmdLoopEnd of the last run of CMDloop
  int stopCode;                // the code given to CMDstopLoop
  int stopRequested;           // CMDstopLoop was called during this run
  int holdsRegion;             // this instance holds the region lock (MUTEXREGION)
  int traceErrs;               // TRACEERRS ON installed the transcript display
  ErrDisplayFunction savedDisplay; // the display TRACEERRS ON replaced
  void *savedDisplayData;
  SymbolTable *threads;        // thread objects THREAD started, not yet waited for
  size_t *argumentSizes;       // bytes of each argument buffer
  size_t *wideSizes;           // units of each Unicode argument buffer
  CmdTableShare *share;        // keeps the command tables alive while clones run
  int ownsBaseInput;           // the base input is a file CMDclone opened
};

extern "C" {

// ---- instances ----------------------------------------------------------------
// A new instance reading baseInput, or null (argument limit or line length of
// 0 or less, or no memory). Starts the OS layer with the configured data
// directory and the resource manager; calls init last.
CmdInstance *CMDnew(int argLimit, int lineLength, CmdInstanceFunction init,
                    CmdInstanceFunction exit, const char *helpFile, FILE *baseInput,
                    SymbolTable *nameTable, SymbolTable *lookupTable);
// Makes the two command tables and an instance reading standard input. With
// the environment variable KYT_TESTPKG set, assertion boxes are off and a
// crash signal ends the process with a failure status after "Aborting with
// signal %d...".
CmdInstance *CMDcreate(int argLimit, int lineLength, CmdInstanceFunction init,
                       CmdInstanceFunction exit, const char *helpFile);
CmdInstance *CMDcreateSimple(int argLimit, int lineLength, const char *helpFile);
// A new instance sharing instance's command tables, reading fileName.
CmdInstance *CMDclone(CmdInstance *instance, const char *fileName);
// Frees the instance (its command tables stay, for CMDdestroy or for the
// clones that share them). Releases the region lock if the instance holds it
// and puts back the thread's error display if TRACEERRS ON replaced it.
void CMDdelete(CmdInstance *instance);
// Frees the two command tables (once no clone uses them), then CMDdelete.
void CMDdestroy(CmdInstance *instance);

// Registers handler under name, its lower-case spelling and every unique
// prefix of both; 1, or 0 for a null instance or handler or an empty name.
// A name already registered changes nothing.
int CMDaddCommand(CmdInstance *instance, const char *name, CmdHandler handler);

// ---- the command loop ----------------------------------------------------------
// Runs until QUIT, a handler's 0, CMDstopLoop, or the end of the base input;
// instance->loopEnd tells which.
void CMDloop(CmdInstance *instance);
// From a handler: the loop ends after the current command, quietly, with
// loopEnd CMD_LOOP_STOPPED and stopCode code.
void CMDstopLoop(CmdInstance *instance, int code);
// How the last run of the loop ended (CmdLoopEnd); *codeOut (may be null)
// gets the CMDstopLoop code.
int CMDloopEnd(const CmdInstance *instance, int *codeOut);
// Releases the region lock when this instance holds it (MUTEXREGION); true
// when it did.
int CMDreleaseRegion(CmdInstance *instance);
// Releases the instance's region, then waits for every thread THREAD started
// from this instance that WAITTHREAD has not waited for, and destroys its
// object. The number of threads waited for.
int CMDwaitThreads(CmdInstance *instance);

// ---- variables ---------------------------------------------------------------------
// format: one of "%s" (value is a text), "%d" (int32_t), "%ld" (long), "%f"
// (float), "%lf" (double), "%lx" (value is the pointer itself). Any other
// format, or a null argument, does nothing.
void CMDsetVar(CmdInstance *instance, const char *name, const void *value, const char *format);
void CMDsetPointerVar(CmdInstance *instance, const char *name, const void *value);
void CMDsetIntVar(CmdInstance *instance, const char *name, int32_t value);
void CMDsetLongVar(CmdInstance *instance, const char *name, long value);
void CMDsetFloatVar(CmdInstance *instance, const char *name, float value);
void CMDsetDoubleVar(CmdInstance *instance, const char *name, double value);
// The value in format (one of the formats above): for "%s" the text itself
// (const char *), otherwise a pointer to the number (int32_t, long, float,
// double, or the pointer for "%lx"), valid until the variable changes. An
// unknown name, a null argument or another format gives a pointer to zero
// bytes (an empty text, a 0).
const void *CMDgetVar(CmdInstance *instance, const char *name, const char *format);
// text with its $ variables replaced (OSalloc), or null when nothing was
// replaced.
char *CMDsubstitute(CmdInstance *instance, const char *text);

// ---- output and input ---------------------------------------------------------------
// Formatted with the Unicode-aware formatter (%S, %C) through the instance's
// encoding, then written with CMDwrite.
void CMDprint(CmdInstance *instance, const char *format, ...);
void CMDvprint(CmdInstance *instance, const char *format, va_list args);
// CMDprint, then CR LF.
void CMDprintLine(CmdInstance *instance, const char *format, ...);
// text to the standard output (unless quiet) and to the transcript.
void CMDwrite(CmdInstance *instance, const char *text);
// One line of the current input into buffer (at most size - 1 characters),
// echoed and, at depth 0, journaled; the length, or -1 at the end of input.
int CMDreadLine(CmdInstance *instance, char *buffer, int size);

// ---- prompts -------------------------------------------------------------------------
// Make sure argument index holds what is asked, prompting for it when it does
// not; false at the end of input (and for CMDgetInt when the answer begins
// with q).
int CMDgetInt(CmdInstance *instance, int index, int low, int high, const char *prompt);
int CMDgetString(CmdInstance *instance, int index, const char *prompt);
int CMDgetChar(CmdInstance *instance, int index, const char *prompt);

// ---- numbered instances ----------------------------------------------------------------
// Stores pointer as the next "#n" and makes it current; returns n.
int CMDstoreResult(CmdInstance *instance, void *pointer);
void *CMDcurrentInstance(CmdInstance *instance);

// ---- encoding -----------------------------------------------------------------------------
// Replaces the instance's encoding module by the module of name; true on
// success.
int CMDsetEncoding(CmdInstance *instance, const char *name);
// Native text to Unicode text and back through the instance's encoding
// module; the n forms write at most size units or bytes, terminator included.
UCChar *CMDtoUnicode(CmdInstance *instance, const char *native, UCChar *dst);
UCChar *CMDntoUnicode(CmdInstance *instance, const char *native, UCChar *dst, size_t size);
char *CMDtoNative(CmdInstance *instance, const UCChar *text, char *dst);
char *CMDntoNative(CmdInstance *instance, const UCChar *text, char *dst, size_t size);

// ---- transcripts and journals --------------------------------------------------------------
// Writes text to the transcript (if open), counts it, and pauses when due.
void CMDtranscript(CmdInstance *instance, const char *text);
// Formats into at most 1023 characters and calls CMDtranscript; a longer
// result is replaced by "***Buffer Overflow***".
void CMDtranscriptf(CmdInstance *instance, const char *format, ...);
// The TRACEERRS display: data is the instance; the text goes to its transcript.
void CMDerrorDisplay(void *data, const char *name, const char *text, int number);
// Writes line to the journal unless its first word is JRNL, JOURNAL or QUIT
// (in any case).
void CMDjournalLine(CmdInstance *instance, const char *line);
// JOURNAL ON, SAVE and OFF; ON and SAVE take their file name from argument 2
// of the argument block. CMDdelete calls CMDjournalOff.
void CMDjournalOn(CmdInstance *instance);
void CMDjournalSave(CmdInstance *instance);
void CMDjournalOff(CmdInstance *instance);

} // extern "C"

#endif
