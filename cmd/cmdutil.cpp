// Command instances: creation, clones, deletion, the shared command tables
// and the registration of commands with their unique prefixes.
#include "cmd/cmdint.h"

#include <kyt/errors.h>
#include <kyt/memory.h>
#include <kyt/os.h>
#include <kyt/pls.h>
#include <kyt/resources.h>

#include <ctype.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

using namespace kyt::detail::cmd;
using kyt::detail::CancelHoldOff;
using kyt::detail::RuntimeLockHold;

namespace {

const char kCheck[] = "CMD****";

// The creation lock serializes CMDnew and the bookkeeping of shared tables.
KytMutex creationLock;

// The users of one pair of command tables: an instance and its clones share
// them, and CMDdestroy frees them only when the last user goes.
struct TableShare {
  SymbolTable *lookup;
  SymbolTable *names;
  int users;
  bool destroyWhenUnused;
  TableShare *next;
};
TableShare *shares; // under creationLock

// Under creationLock: the share of the tables, made when new.
TableShare *joinShare(SymbolTable *lookup, SymbolTable *names) {
  for (TableShare *s = shares; s; s = s->next)
    if (s->lookup == lookup && s->names == names) {
      s->users++;
      return s;
    }
  TableShare *s = kyt::detail::newObject<TableShare>();
  if (!s) return nullptr;
  *s = TableShare{lookup, names, 1, false, shares};
  shares = s;
  return s;
}

// Under creationLock: one user less; the last one frees the tables when
// CMDdestroy asked for it.
void leaveShare(TableShare *share) {
  if (!share || --share->users > 0) return;
  for (TableShare **link = &shares; *link; link = &(*link)->next)
    if (*link == share) {
      *link = share->next;
      break;
    }
  if (share->destroyWhenUnused) {
    STPdestroy(share->lookup);
    STPdestroy(share->names);
  }
  delete share;
}

// Marks an ambiguous prefix in the lookup table: a key a third command
// cannot claim again, which no lookup finds.
char ambiguousMark;

void *lookupHandler(SymbolTable *table, const char *word) {
  void *value = STPlookup(table, word);
  return value == &ambiguousMark ? nullptr : value;
}

// The crash handler of test packages: the text with an async-safe write,
// then a failure status (a crashing test run must not pass).
extern "C" void crashHandler(int sig) {
  char text[64] = "Aborting with signal ";
  size_t n = strlen(text);
  char digits[12];
  int d = 0;
  unsigned v = sig < 0 ? 0u : (unsigned)sig;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && d < (int)sizeof digits);
  while (d > 0) text[n++] = digits[--d];
  memcpy(text + n, "...\n", 4);
  n += 4;
  OSwrite(2, text, (unsigned)n);
  _Exit(EXIT_FAILURE);
}

void installCrashHandler() {
  const int signals[] = {SIGINT, SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGABRT,
#ifdef SIGBREAK
                         SIGBREAK,
#endif
  };
  for (int sig : signals) signal(sig, crashHandler);
}

// "$hugeString": the sentence keeps going until it holds at least 2018
// characters.
char *hugeString() {
  const char head[] = "This string just keeps going";
  const char more[] = "...and going";
  const char tail[] = ".  Well, that's enough!";
  size_t n = strlen(head);
  while (n < 2018) n += strlen(more);
  char *s = (char *)OSalloc(n + strlen(tail) + 1);
  if (!s) return nullptr;
  strcpy(s, head);
  for (size_t len = strlen(head); len < 2018; len += strlen(more)) strcat(s, more);
  strcat(s, tail);
  return s;
}

void makeFixedVariables(CmdInstance *in) {
  char *huge = hugeString();
  if (huge) CMDsetVar(in, "$hugeString", huge, "%s");
  OSfree(huge);
  // ISO 8859-1 bytes.
  CMDsetVar(in, "$8bitString",
            "\xEAtre sans \xE9lan, \xE7" "a me g\xEAne! More to come. \xFF! That's all folks! ",
            "%s");
  CMDsetPointerVar(in, "$NULL", nullptr);
  CMDsetPointerVar(in, "$pointer", in);
}

// Frees what CMDnew made (also of a half-made instance).
void freeInstance(CmdInstance *in) {
  int slots = argumentSlots(in);
  for (int i = 0; i < slots; i++) {
    if (in->args.arguments) OSfree(in->args.arguments[i]);
    if (in->args.wideArguments) OSfree(in->args.wideArguments[i]);
  }
  OSfree(in->args.arguments);
  OSfree(in->args.wideArguments);
  OSfree(in->args.numbers);
  OSfree(in->argumentSizes);
  OSfree(in->wideSizes);
  OSfree(in->args.command);
  freeVariables(in);
  STPdestroy(in->variables);
  if (in->aliases) {
    STPfirst(in->aliases);
    void *value;
    while (STPnext(in->aliases, nullptr, &value)) OSfree(value);
  }
  STPdestroy(in->aliases);
  STPdestroy(in->instances);
  STPdestroy(in->namePool);
  STPdestroy(in->threads);
  OSfree(in->journalName);
  if (in->args.encoding) UCSTRreleaseEcm(in->args.encoding);
  OSfree(in);
}

