// The error manager's printf: its rules on the shared format engine
// (kytfmt). One walk measures the text it produces and writes what fits
// into the caller's buffer: ERRvformatLength only measures, _ERRvformat and
// _ERRvformatMeasured write too. Because all share the walk, a buffer sized
// from the measured length always holds the formatted text exactly, and a
// caller with a buffer of its own measures and writes in one walk.
//
// A conversion is "%%" or "%", flags from "-+ 0#", a width (digits or "*"),
// a precision ("." and digits or "*"), a size (h, hh, l, ll, L, j, z, t) and
// one conversion character. Strings are measured and copied here; every
// other conversion goes to the engine. Anything else after a "%" is not a
// conversion: its text counts as ordinary characters and consumes no
// argument.
//
// A width or precision beyond kMaxField is taken as kMaxField: the formats
// come from message catalogues, and a field of a billion characters would
// take the C library seconds to pad and the caller a buffer of that size,
// while no report shows more than a thousand characters.
#include "errint.h"
#include "status/kytfmt.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace {

bool isConversion(char c) {
  switch (c) {
  case 'c': case 'd': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a':
  case 'A': case 'i': case 'o': case 'n': case 'p': case 's': case 'u': case 'x': case 'X':
    return true;
  default: return false;
  }
}

bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '0' || c == '#'; }

const long long kMaxField = 4096;

long long readDigits(const char *&p) {
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v <= kMaxField) v = v * 10 + (*p - '0');
    p++;
  }
  return v > kMaxField ? kMaxField : v;
}

void emitString(KytFmtSink &out, const KytFmtSpec &s, va_list &ap) {
  va_list peek;
  va_copy(peek, ap);
  const char *str = va_arg(peek, const char *);
  va_end(peek);
  if (!str || s.size == KYT_SZ_L) {
    // Wide strings, and what a null string shows, are the library's affair.
    KYTfmtConvert(out, s, ap);
    return;
  }
  (void)va_arg(ap, const char *);
  KYTfmtText(out, s, str, KYTfmtTextLength(s, str));
}

// %n stores the count so far where its argument points, in the size asked.
void storeCount(const KytFmtSpec &s, size_t count, va_list &ap) {
  void *p = va_arg(ap, void *);
  if (!p) return;
  long long n = count > (size_t)INT_MAX ? INT_MAX : (long long)count;
  switch (s.size) {
  case KYT_SZ_HH: *(signed char *)p = (signed char)n; break;
  case KYT_SZ_H: *(short *)p = (short)n; break;
  case KYT_SZ_L: *(long *)p = (long)n; break;
  case KYT_SZ_LL: case KYT_SZ_BIGL: *(long long *)p = n; break;
  case KYT_SZ_J: *(intmax_t *)p = n; break;
  case KYT_SZ_Z: *(size_t *)p = (size_t)n; break;
  case KYT_SZ_T: *(ptrdiff_t *)p = (ptrdiff_t)n; break;
  default: *(int *)p = (int)n; break;
  }
}

// Reads one conversion at format (a "%"); report: tell the user about
// characters that are not conversions.
size_t parse(const char *format, va_list &ap, KytFmtSpec &s, bool report) {
  const char *p = format + 1;
  if (*p == '%') {
    s.conv = '%';
    return 2;
  }
  while (isFlag(*p)) s.addFlag(*p++);
  if (*p == '*') {
    s.hasWidth = true;
    s.width = va_arg(ap, int);
    p++;
    if (s.width < 0) { // a negative width is "-" and its size
      s.addFlag('-');
      s.width = -s.width;
    }
    if (s.width > kMaxField) s.width = kMaxField;
  } else if (*p >= '0' && *p <= '9') {
    s.hasWidth = true;
    s.width = readDigits(p);
  }
  if (*p == '.') {
    p++;
    s.hasPrec = true;
    if (*p == '*') {
      s.prec = va_arg(ap, int);
      if (s.prec > kMaxField) s.prec = kMaxField;
      p++;
    } else {
      s.prec = readDigits(p);
    }
  }
  switch (*p) {
  case 'h': s.size = p[1] == 'h' ? KYT_SZ_HH : KYT_SZ_H; break;
  case 'l': s.size = p[1] == 'l' ? KYT_SZ_LL : KYT_SZ_L; break;
  case 'L': s.size = KYT_SZ_BIGL; break;
  case 'j': s.size = KYT_SZ_J; break;
  case 'z': s.size = KYT_SZ_Z; break;
  case 't': s.size = KYT_SZ_T; break;
  default: break;
  }
  if (s.size == KYT_SZ_HH || s.size == KYT_SZ_LL) p += 2;
  else if (s.size != KYT_SZ_NONE) p++;
  if (!isConversion(*p)) {
    // Not a conversion: its text, up to and with the offending character,
    // stands as ordinary text (at the end of the format the walk ends).
    // A "%" that ends the format is reported as itself.
    if (report) ERRprintf(nullptr, 6000, "Unknown printf format type '%c'.\n", *p ? *p : '%');
    if (*p) p++;
    s.literal = (size_t)(p - format);
    return s.literal;
  }
  s.conv = *p++;
  return (size_t)(p - format);
}

int clampLength(size_t n) { return n > (size_t)INT_MAX ? INT_MAX : (int)n; }

// The rules on the engine's inlined walk.
struct Rules {
  bool report;

  const char *plainEnd(const char *p) { return KYTfmtPlainEnd(p); }
  size_t parse(const char *p, va_list &ap, KytFmtSpec &s) { return ::parse(p, ap, s, report); }
  void emit(KytFmtSink &out, const KytFmtSpec &s, va_list &ap) {
    switch (s.conv) {
    case '%': out.put("%", 1); break;
    case 's': emitString(out, s, ap); break;
    case 'n': storeCount(s, out.len, ap); break;
    default: KYTfmtConvert(out, s, ap); break;
    }
  }
};

// One walk over format into buffer (size bytes; none with a null buffer),
// terminated when there is room; returns the full length.
int walk(char *buffer, size_t size, const char *format, va_list args, bool report) {
  KytFmtSink out = {buffer, buffer ? size : 0, 0};
  if (format && *format) {
    Rules rules = {report};
    va_list ap;
    va_copy(ap, args);
    KYTfmtWalkWith(out, format, ap, rules);
    va_end(ap);
  }
  out.finish();
  return clampLength(out.len);
}

} // namespace

int _ERRvformat(char *buffer, size_t size, const char *format, va_list args) {
  return walk(buffer, size, format, args, false);
}

int _ERRformat(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _ERRvformat(buffer, size, format, ap);
  va_end(ap);
  return n;
}

int _ERRvformatMeasured(char *buffer, size_t size, const char *format, va_list args) {
  return walk(buffer, size, format, args, true);
}

int _ERRformatMeasured(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _ERRvformatMeasured(buffer, size, format, ap);
  va_end(ap);
  return n;
}

extern "C" {

int ERRvformatLength(const char *format, va_list args) {
  return walk(nullptr, 0, format, args, true);
}

int ERRformatLength(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = ERRvformatLength(format, ap);
  va_end(ap);
  return n;
}

} // extern "C"
