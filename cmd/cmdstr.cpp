// $ variables: typed values kept with their text, conversions between the
// formats, substitution into texts, and the SET and ECHO commands.
#include "cmd/cmdint.h"

#include <kyt/os.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace kyt::detail::cmd;

namespace {

// The order is fixed: CMDsetVar and CMDgetVar test for a format by its position here. They compare
// pointers, which works because knownFormat returns the entry of this table and not the caller's
// string. An entry must also fit the four bytes of Variable::format.
const char *const kFormats[] = {"%s", "%d", "%ld", "%f", "%lf", "%lx"};

// What a failed lookup points to: zero bytes, read as an empty text or a 0
// in every format.
const Variable::Number kZero = {};

// Substitution stops after this many replacements, or when the text would
// grow past this size: values that refer to each other in a cycle would
// otherwise expand for ever.
const int kMaxReplacements = 1000;
const size_t kMaxSubstitutedSize = 256 * 1024;

// name with its leading "$" (OSalloc), or null.
char *dollarName(const char *name) {
  // Both branches return a new block, so the caller frees the result even when the "$" was there
  // already.
  if (name[0] == '$') return kyt::detail::dupString(name);
  size_t n = strlen(name);
  char *s = (char *)OSalloc(n + 2);
  if (!s) return nullptr;
  s[0] = '$';
  memcpy(s + 1, name, n + 1);
  return s;
}

// The word at text, up to the next blank or tab (OSalloc); null for null.
char *dupWord(const char *text) {
  if (!text) return nullptr;
  size_t n = strcspn(text, " \t");
  char *word = (char *)OSalloc(n + 1);
  if (!word) return nullptr;
  memcpy(word, text, n);
  word[n] = 0;
  return word;
}

// Frees the record and its text; what a pointer variable points to is left alone.
void freeVariable(Variable *v) {
  if (!v) return;
  OSfree(v->text);
  delete v;
}

void recursionError(CmdInstance *in, const char *value, const char *name) {
  CMDprint(in, "Error: Variable recursion. ");
  CMDprintLine(in, "Can't substitute '%s' for '%s'.", value, name);
}

// The value passes the recursion check: it neither holds "name " nor lies
// inside it.
bool recursionFree(const char *value, const char *name) {
  // For the name "$a", the values "x $a y" and "$a" are refused, while "$ab" passes because the
  // blank marks the end of the name. Longer cycles, such as two variables that name each other,
  // pass too and are stopped by the limits in CMDsubstitute.
  size_t n = strlen(name);
  char *nameBlank = (char *)OSalloc(n + 2);
  if (!nameBlank) return false;
  memcpy(nameBlank, name, n);
  memcpy(nameBlank + n, " ", 2);
  bool ok = !strstr(value, nameBlank) && !strstr(nameBlank, value);
  OSfree(nameBlank);
  return ok;
}

} // namespace

