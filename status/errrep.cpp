// Scope reports. Until error scopes exist, a report is shown the way an
// outermost scope shows it: the text and CR LF on the standard error stream.
#include "errors.h"

#include "os.h"

#include <stdio.h>

extern "C" {

KytStatus ERRreport(ErrContext *context, int type, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  KytStatus s = ERRvreport(context, type, format, ap);
  va_end(ap);
  return s;
}

KytStatus ERRvreport(ErrContext *context, int type, const char *format, va_list args) {
  (void)context;
  (void)type;
  if (!format) return 0;
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n < 0) return 0;
  char *text = (char *)OSalloc((size_t)n + 1);
  if (!text) return KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  vsnprintf(text, (size_t)n + 1, format, args);
  fprintf(stderr, "%s\r\n", text);
  OSfree(text);
  return 0;
}

} // extern "C"
