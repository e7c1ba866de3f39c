// The resource manager: named groups of numbered texts that ship in the
// program and in per-locale resource libraries, and byte blocks read from
// resources. Its inside is resources/rmgrint.h.
//
// A caller binds a group by name once (RMGRgetGroup) and then asks for texts
// by number. Groups listed in the program's "index" resource are string-table
// ranges; any other name is a catalogue: the USER resource of that name,
// holding "NNNNN TAB text CR LF" lines.
#ifndef KYT_RESOURCES_H
#define KYT_RESOURCES_H

#include <stddef.h>
#include <stdint.h>

#include <kyt/status.h>

// A module handle: the running program's, or a loaded resource library's.
typedef void *RmgrModuleHandle;

struct RmgrModule;
struct RmgrContext;

// A group of numbered texts. Handles live until the manager is destroyed.
struct RmgrGroup {
  int32_t firstId;     // string id of message 0 (16-bit); 0 for a catalogue group
  int32_t tag;         // 0 for groups of the index, -1 for groups made on demand
  const char *name;    // the group table's copy of the key
  unsigned char bound; // bound to a module by an index
  RmgrModule *module;  // where its texts are (or its catalogue was last found)
  uint16_t references;
  uint16_t count;      // messages of an index group; 0 for a catalogue group
  void *ownedBuffer;   // freed with the group
};

// A 256-entry character table (class or translation table).
struct RmgrCharTable {
  char *name;
  unsigned char *data;
  int length;
};

// A byte block read from a resource.
struct RmgrBlob {
  unsigned char *data;
  uint16_t length;
};

// A 16-bit Unicode code unit (the same type as the Unicode layer's UCChar).
typedef char16_t RmgrUnit;
// Converts native text into at most units 16-bit units, terminator included
// (units 0 writes nothing).
typedef void (*RmgrUnicodeConversion)(const char *text, RmgrUnit *out, int units);

extern "C" {

// ---- lifecycle --------------------------------------------------------------
// Does nothing: the manager starts on first use. Returns 0.
KytStatus RMGRstartup(void);

// ---- groups -------------------------------------------------------------------
// The group for name, made on demand, with one more reference; E_UNEXPECTED
// and a null handle when the manager cannot start or the group cannot be made.
KytStatus RMGRgetGroup(const char *name, RmgrGroup **groupOut);
// RMGRgetGroup returning the handle, null on failure.
RmgrGroup *RMGRfindGroup(const char *name);
// Returns 0 and changes nothing: groups live until the manager goes.
KytStatus RMGRreleaseGroup(RmgrGroup *group);
KytStatus RMGRgetGroupName(RmgrGroup *group, const char **nameOut);
// Message numbers run from 0 to count - 1.
KytStatus RMGRgetFirstIndex(RmgrGroup *group, uint16_t *indexOut);
KytStatus RMGRgetLastIndex(RmgrGroup *group, uint16_t *indexOut);

// ---- texts --------------------------------------------------------------------
// Copies message number of group into buffer (capacity length, 16-bit),
// always terminated. A failure is also reported as a warning; a negative
// length is refused (E_INVALIDARG) before anything is looked up.
KytStatus RMGRgetString(RmgrGroup *group, int number, char *buffer, int length);
// A new copy of the message (cut at 1023 characters); free it with
// RMGRfreeString.
KytStatus RMGRdupString(RmgrGroup *group, int number, char **stringOut);
// Frees a string of RMGRdupString (null allowed); returns null.
char *RMGRfreeString(char *string);
// The message as 16-bit units in wide (capacity wideLength units), looked up
// into 511 bytes and converted from the native encoding.
KytStatus RMGRgetUnicodeString(RmgrGroup *group, int number, RmgrUnit *wide, int wideLength);
// A new copy of the converted message (looked up as RMGRgetUnicodeString
// does, so at most 511 characters); free it with OSfree.
KytStatus RMGRdupUnicodeString(RmgrGroup *group, int number, RmgrUnit **wideOut);

// ---- byte tables ----------------------------------------------------------------
// The block (32-bit big-endian length, then the bytes) after the header of
// the USER resource name, from the newest module that has it; free it with
// _RMGRfreeBlob. A block of 64 KiB or more is refused.
KytStatus RMGRgetBlobResource(const char *name, RmgrBlob **blobOut);
// Frees data and record of a blob (null allowed); returns null.
RmgrBlob *_RMGRfreeBlob(RmgrBlob *blob);

// The manager's own character tables, loaded once (defaults, then the files
// of the locale directory) and kept until the manager goes: callers read
// them without a lock. Translation index 0 is upper case, 1 lower case,
// 2 the identity, 3 accent stripping, 4 to 11 the named tables of the locale
// directory; class index 0 is the global class table (1 to 8 stay empty).
// E_INVALIDARG for an index outside those ranges, E_UNEXPECTED for an empty
// slot or tables that cannot be loaded; the table is then null.
KytStatus RMGRgetXlateTable(int index, RmgrCharTable **tableOut);
KytStatus RMGRgetClassTable(int index, RmgrCharTable **tableOut);
// Builds and loads all tables of context; a second call keeps the first
// tables. KYT__CORE_E_MEMORY when the defaults cannot be made.
KytStatus RMGRloadTables(RmgrContext *context);

// ---- resource libraries ---------------------------------------------------------
// Loads the resource library for name and the current locale (or, failing
// that, for locale "C") in front of all other modules; its index rebinds the
// groups it lists.
KytStatus RMGRloadLanguageLibrary(const char *name);

// ---- the encoding layer's hook ------------------------------------------------
// The native-to-Unicode conversion of the Unicode queries: the encoding
// layer installs its own; null restores the built-in Latin-1 conversion.
// Returns the previous one.
RmgrUnicodeConversion _RMGRsetUnicodeConversion(RmgrUnicodeConversion conversion);
}

#endif
