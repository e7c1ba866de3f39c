// Encoding kinds, standard-error output and the open-file budget.
#include <kyt/os.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {
int maxOpenFiles = 15;

struct EncodingKind {
  int kind;
  int cls;
  const char *language;
  const char *name;
};
// The first row doubles as the fallback of kindOf, so OS_ENC_DEFAULT has to stay first.
const EncodingKind kKinds[] = {
    {OS_ENC_DEFAULT, 1, "C", "C"},     {OS_ENC_UNICODE, 2, "unicode", "unicode"},
    {OS_ENC_SJIS, 2, "ja", "ja_sjis"}, {OS_ENC_UTF8, 2, "utf8", "utf8"},
    {OS_ENC_EUCJP, 2, "ja", "ja_euc"}, {OS_ENC_EUCCN, 2, "zh", "zh_euc"},
};
// Never fails: an unknown kind gets the default row, so callers can use the result unchecked.
const EncodingKind &kindOf(int kind) {
  for (const EncodingKind &k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[0];
}
} // namespace

extern "C" {

int OSgetLocaleEncoding(void) {
  const char *loc = OSgetenv("LOCALE");
  return loc && strcmp(loc, "japanese") == 0 ? OS_ENC_SJIS : OS_ENC_DEFAULT;
}

int OSencodingClass(int kind) { return kindOf(kind).cls; }
const char *OSencodingLanguage(int kind) { return kindOf(kind).language; }
const char *OSencodingName(int kind) { return kindOf(kind).name; }

// Matches are exact and case-sensitive; null or an unlisted name gives OS_ENC_DEFAULT. Both
// Japanese names give OS_ENC_SJIS.
int OSparseEncodingName(const char *name) {
  if (!name) return OS_ENC_DEFAULT;
  if (strcmp(name, "unicode") == 0) return OS_ENC_UNICODE;
  if (strcmp(name, "utf8") == 0) return OS_ENC_UTF8;
  if (strcmp(name, "ja_sjis") == 0 || strcmp(name, "ja_euc") == 0) return OS_ENC_SJIS;
  if (strcmp(name, "zh") == 0) return OS_ENC_EUCCN;
  return OS_ENC_DEFAULT;
}

int OSdefaultEncoding(int kind) {
  // A negative kind asks for the locale's choice, and kind then holds a class: LOCALE=japanese
  // gives OS_ENC_SJIS, class 2, which passes the test below; otherwise class 1 gives
  // OS_ENC_DEFAULT.
  if (kind < 0) kind = OSencodingClass(OSgetLocaleEncoding());
  return kind > 1 ? OS_ENC_SJIS : OS_ENC_DEFAULT;
}

int OSsameEncoding(int a, int b) {
  // The two Japanese encodings count as the same; any other kind equals only itself.
  bool ja = (a == OS_ENC_SJIS || a == OS_ENC_EUCJP) && (b == OS_ENC_SJIS || b == OS_ENC_EUCJP);
  return a == b || ja;
}

int OSprintError(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stderr, format, ap);
  va_end(ap);
  return n;
}

int OSprintErrorLine(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stderr, format, ap);
  va_end(ap);
  // The line end is written separately, so the returned count leaves it out.
  fprintf(stderr, "%s\r\n", "");
  return n;
}

int OSgetMaxOpenFiles(void) { return maxOpenFiles; }

int OSsetMaxOpenFiles(int n) {
  // Outside 1 to 15 the old budget stays in force.
  if (n < 1 || n > 15) return -1;
  maxOpenFiles = n;
  return n;
}

} // extern "C"
