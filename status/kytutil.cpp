// Small helpers every layer above the platform shares: the environment
// lookup, bounded copies and string copies.
#include <kyt/base.h>

#include "platform/platform.h"

#include <ctype.h>
#include <string.h>

namespace kyt::detail {

char *getEnv(const char *name) {
  if (!name) return nullptr;
  size_t n = strlen(name);
  char *upper = (char *)OSalloc(n + 1);
  if (!upper) return nullptr;
  for (size_t i = 0; i <= n; i++) upper[i] = (char)toupper((unsigned char)name[i]);
  char *value = PLATgetenv(upper);
  OSfree(upper);
  return value;
}

size_t copyCut(char *dst, const char *src, size_t size) {
  if (size == 0) return 0;
  size_t n = strlen(src);
  if (n >= size) n = size - 1;
  memcpy(dst, src, n);
  dst[n] = 0;
  return n;
}

char *dupString(const char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char *copy = (char *)OSalloc(n);
  if (copy) memcpy(copy, s, n);
  return copy;
}

} // namespace kyt::detail
