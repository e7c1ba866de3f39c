// The shared format engine: the walk, and the conversions handed to the C
// library one at a time, into the sink's storage or none, so that no scratch
// buffer can overflow whatever the width, precision or value.
#include "status/kytfmt.h"

#include <stdint.h>
#include <stdio.h>

#include <cwchar>

void KytFmtSpec::addFlag(char f) {
  for (int i = 0; i < nflags; i++)
    if (flags[i] == f) return;
  flags[nflags++] = f;
}

namespace {

// The size handed on to the library with a conversion: the size its
// argument was read with (see KYTfmtConvert), so the library reads what was
// passed. A real reads a double unless its size is L, a character or a
// string the narrow kind unless its size is l, and a pointer has no size; an integer
// with L is 64 bits wide.
KytFmtSize passedSize(const KytFmtSpec &s) {
  switch (s.conv) {
  case 'c': case 's': return s.size == KYT_SZ_L ? KYT_SZ_L : KYT_SZ_NONE;
  case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    return s.size == KYT_SZ_BIGL ? KYT_SZ_LL : s.size;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    return s.size == KYT_SZ_BIGL ? KYT_SZ_BIGL : KYT_SZ_NONE;
  default: return KYT_SZ_NONE;
  }
}

char *putNumber(char *o, long long v) {
  char digits[24];
  int n = 0;
  do digits[n++] = (char)('0' + v % 10);
  while ((v /= 10) > 0);
  while (n) *o++ = digits[--n];
  return o;
}

// The conversion alone, with "*" replaced by the values read, for the library.
void subFormat(const KytFmtSpec &s, KytFmtSize size, char *out) {
  char *o = out;
  *o++ = '%';
  for (int i = 0; i < s.nflags; i++) *o++ = s.flags[i];
  if (s.hasWidth) o = putNumber(o, s.width);
  if (s.hasPrec && s.prec >= 0) {
    *o++ = '.';
    o = putNumber(o, s.prec);
  }
  static const char *const sizes[] = {"", "hh", "h", "l", "ll", "L", "j", "z", "t"};
  for (const char *z = sizes[size]; *z;) *o++ = *z++;
  *o++ = s.conv;
  *o = '\0';
}

template <class T> void one(KytFmtSink &out, const KytFmtSpec &s, KytFmtSize size, T value) {
  char fmt[64];
  subFormat(s, size, fmt);
  // The sub-format is built from a parsed conversion, never taken from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  out.produced(snprintf(out.at(), out.room(), fmt, value));
#pragma GCC diagnostic pop
}

} // namespace

size_t KYTfmtWalk(KytFmtSink &out, const char *format, va_list &ap, const KytFmtRules &rules) {
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      const char *q = p;
      if (rules.plain)
        while (*q && *q != '%') q += rules.plain(q, rules.data);
      else
        while (*q && *q != '%') q++;
      out.put(p, (size_t)(q - p));
      p = q;
      continue;
    }
    KytFmtSpec s = {};
    size_t n = rules.parse(p, ap, s, rules.data);
    if (s.conv) rules.emit(out, s, ap, rules.data);
    else out.put(p, s.literal);
    p += n ? n : 1;
  }
  return out.len;
}

void KYTfmtConvert(KytFmtSink &out, const KytFmtSpec &s, va_list &ap) {
  KytFmtSize size = passedSize(s);
  switch (s.conv) {
  case 'c':
    if (size == KYT_SZ_L) // wint_t may be narrower than int, so it arrives as int
      one(out, s, size, (wint_t)va_arg(ap, int));
    else
      one(out, s, size, va_arg(ap, int));
    return;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    if (size == KYT_SZ_BIGL) one(out, s, size, va_arg(ap, long double));
    else one(out, s, size, va_arg(ap, double));
    return;
  case 'p': one(out, s, size, va_arg(ap, void *)); return;
  case 's':
    if (size == KYT_SZ_L) one(out, s, size, va_arg(ap, const wchar_t *));
    else one(out, s, size, va_arg(ap, const char *));
    return;
  default: break;
  }
  switch (s.size) {
  case KYT_SZ_L: one(out, s, size, va_arg(ap, long)); break;
  case KYT_SZ_LL: case KYT_SZ_BIGL: one(out, s, size, va_arg(ap, long long)); break;
  case KYT_SZ_J: one(out, s, size, va_arg(ap, intmax_t)); break;
  case KYT_SZ_Z: one(out, s, size, va_arg(ap, size_t)); break;
  case KYT_SZ_T: one(out, s, size, va_arg(ap, ptrdiff_t)); break;
  default: one(out, s, size, va_arg(ap, int)); break; // h and hh arrive as int
  }
}

void KYTfmtInteger(KytFmtSink &out, const KytFmtSpec &s, int value) {
  one(out, s, KYT_SZ_NONE, value);
}

size_t KYTfmtTextLength(const KytFmtSpec &s, const char *str) {
  if (s.hasPrec && s.prec >= 0) {
    const void *end = memchr(str, '\0', (size_t)s.prec);
    return end ? (size_t)((const char *)end - str) : (size_t)s.prec;
  }
  return strlen(str);
}

void KYTfmtText(KytFmtSink &out, const KytFmtSpec &s, const char *str, size_t n) {
  size_t width = s.hasWidth ? (size_t)s.width : 0;
  bool left = s.left();
  size_t fill = width > n ? width - n : 0;
  if (!left) out.pad(fill);
  out.put(str, n);
  if (left) out.pad(fill);
}
