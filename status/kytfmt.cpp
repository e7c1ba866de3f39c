// The shared format engine: the walk, integers and characters laid out here,
// and the other conversions handed to the C library one at a time, into the
// sink's storage or none, so that no scratch buffer can overflow whatever
// the width, precision or value.
#include "status/kytfmt.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <cwchar>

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
  for (const char *f = "-+ 0#"; *f; f++)
    if (s.has(*f)) *o++ = *f;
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

// A number's field: its prefix (sign, "0x"), zeros and body padded to the
// width with fill spaces, on the left unless "-" is given; with zeros behind
// the prefix instead when zeroFill allows the "0" flag and "-" is not given.
struct Field {
  size_t prefixLength, zeros, n, fill, total;
  bool left;
};

Field field(const KytFmtSpec &s, size_t prefixLength, size_t zeros, size_t n, bool zeroFill) {
  Field f = {prefixLength, zeros, n, 0, prefixLength + zeros + n, s.left()};
  if (s.hasWidth && (size_t)s.width > f.total) {
    f.fill = (size_t)s.width - f.total;
    f.total = (size_t)s.width;
    if (zeroFill && !f.left && s.has('0')) {
      f.zeros += f.fill;
      f.fill = 0;
    }
  }
  return f;
}

// Through the sink, which keeps what fits: for the end of the storage.
void putField(KytFmtSink &out, const Field &f, const char *prefix, const char *body) {
  if (!f.left) out.pad(f.fill);
  out.put(prefix, f.prefixLength);
  out.pad(f.zeros, '0');
  out.put(body, f.n);
  if (f.left) out.pad(f.fill);
}

// Straight into the storage, which the caller saw has room for the whole
// field and the terminator: writes the pieces before the body and counts
// the field; returns where the body's f.n bytes go.
char *openField(KytFmtSink &out, const Field &f, const char *prefix) {
  char *o = out.buf + out.len;
  out.len += f.total;
  if (!f.left && f.fill) {
    memset(o, ' ', f.fill);
    o += f.fill;
  }
  for (size_t i = 0; i < f.prefixLength; i++) *o++ = prefix[i];
  if (f.zeros) {
    memset(o, '0', f.zeros);
    o += f.zeros;
  }
  return o;
}

// The spaces after a left-justified body that ends at o.
void closeField(char *o, const Field &f) {
  if (f.left && f.fill) memset(o, ' ', f.fill);
}

#if defined(__SIZEOF_INT128__) && !defined(_WIN32)
// Lays out a number whose body (n bytes) is ready.
void layOut(KytFmtSink &out, const KytFmtSpec &s, const char *prefix, size_t prefixLength,
            size_t zeros, const char *body, size_t n, bool zeroFill) {
  Field f = field(s, prefixLength, zeros, n, zeroFill);
  if (out.room() <= f.total) {
    putField(out, f, prefix, body);
    return;
  }
  char *o = openField(out, f, prefix);
  memcpy(o, body, n);
  closeField(o + n, f);
}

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

const char kPairs[] = "00010203040506070809101112131415161718192021222324"
                      "25262728293031323334353637383940414243444546474849"
                      "50515253545556575859606162636465666768697071727374"
                      "75767778798081828384858687888990919293949596979899";

