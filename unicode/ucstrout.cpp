// Unicode formatted output: the rules of this printf on the shared format
// engine (status/kytfmt). The engine walks the format and converts numbers;
// this module reads the specifications (UCSTRparseSpec), converts %S and %C
// to the target's encoding and measures by its own table, an upper bound
// for %S and %C: the target's most bytes for every character.
#include <kyt/ucstrout.h>

#include <kyt/errors.h>
#include <kyt/status.h>

#include "platform/platform.h"
#include "status/kytfmt.h"

#include <limits.h>
#include <string.h>

namespace {

// A width or precision above this counts as this: no transcript line is
// anywhere near it, and a field of billions of bytes would be a buffer of
// that size.
const int kMaxField = 1 << 16;

// The output encoding of one call.
struct Target {
  EcmRecord *ecm; // null with utf8
  bool utf8;
  size_t maxBytes; // the most bytes one character takes
  bool report;     // tell the user about unknown conversions
};

Target resolve(EcmRecord *target, bool report) {
  if (target == UCSTR_TARGET_UTF8) return {nullptr, true, 3, report};
  EcmRecord *ecm = target ? target : UCSTRensureDefaultEcm();
  size_t most = UCSTRnativeMaxBytes(ecm);
  return {ecm, false, most ? most : 1, report};
}

bool isConversion(char c) {
  switch (c) {
  case 'c': case 'C': case 'd': case 'e': case 'E': case 'f': case 'g': case 'G': case 'i':
  case 'o': case 'n': case 'p': case 's': case 'S': case 'u': case 'x': case 'X':
    return true;
  default:
    return false;
  }
}

bool isInteger(char c) {
  switch (c) {
  case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': return true;
  default: return false;
  }
}

int readField(const char *&p) {
  int v = 0;
  while (*p >= '0' && *p <= '9') {
    if (v < kMaxField) v = v * 10 + (*p - '0');
    p++;
  }
  return v > kMaxField ? kMaxField : v;
}

char parseSpec(const char *format, va_list *args, size_t *length, UcstrFormatSpec *s,
               bool report) {
  *s = UcstrFormatSpec();
  s->size = 'i';
  s->conversion = '?';
  if (*format != '%') {
    *length = 1;
    return '?';
  }
  if (format[1] == '%') {
    *length = 2;
    return s->conversion = '%';
  }
  const char *p = format + 1;
  for (;; p++) {
    if (*p == '-') s->minus = true;
    else if (*p == '+') s->plus = true;
    else if (*p == ' ') s->space = true;
    else if (*p == '0') s->zero = true;
    else if (*p == '#') s->alternate = true;
    else break;
  }
  if (*p == '*') {
    p++;
    s->widthFromArgument = true;
    long long w = va_arg(*args, int);
    if (w < 0) { // printed left-justified at its absolute value
      s->minus = true;
      w = -w;
    }
    s->width = w > kMaxField ? kMaxField : (int)w;
  } else {
    s->width = readField(p);
  }
  if (*p == '.') {
    p++;
    s->hasPrecision = true;
    if (*p == '*') {
      p++;
      s->precisionFromArgument = true;
      int v = va_arg(*args, int);
      if (v < 0) s->hasPrecision = false; // a negative precision is none
      else s->precision = v > kMaxField ? kMaxField : v;
    } else {
      s->precision = readField(p);
    }
  }
  if (*p == 'h' || *p == 'l' || *p == 'L') s->size = *p++;
  if (isConversion(*p)) {
    s->conversion = *p++;
  } else if (*p && report) {
    ERRprintf(nullptr, 6000, "Unknown printf specification type '%c'.\n", *p);
  }
  *length = (size_t)(p - format);
  return s->conversion;
}

// The record in the engine's terms; the size is what this printf reads.
void toEngine(const UcstrFormatSpec &u, KytFmtSpec &s) {
  if (u.minus) s.addFlag('-');
  if (u.plus) s.addFlag('+');
  if (u.space) s.addFlag(' ');
  if (u.zero) s.addFlag('0');
  if (u.alternate) s.addFlag('#');
  s.hasWidth = u.width > 0;
  s.width = u.width;
  s.hasPrec = u.hasPrecision;
  s.prec = u.hasPrecision ? u.precision : -1;
  s.conv = u.conversion == '?' ? '\0' : u.conversion;
  // Only integers take a size: h and l are read as the C library reads
  // them. Reals, strings and characters are always double, char * and int.
  if (isInteger(s.conv))
    s.size = u.size == 'h' ? KYT_SZ_H : u.size == 'l' ? KYT_SZ_L : KYT_SZ_NONE;
  s.literal = 0; // an unknown character is copied as ordinary text
}

size_t parse(const char *p, va_list &ap, KytFmtSpec &s, void *data) {
  UcstrFormatSpec u;
  size_t length;
  parseSpec(p, &ap, &length, &u, static_cast<Target *>(data)->report);
  toEngine(u, s);
  // An L integer takes a real; remembered in the size for emit.
  if (u.size == 'L' && (isInteger(s.conv) || s.conv == 'c')) s.size = KYT_SZ_BIGL;
  return length;
}

// A backslash stands with the byte after it; a lead byte of the process's
// ANSI code page with its trail byte (the format is native text), so that a
// trail byte 0x5C is no escape.
size_t plain(const char *p, void *) {
  if (*p == '\\') return p[1] ? 2 : 1;
  if ((unsigned char)*p < 0x80) return 1;
  return (size_t)(PLATcharNext(p, p + 2) - p);
}

// A real out of the 32-bit range, or not a number, gives the value the
// 32-bit build gives.
int toInt32(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return INT_MIN;
  return (int)v;
}

size_t charBytes(const Target &t, const char *p) {
  if (t.utf8) {
    unsigned char c = (unsigned char)*p;
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (size_t i = 1; i < n; i++)
      if (!p[i]) return i;
    return n;
  }
  size_t n = UCSTRnativeCharBytes(p, t.ecm);
  return n ? n : 1;
}

// The bytes of native (n of them) a precision keeps, never half a character.
size_t keep(const Target &t, const KytFmtSpec &s, const char *native, size_t n) {
  if (!s.hasPrec || s.prec < 0 || (size_t)s.prec >= n) return n;
  size_t limit = (size_t)s.prec, i = 0;
  while (i < n) {
    size_t step = charBytes(t, native + i);
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

// The units of src converted for the target into dst of size bytes.
void convert(const Target &t, const UCChar *src, char *dst, size_t size) {
  dst[0] = '\0';
  if (t.utf8) UCSTRntoUTF8(src, dst, size);
  else UCSTRntoNative(src, dst, t.ecm, size);
}

// Lays out units of src converted for the target. The conversion never
// takes more than units times the target's most bytes, so the table's
// figure for the field holds whatever is written: the measure counts the
// figure and converts nothing.
void emitNative(KytFmtSink &out, const Target &t, const KytFmtSpec &s, const UCChar *src,
                size_t units, size_t figure) {
  if (out.measuring()) {
    out.len += figure;
    return;
  }
  // Converted apart, never in place: a converter may write whole words past
  // what it produces, up to the size it is given, and the destination gets
  // nothing past the text and its terminator.
  size_t size = units * t.maxBytes + 1;
  char local[512];
  char *native = size <= sizeof local ? local : static_cast<char *>(OSalloc(size));
  if (!native) {
    KYT_ASSERT_FAILED();
    return;
  }
  convert(t, src, native, size);
  KYTfmtText(out, s, native, keep(t, s, native, strlen(native)));
  if (native != local) OSfree(native);
}

size_t fieldLength(const KytFmtSpec &s, size_t length) {
  if (s.hasPrec && s.prec > 0 && (size_t)s.prec < length) length = (size_t)s.prec;
  size_t width = s.hasWidth ? (size_t)s.width : 0;
  return length > width ? length : width;
}

void emit(KytFmtSink &out, const KytFmtSpec &s, va_list &ap, void *data) {
  const Target &t = *static_cast<Target *>(data);
  switch (s.conv) {
  case '%': out.put("%", 1); return;
  case 'n': (void)va_arg(ap, void *); return;
  case 's': {
    const char *str = va_arg(ap, const char *);
    if (!str) str = "";
    size_t field = fieldLength(s, strlen(str));
    if (field < 1) return;
    size_t before = out.len;
    KYTfmtText(out, s, str, KYTfmtTextLength(s, str));
    if (out.measuring() && out.len - before < field) out.len = before + field;
    return;
  }
  case 'S': {
    const UCChar *text = va_arg(ap, const UCChar *);
    size_t units = text ? UCSTRlen(text) : 0;
    size_t field = fieldLength(s, units);
    if (field < 1) return;
    emitNative(out, t, s, text ? text : u"", units, t.maxBytes * field);
    return;
  }
  case 'C': {
    UCChar unit[2] = {(UCChar)va_arg(ap, int), 0};
    size_t width = s.hasWidth ? (size_t)s.width : 0;
    emitNative(out, t, s, unit, 1, width > t.maxBytes ? width : t.maxBytes);
    return;
  }
  default: break;
  }
  if (s.size == KYT_SZ_BIGL) {
    KYTfmtInteger(out, s, toInt32(va_arg(ap, double)));
    return;
  }
  KYTfmtConvert(out, s, ap);
}

size_t walk(EcmRecord *target, char *destination, const char *format, va_list args, bool report) {
  KytFmtSink out = {destination, destination ? (size_t)INT_MAX : 0, 0};
  if (format && *format) {
    Target t = resolve(target, report);
    KytFmtRules rules = {parse, emit, plain, &t};
    va_list ap;
    va_copy(ap, args);
    KYTfmtWalk(out, format, ap, rules);
    va_end(ap);
  }
  out.finish();
  return out.len;
}

} // namespace

extern "C" {

char UCSTRparseSpec(const char *format, va_list *args, size_t *length, UcstrFormatSpec *spec) {
  return parseSpec(format, args, length, spec, true);
}

size_t UCSTRvformatLength(EcmRecord *target, const char *format, va_list args) {
  return walk(target, nullptr, format, args, false);
}

size_t UCSTRvsprintf(EcmRecord *target, char *destination, const char *format, va_list args) {
  if (!destination) return 0;
  return walk(target, destination, format, args, true);
}

size_t UCSTRvfprintf(EcmRecord *target, FILE *stream, const char *format, va_list args) {
  if (!stream) return 0;
  size_t measure = UCSTRvformatLength(target, format, args);
  char *buffer = static_cast<char *>(OSalloc(measure + 1));
  if (!buffer) {
    KYT_ASSERT_FAILED();
    return 0;
  }
  size_t n = UCSTRvsprintf(target, buffer, format, args);
  // Everything formatted is written, zero bytes from %c included.
  size_t written = fwrite(buffer, 1, n, stream);
  OSfree(buffer);
  return written;
}

#define KYT_VARIADIC(call)                                                                     \
  va_list ap;                                                                                  \
  va_start(ap, format);                                                                        \
  size_t n = call;                                                                             \
  va_end(ap);                                                                                  \
  return n

size_t UCSTRformatLength(const char *format, ...) {
  KYT_VARIADIC(UCSTRvformatLength(nullptr, format, ap));
}
size_t UCSTRformatLengthUTF8(const char *format, ...) {
  KYT_VARIADIC(UCSTRvformatLength(UCSTR_TARGET_UTF8, format, ap));
}
size_t UCSTRformatLengthEcm(EcmRecord *ecm, const char *format, ...) {
  KYT_VARIADIC(UCSTRvformatLength(ecm, format, ap));
}
size_t UCSTRsprintf(char *destination, const char *format, ...) {
  KYT_VARIADIC(UCSTRvsprintf(nullptr, destination, format, ap));
}
size_t UCSTRsprintfUTF8(char *destination, const char *format, ...) {
  KYT_VARIADIC(UCSTRvsprintf(UCSTR_TARGET_UTF8, destination, format, ap));
}
size_t UCSTRsprintfEcm(EcmRecord *ecm, char *destination, const char *format, ...) {
  KYT_VARIADIC(UCSTRvsprintf(ecm, destination, format, ap));
}
size_t UCSTRfprintf(FILE *stream, const char *format, ...) {
  KYT_VARIADIC(UCSTRvfprintf(nullptr, stream, format, ap));
}
size_t UCSTRfprintfUTF8(FILE *stream, const char *format, ...) {
  KYT_VARIADIC(UCSTRvfprintf(UCSTR_TARGET_UTF8, stream, format, ap));
}
size_t UCSTRfprintfEcm(EcmRecord *ecm, FILE *stream, const char *format, ...) {
  KYT_VARIADIC(UCSTRvfprintf(ecm, stream, format, ap));
}
size_t UCSTRprintf(const char *format, ...) {
  KYT_VARIADIC(UCSTRvfprintf(nullptr, stdout, format, ap));
}

} // extern "C"
