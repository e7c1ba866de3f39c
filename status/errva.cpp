// The error manager's printf engine: one walk over a format that either
// measures the text it produces (ERRvformatLength) or writes it (_ERRvformat).
// Because measuring and writing share the walk, a buffer sized from the
// measured length always holds the formatted text exactly.
//
// A conversion is "%%" or "%", flags from "-+ 0#", a width (digits or "*"),
// a precision ("." and digits or "*"), a size (h, hh, l, ll, L, j, z, t) and
// one conversion character. Strings are measured and copied here; every
// other conversion is handed alone to the C library with its argument, into
// the caller's storage or none, so no scratch buffer can overflow whatever
// the width or precision. Anything else after a "%" is not a conversion: its
// text counts as ordinary characters and consumes no argument.
//
// A width or precision beyond kMaxField is taken as kMaxField: the formats
// come from message catalogues, and a field of a billion characters would
// take the C library seconds to pad and the caller a buffer of that size,
// while no report shows more than a thousand characters.
#include "errint.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <cstdio>
#include <cwchar>

namespace {

// What a conversion takes from the argument list.
enum ArgKind { ARG_INT, ARG_DOUBLE, ARG_POINTER, ARG_STRING, ARG_COUNT };

// The size letters: their text in a sub-format and how an integer is read.
enum Size { SZ_NONE, SZ_HH, SZ_H, SZ_L, SZ_LL, SZ_BIGL, SZ_J, SZ_Z, SZ_T };

ArgKind kindOf(char c) {
  switch (c) {
  case 'c': case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    return ARG_INT;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    return ARG_DOUBLE;
  case 'p':
    return ARG_POINTER;
  case 's':
    return ARG_STRING;
  default: // 'n'
    return ARG_COUNT;
  }
}

bool isConversion(char c) { return c != '\0' && strchr("cdeEfFgGaAionpsuxX", c) != nullptr; }

// Where the walk puts its text: a buffer of cap bytes, or nowhere (cap 0).
// len counts every character produced, written or not.
struct Sink {
  char *buf;
  size_t cap;
  size_t len;

  size_t room() const { return len < cap ? cap - len : 0; }
  void put(const char *s, size_t n) {
    size_t r = room();
    if (r > 1) memcpy(buf + len, s, n < r - 1 ? n : r - 1);
    len += n;
  }
  void pad(size_t n) {
    size_t r = room();
    if (r > 1) memset(buf + len, ' ', n < r - 1 ? n : r - 1);
    len += n;
  }
  // Adds what one library call produced into buf + len (or would have).
  void produced(int n) {
    if (n > 0) len += (size_t)n;
  }
  char *at() { return room() ? buf + len : nullptr; }
  void finish() {
    if (cap) buf[len < cap ? len : cap - 1] = '\0';
  }
};

// One parsed conversion.
struct Spec {
  char flags[6]; // each flag once, in the order met
  int nflags;
  bool hasWidth;
  long long width;
  bool hasPrec;
  long long prec; // negative: given as "*" with a negative value, i.e. none
  Size size;
  char conv;
};

void addFlag(Spec &s, char f) {
  for (int i = 0; i < s.nflags; i++)
    if (s.flags[i] == f) return;
  s.flags[s.nflags++] = f;
}

const long long kMaxField = 4096;

long long readDigits(const char *&p) {
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v <= kMaxField) v = v * 10 + (*p - '0');
    p++;
  }
  return v > kMaxField ? kMaxField : v;
}

// The size handed on to the library with a conversion: the size its
// argument was read with (see the emit functions), so the library reads
// what was passed. A real conversion reads a double unless its size is L, a
// character or a string reads the narrow kind unless its size is l, and a
// pointer has no size; an integer with L is 64 bits wide.
Size passedSize(const Spec &s) {
  switch (kindOf(s.conv)) {
  case ARG_INT:
    if (s.conv == 'c') return s.size == SZ_L ? SZ_L : SZ_NONE;
    return s.size == SZ_BIGL ? SZ_LL : s.size;
  case ARG_DOUBLE: return s.size == SZ_BIGL ? SZ_BIGL : SZ_NONE;
  case ARG_STRING: return s.size == SZ_L ? SZ_L : SZ_NONE;
  default: return SZ_NONE;
  }
}

// The conversion alone, with "*" replaced by the values read, for the library.
void subFormat(const Spec &s, char *out) {
  char *o = out;
  *o++ = '%';
  for (int i = 0; i < s.nflags; i++) *o++ = s.flags[i];
  if (s.hasWidth) o += sprintf(o, "%lld", s.width);
  if (s.hasPrec && s.prec >= 0) o += sprintf(o, ".%lld", s.prec);
  static const char *const sizes[] = {"", "hh", "h", "l", "ll", "L", "j", "z", "t"};
  o += sprintf(o, "%s", sizes[passedSize(s)]);
  *o++ = s.conv;
  *o = '\0';
}

template <class T> int one(Sink &out, const char *fmt, T value) {
  // The sub-format is built from a parsed conversion, never taken from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  return snprintf(out.at(), out.room(), fmt, value);
#pragma GCC diagnostic pop
}

void emitInteger(Sink &out, const Spec &s, const char *fmt, va_list &ap) {
  if (s.conv == 'c') {
    if (s.size == SZ_L) // wint_t may be narrower than int, so it arrives as int
      out.produced(one(out, fmt, (wint_t)va_arg(ap, int)));
    else
      out.produced(one(out, fmt, va_arg(ap, int)));
    return;
  }
  switch (s.size) {
  case SZ_L: out.produced(one(out, fmt, va_arg(ap, long))); break;
  case SZ_LL: case SZ_BIGL: out.produced(one(out, fmt, va_arg(ap, long long))); break;
  case SZ_J: out.produced(one(out, fmt, va_arg(ap, intmax_t))); break;
  case SZ_Z: out.produced(one(out, fmt, va_arg(ap, size_t))); break;
  case SZ_T: out.produced(one(out, fmt, va_arg(ap, ptrdiff_t))); break;
  default: out.produced(one(out, fmt, va_arg(ap, int))); break; // h and hh arrive as int
  }
}

