// Groups and the public text queries: group records with their reference
// counts in the context's group table, and the byte and Unicode string
// queries over the resource back end.
#include "rmgrint.h"

#include <kyt/os.h>
#include <kyt/stp.h>
#include <kyt/str.h>

#include <string.h>

#include <atomic>

namespace {

// Returns null when the table has no record under that name. Callers in this file hold the mutex
// across the call and their use of the result, since a release can free the record.
RmgrGroup *findGroup(RmgrContext *context, const char *name) {
  return (RmgrGroup *)STPlookup(context->groups, name);
}

// Native text taken as Latin-1, until the encoding layer installs the
// conversion of the current encoding module.
void latin1ToUnicode(const char *text, RmgrUnit *out, int units) {
  // With no units there is not even room for the terminator, so nothing is written.
  if (units <= 0) return;
  int i = 0;
  // One unit is kept for the terminator: with 4 units, "abcd" becomes "abc" and a 0. The cast
  // stops sign extension, so byte 0xE9 becomes 0x00E9.
  for (; i < units - 1 && text[i]; i++) out[i] = (unsigned char)text[i];
  out[i] = 0;
}

std::atomic<RmgrUnicodeConversion> nativeToUnicode{latin1ToUnicode};

size_t unitLength(const RmgrUnit *s) {
  size_t n = 0;
  while (s[n]) n++;
  return n;
}

const int kUnicodeLookupSize = 512;
const int kUnicodeScratchUnits = 1024;

} // namespace

extern "C" {

// Null puts the Latin-1 default back, and null is returned when that default was in place. Passing
// the returned value back in therefore restores the earlier state.
RmgrUnicodeConversion _RMGRsetUnicodeConversion(RmgrUnicodeConversion conversion) {
  RmgrUnicodeConversion previous = nativeToUnicode.exchange(conversion ? conversion : latin1ToUnicode);
  return previous == latin1ToUnicode ? nullptr : previous;
}

// Finds or creates the record for name and binds it to module. A null module leaves it unbound, so
// a later call can still bind it. The reference count is not touched here.
RmgrGroup *_RMGRnewGroup(RmgrContext *context, const char *name, int32_t tag, RmgrModule *module) {
  RmgrGroup *group = nullptr;
  KYT_BEGIN;
  _RMGRlock();
  group = findGroup(context, name);
  // A bound group keeps its module and takes only the new tag. To move a group to another module,
  // bound must be cleared first, as parseIndex does.
  if (group && group->bound) {
    _RMGRlog(context, "_RMGRnewGroup: group '%s' already exists.", name);
    group->tag = tag;
    goto done;
  }
  if (!group) {
    group = (RmgrGroup *)OScalloc(sizeof(RmgrGroup));
    if (!group) KYT_FAIL(KYT__CORE_E_MEMORY);
    group->name = STPinsert(context->groups, name, group);
    if (!group->name) KYT_FAIL(KYT__CORE_E_MEMORY);
  }
  group->tag = tag;
  group->module = module;
  group->bound = module != nullptr;
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT && group) {
      // Only a new record can get here, because an existing one skips both steps that fail. No
      // record in use is freed.
      OSfree(group);
      group = nullptr;
    }
  }
done:
  _RMGRunlock();
  return group;
}

// Takes a reference on the named group. An unknown name is no error: it gets an unbound record
// whose zeroed firstId makes lookups treat it as a catalogue group.
KytStatus RMGRgetGroup(const char *name, RmgrGroup **groupOut) {
  RmgrContext *context = _RMGRinitialize();
  RmgrGroup *group = nullptr;
  KYT_BEGIN;
  KYT_ASSERT(groupOut != nullptr);
  _RMGRlock();
  if (!context || !name) KYT_FAIL(KYT_E_UNEXPECTED);
  group = findGroup(context, name);
  if (!group) {
    // _RMGRnewGroup takes the mutex again while it is held here, so the lock must nest.
    group = _RMGRnewGroup(context, name, -1, nullptr);
    if (!group) KYT_FAIL(KYT_E_UNEXPECTED);
    _RMGRlog(context, "Created group '%s'.", name);
  }
  group->references++;
  _RMGRlog(context, "'%s' refcount == %d", name, group->references);
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT) {
      _RMGRlog(context, "failed to get group '%s'", name ? name : "");
      group = nullptr;
    }
  }
  if (groupOut) *groupOut = group;
  _RMGRunlock();
  KYT_END;
}

