// Internals shared by the modules of the progress subsystem: the diagnostic
// lines and the default lock functions.
#ifndef KYT_PROGRESS_PROGINT_H
#define KYT_PROGRESS_PROGINT_H

#include <kyt/progress.h>
#include <kyt/threads.h>
#include <kyt/unicode.h>

#include <initializer_list>

namespace kyt::detail {

// With VERBOSE set: the literal message text with its named arguments,
// committed as an entry of the calling thread's current error scope.
void progressTrace(const char *text, std::initializer_list<NamedArg> args = {});

// The default lock and unlock functions: acquire and release the KytMutex
// that lockData points at; KYT__CORE_E_MEMORY for a null lockData.
KytStatus progressLock(void *lockData);
KytStatus progressUnlock(void *lockData);

// Makes a lock for *lockData if it has none. Racing callers publish one, and
// the others drop theirs. KYT__CORE_E_MEMORY when none can be made.
KytStatus progressMakeLock(void **lockData);
void progressDeleteLock(void *lockData);

} // namespace kyt::detail

#endif