// The decimal digits of v written backwards, ending at end, two at a time
// from the table of pairs; returns the first digit.
char *decimal32(char *end, uint32_t v) {
  while (v >= 100) {
    end -= 2;
    memcpy(end, kPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    end -= 2;
    memcpy(end, kPairs + 2 * v, 2);
  } else {
    *--end = (char)('0' + v);
  }
  return end;
}

// The same for 64 bits: above 32 bits eight digits at a time, with one
// 64-bit division each (a library call on 32-bit targets).
char *decimal(char *end, unsigned long long v) {
  while (v > 0xFFFFFFFFu) {
    uint32_t low = (uint32_t)(v % 100000000u);
    v /= 100000000u;
    char *stop = end - 8;
    end = decimal32(end, low);
    while (end > stop) *--end = '0';
  }
  return decimal32(end, (uint32_t)v);
}

// The digits of v (not 0) in base 8, 10 or 16, written backwards ending at
// end, upper-case hexadecimal for 'X'.
inline char *digits(char *end, unsigned long long v, unsigned base, char conv) {
  if (base == 10) return v > 0xFFFFFFFFu ? decimal(end, v) : decimal32(end, (uint32_t)v);
  const char *glyphs = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned shift = base == 16 ? 4 : 3;
  for (; v; v >>= shift) *--end = glyphs[v & (base - 1)];
  return end;
}

// How many digits v (not 0) has in base 8, 10 or 16: from its bit length,
// and for decimals the power of ten at that length (a bit length b gives
// floor(b * log10 2) or one more digits; 1233 / 4096 is log10 2).
size_t digitCount(unsigned long long v, unsigned base) {
  size_t bits = 64 - (size_t)__builtin_clzll(v);
  if (base == 16) return (bits + 3) / 4;
  if (base == 8) return (bits + 2) / 3;
  static const unsigned long long powers[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL,
      100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
      100000000000ULL, 1000000000000ULL, 10000000000000ULL, 100000000000000ULL,
      1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
      1000000000000000000ULL, 10000000000000000000ULL};
  size_t t = bits * 1233 >> 12;
  return t + (v >= powers[t]);
}

// An integer conversion of a value of the given bit width (its bits in
// value), laid out by the C rules: sign or space, "0x" for "#x", at least
// the precision's digits (none for a zero value with precision 0, a leading
// zero for "#o"), padded to the width with spaces, or with zeros behind the
// sign when "0" is given without "-" and without a precision. Measuring
// only counts; with room the digits go straight to their place. Inlined in
// both callers: it is the whole work of an integer conversion, and the call
// would cost a tenth of it.
inline __attribute__((always_inline)) void layOutInteger(KytFmtSink &out, const KytFmtSpec &s,
                                                         unsigned long long value, int bits) {
  unsigned long long mask = bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
  value &= mask;
  bool isSigned = s.conv == 'd' || s.conv == 'i';
  bool negative = isSigned && ((value >> (bits - 1)) & 1);
  unsigned long long magnitude = negative ? (~value + 1) & mask : value;
  unsigned base = s.conv == 'o' ? 8 : s.conv == 'x' || s.conv == 'X' ? 16 : 10;
  // A zero has no digits of its own: the precision's zeros (at least one
  // without a precision) stand for it.
  size_t n = magnitude ? digitCount(magnitude, base) : 0;

  bool alt = s.has('#'), precision = s.hasPrec && s.prec >= 0;
  size_t minDigits = precision ? (size_t)s.prec : 1;
  size_t zeros = minDigits > n ? minDigits - n : 0;
  if (alt && base == 8 && zeros == 0) zeros = 1;
  char prefix[2];
  size_t prefixLength = 0;
  if (negative) prefix[prefixLength++] = '-';
  else if (isSigned && s.has('+')) prefix[prefixLength++] = '+';
  else if (isSigned && s.has(' ')) prefix[prefixLength++] = ' ';
  else if (alt && n && base == 16) {
    prefix[prefixLength++] = '0';
    prefix[prefixLength++] = s.conv;
  }
  Field f = field(s, prefixLength, zeros, n, !precision);
  if (out.measuring()) {
    out.len += f.total;
    return;
  }
  if (out.room() <= f.total) {
    char text[24];
    char *end = text + sizeof text;
    putField(out, f, prefix, n ? digits(end, magnitude, base, s.conv) : end);
    return;
  }
  char *o = openField(out, f, prefix) + n;
  if (n) digits(o, magnitude, base, s.conv);
  closeField(o, f);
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
  return !s.hasPrec && (s.flags & ~KytFmtSpec::bit('-')) == 0;
}

} // namespace

const unsigned char kytFmtStops[256] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 1}; // 0 and '%'

namespace {

// A printf's rules called through their pointers.
struct CalledRules {
  const KytFmtRules &rules;

  const char *plainEnd(const char *p) {
    if (!rules.plain) return KYTfmtPlainEnd(p);
    while (*p && *p != '%') p += rules.plain(p, rules.data);
    return p;
  }
  size_t parse(const char *p, va_list &ap, KytFmtSpec &s) {
    return rules.parse(p, ap, s, rules.data);
  }
  void emit(KytFmtSink &out, const KytFmtSpec &s, va_list &ap) {
    rules.emit(out, s, ap, rules.data);
  }
};

} // namespace

size_t KYTfmtWalk(KytFmtSink &out, const char *format, va_list &ap, const KytFmtRules &rules) {
  CalledRules called = {rules};
  return KYTfmtWalkWith(out, format, ap, called);
}

namespace {

// An integer conversion (d i o u x X) with its argument: laid out here, or
// by the library where its text is the library's own.
void convertInteger(KytFmtSink &out, const KytFmtSpec &s, va_list &ap) {
  if (nativeInteger(s)) {
    int bits;
    unsigned long long value = readInteger(s, ap, bits);
    layOutInteger(out, s, value, bits);
    return;
  }
  KytFmtSize size = passedSize(s);
  switch (s.size) {
  case KYT_SZ_L: one(out, s, size, va_arg(ap, long)); break;
  case KYT_SZ_LL: case KYT_SZ_BIGL: one(out, s, size, va_arg(ap, long long)); break;
  case KYT_SZ_J: one(out, s, size, va_arg(ap, intmax_t)); break;
  case KYT_SZ_Z: one(out, s, size, va_arg(ap, size_t)); break;
  case KYT_SZ_T: one(out, s, size, va_arg(ap, ptrdiff_t)); break;
  default: one(out, s, size, va_arg(ap, int)); break; // h and hh arrive as int
  }
}

} // namespace

void KYTfmtConvert(KytFmtSink &out, const KytFmtSpec &s, va_list &ap) {
  switch (s.conv) {
  case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': convertInteger(out, s, ap); return;
  default: break;
  }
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
  default: return;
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