// Creates and counts like RMGRgetGroup, so null means failure, not an unknown name.
RmgrGroup *RMGRfindGroup(const char *name) {
  RmgrGroup *group = nullptr;
  return RMGRgetGroup(name, &group) < 0 ? nullptr : group;
}

// Leaves the count alone, so the pointer stays valid until _RMGRreleaseGroup drops the record.
KytStatus RMGRreleaseGroup(RmgrGroup *group) { return 0; }

KytStatus _RMGRreleaseGroup(RmgrContext *context, RmgrGroup *group) {
  KYT_BEGIN;
  _RMGRlock();
  if (!context || !context->groups || !group || !group->name) KYT_FAIL(KYT_E_UNEXPECTED);
  // The table must hold this very record; a copy with the same name is refused.
  if (findGroup(context, group->name) != group) KYT_FAIL(KYT__NOT_FOUND);
  group->references--;
  _RMGRlog(context, "Releasing '%s'.  Refcount now %d.", group->name, group->references);
  if (group->references == 0) {
    _RMGRlog(context, "Deleting '%s'.", group->name);
    OSfree(group->ownedBuffer);
    // knownGroup accepts a remembered pointer without a table lookup, so the cache must forget
    // this record before it is freed.
    memset(context->knownGroups, 0, sizeof context->knownGroups);
    STPremove(context->groups, group->name);
    OSfree(group);
  }
KYT_CLEANUP:
  _RMGRunlock();
  KYT_END;
}

KytStatus _RMGRreleaseAllGroups(RmgrContext *context) {
  const char *key;
  void *value;
  _RMGRlock();
  _RMGRlog(context, "Releasing all group info.");
  STPfirst(context->groups);
  while (STPnext(context->groups, &key, &value)) {
    RmgrGroup *group = (RmgrGroup *)value;
    if (!group) continue;
    // Whatever the count was, one release now brings it to 0 and deletes the record.
    group->references = 1;
    _RMGRreleaseGroup(context, group);
  }
  STPdestroy(context->groups);
  context->groups = nullptr;
  _RMGRunlock();
  return 0;
}

// Clears only the flag; module, firstId and count stay until the group is bound again.
KytStatus _RMGRunbindAllGroups(RmgrContext *context) {
  const char *key;
  void *value;
  _RMGRlock();
  STPfirst(context->groups);
  while (STPnext(context->groups, &key, &value))
    if (value) ((RmgrGroup *)value)->bound = 0;
  _RMGRunlock();
  return 0;
}

// The name belongs to the group table, so callers must not free it or use it after the group is
// deleted.
KytStatus RMGRgetGroupName(RmgrGroup *group, const char **nameOut) {
  KYT_ASSERT(group && group->name && nameOut);
  if (nameOut) *nameOut = group ? group->name : nullptr;
  return 0;
}

KytStatus RMGRgetFirstIndex(RmgrGroup *group, uint16_t *indexOut) {
  KYT_ASSERT(indexOut != nullptr);
  if (indexOut) *indexOut = 0;
  return 0;
}

KytStatus RMGRgetLastIndex(RmgrGroup *group, uint16_t *indexOut) {
  uint16_t count = 0;
  KYT_BEGIN;
  KYT_ASSERT(indexOut != nullptr);
  KYT_CHECK(_RMGRgetCount(group, &count));
KYT_CLEANUP:
  // A count of 12 gives 11. Failure gives 0, as does a group of one message, so only the status
  // tells them apart.
  if (indexOut) *indexOut = KYT_FAILED_RESULT ? 0 : (uint16_t)(count - 1);
  KYT_END;
}

