// The resource manager's inside, shared by its modules (and its tests): the
// context layout, the modules searched for resources, the lifecycle, the
// reading of the open resource and the resource back end.
#ifndef KYT_RESOURCES_RMGRINT_H
#define KYT_RESOURCES_RMGRINT_H

#include <kyt/resources.h>
#include <kyt/threads.h>

#include <stddef.h>
#include <stdint.h>

struct SymbolTable;

// The first 8 bytes of every resource the manager reads: four big-endian
// 16-bit values.
struct RmgrHeader {
  uint16_t magic;   // RMGR_MAGIC
  uint16_t version; // RMGR_VERSION; 0 and 1 are older generations
  uint16_t reserved1;
  uint16_t reserved2;
};
enum { RMGR_MAGIC = 220, RMGR_VERSION = 2, RMGR_HEADER_SIZE = 8 };

// A module searched for resources (newest first).
struct RmgrModule {
  RmgrModuleHandle handle;
  unsigned char owned; // loaded by the manager, which unloads it
  RmgrModule *next;    // the next older module
  RmgrHeader header;   // of the resource last opened in this module
};

// Start and current read position inside the open resource, and its end.
struct RmgrCursor {
  const unsigned char *start;
  const unsigned char *current;
  const unsigned char *end;
};

enum {
  RMGR_CLASS_TABLES = 9,
  RMGR_XLATE_TABLES = 12,
  RMGR_TABLE_SLOTS = RMGR_CLASS_TABLES + RMGR_XLATE_TABLES,
  RMGR_SCRATCH_SIZE = 1024,
  RMGR_KNOWN_GROUPS = 8,
};

// The one process-wide resource-manager context.
struct RmgrContext {
  RmgrCharTable *tables[RMGR_TABLE_SLOTS]; // 0-8 class tables, 9-20 translation tables
  char *scratch;                           // RMGR_SCRATCH_SIZE bytes, made on first use
  unsigned char tablesLoaded;
  SymbolTable *groups; // group name -> RmgrGroup
  RmgrCursor *cursor;
  RmgrModule *modules; // newest first
  unsigned char initialising;
  void *openResource; // the loaded resource the cursor points into
  // Records of the group table lately given as handles, by their address:
  // a handle found here is not looked up by name again. Only addresses are
  // compared (a handle may be a copy of a record, or one the manager never
  // made); emptied whenever a group is deleted.
  RmgrGroup *knownGroups[RMGR_KNOWN_GROUPS];
};

namespace kyt::detail {
// The one context (null until made) and the resource-manager mutex
// (_RMGRlock). A failure to make, take or release the mutex is traced
// (source "rmgrmain") and is an assertion failure.
extern RmgrContext *rmgrContext;
extern FirstUseMutex<KytRecursiveMutex> rmgrMutex;
void rmgrLockFailed(KytStatus s);
void rmgrUnlockFailed(KytStatus s);
} // namespace kyt::detail