namespace kyt::detail::cmd {

const char *knownFormat(const char *format) {
  if (!format) return nullptr;
  for (const char *f : kFormats)
    if (strcmp(f, format) == 0) return f;
  return nullptr;
}

Variable *findVariable(CmdInstance *in, const char *name) {
  if (!in || !name) return nullptr;
  // A name that has its "$" is looked up without a copy. The record found still belongs to the
  // table.
  if (name[0] == '$') return (Variable *)STPlookup(in->variables, name);
  char *full = dollarName(name);
  Variable *v = full ? (Variable *)STPlookup(in->variables, full) : nullptr;
  OSfree(full);
  return v;
}

void freeVariables(CmdInstance *in) {
  if (!in->variables) return;
  // Only the records are freed here, not the table that held them.
  STPfirst(in->variables);
  void *value;
  while (STPnext(in->variables, nullptr, &value)) freeVariable((Variable *)value);
}

void rebuildInstanceList(CmdInstance *in) {
  size_t size = 1, used = 0;
  char *list = (char *)OScalloc(size);
  StpCursor cursor;
  const char *key;
  void *value;
  STPwalkFirst(in->instances, &cursor);
  while (list && STPwalkNext(in->instances, &cursor, &key, &value)) {
    // Entries with a null pointer are left out, except #0.
    if (!value && strcmp(key, "#0") != 0) continue;
    // The current instance is found by its pointer, so two names for the same pointer are both
    // shown in parentheses.
    bool current = value == in->currentInstance;
    // The four extra bytes are two parentheses, a blank and the terminator: "(#12) " takes 7 bytes
    // with its terminator, 3 + 4.
    size_t need = used + strlen(key) + 4;
    if (need > size) {
      char *grown = (char *)OSrealloc(list, need * 2);
      // Without memory the list ends with the names gathered so far, and that part is still
      // stored.
      if (!grown) break;
      list = grown;
      size = need * 2;
    }
    used += sprintf(list + used, current ? "(%s) " : "%s ", key);
  }
  if (list) CMDsetVar(in, "$#", list, "%s");
  OSfree(list);
}

void setCommand(CmdInstance *in, const char *rest) {
  const char *eq = strchr(rest, '=');
  if (!eq) {
    // Text without an equals sign is ignored without a message; only blanks lead to the list.
    for (const char *p = rest; *p; p++)
      if (!kyt::detail::isSpace(*p)) return;
    // SET alone: every variable.
    rebuildInstanceList(in);
    StpCursor cursor;
    const char *key;
    void *value;
    STPwalkFirst(in->variables, &cursor);
    while (STPwalkNext(in->variables, &cursor, &key, &value)) {
      const char *text = value ? ((Variable *)value)->text : "";
      CMDprintLine(in, "%s = %.60s%s", key, text, strlen(text) > 60 ? "..." : "");
    }
    return;
  }
  const char *start = rest;
  while (kyt::detail::isBlank(*start)) start++;
  // The name loses the blanks on both sides, the value only those in front, so blanks at the end
  // of the line become part of the value.
  const char *end = eq;
  while (end > start && kyt::detail::isBlank(end[-1])) end--;
  const char *value = eq + 1;
  while (kyt::detail::isBlank(*value)) value++;

  size_t n = (size_t)(end - start);
  if (n == 0 || (n == 1 && start[0] == '$')) return;
  // Two bytes more than the name: one for a "$" that may be missing and one for the terminator.
  char *name = (char *)OSalloc(n + 2);
  if (!name) return;
  size_t at = 0;
  if (start[0] != '$') name[at++] = '$';
  memcpy(name + at, start, n);
  name[at + n] = 0;
  // Variables in the value are replaced now, so a later change to one of them does not reach this
  // variable. Null means that nothing was replaced or memory ran out, and the value is then stored
  // as typed.
  char *substituted = CMDsubstitute(in, value);
  const char *text = substituted ? substituted : value;
  CMDprintLine(in, "setting '%s' to '%s'.", name, text);
  CMDsetVar(in, name, text, "%s");
  OSfree(substituted);
  OSfree(name);
}

void echoCommand(CmdInstance *in, const char *line) {
  // Brings "$#" up to date before the line is searched, since the line may ask for it.
  rebuildInstanceList(in);
  const char *dollar = strchr(line, '$');
  const char *hash = strchr(line, '#');
  // The "$" is tried first because "$#" holds both signs. Only this one word is shown: a line with
  // "$a $b" prints the value of $a.
  char *word = dupWord(dollar ? dollar : hash);
  if (!word) return;
  if (dollar) {
    if (Variable *v = findVariable(in, word)) {
      char *substituted = CMDsubstitute(in, word);
      CMDprintLine(in, "%s", substituted ? substituted : v->text);
      OSfree(substituted);
    }
  } else if (void *pointer = STPlookup(in->instances, word)) {
    CMDprintLine(in, "0x%lx", (unsigned long)(uintptr_t)pointer);
  }
  OSfree(word);
}

} // namespace kyt::detail::cmd

