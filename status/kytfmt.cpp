// The shared format engine: the walk, integers and characters laid out here,
// and the other conversions handed to the C library one at a time, into the
// sink's storage or none, so that no scratch buffer can overflow whatever
// the width, precision or value.
#include "status/kytfmt.h"

#include <math.h>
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

// Integer conversions every target's library lays out as the C standard
// says. The Windows runtime does not know hh, j, z and t, gives "+" and " "
// to u, and writes no digit for "%#.0o" of zero: there its own text stands.
bool nativeInteger(const KytFmtSpec &s) {
#ifdef _WIN32
  KytFmtSize z = s.size;
  if (z != KYT_SZ_NONE && z != KYT_SZ_H && z != KYT_SZ_L && z != KYT_SZ_LL && z != KYT_SZ_BIGL)
    return false;
  if (s.conv == 'u' && (s.has('+') || s.has(' '))) return false;
  if (s.conv == 'o' && s.has('#')) return false;
#else
  (void)s;
#endif
  return true;
}

// Lays out prefix (sign, "0x"), zeros and body padded to the width: with
// zeros behind the prefix when zeroFill allows the "0" flag and "-" is not
// given, else with spaces on the left (on the right with "-"). Written
// straight into the storage when it has room.
void layOut(KytFmtSink &out, const KytFmtSpec &s, const char *prefix, size_t prefixLength,
            size_t zeros, const char *body, size_t n, bool zeroFill) {
  size_t length = prefixLength + zeros + n;
  size_t fill = s.hasWidth && (size_t)s.width > length ? (size_t)s.width - length : 0;
  bool left = s.left();
  if (zeroFill && !left && s.has('0')) {
    zeros += fill;
    fill = 0;
  }
  size_t total = prefixLength + zeros + n + fill;
  if (out.room() <= total) {
    // Measuring, or the end of the storage: the sink keeps what fits.
    if (!left) out.pad(fill);
    out.put(prefix, prefixLength);
    out.pad(zeros, '0');
    out.put(body, n);
    if (left) out.pad(fill);
    return;
  }
  char *o = out.buf + out.len;
  out.len += total;
  if (!left)
    for (size_t i = 0; i < fill; i++) *o++ = ' ';
  for (size_t i = 0; i < prefixLength; i++) *o++ = prefix[i];
  for (size_t i = 0; i < zeros; i++) *o++ = '0';
  memcpy(o, body, n);
  o += n;
  if (left)
    for (size_t i = 0; i < fill; i++) *o++ = ' ';
}

