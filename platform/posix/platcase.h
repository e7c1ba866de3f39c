// Letter case on posix: Win32 file systems ignore it, and the runtime's own
// names rely on that ("CONFIG" in one template, "config" in another; a name
// found in a listing and opened by another spelling). A path that does not
// exist as given is resolved here, component by component, without regard to
// case; a path that exists costs nothing extra, because the call on it is
// tried first.
#ifndef KYT_PLATFORM_POSIX_PLATCASE_H
#define KYT_PLATFORM_POSIX_PLATCASE_H

#include <errno.h>

// Resolves the host path (slash separators) in place: each component that
// does not exist as given becomes the entry of its directory equal to it
// without regard to case (one listing per such component), up to the first
// component that has no such entry, which stays as given (the name of a file
// about to be made). The length never changes. True when a component changed.
bool platResolveCase(char *path);

// After a call on path failed: true when it failed because a component is
// missing and resolving path changed it, so that the call is worth trying
// once more. errno is left as the call set it.
inline bool platRetryCase(char *path) {
  int err = errno;
  bool retry = (err == ENOENT || err == ENOTDIR) && platResolveCase(path);
  errno = err;
  return retry;
}

inline bool platCallFailed(int result) { return result < 0; }
inline bool platCallFailed(const void *result) { return result == nullptr; }

// Runs call (which works on path) and, when it fails for a missing
// component that resolves to another spelling, runs it again.
template <class F> auto platWithCase(char *path, F call) -> decltype(call()) {
  auto result = call();
  if (platCallFailed(result) && platRetryCase(path)) result = call();
  return result;
}

#endif
