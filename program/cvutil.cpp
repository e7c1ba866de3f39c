// corvane's shared helpers: registration of every area's commands, $rc, the
// objects commands leave for #n, and argument reading.
#include "corvane.h"

#include <kyt/os.h>
#include <kyt/stp.h>
#include <kyt/threads.h>

#include <atomic>
#include <ctype.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace corvane {

// Supplies what the command handlers share: a walk over the command tables, the result variable, a
// list of live objects, and the reading and printing of arguments. A handler hands a new object to
// storeObject, which puts a record at the head of the list; later commands get the object back
// through currentObject, which checks its kind. Records leave by forgetObject, forgetOwnedBy or
// releaseObjects. The list is shared by all instances, so it is touched only under objectsLock,
// while release functions run outside that lock. Checks such as numberIn and currentObject set $rc
// themselves, so a handler simply returns when they fail.
const Command *const allCommands[] = {statusCommands, scopeCommands,  resourceCommands,
                                      osCommands,     memoryCommands, stringCommands,
                                      textCommands,   fileCommands,   threadCommands,
                                      checkCommands,  nullptr};

void registerCommands(CmdInstance *instance) {
  // Both levels end at a sentinel: a null pointer closes the list of tables, and an entry with a
  // null name closes each table.
  for (const Command *const *table = allCommands; *table; table++)
    for (const Command *c = *table; c->name; c++) CMDaddCommand(instance, c->name, c->handler);
}

// ---- results --------------------------------------------------------------------------

namespace {
// Sticky: once set, nothing clears it.
std::atomic<bool> anyFailure{false};
}

void noteFailure() { anyFailure = true; }
bool failed() { return anyFailure; }

// The text goes in as an argument of "%s", so a percent sign in it is not read as a format.
void setRc(CmdArgs *args, const char *text) { CMDsetVar(args->instance, "$rc", text, "%s"); }

void setRcNumber(CmdArgs *args, long value) {
  char text[32];
  snprintf(text, sizeof text, "%ld", value);
  setRc(args, text);
}

// Returns the caller's buffer, so the call can stand inside a print call. Zero is answered before
// the table is searched, and a status without a name comes out as the eight hexadecimal digits of
// its bits.
const char *statusText(KytStatus status, char *buffer, size_t size) {
  if (status == 0) {
    snprintf(buffer, size, "0");
    return buffer;
  }
  for (int i = 0; i < kytCodeNameCount; i++)
    if (kytCodeNames[i].value == status) {
      snprintf(buffer, size, "%s", kytCodeNames[i].name);
      return buffer;
    }
  snprintf(buffer, size, "0x%08X", (unsigned)status);
  return buffer;
}

void setRcStatus(CmdArgs *args, KytStatus status) {
  char text[64];
  setRc(args, statusText(status, text, sizeof text));
}

// ---- objects -----------------------------------------------------------------------------

namespace {

// With their article, for the messages.
const char *const kKindNames[KIND_COUNT] = {"a file",           "a pool",        "a pool block",
                                            "a resource group", "a library",     "a buffered file",
                                            "a worker thread",  "an error scope"};

struct Object {
  void *object;
  Kind kind;
  void *owner;            // the pool of a block; null otherwise
  CmdInstance *instance;  // the instance that made it
  Object *next;
};

// Every object commands made, in every instance (clones run in threads).
Object *objects;
KytMutex objectsLock;
// Indexed by kind. A kind with no release function loses only its record when its objects are
// released.
Release releases[KIND_COUNT];

// The caller must hold objectsLock, here and in unlink, and may not use the record after letting
// the lock go unless it has unlinked it.
Object *find(void *object) {
  for (Object *o = objects; o; o = o->next)
    if (o->object == object) return o;
  return nullptr;
}

// Unlinks the record of object; the record, or null.
Object *unlink(void *object) {
  // Walking the links rather than the records lets the head be removed like any other record.
  for (Object **link = &objects; *link; link = &(*link)->next)
    if ((*link)->object == object) {
      Object *o = *link;
      *link = o->next;
      return o;
    }
  return nullptr;
}

// Clears the #n names of object in the instance that holds them.
void forgetNames(CmdInstance *instance, void *object) {
  if (!instance || !object) return;
  STPforgetValue(instance->instances, object);
  if (instance->currentInstance == object) instance->currentInstance = nullptr;
}

// Unlinks the newest record that matches, under the lock; null when none
// does.
template <class Match> Object *takeFirst(Match match) {
  // The lock ends with this function, so the caller runs the release function without it; ending a
  // worker, for one, can take a while. Each call starts again from the head, so changes to the
  // list between calls do no harm.
  kyt::detail::RuntimeLockHold hold(objectsLock);
  for (Object *p = objects; p; p = p->next)
    if (match(p)) return unlink(p->object);
  return nullptr;
}

} // namespace

