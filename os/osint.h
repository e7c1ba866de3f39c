// Internal interface between the modules of the OS layer.
#ifndef KYT_OS_OSINT_H
#define KYT_OS_OSINT_H

#include <kyt/status.h>

// The OS mutex (recursive, made on first use). A failure to make, take or
// release it is traced with the source "osmain" and is an assertion failure.
void _OSlock(void);
void _OSunlock(void);

// Frees the settings-file path cache (OSterminate).
void _OSfreeIniCache(void);

// The path in the host's form (OSnativePath with OS_PATH_MAX) into out, which
// holds OS_PATH_MAX bytes. False for a null path or one that does not fit:
// a path cut short would name another file.
bool _OSconvertPath(const char *path, char *out);

// Joins dir, the separator and name into out (OS_PATH_MAX bytes); false
// when the result does not fit.
bool _OSjoinPath(char *out, const char *dir, const char *name);

// The find record of the entry OSreadDir returned last.
struct OSdir;
struct PlatFindData;
const PlatFindData *_OSdirEntry(const OSdir *dir);
// Whether the listing ended by a failure of the system rather than at its
// end (OSreadDir returns null in both cases).
bool _OSdirFailed(const OSdir *dir);

#endif