extern "C" {

void CMDsetVar(CmdInstance *instance, const char *name, const void *value, const char *format) {
  const char *f = knownFormat(format);
  // What value means depends on the format: the text itself for %s, the pointer to keep for %lx,
  // and the address of a number for the others. That is why null is accepted for %lx alone.
  if (!instance || !name || !*name || !f || (!value && strcmp(f, "%lx") != 0)) return;
  char *full = dollarName(name);
  if (!full) return;
  Variable *old = (Variable *)STPlookup(instance->variables, full);
  if (old) {
    // The entry is emptied before its record is freed, so the table does not keep a dead pointer
    // if the new record cannot be made.
    STPinsert(instance->variables, full, nullptr);
    freeVariable(old);
  }
  Variable *v = kyt::detail::newObject<Variable>();
  // Room for the longest number: the largest double printed with %f has 309 digits, a point and 6
  // decimals. Texts do not pass through this buffer and may be longer.
  char number[512];
  const char *text = number;
  if (v) {
    *v = Variable{};
    strcpy(v->format, f);
    if (f == kFormats[0]) {
      text = (const char *)value;
    } else if (f == kFormats[5]) {
      v->value.p = value;
      // Other code depends on these exact words: split searches for "Non-NULL ptr", and
      // CMDgetString compares the whole text with "NULL ptr", which is also the end of the first.
      text = value ? "Non-NULL ptr" : "NULL ptr";
    } else if (f == kFormats[1]) {
      v->value.i = *(const int32_t *)value;
      snprintf(number, sizeof number, "%d", (int)v->value.i);
    } else if (f == kFormats[2]) {
      v->value.l = *(const long *)value;
      snprintf(number, sizeof number, "%ld", v->value.l);
    } else if (f == kFormats[3]) {
      v->value.f = *(const float *)value;
      snprintf(number, sizeof number, "%f", (double)v->value.f);
    } else {
      v->value.d = *(const double *)value;
      snprintf(number, sizeof number, "%lf", v->value.d);
    }
    v->text = kyt::detail::dupString(text);
  }
  if (!v || !v->text || !STPinsert(instance->variables, full, v)) {
    CMDprintLine(instance, "Not enough memory to allocate %s.", full);
    // The new record is not in the table, so it is freed here; the old value is already gone.
    freeVariable(v);
  }
  OSfree(full);
}

void CMDsetPointerVar(CmdInstance *instance, const char *name, const void *value) {
  CMDsetVar(instance, name, value, "%lx");
}
void CMDsetIntVar(CmdInstance *instance, const char *name, int32_t value) {
  // The address of the parameter is enough, because CMDsetVar copies the number before it returns.
  CMDsetVar(instance, name, &value, "%d");
}
void CMDsetLongVar(CmdInstance *instance, const char *name, long value) {
  CMDsetVar(instance, name, &value, "%ld");
}
void CMDsetFloatVar(CmdInstance *instance, const char *name, float value) {
  CMDsetVar(instance, name, &value, "%f");
}
void CMDsetDoubleVar(CmdInstance *instance, const char *name, double value) {
  CMDsetVar(instance, name, &value, "%lf");
}

const void *CMDgetVar(CmdInstance *instance, const char *name, const char *format) {
  const char *f = knownFormat(format);
  Variable *v = f ? findVariable(instance, name) : nullptr;
  if (!v) return &kZero;
  // The text is returned directly, while the other formats return the address of a cell; for %lx
  // the caller reads the pointer out of that cell.
  if (f == kFormats[0]) return v->text;
  if (strcmp(f, v->format) == 0) return &v->value;
  CMDprintLine(instance, "Attempting conversion from %s to %s.", v->format, f);
  // Into the record's own scratch cell: the value itself stays as it was.
  v->scratch = Variable::Number{};
  if (f == kFormats[5]) {
    unsigned long p = 0;
    // The text is read as hexadecimal whatever format made it: an integer variable with the text
    // "10" gives the pointer value 16.
    sscanf(v->text, "%lx", &p);
    v->scratch.p = (const void *)(uintptr_t)p;
  } else if (f == kFormats[1]) {
    int i = 0;
    sscanf(v->text, "%d", &i);
    v->scratch.i = i;
  } else if (f == kFormats[2]) {
    sscanf(v->text, "%ld", &v->scratch.l);
  } else if (f == kFormats[3]) {
    sscanf(v->text, "%f", &v->scratch.f);
  } else {
    sscanf(v->text, "%lf", &v->scratch.d);
  }
  return &v->scratch;
}

char *CMDsubstitute(CmdInstance *instance, const char *text) {
  // The result is a new text that the caller frees, or null when nothing was replaced or memory
  // ran out. With $a as "$b c" and $b as "x", the text "go $a" becomes "go $b c" and then "go x
  // c".
  if (!instance || !text) return nullptr;
  char *current = kyt::detail::dupString(text);
  if (!current) {
    CMDprintLine(instance, "out of memory; couldn't subst var");
    return nullptr;
  }
  bool replaced = false;
  int replacements = 0;
  size_t pos = 0;
  for (;;) {
    char *dollar = strchr(current + pos, '$');
    if (!dollar) break;
    size_t start = (size_t)(dollar - current);
    // Only a blank ends a name here, so "$a,$b" is looked up as one variable.
    size_t nameLen = strcspn(dollar, " ");
    char saved = dollar[nameLen];
    dollar[nameLen] = 0;
    Variable *v = (Variable *)STPlookup(instance->variables, dollar);
    if (!v) {
      dollar[nameLen] = saved;
      // An unknown name stays in the text as it is, and the scan goes on behind it.
      pos = start + nameLen;
      continue;
    }
    size_t valueLen = strlen(v->text);
    // The text is still cut at the name, so the rest is measured from behind it, plus 1 for the
    // saved blank. For "go $a now" with the value "xyz" that is 3 + 3 + 4 = 10. A name that ends
    // the text has no rest to measure.
    size_t newLen = start + valueLen + (saved ? strlen(dollar + nameLen + 1) + 1 : 0);
    bool bounded = replacements < kMaxReplacements && newLen < kMaxSubstitutedSize;
    if (!bounded || !recursionFree(v->text, dollar)) {
      // Reported while the name is still cut off, so that the message shows the name without the
      // rest of the text.
      recursionError(instance, v->text, dollar);
      dollar[nameLen] = saved;
      // Reaching a limit ends the whole scan and keeps what was replaced so far; a value refused
      // by the recursion check only leaves its own name standing.
      if (!bounded) break;
      pos = start + nameLen;
      continue;
    }
    // The blank has to be back before the copy below, or the rest of the text would be lost.
    dollar[nameLen] = saved;
    char *next = (char *)OSalloc(newLen + 1);
    if (!next) {
      OSfree(current);
      CMDprintLine(instance, "out of memory; couldn't subst var");
      return nullptr;
    }
    memcpy(next, current, start);
    memcpy(next + start, v->text, valueLen);
    strcpy(next + start + valueLen, current + start + nameLen);
    OSfree(current);
    current = next;
    replaced = true;
    replacements++;
    // Values that hold variables are expanded too: the scan goes on at the
    // start of the value (the text before it is scanned, and nothing there
    // can change, so its failures are not reported twice).
    pos = start;
  }
  if (!replaced) {
    OSfree(current);
    return nullptr;
  }
  return current;
}

} // extern "C"