void setRelease(Kind kind, Release release) { releases[kind] = release; }

// Takes ownership of the object in every case: when no record can be made, the object is released
// at once and must not be used again. That path sets $rc to "failed", which is why spawnCommand
// sets its "0" before calling.
int storeObject(CmdArgs *args, Kind kind, void *object, void *owner) {
  Object *o = kyt::detail::newObject<Object>();
  if (!o) {
    // An object that cannot be kept is not left for #n either.
    if (releases[kind]) releases[kind](object, owner);
    CMDprintLine(args->instance, "%s: no memory to keep the result.", arg(args, 0));
    setRc(args, "failed");
    return 0;
  }
  {
    // The old head is read and replaced under one hold, so two threads cannot lose each other's
    // record. Adding at the head keeps the list newest first.
    kyt::detail::RuntimeLockHold hold(objectsLock);
    *o = Object{object, kind, owner, args->instance, objects};
    objects = o;
  }
  return CMDstoreResult(args->instance, object);
}

void *currentObject(CmdArgs *args, Kind kind, void **ownerOut) {
  void *current = CMDcurrentInstance(args->instance);
  const char *found = nullptr;
  void *owner = nullptr;
  bool match = false;
  {
    // What is needed is copied out under the lock, since another thread may free the record
    // afterwards; the kind name is a constant string and outlives it.
    kyt::detail::RuntimeLockHold hold(objectsLock);
    if (Object *o = current ? find(current) : nullptr) {
      found = kKindNames[o->kind];
      match = o->kind == kind;
      owner = o->owner;
    }
  }
  if (match) {
    // The owner is written only on a match; on failure the caller's variable is left as it was.
    if (ownerOut) *ownerOut = owner;
    return current;
  }
  if (!current)
    CMDprintLine(args->instance, "%s: no current object; select %s with #n.", arg(args, 0),
                 kKindNames[kind]);
  else if (found)
    CMDprintLine(args->instance, "%s: the current object is %s, not %s.", arg(args, 0), found,
                 kKindNames[kind]);
  else
    CMDprintLine(args->instance, "%s: the current object was not made by a command of ours.",
                 arg(args, 0));
  setRc(args, "no-object");
  return nullptr;
}

// Drops the record and the names but does not run the release function: ending the object is the
// caller's part. An object without a record is accepted, as deleting null does nothing.
void forgetObject(CmdArgs *args, void *object) {
  Object *o;
  {
    kyt::detail::RuntimeLockHold hold(objectsLock);
    o = unlink(object);
  }
  forgetNames(args->instance, object);
  delete o;
}

// The owner must not be null, since null would match every object that has no owner. With release
// false only the records and names go.
void forgetOwnedBy(CmdArgs *args, void *owner, bool release) {
  while (Object *o = takeFirst([owner](const Object *p) { return p->owner == owner; })) {
    if (release && releases[o->kind]) releases[o->kind](o->object, o->owner);
    // Uses the instance in the record, as an owned object may have been made by another instance
    // than the one running this command.
    forgetNames(o->instance, o->object);
    delete o;
  }
}

void releaseObjects(CmdInstance *instance) {
  // Blocks go before their pools: owned objects first; otherwise the newest
  // first (error scopes end in the reverse order of their making).
  for (bool owned : {true, false}) {
    // With a pool, its block and then scopes A and B made in that order, the first pass takes the
    // block and the second takes B, A and the pool.
    while (Object *o = takeFirst([instance, owned](const Object *p) {
             return p->instance == instance && (p->owner != nullptr) == owned;
           })) {
      if (releases[o->kind]) releases[o->kind](o->object, o->owner);
      delete o;
    }
  }
}

// Counts over all instances, not just the caller's.
int objectCount(Kind kind) {
  kyt::detail::RuntimeLockHold hold(objectsLock);
  int n = 0;
  for (Object *o = objects; o; o = o->next) n += o->kind == kind;
  return n;
}

// ---- arguments ---------------------------------------------------------------------------

const char *arg(const CmdArgs *args, int index) {
  // Gives an empty string for a missing word, so callers such as spawnCommand can compare an
  // optional argument without checking the count.
  return index < args->count && args->arguments[index] ? args->arguments[index] : "";
}

