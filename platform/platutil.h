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

// Advances seed and writes six letters and digits from it to name: the next
// name a temporary file is tried under. A guessed name only costs another
// attempt, since the file is created exclusively.
inline void platNextTempName(char *name, unsigned long long *seed) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  *seed = *seed * 6364136223846793005ULL + 1442695040888963407ULL;
  unsigned long long v = *seed >> 16;
  for (int i = 0; i < 6; i++, v /= 36) name[i] = kDigits[v % 36];
}

#endif
