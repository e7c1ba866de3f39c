// Lookups that give a text in a buffer of the calling thread: the fallback
// of a missing catalogue number, and messages of plain text files.
#include "errint.h"

#include <kyt/os.h>
#include <kyt/resources.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

namespace {

enum { kBufferSize = 512 };

// The calling thread's result and line buffers, and its last text fetched
// through the default context.
struct LookupBuffers {
  char result[kBufferSize];
  char line[kBufferSize];
  char *lastText;
};

std::atomic<KytThreadData *> bufferSlot{nullptr};

void deleteBufferSlot() { SYNCHdeleteThreadData(bufferSlot.exchange(nullptr)); }

void freeBuffers(void *record) {
  RMGRfreeString(((LookupBuffers *)record)->lastText);
  OSfree(record);
}

LookupBuffers *threadBuffers() {
  bool fresh;
  LookupBuffers *buffers = (LookupBuffers *)_ERRthreadRecord(
      bufferSlot, deleteBufferSlot, sizeof(LookupBuffers), fresh, freeBuffers);
  if (fresh) buffers->lastText = nullptr;
  return buffers;
}

bool skippable(const char *line) { return line[0] == '\0' || line[0] == '#'; }

// One line of at most kBufferSize - 1 characters into line. The rest of a
// longer line is read and dropped, so that it never counts as a line of its
// own (a numbered line, or the end of a continued message). The length, or
// -1 at the end of the file.
int readLine(FILE *file, char *line) {
  int n = OSreadLine(file, line, kBufferSize);
  char spill[kBufferSize];
  for (int rest = n; rest == kBufferSize - 1;) rest = OSreadLine(file, spill, kBufferSize);
  return n;
}

// The number a message line starts with; false when it starts with none.
bool lineNumber(const char *line, long *number, const char **rest) {
  const char *p = line;
  while (isspace((unsigned char)*p)) p++;
  char *end;
  long n = strtol(p, &end, 10);
  if (end == p) return false;
  *number = n;
  *rest = end;
  return true;
}

// The result when no line gives the message: defaultFormat filled with the
// number, or tooLong when that would not fit. The walk writes into a buffer
// of its own: it reports characters that are not conversions as it goes,
// and what that report shows may look a text up into result.
void defaultText(char *result, const char *defaultFormat, int number, const char *tooLong) {
  char text[kBufferSize];
  int n = _ERRformatMeasured(text, sizeof text, defaultFormat, number);
  if (n >= (int)kBufferSize) kyt::detail::copyCut(result, tooLong, kBufferSize);
  else memcpy(result, text, (size_t)n + 1);
}

} // namespace

char **_ERRlastText(ErrContext *context) {
  LookupBuffers *buffers = context == _ERRdefaultContext() ? threadBuffers() : nullptr;
  return buffers ? &buffers->lastText : &context->lastText;
}

extern "C" {

KytStatus _ERRlookupFallback(ErrContext *context, int number, const char **textOut,
                             int *baseOut, int isMessage) {
  KYT_BEGIN;
  LookupBuffers *buffers = nullptr;
  char format[kBufferSize];
  const char *builtIn = isMessage ? "Message Number %d" : "Error Number %d";
  KYT_ASSERT(textOut);
  if (!textOut) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  *textOut = nullptr;
  if (baseOut) *baseOut = number - number % 1000;
  buffers = threadBuffers();
  if (!buffers) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  *textOut = buffers->result;
  kyt::detail::errCurrentGroups(context);
  if (!context || !context->errGroup) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(RMGRgetString(context->errGroup, isMessage ? 1 : 0, format, sizeof format));
  _ERRformat(buffers->result, kBufferSize, format, number);
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT && buffers) _ERRformat(buffers->result, kBufferSize, builtIn, number);
  }
  KYT_END;
}

void ERRlookupFile(ErrContext *context, const char *path, const char *defaultFormat, int number,
                   const char **textOut) {
  LookupBuffers *buffers = threadBuffers();
  if (!buffers) return;
  char *result = buffers->result, *line = buffers->line;
  result[0] = '\0';
  if (textOut) *textOut = result;
  FILE *file = path ? OSfopen(path, "rb") : nullptr;
  if (!file) {
    defaultText(result, defaultFormat, number, "Default message too long");
    return;
  }
  bool found = false;
  const char *rest = nullptr;
  while (!found && readLine(file, line) >= 0) {
    long n = 0;
    found = !skippable(line) && lineNumber(line, &n, &rest) && n == number;
  }
  if (found) {
    while (isspace((unsigned char)*rest)) rest++;
    size_t length = kyt::detail::copyCut(result, rest, kBufferSize);
    // A backslash at the end continues the message on the next line, up to
    // an empty or comment line or the end of the file.
    while (length > 0 && result[length - 1] == '\\') {
      result[--length] = '\0';
      if (readLine(file, line) < 0 || skippable(line)) break;
      if (length + 1 + strlen(line) >= kBufferSize) break;
      result[length++] = '\n';
      length += kyt::detail::copyCut(result + length, line, kBufferSize - length);
    }
  } else {
    defaultText(result, defaultFormat, number, "Message too long");
  }
  OSfclose(file);
}

} // extern "C"