bool need(CmdArgs *args, int count) {
  // The count includes the command's own word: "xmap lower abc" has a count of 3 and meets a need
  // of 2.
  if (args->count - 1 >= count) return true;
  // The usage line is found by handler, not by the word typed.
  CmdHandler handler = (CmdHandler)STPlookup(args->instance->lookupTable, arg(args, 0));
  for (const Command *const *table = allCommands; *table; table++)
    for (const Command *c = *table; c->name; c++)
      if (c->handler == handler) {
        CMDprintLine(args->instance, "Usage: %s", c->usage);
        setRc(args, "usage");
        return false;
      }
  setRc(args, "usage");
  return false;
}

bool numberIn(CmdArgs *args, int index, long low, long high, const char *what, long *value) {
  // The index is not checked here, so the caller first makes sure the argument exists, by need or
  // by the count.
  long v = (long)args->numbers[index];
  if (v >= low && v <= high) {
    *value = v;
    return true;
  }
  CMDprintLine(args->instance, "%s: the %s is %ld to %ld.", arg(args, 0), what, low, high);
  setRc(args, "usage");
  return false;
}

const char *rest(const CmdArgs *args, int index, char *buffer, size_t size) {
  size_t n = 0;
  buffer[0] = 0;
  for (int i = index; i < args->count; i++) {
    int w = snprintf(buffer + n, size - n, "%s%s", i > index ? " " : "", arg(args, i));
    // A word that does not fit is cut and ends the joining: with a size of 8, "abc" and "defgh"
    // give "abc def". The buffer stays terminated.
    if (w < 0 || (size_t)w >= size - n) break;
    n += (size_t)w;
  }
  return buffer;
}

bool parseNumber(const char *word, long *value) {
  if (!word || !*word) return false;
  char *end;
  // Codes and numbers have 32 bits on every target: a word beyond them is
  // no number (rather than one cut to another value, differently on each).
  if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
    errno = 0;
    unsigned long long v = strtoull(word + 2, &end, 16);
    // The digit test on the first character refuses a sign or space that strtoull would accept, as
    // in "0x-1". Values wrap to signed 32 bits, so 0xFFFFFFFF gives -1.
    if (end == word + 2 || *end || !isxdigit((unsigned char)word[2]) || errno || v > UINT32_MAX)
      return false;
    *value = (long)(int32_t)(uint32_t)v;
    return true;
  }
  if (isdigit((unsigned char)word[0]) || ((word[0] == '-' || word[0] == '+') && word[1])) {
    errno = 0;
    long long v = strtoll(word, &end, 10);
    // Signed and unsigned spellings are both taken: 4294967295 becomes -1, while 4294967296 is
    // refused. A malformed number fails here and is not tried as a code name.
    if (*end || errno || v < INT32_MIN || v > (long long)UINT32_MAX) return false;
    *value = (long)(int32_t)(uint32_t)v;
    return true;
  }
  for (int i = 0; i < kytCodeNameCount; i++)
    if (strcmp(kytCodeNames[i].name, word) == 0) {
      *value = kytCodeNames[i].value;
      return true;
    }
  return false;
}

int parseHex(const char *word, unsigned char *out, int capacity) {
  int n = 0;
  for (const char *p = word; *p;) {
    if (*p == ' ' || *p == ':') {
      p++;
      continue;
    }
    // Both digits of a byte must be adjacent: "82A0:41" gives three bytes, but "8 2" and "823"
    // give -1. An empty word gives 0, and so does one of separators alone.
    if (!isxdigit((unsigned char)p[0]) || !isxdigit((unsigned char)p[1]) || n >= capacity)
      return -1;
    char pair[3] = {p[0], p[1], 0};
    out[n++] = (unsigned char)strtoul(pair, nullptr, 16);
    p += 2;
  }
  return n;
}

void printHex(CmdArgs *args, const char *label, const unsigned char *bytes, size_t count) {
  std::string text;
  char pair[4];
  for (size_t i = 0; i < count; i++) {
    // Four bytes hold exactly a space, two digits and the terminator.
    snprintf(pair, sizeof pair, "%s%02X", i ? " " : "", bytes[i]);
    text += pair;
  }
  CMDprintLine(args->instance, "%s%s", label, text.c_str());
}

void printEscaped(CmdArgs *args, const char *label, const char *bytes, size_t count) {
  std::string text;
  char escape[8];
  for (size_t i = 0; i < count; i++) {
    unsigned char c = (unsigned char)bytes[i];
    // The backslash is escaped too, as \x5C, so a literal one cannot be mistaken for the start of
    // an escape.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += (char)c;
    } else {
      snprintf(escape, sizeof escape, "\\x%02X", c);
      text += escape;
    }
  }
  CMDprintLine(args->instance, "%s%s", label, text.c_str());
}

} // namespace corvane