bool allocateArguments(CmdInstance *in) {
  int slots = argumentSlots(in);
  CmdArgs &a = in->args;
  a.arguments = (char **)OScalloc(sizeof(char *) * (slots + 1));
  a.wideArguments = (UCChar **)OScalloc(sizeof(UCChar *) * (slots + 1));
  a.numbers = (intptr_t *)OScalloc(sizeof(intptr_t) * (slots + 1));
  in->argumentSizes = (size_t *)OScalloc(sizeof(size_t) * (slots + 1));
  in->wideSizes = (size_t *)OScalloc(sizeof(size_t) * (slots + 1));
  if (!a.arguments || !a.wideArguments || !a.numbers || !in->argumentSizes || !in->wideSizes)
    return false;
  for (int i = 0; i < slots; i++) {
    a.arguments[i] = (char *)OScalloc(in->lineLength + 1);
    a.wideArguments[i] = (UCChar *)OScalloc(sizeof(UCChar) * (in->lineLength + 1));
    if (!a.arguments[i] || !a.wideArguments[i]) return false;
    in->argumentSizes[i] = in->lineLength + 1;
    in->wideSizes[i] = in->lineLength + 1;
  }
  return true;
}

} // namespace

namespace kyt::detail::cmd {

// The built-ins read up to argument 3 (THREAD), so every instance has at
// least four argument slots, whatever its argument limit.
int argumentSlots(const CmdInstance *in) { return in->argLimit > 4 ? in->argLimit : 4; }

} // namespace kyt::detail::cmd

