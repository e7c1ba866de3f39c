// Small helpers shared by the platform implementations of both targets (the
// platform's own: it includes no header of the runtime).
#ifndef KYT_PLATFORM_PLATUTIL_H
#define KYT_PLATFORM_PLATUTIL_H

#include <stddef.h>
#include <string.h>

// Copies at most size-1 bytes of s into buf and terminates it; returns the
// count copied (0 when there is no room at all).
inline size_t platCopyOut(const char *s, char *buf, size_t size) {
  if (!buf || size == 0) return 0;
  size_t n = strlen(s);
  if (n >= size) n = size - 1;
  memcpy(buf, s, n);
  buf[n] = 0;
  return n;
}

#endif
