// Commands of the error scopes: a scope opened by one command collects the
// reports of the commands after it (the thread's display adds them to its
// current scope), until a later command closes it; its entries can be
// listed, handled and shown in between.
#include "corvane.h"

#include <kyt/errscope.h>
#include <kyt/unicode.h>

#include <string.h>

#include <vector>

namespace corvane {
namespace {

void releaseScope(void *object, void *) { delete (KytErrorScope *)object; }

KytErrorScope *currentScope(CmdArgs *args) {
  return (KytErrorScope *)currentObject(args, KIND_SCOPE);
}

// scopeopen [quiet]: a new scope under the thread's current one, made
// current; a quiet outermost scope shows nothing when it ends.
int scopeopenCommand(CmdArgs *args) {
  KytStatus s = 0;
  int quiet = strcmp(arg(args, 1), "quiet") == 0;
  KytErrorScope *scope = new (std::nothrow) KytErrorScope(&s, KytErrorScope::open, quiet);
  if (!scope || s < 0) {
    delete scope;
    setRcStatus(args, scope ? s : KYT__CORE_E_MEMORY);
    CMDprintLine(args->instance, "scopeopen: no scope.");
    return 1;
  }
  CMDprintLine(args->instance, "Scope opened%s.", scope->record()->parent ? " inside another"
                                                                            : "");
  setRc(args, "0");
  storeObject(args, KIND_SCOPE, scope);
  return 1;
}

// scopelist: the entries of the current scope (#n), handled or not.
int scopelistCommand(CmdArgs *args) {
  KytErrorScope *scope = currentScope(args);
  if (!scope) return 1;
  int count = 0, handled = 0;
  for (KytStatus s = scope->first(); s == 0; s = scope->next()) {
    KytErrorEntry *entry = nullptr;
    if (scope->currentEntry(&entry) < 0 || !entry) break;
    size_t units = entry->text ? UCSTRlen(entry->text) : 0;
    std::vector<char> text(units * 4 + 1);
    if (entry->text) CMDntoNative(args->instance, entry->text, text.data(), text.size());
    CMDprintLine(args->instance, "  %s %d: %s", entry->handled ? "handled  " : "unhandled",
                 (int)entry->number, text.data());
    count++;
    handled += entry->handled == 1;
  }
  CMDprintLine(args->instance, "%d entries, %d handled.", count, handled);
  setRcNumber(args, count);
  return 1;
}

// scopehandle: every entry of the current scope handled (and shown).
int scopehandleCommand(CmdArgs *args) {
  KytErrorScope *scope = currentScope(args);
  if (scope) setRcStatus(args, scope->handleAll());
  return 1;
}

// scopeclose: ends the current scope, which must be the thread's innermost;
// its unhandled entries move to the enclosing scope or, outermost, are
// shown on the standard error stream.
int scopecloseCommand(CmdArgs *args) {
  KytErrorScope *scope = currentScope(args);
  if (!scope) return 1;
  if (scope->record() != KytErrorScopeCurrent()) {
    CMDprintLine(args->instance, "scopeclose: a scope opened after this one is still open.");
    setRc(args, "usage");
    return 1;
  }
  forgetObject(args, scope);
  delete scope;
  setRc(args, "0");
  return 1;
}

struct Registration {
  Registration() { setRelease(KIND_SCOPE, releaseScope); }
} registration;

} // namespace

const Command scopeCommands[] = {
    {"scopeopen", scopeopenCommand, "scopeopen [quiet]"},
    {"scopelist", scopelistCommand, "scopelist (the current scope)"},
    {"scopehandle", scopehandleCommand, "scopehandle (the current scope)"},
    {"scopeclose", scopecloseCommand, "scopeclose (the current scope, the innermost)"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
