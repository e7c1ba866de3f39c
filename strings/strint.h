// Internals of the byte-string tables that the resource manager's own table
// readers share with the byte-string ones: the static class bits and ASCII
// case, the paths of table files, and the line rules of translation and
// class files. Header-only, so
// that both readers use them whatever library each one lives in.
#ifndef KYT_STRINGS_STRINT_H
#define KYT_STRINGS_STRINT_H

#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/str.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace kyt::detail {

constexpr bool inByteRange(int c, int lo, int hi) { return c >= lo && c <= hi; }

// ASCII letters only: every other byte stays as it is.
constexpr int asciiUpper(int c) { return inByteRange(c, 'a', 'z') ? c - 0x20 : c; }
constexpr int asciiLower(int c) { return inByteRange(c, 'A', 'Z') ? c + 0x20 : c; }

// The static class bits (STR_CLASS_*) of byte value c, the one of 0xA0
// (STR_CLASS_NBSP) included.
constexpr int staticClassBits(int c) {
  int bits = 0;
  if (inByteRange(c, 0x41, 0x5A) || inByteRange(c, 0xC0, 0xD6) || inByteRange(c, 0xD8, 0xDF))
    bits |= STR_CLASS_UPPER;
  if (inByteRange(c, 0x61, 0x7A) || inByteRange(c, 0xE0, 0xF6) || inByteRange(c, 0xF8, 0xFF))
    bits |= STR_CLASS_LOWER;
  if (inByteRange(c, 0x21, 0x2F) || inByteRange(c, 0x3A, 0x40) || inByteRange(c, 0x5B, 0x60) ||
      inByteRange(c, 0x7B, 0x7E) || inByteRange(c, 0xA1, 0xBF) || c == 0xD7 || c == 0xF7)
    bits |= STR_CLASS_PUNCT;
  if (inByteRange(c, 0x09, 0x0D) || c == 0x20 || c == 0xA0) bits |= STR_CLASS_SPACE;
  if (inByteRange(c, 0x30, 0x39)) bits |= STR_CLASS_DIGIT;
  if (inByteRange(c, 0x00, 0x1F) || inByteRange(c, 0x7F, 0x9F)) bits |= STR_CLASS_CONTROL;
  if (c == 0xA0) bits |= STR_CLASS_NBSP;
  return bits;
}

// Formats path template index with a and b (null for "") into buf, which
// holds PATH_BUFFER_SIZE bytes; false when the path does not fit, so that a
// cut path never names another file.
inline bool formatTablePath(char *buf, int index, const char *a, const char *b) {
  return PATHformat(buf, index, a ? a : "", b ? b : "") && strlen(buf) < (size_t)PATH_BUFFER_SIZE - 1;
}

// Reads the lines of f, at most LineMax - 1 characters each, hands every
// line that is not empty to onLine, and closes f. The rest of an over-long
// line is dropped: read as a line of its own, the tail of a comment could
// pass for a mapping.
template <int LineMax, class OnLine> void readTableLines(FILE *f, OnLine onLine) {
  char line[LineMax], spill[LineMax];
  for (int n; (n = OSreadLine(f, line, sizeof line)) >= 0;) {
    for (int rest = n; rest == LineMax - 1;) rest = OSreadLine(f, spill, sizeof spill);
    if (line[0]) onLine(line);
  }
  OSfclose(f);
}

// The text after directive (such as "#name") and the white space after it
// when line starts with directive; null otherwise.
inline const char *directiveText(const char *line, const char *directive) {
  size_t n = strlen(directive);
  if (strncmp(line, directive, n) != 0) return nullptr;
  const char *rest = line + n;
  while (isBlank(*rest)) ++rest;
  return rest;
}

inline bool isByteValue(long long v) { return v >= 0 && v <= 255; }

// A number in the C library's %i notation (after white space: decimal, 0x
// hexadecimal or 0 octal) at p; *end is set past it. A value outside 0..255
// gives -1, however large: scanf's %i would wrap it into range on some hosts.
inline bool scanByteNumber(const char *p, int *v, const char **end) {
  char *stop;
  errno = 0;
  long long x = strtoll(p, &stop, 0);
  if (stop == p) return false;
  *v = errno == 0 && isByteValue(x) ? (int)x : -1;
  *end = stop;
  return true;
}

// One mapping line of a translation file: 'a' 'b', 'a' n, n 'b' or n n
// (numbers in %i notation), tried in that order. True when it is one and
// both values lie in 0..255.
inline bool parseMapping(const char *line, int *from, int *to) {
  char c1, c2;
  int at = -1;
  const char *end;
  if (sscanf(line, "'%c' '%c'", &c1, &c2) == 2) {
    *from = (unsigned char)c1;
    *to = (unsigned char)c2;
  } else if (sscanf(line, "'%c' %n", &c1, &at) == 1 && at >= 0 &&
             scanByteNumber(line + at, to, &end)) {
    *from = (unsigned char)c1;
  } else if (scanByteNumber(line, from, &end)) {
    if (sscanf(end, " '%c'", &c2) == 1)
      *to = (unsigned char)c2;
    else if (!scanByteNumber(end, to, &end))
      return false;
  } else {
    return false;
  }
  return isByteValue(*from) && isByteValue(*to);
}

// The items of a class line, separated by tabs and spaces: 'c' (which may
// quote a blank) or a number in %i notation. Calls onByte for each in
// 0..255; any other item is ignored.
template <class OnByte> void parseClassItems(const char *p, OnByte onByte) {
  for (;;) {
    while (isBlank(*p)) ++p;
    if (!*p) return;
    if (p[0] == '\'' && p[1]) {
      onByte((unsigned char)p[1]);
      p += p[2] == '\'' ? 3 : 2;
    } else {
      int v;
      const char *end;
      if (scanByteNumber(p, &v, &end) && v >= 0) onByte(v);
      p += strcspn(p, " \t");
    }
  }
}

} // namespace kyt::detail

#endif
