// What corvane's command modules share: the command tables each area
// registers, the result variable $rc, the objects commands leave for #n,
// and the reading of arguments.
#ifndef CORVANE_CORVANE_H
#define CORVANE_CORVANE_H

#include <kyt/cmd.h>
#include <kyt/status.h>

#include <stddef.h>

namespace corvane {

// One registered command: its name (lower case), handler, and the usage
// line its handler prints when arguments are missing.
struct Command {
  const char *name;
  CmdHandler handler;
  const char *usage;
};

// The command tables of the areas, each ended by an entry with a null name.
extern const Command statusCommands[];
extern const Command scopeCommands[];
extern const Command resourceCommands[];
extern const Command osCommands[];
extern const Command memoryCommands[];
extern const Command stringCommands[];
extern const Command textCommands[];
extern const Command fileCommands[];
extern const Command threadCommands[];
extern const Command checkCommands[];

// Every table above, ended by null.
extern const Command *const allCommands[];

// Registers every command of every table with instance (its init function).
void registerCommands(CmdInstance *instance);
// The program's banner: name, version, build number, build date, system
// family.
void printBanner(CmdInstance *instance);

// ---- results ----------------------------------------------------------------------
// $rc: the text as given; a number in decimal; a status as "0" for 0, its
// name when it is a named code, else 0x%08X.
void setRc(CmdArgs *args, const char *text);
void setRcNumber(CmdArgs *args, long value);
void setRcStatus(CmdArgs *args, KytStatus status);
// The text setRcStatus gives status, in buffer (at least 64 bytes).
const char *statusText(KytStatus status, char *buffer, size_t size);

// An "expect" failed somewhere (in any thread): corvane's exit status is 1.
void noteFailure();
bool failed();

// ---- objects left for #n ------------------------------------------------------------
// The kinds of object commands make; each kind has a name for messages.
enum Kind {
  KIND_FILE,
  KIND_POOL,
  KIND_BLOCK, // a block of a pool (its owner is the pool)
  KIND_GROUP,
  KIND_LIBRARY,
  KIND_BIO,
  KIND_WORKER,
  KIND_SCOPE,
  KIND_COUNT
};
// Frees an object of the kind (at forget, and for the objects left at the
// end of the instance that made them); null where the kind needs nothing.
typedef void (*Release)(void *object, void *owner);
void setRelease(Kind kind, Release release);

// Keeps object as a kind of object of this instance and stores it for #n
// (CMDstoreResult): its number; 0, with the object released and $rc
// "failed", when it cannot be kept.
int storeObject(CmdArgs *args, Kind kind, void *object, void *owner = nullptr);
// The current instance (#n) when it is an object of that kind kept by
// storeObject; otherwise null, after saying what is current instead and
// setting $rc to "no-object".
void *currentObject(CmdArgs *args, Kind kind, void **ownerOut = nullptr);
// Drops the object from the objects kept and from the instance's #n names
// (no release is run: the caller has freed it or is freeing it).
void forgetObject(CmdArgs *args, void *object);
// Drops every object whose owner is owner (the blocks of a pool), running
// their release unless the owner frees them itself.
void forgetOwnedBy(CmdArgs *args, void *owner, bool release);
// Releases and forgets every object the instance made (its exit function).
void releaseObjects(CmdInstance *instance);
// How many objects are kept; for the threads area: the objects of a kind.
int objectCount(Kind kind);

// ---- arguments ------------------------------------------------------------------------
// Argument index as text ("" past the last one).
const char *arg(const CmdArgs *args, int index);
// True when at least count arguments follow the command word; otherwise
// prints the command's usage and sets $rc to "usage".
bool need(CmdArgs *args, int count);
// The number of argument index when it lies from low to high; otherwise
// prints "<command>: the <what> is <low> to <high>." and sets $rc to
// "usage".
bool numberIn(CmdArgs *args, int index, long low, long high, const char *what, long *value);
// The words from index on, joined by single blanks, into buffer.
const char *rest(const CmdArgs *args, int index, char *buffer, size_t size);
// A number given in decimal, 0x hexadecimal or as a code's name; false
// when word is none of them.
bool parseNumber(const char *word, long *value);
// Bytes given as hexadecimal digits (blanks allowed between pairs) into
// out; the count, or -1 when word is not hexadecimal or does not fit.
int parseHex(const char *word, unsigned char *out, int capacity);
// Prints count bytes as hexadecimal pairs, with a label.
void printHex(CmdArgs *args, const char *label, const unsigned char *bytes, size_t count);
// Prints text with every byte outside printable ASCII as \xNN.
void printEscaped(CmdArgs *args, const char *label, const char *bytes, size_t count);

} // namespace corvane

#endif
