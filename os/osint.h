// Internal interface between the modules of the OS layer.
#ifndef KYT_OS_OSINT_H
#define KYT_OS_OSINT_H

#include <kyt/status.h>

#include <atomic>

// The mutex kept in slot, made with make on first use. Threads racing to make
// it keep the first one published and drop their own, and every thread that
// finds it reads a fully made mutex. Null, with make's failing status in
// *status, when it cannot be made.
template <class M>
M *_OSmutex(std::atomic<M *> &slot, KytStatus (*make)(M **), KytStatus (*drop)(M *),
            KytStatus *status) {
  *status = 0;
  M *m = slot.load(std::memory_order_acquire);
  if (m) return m;
  M *fresh = nullptr;
  *status = make(&fresh);
  if (*status < 0) {
    if (fresh) drop(fresh);
    return nullptr;
  }
  // Making it may itself have published one (the thread layer starts on
  // first use and registers with the OS layer).
  if (slot.compare_exchange_strong(m, fresh, std::memory_order_acq_rel)) return fresh;
  drop(fresh);
  return m;
}

// The OS mutex (recursive, made on first use). A failure to make, take or
// release it is traced with the source "osmain" and is an assertion failure.
void _OSlock(void);
void _OSunlock(void);

// Frees the settings-file path cache (OSterminate).
void _OSfreeIniCache(void);

// Copies at most size-1 bytes of src into dst and terminates it.
void _OScopyCut(char *dst, const char *src, size_t size);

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

#endif