void emitString(Sink &out, const Spec &s, const char *fmt, va_list &ap) {
  if (s.size == SZ_L) {
    out.produced(one(out, fmt, va_arg(ap, const wchar_t *)));
    return;
  }
  const char *str = va_arg(ap, const char *);
  if (!str) {
    // What a null string shows is the library's affair.
    out.produced(one(out, fmt, str));
    return;
  }
  size_t n;
  if (s.hasPrec && s.prec >= 0) {
    const void *end = memchr(str, '\0', (size_t)s.prec);
    n = end ? (size_t)((const char *)end - str) : (size_t)s.prec;
  } else {
    n = strlen(str);
  }
  size_t width = s.hasWidth ? (size_t)s.width : 0;
  bool left = memchr(s.flags, '-', (size_t)s.nflags) != nullptr;
  size_t fill = width > n ? width - n : 0;
  if (!left) out.pad(fill);
  out.put(str, n);
  if (left) out.pad(fill);
}

// %n stores the count so far where its argument points, in the size asked.
void storeCount(const Spec &s, size_t count, va_list &ap) {
  void *p = va_arg(ap, void *);
  if (!p) return;
  long long n = count > (size_t)INT_MAX ? INT_MAX : (long long)count;
  switch (s.size) {
  case SZ_HH: *(signed char *)p = (signed char)n; break;
  case SZ_H: *(short *)p = (short)n; break;
  case SZ_L: *(long *)p = (long)n; break;
  case SZ_LL: case SZ_BIGL: *(long long *)p = n; break;
  case SZ_J: *(intmax_t *)p = n; break;
  case SZ_Z: *(size_t *)p = (size_t)n; break;
  case SZ_T: *(ptrdiff_t *)p = (ptrdiff_t)n; break;
  default: *(int *)p = (int)n; break;
  }
}

// The walk. report: tell the user about characters that are not conversions.
size_t walk(Sink &out, const char *format, va_list &ap, bool report) {
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      const char *q = p;
      while (*q && *q != '%') q++;
      out.put(p, (size_t)(q - p));
      p = q;
      continue;
    }
    const char *start = p++;
    if (*p == '%') {
      out.put("%", 1);
      p++;
      continue;
    }
    Spec s = {};
    while (*p && strchr("-+ 0#", *p)) addFlag(s, *p++);
    if (*p == '*') {
      s.hasWidth = true;
      s.width = va_arg(ap, int);
      p++;
      if (s.width < 0) { // a negative width is "-" and its size
        addFlag(s, '-');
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
    case 'h': s.size = p[1] == 'h' ? SZ_HH : SZ_H; break;
    case 'l': s.size = p[1] == 'l' ? SZ_LL : SZ_L; break;
    case 'L': s.size = SZ_BIGL; break;
    case 'j': s.size = SZ_J; break;
    case 'z': s.size = SZ_Z; break;
    case 't': s.size = SZ_T; break;
    default: break;
    }
    if (s.size == SZ_HH || s.size == SZ_LL) p += 2;
    else if (s.size != SZ_NONE) p++;
    if (!isConversion(*p)) {
      // Not a conversion: its text, up to and with the offending character,
      // stands as ordinary text (at the end of the format the walk ends).
      // A "%" that ends the format is reported as itself.
      if (report) ERRprintf(nullptr, 6000, "Unknown printf format type '%c'.\n", *p ? *p : '%');
      if (*p) p++;
      out.put(start, (size_t)(p - start));
      continue;
    }
    s.conv = *p++;
    char fmt[64];
    subFormat(s, fmt);
    switch (kindOf(s.conv)) {
    case ARG_INT: emitInteger(out, s, fmt, ap); break;
    case ARG_DOUBLE:
      if (s.size == SZ_BIGL) out.produced(one(out, fmt, va_arg(ap, long double)));
      else out.produced(one(out, fmt, va_arg(ap, double)));
      break;
    case ARG_POINTER: out.produced(one(out, fmt, va_arg(ap, void *))); break;
    case ARG_STRING: emitString(out, s, fmt, ap); break;
    case ARG_COUNT: storeCount(s, out.len, ap); break;
    }
  }
  return out.len;
}

int clampLength(size_t n) { return n > (size_t)INT_MAX ? INT_MAX : (int)n; }

} // namespace

int _ERRvformat(char *buffer, size_t size, const char *format, va_list args) {
  Sink out = {buffer, buffer ? size : 0, 0};
  if (format) {
    va_list ap;
    va_copy(ap, args);
    walk(out, format, ap, false);
    va_end(ap);
  }
  out.finish();
  return clampLength(out.len);
}

int _ERRformat(char *buffer, size_t size, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = _ERRvformat(buffer, size, format, ap);
  va_end(ap);
  return n;
}

extern "C" {

int ERRvformatLength(const char *format, va_list args) {
  if (!format || !*format) return 0;
  Sink out = {nullptr, 0, 0};
  va_list ap;
  va_copy(ap, args);
  walk(out, format, ap, true);
  va_end(ap);
  return clampLength(out.len);
}

int ERRformatLength(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = ERRvformatLength(format, ap);
  va_end(ap);
  return n;
}

} // extern "C"