KytStatus RMGRgetString(RmgrGroup *group, int number, char *buffer, int length) {
  // The lookup uses the same low 16 bits: a length of 70000 counts as 4464, and 65536 as 0, which
  // the lookup refuses.
  uint16_t capacity = (uint16_t)length;
  // A negative length is no room at all, though its low 16 bits would be.
  if (length < 0) return KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
  KYT_BEGIN;
  KYT_ASSERT(group && buffer);
  _RMGRlock();
  KYT_CHECK(_RMGRlookupString(_RMGRcontext(), group, number, buffer, length));
  if (capacity > 0) buffer[capacity - 1] = 0;
KYT_CLEANUP:
  _RMGRunlock();
  // Reported outside the mutex: the error manager may look texts up itself.
  if (KYT_FAILED_RESULT && group)
    kyt::detail::report(ERR_WARNING, "String resource not found.  %s #%d",
                        group->name ? group->name : "", (int)(int16_t)number);
  KYT_END;
}

KytStatus RMGRdupString(RmgrGroup *group, int number, char **stringOut) {
  RmgrContext *context;
  KYT_BEGIN;
  // Held until the copy is made, because the scratch buffer is shared by all users of the context.
  _RMGRlock();
  KYT_ASSERT(stringOut != nullptr);
  if (!stringOut) KYT_FAIL(KYT_E_UNEXPECTED);
  *stringOut = nullptr;
  context = _RMGRinitialize();
  if (!context) KYT_FAIL(KYT_E_UNEXPECTED);
  // Allocated on first use and kept in the context for later calls.
  if (!context->scratch) context->scratch = (char *)OSalloc(RMGR_SCRATCH_SIZE);
  if (!context->scratch) KYT_FAIL(KYT__CORE_E_MEMORY);
  KYT_CHECK(RMGRgetString(group, number, context->scratch, RMGR_SCRATCH_SIZE));
  *stringOut = strsave(context->scratch);
KYT_CLEANUP:
  _RMGRunlock();
  KYT_END;
}

// Returns null so that a caller can free and clear its pointer in one assignment.
char *RMGRfreeString(char *string) {
  OSfree(string);
  return nullptr;
}

KytStatus RMGRgetUnicodeString(RmgrGroup *group, int number, RmgrUnit *wide, int wideLength) {
  char text[kUnicodeLookupSize];
  KYT_BEGIN;
  KYT_ASSERT(group && wide);
  // Text passes through a 512-byte buffer, so at most 511 bytes reach the conversion, however
  // large wide is.
  KYT_CHECK(RMGRgetString(group, number, text, sizeof text));
  nativeToUnicode.load()(text, wide, wideLength);
KYT_CLEANUP:
  KYT_END;
}

KytStatus RMGRdupUnicodeString(RmgrGroup *group, int number, RmgrUnit **wideOut) {
  RmgrUnit *scratch = nullptr;
  size_t size;
  KYT_BEGIN;
  KYT_ASSERT(wideOut != nullptr);
  if (!wideOut) KYT_FAIL(KYT_E_UNEXPECTED);
  *wideOut = nullptr;
  scratch = (RmgrUnit *)OSalloc(kUnicodeScratchUnits * sizeof(RmgrUnit));
  if (!scratch) KYT_FAIL(KYT__CORE_E_MEMORY);
  KYT_CHECK(RMGRgetUnicodeString(group, number, scratch, kUnicodeScratchUnits));
  // Counts units up to the terminator, which an installed conversion must therefore write. Five
  // units of text need room for six.
  size = (unitLength(scratch) + 1) * sizeof(RmgrUnit);
  *wideOut = (RmgrUnit *)OSalloc(size);
  if (!*wideOut) KYT_FAIL(KYT__CORE_E_MEMORY);
  memcpy(*wideOut, scratch, size);
KYT_CLEANUP:
  OSfree(scratch);
  KYT_END;
}

} // extern "C"
