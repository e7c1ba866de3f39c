// The format engine shared by the runtime's printf functions: the error
// manager's (errva) and the Unicode printf (unicode/ucstrout). One walk over
// a format measures the text it produces and writes what fits into the
// sink's storage (none when only measuring); each printf brings its own
// rules (how a conversion is read, which conversions it takes and how each
// is laid out) and the engine converts numbers and lays out byte texts for
// both.
#ifndef KYT_STATUS_KYTFMT_H
#define KYT_STATUS_KYTFMT_H

#include <stdarg.h>
#include <stddef.h>
#include <string.h>

// Where the walk puts its text: a buffer of cap bytes (one kept for the
// terminator), or nowhere (cap 0). len counts every byte produced, written
// or not.
struct KytFmtSink {
  char *buf;
  size_t cap;
  size_t len;

  size_t room() const { return len < cap ? cap - len : 0; }
  void put(const char *s, size_t n) {
    size_t r = room();
    if (r > 1) memcpy(buf + len, s, n < r - 1 ? n : r - 1);
    len += n;
  }
  void pad(size_t n, char c = ' ') {
    size_t r = room();
    if (r > 1) memset(buf + len, c, n < r - 1 ? n : r - 1);
    len += n;
  }
  // Adds what one library call produced into buf + len (or would have).
  void produced(int n) {
    if (n > 0) len += (size_t)n;
  }
  char *at() { return room() ? buf + len : nullptr; }
  bool measuring() const { return cap == 0; }
  void finish() {
    if (cap) buf[len < cap ? len : cap - 1] = '\0';
  }
};

// How the C library reads a conversion's argument.
enum KytFmtSize { KYT_SZ_NONE, KYT_SZ_HH, KYT_SZ_H, KYT_SZ_L, KYT_SZ_LL, KYT_SZ_BIGL,
                  KYT_SZ_J, KYT_SZ_Z, KYT_SZ_T };

// One parsed conversion in the engine's terms.
struct KytFmtSpec {
  unsigned flags; // KytFmtSpec::bit of each flag given
  bool hasWidth;
  long long width; // never negative: a negative "*" width is the "-" flag
  bool hasPrec;
  long long prec; // negative: none
  KytFmtSize size;
  char conv;      // 0: not a conversion
  size_t literal; // for conv 0: the bytes of the conversion copied as text

  // The bit of a flag character ("-+ 0#"); 0 for any other.
  static unsigned bit(char f) {
    switch (f) {
    case '-': return 1;
    case '+': return 2;
    case ' ': return 4;
    case '0': return 8;
    case '#': return 16;
    default: return 0;
    }
  }
  void addFlag(char f) { flags |= bit(f); }
  bool has(char f) const { return (flags & bit(f)) != 0; }
  bool left() const { return has('-'); }
};

// A printf's own rules.
struct KytFmtRules {
  // Reads the conversion at p (a "%"), taking its "*" arguments; returns
  // the format bytes it spans (at least 1).
  size_t (*parse)(const char *p, va_list &ap, KytFmtSpec &spec, void *data);
  // Lays out a parsed conversion (conv not 0), taking its argument.
  void (*emit)(KytFmtSink &out, const KytFmtSpec &spec, va_list &ap, void *data);
  // Null, or the bytes of ordinary text at p (not "%", not the terminator)
  // that stand together: an escape, a double-byte character. Never past the
  // terminator.
  size_t (*plain)(const char *p, void *data);
  void *data;
};

// Walks format with the rules; returns out.len.
size_t KYTfmtWalk(KytFmtSink &out, const char *format, va_list &ap, const KytFmtRules &rules);

// The end of the ordinary text at p: the next "%" or the terminator. Four
// bytes a round, each one table lookup (kytFmtStops: 1 for "%" and 0).
extern const unsigned char kytFmtStops[256];
inline const char *KYTfmtPlainEnd(const char *p) {
  for (;; p += 4) {
    if (kytFmtStops[(unsigned char)p[0]]) return p;
    if (kytFmtStops[(unsigned char)p[1]]) return p + 1;
    if (kytFmtStops[(unsigned char)p[2]]) return p + 2;
    if (kytFmtStops[(unsigned char)p[3]]) return p + 3;
  }
}

// The walk for a printf whose rules are known where it is compiled, so that
// they are inlined rather than called through pointers for every piece of
// the format. Rules has
//   const char *plainEnd(const char *p): the end of the ordinary text at p
//     (not "%", not the terminator), never past the terminator;
//   size_t parse(const char *p, va_list &ap, KytFmtSpec &spec): as
//     KytFmtRules::parse;
//   void emit(KytFmtSink &out, const KytFmtSpec &spec, va_list &ap): as
//     KytFmtRules::emit.
// Returns out.len.
template <class Rules>
size_t KYTfmtWalkWith(KytFmtSink &out, const char *format, va_list &ap, Rules &rules) {
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      const char *q = rules.plainEnd(p);
      out.put(p, (size_t)(q - p));
      p = q;
      continue;
    }
    KytFmtSpec s = {};
    size_t n = rules.parse(p, ap, s);
    if (s.conv) rules.emit(out, s, ap);
    else out.put(p, s.literal);
    p += n ? n : 1;
  }
  return out.len;
}

// A number, character, string or pointer conversion (c d i o u x X,
// e E f F g G a A, s, p) with its flags, width, precision and size, its
// argument read as the size says (integers with KYT_SZ_BIGL: long long).
// Integers and characters are laid out here as the C library lays them out
// (on posix also "%f" of a real below 1e9 with at most 9 decimals); other
// reals, pointers, wide characters and strings, and what the library alone
// defines, are formatted by the library.
void KYTfmtConvert(KytFmtSink &out, const KytFmtSpec &spec, va_list &ap);
// The same for an integer conversion (d i o u x X c) of a 32-bit value
// already read; the spec's size is not used.
void KYTfmtInteger(KytFmtSink &out, const KytFmtSpec &spec, int value);
// n bytes of text padded to the width (on the left unless "-").
void KYTfmtText(KytFmtSink &out, const KytFmtSpec &spec, const char *s, size_t n);
// The bytes of s that a precision keeps (all without one).
size_t KYTfmtTextLength(const KytFmtSpec &spec, const char *s);

#endif
