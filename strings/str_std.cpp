// Byte-string utilities.
#include "str.h"

#include "os.h"

#include <string.h>

extern "C" {

char *strsave(const char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s) + 1;
  char *copy = (char *)OSalloc(n);
  if (copy) memcpy(copy, s, n);
  return copy;
}

char *strnexttok(char *s, const char *delimiters, char **state) {
  if (!state) return nullptr;
  if (!s) s = *state;
  if (!s || !delimiters) return nullptr;
  s += strspn(s, delimiters);
  *state = s;
  if (!*s) return nullptr;
  char *end = s + strcspn(s, delimiters);
  if (*end) {
    *end = 0;
    *state = end + 1;
  } else {
    *state = end;
  }
  return s;
}

} // extern "C"