extern "C" {

// The context, made on first call; null when it cannot be made.
RmgrContext *_RMGRinitialize(void);
// The same, for a caller holding the mutex: the context once made, without
// locking again.
inline RmgrContext *_RMGRcontext(void) {
  return kyt::detail::rmgrContext ? kyt::detail::rmgrContext : _RMGRinitialize();
}
void _RMGRterminate(void);
void _RMGRdestroy(RmgrContext *context);
// The recursive resource-manager mutex; calls nest on one thread. Inline:
// every text lookup takes it.
inline void _RMGRlock(void) {
  KytStatus s = kyt::detail::rmgrMutex.lock();
  if (s < 0) kyt::detail::rmgrLockFailed(s);
}
inline void _RMGRunlock(void) {
  KytStatus s = kyt::detail::rmgrMutex.unlock();
  if (s < 0) kyt::detail::rmgrUnlockFailed(s);
}
// One line of the log named by KYT_RMGR_LOG; a null context with an empty
// format closes the log for good. Returns 0.
KytStatus _RMGRlog(RmgrContext *context, const char *format, ...);

RmgrGroup *_RMGRnewGroup(RmgrContext *context, const char *name, int32_t tag, RmgrModule *module);
KytStatus _RMGRreleaseGroup(RmgrContext *context, RmgrGroup *group);
KytStatus _RMGRreleaseAllGroups(RmgrContext *context);
KytStatus _RMGRunbindAllGroups(RmgrContext *context);

// Reading the open resource (under the mutex). Reads past the end of the
// resource yield zero bytes.
KytStatus _RMGRread(RmgrContext *context, void *buffer, size_t n);
uint32_t _RMGRreadInteger(RmgrContext *context, int n);
uint16_t _RMGRread16(RmgrContext *context);
uint32_t _RMGRread32(RmgrContext *context);
RmgrBlob *_RMGRreadBlob(RmgrContext *context);
long _RMGRtell(RmgrContext *context);

// Character tables: a copy of initial (null: the identity for a translation
// table, all zeros for a class table), named by a copy of name when given;
// null when there is no memory.
RmgrCharTable *_RMGRnewXlateTable(RmgrContext *context, const unsigned char *initial,
                                  const char *name);
RmgrCharTable *_RMGRnewClassTable(RmgrContext *context, const unsigned char *initial,
                                  const char *name);
// Read a translation file (lines of at most 79 characters; a "#name" line
// renames the table) or a class file (lines of at most 127 characters;
// "#bits n" selects and clears the mask, the low 8 bits of n, that the items
// after it set). The table is reset to the identity (translation) once the
// file has opened. 1 when the file was read, 0 when it cannot be opened.
int _RMGRreadXlateFile(RmgrCharTable *table, const char *path);
int _RMGRreadClassFile(RmgrCharTable *table, const char *path);
KytStatus _RMGRcheckHeader(RmgrContext *context, RmgrHeader *header);
KytStatus _RMGRcloseResource(RmgrContext *context);

// The resource back end.
KytStatus _RMGRaddModule(RmgrModuleHandle module);
KytStatus _RMGRaddProgramModule(RmgrContext *context);
KytStatus _RMGRreadIndex(RmgrContext *context);
KytStatus _RMGRopenResource(RmgrContext *context, const char *name, RmgrModule **moduleInOut);
// Text lookups, under the mutex. A group indexes its texts on first use: a
// catalogue group its catalogue's numbers, a string-table group its
// messages (kept as its ownedBuffer, read again when an index rebinds the
// group, dropped with the group or the module it was read from).
// _RMGRfindCatalogueLine takes a record of the group table itself (a copy
// shares its original's buffer); _RMGRlookupString finds that record.
KytStatus _RMGRfindCatalogueLine(RmgrContext *context, RmgrGroup *group, int number,
                                 char *buffer, int length);
KytStatus _RMGRlookupString(RmgrContext *context, RmgrGroup *group, int number, char *buffer,
                            int length);
int32_t _RMGRstringId(RmgrContext *context, RmgrGroup *group, int index);
KytStatus _RMGRgetCount(RmgrGroup *group, uint16_t *countOut);
KytStatus _RMGRfreeModules(RmgrContext *context);
KytStatus _RMGRfindLibrary(RmgrContext *context, const char *locale, const char *baseName,
                           RmgrModuleHandle *handleOut);
KytStatus _RMGRlibraryBaseName(const char *locale, const char *name, char *out);
// The module _RMGRaddProgramModule adds: null means the running program
// (tests set a resource library of their own). Returns the previous setting.
RmgrModuleHandle _RMGRsetProgramModule(RmgrModuleHandle module);
}

namespace kyt::detail {
// Frees a character table with its name and data (null allowed).
void freeCharTable(RmgrCharTable *table);
// How many contexts the manager has destroyed (OSterminate, a failed
// start-up). Group handles obtained while it read another value are gone: a
// holder of handles that outlives the manager (the error manager's default
// context) binds them again.
unsigned rmgrGeneration();
} // namespace kyt::detail

#endif