extern "C" {

CmdInstance *CMDnew(int argLimit, int lineLength, CmdInstanceFunction init,
                    CmdInstanceFunction exit, const char *helpFile, FILE *baseInput,
                    SymbolTable *nameTable, SymbolTable *lookupTable) {
  RuntimeLockHold hold(creationLock);
  MFALsetQuietErrors(1);
  if (argLimit <= 0 || lineLength <= 0) return nullptr;
  if (lineLength < CMD_MIN_LINE_LENGTH) lineLength = CMD_MIN_LINE_LENGTH;

  CmdInstance *in = (CmdInstance *)OScalloc(sizeof(CmdInstance));
  if (!in) return nullptr;
  memcpy(in->check, kCheck, sizeof kCheck);
  in->argLimit = argLimit;
  in->lineLength = lineLength;
  in->args.instance = in;
  in->args.command = (char *)OScalloc(lineLength + 1);
  in->nameTable = nameTable;
  in->lookupTable = lookupTable;
  in->variables = STPcreate(4);
  in->instances = STPcreate(1);
  in->namePool = STPcreate(3);
  in->aliases = STPcreate(4);
  in->threads = STPcreate(2);
  if (!in->args.command || !in->variables || !in->instances || !in->namePool || !in->aliases ||
      !in->threads || !STPinsert(in->instances, "#0", nullptr) || !allocateArguments(in)) {
    freeInstance(in);
    return nullptr;
  }
  in->share = (CmdTableShare *)joinShare(lookupTable, nameTable);
  if (!in->share) {
    freeInstance(in);
    return nullptr;
  }

  char name[OS_TEMP_NAME_SIZE];
  OStempName(name, sizeof name);
  STPinsertString(in->namePool, "journal", name);
  in->journalName = kyt::detail::dupString(name);
  if (!in->journalName) {
    OSprintErrorLine("cmd: stupid error.  Couldn't strdup during CMDnew.");
    OSexit(1);
  }
  in->journal = OSfopen(in->journalName, "w");
  if (in->journal) {
    OSfprintfLine(in->journal, "# Journal file from %s", OSctime(OStime()));
    const char *keep = OSgetenv("CMD_KEEP_JOURNAL_FILES");
    in->keepJournal = keep && strcmp(keep, "TRUE") == 0;
  }

  in->created = OStimeReal();
  in->lineCounter = 1;
  in->input[0] = baseInput;
  in->initFunction = init;
  in->exitFunction = exit;
  if (helpFile) kyt::detail::copyCut(in->helpFile, helpFile, sizeof in->helpFile);
  makeFixedVariables(in);

  char dataDir[1024];
  OSinitialize(OSgetConfigValue("lumadoc", "ldoc", "DATA_DIR", 0, dataDir, sizeof dataDir));
  RMGRstartup();
  in->args.encoding = UCSTRopenEcm(nullptr);
  if (init) init(in);
  return in;
}

CmdInstance *CMDcreate(int argLimit, int lineLength, CmdInstanceFunction init,
                       CmdInstanceFunction exit, const char *helpFile) {
  if (OSgetenv("KYT_TESTPKG")) {
    KytAssertSetQuiet(1);
    installCrashHandler();
  }
  MFALsetQuietErrors(1);
  SymbolTable *lookup = STPcreate(4);
  SymbolTable *names = STPcreate(1);
  CmdInstance *in = nullptr;
  if (lookup && names) in = CMDnew(argLimit, lineLength, init, exit, helpFile, stdin, names, lookup);
  if (!in) {
    KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    STPdestroy(lookup);
    STPdestroy(names);
  }
  return in;
}

CmdInstance *CMDcreateSimple(int argLimit, int lineLength, const char *helpFile) {
  return CMDcreate(argLimit, lineLength, nullptr, nullptr, helpFile);
}

CmdInstance *CMDclone(CmdInstance *instance, const char *fileName) {
  if (!instance) return nullptr;
  FILE *file = fileName ? OSfopen(fileName, "r") : nullptr;
  if (!file) {
    KytStatusTrace(KYT__CORE_E_EXCEPTION, __FILE__, __LINE__);
    CMDprintLine(instance, "Unable to open clone file '%s'.", fileName ? fileName : "");
    return nullptr;
  }
  CmdInstance *clone =
      CMDnew(instance->argLimit, instance->lineLength, instance->initFunction,
             instance->exitFunction, instance->helpFile, file, instance->nameTable,
             instance->lookupTable);
  if (!clone) {
    KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    OSfclose(file);
    return nullptr;
  }
  clone->ownsBaseInput = 1;
  return clone;
}

void CMDdelete(CmdInstance *instance) {
  if (!instance) return;
  // A damaged instance is left as it is: its pointers cannot be trusted.
  if (memcmp(instance->check, kCheck, sizeof kCheck) != 0) {
    char seen[8];
    memcpy(seen, instance->check, 7);
    seen[7] = 0;
    OSprintErrorLine("Check field trashed, value is: '%s'", seen);
    return;
  }
  if (instance->exitFunction) instance->exitFunction(instance);
  CMDjournalOff(instance);
  CMDwaitThreads(instance);
  restoreErrorDisplay(instance);
  if (instance->transcript) OSfclose(instance->transcript);
  for (int depth = 1; depth < CMD_INPUT_STACK; depth++)
    if (instance->input[depth]) OSfclose(instance->input[depth]);
  if (instance->ownsBaseInput && instance->input[0]) OSfclose(instance->input[0]);
  memset(instance->check, 0, sizeof instance->check);
  {
    RuntimeLockHold hold(creationLock);
    leaveShare((TableShare *)instance->share);
  }
  freeInstance(instance);
}

void CMDdestroy(CmdInstance *instance) {
  if (!instance) return;
  if (memcmp(instance->check, kCheck, sizeof kCheck) == 0) {
    RuntimeLockHold hold(creationLock);
    if (instance->share) ((TableShare *)instance->share)->destroyWhenUnused = true;
  }
  CMDdelete(instance);
}

int CMDaddCommand(CmdInstance *instance, const char *name, CmdHandler handler) {
  if (!instance || !name || !*name || !handler) return 0;
  SymbolTable *lookup = instance->lookupTable;
  SymbolTable *names = instance->nameTable;
  size_t len = strlen(name);
  char *lower = kyt::detail::dupString(name);
  char *prefix = (char *)OSalloc(len + 1);
  char *lowerPrefix = (char *)OSalloc(len + 1);
  if (!lower || !prefix || !lowerPrefix) {
    OSfree(lower);
    OSfree(prefix);
    OSfree(lowerPrefix);
    return 0;
  }
  for (char *p = lower; *p; p++) *p = (char)tolower((unsigned char)*p);

  CancelHoldOff noCancel;
  STPlockExclusive(names);
  STPlockExclusive(lookup);
  // A name already registered (a clone's init function registering again)
  // changes nothing: its abbreviations stay as they are.
  if (!STPlookup(names, name)) {
    STPinsert(names, name, (void *)handler);
    STPinsert(lookup, name, (void *)handler);
    // The lower-case spelling never takes another command's full name.
    if (!STPlookup(names, lower)) STPinsert(lookup, lower, (void *)handler);
    bool taken = false;
    for (size_t n = len - 1; n >= 1; n--) {
      memcpy(prefix, name, n);
      prefix[n] = 0;
      memcpy(lowerPrefix, lower, n);
      lowerPrefix[n] = 0;
      const char *spellings[2] = {prefix, strcmp(prefix, lowerPrefix) ? lowerPrefix : nullptr};
      for (const char *p : spellings) {
        if (!p) continue;
        // An ambiguous key holds the mark, so it reads as taken.
        if (!taken && !STPlookup(lookup, p)) {
          STPinsert(lookup, p, (void *)handler);
          continue;
        }
        taken = true;
        // Shared by two commands: no spelling selects either, unless it is
        // a command's full name; the mark keeps a third one off it.
        if (!STPlookup(names, p)) STPinsert(lookup, p, &ambiguousMark);
      }
    }
  }
  STPunlockExclusive(lookup);
  STPunlockExclusive(names);
  OSfree(lower);
  OSfree(prefix);
  OSfree(lowerPrefix);
  return 1;
}

} // extern "C"

namespace kyt::detail::cmd {

CmdHandler findCommand(CmdInstance *in, const char *word) {
  CancelHoldOff noCancel;
  STPlockShared(in->lookupTable);
  CmdHandler h = (CmdHandler)lookupHandler(in->lookupTable, word);
  STPunlockShared(in->lookupTable);
  return h;
}

} // namespace kyt::detail::cmd