#if defined(__SIZEOF_INT128__) && !defined(_WIN32)
// "%f" of a finite double below 1e9 with at most 9 decimals, rounded as
// glibc rounds in the default rounding mode (to nearest, ties to even, on
// the exact binary value); false for anything else, which the library
// formats.
bool layOutFixed(KytFmtSink &out, const KytFmtSpec &s, double value) {
  long long p = s.hasPrec && s.prec >= 0 ? s.prec : 6;
  if (p > 9 || s.has('#') || !(fabs(value) < 1e9)) return false;
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  bool negative = bits >> 63;
  int exponent = (int)((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((1ULL << 52) - 1);
  if (exponent) mantissa |= 1ULL << 52;
  int shift = 1075 - (exponent ? exponent : 1); // value = mantissa / 2^shift
  static const uint64_t tens[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                  100000000, 1000000000};
  unsigned __int128 scaled = (unsigned __int128)mantissa * tens[p];
  uint64_t n; // below 1e9 (2^30) the shift is at least 23
  if (shift >= 127) {
    n = 0; // far below half a unit of the last decimal
  } else {
    unsigned __int128 one = (unsigned __int128)1 << shift, rest = scaled & (one - 1);
    n = (uint64_t)(scaled >> shift);
    unsigned __int128 half = one >> 1;
    if (rest > half || (rest == half && (n & 1))) n++;
  }
  char body[32];
  char *o = body + sizeof body;
  for (long long i = 0; i < p; i++, n /= 10) *--o = (char)('0' + n % 10);
  if (p) *--o = '.';
  do *--o = (char)('0' + n % 10);
  while (n /= 10);
  char prefix = negative ? '-' : s.has('+') ? '+' : s.has(' ') ? ' ' : 0;
  layOut(out, s, &prefix, prefix ? 1 : 0, 0, o, (size_t)(body + sizeof body - o), true);
  return true;
}
#endif

// An integer conversion of a value of the given bit width (its bits in
// value), laid out by the C rules: sign or space, "0x" for "#x", at least
// the precision's digits (none for a zero value with precision 0, a leading
// zero for "#o"), padded to the width with spaces, or with zeros behind the
// sign when "0" is given without "-" and without a precision.
void layOutInteger(KytFmtSink &out, const KytFmtSpec &s, unsigned long long value, int bits) {
  unsigned long long mask = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
  value &= mask;
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  bool negative = isSigned && ((value >> (bits - 1)) & 1);
  unsigned long long magnitude = negative ? (~value + 1) & mask : value;

  // The digits, written backwards from the end of text; each base with its
  // own constant divisor, decimals two at a time.
  char text[24];
  char *end = text + sizeof text, *d = end;
  unsigned base = s.conv == 'o' ? 8 : s.conv == 'x' || s.conv == 'X' ? 16 : 10;
  if (base == 10) {
    static const char pairs[] = "00010203040506070809101112131415161718192021222324"
                                "25262728293031323334353637383940414243444546474849"
                                "50515253545556575859606162636465666768697071727374"
                                "75767778798081828384858687888990919293949596979899";
    for (; magnitude > 0xFFFFFFFFu; magnitude /= 10) *--d = (char)('0' + magnitude % 10);
    uint32_t m = (uint32_t)magnitude;
    for (; m >= 100; m /= 100) {
      d -= 2;
      memcpy(d, pairs + 2 * (m % 100), 2);
    }
    if (m >= 10) {
      d -= 2;
      memcpy(d, pairs + 2 * m, 2);
    } else if (m) {
      *--d = (char)('0' + m);
    }
  } else {
    const char *glyphs = s.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    unsigned shift = base == 16 ? 4 : 3;
    for (; magnitude; magnitude >>= shift) *--d = glyphs[magnitude & (base - 1)];
  }
  size_t n = (size_t)(end - d);

  bool alt = s.has('#'), precision = s.hasPrec && s.prec >= 0;
  size_t minDigits = precision ? (size_t)s.prec : 1;
  size_t zeros = minDigits > n ? minDigits - n : 0;
  if (alt && s.conv == 'o' && zeros == 0) zeros = 1;
  char prefix[2];
  size_t prefixLength = 0;
  if (negative) prefix[prefixLength++] = '-';
  else if (isSigned && s.has('+')) prefix[prefixLength++] = '+';
  else if (isSigned && s.has(' ')) prefix[prefixLength++] = ' ';
  else if (alt && n && base == 16) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = s.conv;
  }
  layOut(out, s, prefix, prefixLength, zeros, d, n, !precision);
}

// Reads an integer argument as the size says; bits gets its width.
unsigned long long readInteger(const KytFmtSpec &s, va_list &ap, int &bits) {
  switch (s.size) {
  case KYT_SZ_L: bits = (int)sizeof(long) * 8; return (unsigned long long)va_arg(ap, long);
  case KYT_SZ_LL: case KYT_SZ_BIGL: bits = 64; return (unsigned long long)va_arg(ap, long long);
  case KYT_SZ_J: bits = (int)sizeof(intmax_t) * 8; return (unsigned long long)va_arg(ap, intmax_t);
  case KYT_SZ_Z: bits = (int)sizeof(size_t) * 8; return (unsigned long long)va_arg(ap, size_t);
  case KYT_SZ_T: bits = (int)sizeof(ptrdiff_t) * 8; return (unsigned long long)va_arg(ap, ptrdiff_t);
  case KYT_SZ_H: bits = 16; break;
  case KYT_SZ_HH: bits = 8; break;
  default: bits = (int)sizeof(int) * 8; break;
  }
  return (unsigned long long)(long long)va_arg(ap, int); // h and hh arrive as int
}

// A narrow character without flags other than "-" and without precision is
// its byte padded to the width; the rest is the library's.
bool plainCharacter(const KytFmtSpec &s) {
  return !s.hasPrec && (s.nflags == 0 || (s.nflags == 1 && s.flags[0] == '-'));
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
        q += strcspn(q, "%");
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
    if (size == KYT_SZ_L) { // wint_t may be narrower than int, so it arrives as int
      one(out, s, size, (wint_t)va_arg(ap, int));
    } else if (plainCharacter(s)) {
      char c = (char)(unsigned char)va_arg(ap, int);
      KYTfmtText(out, s, &c, 1);
    } else {
      one(out, s, size, va_arg(ap, int));
    }
    return;
  case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
    if (size == KYT_SZ_BIGL) {
      one(out, s, size, va_arg(ap, long double));
      return;
    }
    {
      double value = va_arg(ap, double);
#if defined(__SIZEOF_INT128__) && !defined(_WIN32)
      if (s.conv == 'f' && layOutFixed(out, s, value)) return;
#endif
      one(out, s, size, value);
    }
    return;
  case 'p': one(out, s, size, va_arg(ap, void *)); return;
  case 's':
    if (size == KYT_SZ_L) one(out, s, size, va_arg(ap, const wchar_t *));
    else one(out, s, size, va_arg(ap, const char *));
    return;
  default: break;
  }
  if (nativeInteger(s)) {
    int bits;
    unsigned long long value = readInteger(s, ap, bits);
    layOutInteger(out, s, value, bits);
    return;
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
  if (s.conv == 'c') {
    if (!plainCharacter(s)) {
      one(out, s, KYT_SZ_NONE, value);
      return;
    }
    char c = (char)(unsigned char)value;
    KYTfmtText(out, s, &c, 1);
    return;
  }
  if (nativeInteger(s))
    layOutInteger(out, s, (unsigned long long)(long long)value, (int)sizeof(int) * 8);
  else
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
