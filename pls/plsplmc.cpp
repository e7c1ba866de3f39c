// The built-in language module for space-delimited languages, which stands
// in for every language module that cannot be loaded ("C"): character
// attributes for ISO 8859-1, words between spaces and punctuation, case
// transformation, and PostScript printing with the ISO Latin-1 encoding.
// Built into the runtime and, as it is, into the shipped module "space".
#include "plsplmc.h"

#include <kyt/status.h>

#include <ctype.h>
#include <string.h>

#include <array>

namespace {

// The attribute word of every byte value; a unit above 0xFF takes the word
// of its low byte. Bits 0-4 mark classes (PLM_ATTR_*), bits 8-9 and 10-11
// hold the two 2-bit attribute values.
struct Range {
  uint16_t word;
  unsigned char first, last;
};
constexpr Range kRanges[] = {
    {0x0501, 0x00, 0x08}, {0x0501, 0x0E, 0x1F}, {0x0501, 0x7F, 0x9F},
    {0x0E0D, 0x09, 0x09}, {0x0E0D, 0x0B, 0x0C}, {0x0E1D, 0x0A, 0x0A},
    {0x0E1D, 0x0D, 0x0D}, {0x0E0C, 0x20, 0x20}, {0x050C, 0xA0, 0xA0},
    // Punctuation that closes: 0x0302.
    {0x0302, '!', '!'}, {0x0302, '%', '%'}, {0x0302, ')', ')'}, {0x0302, ',', ','},
    {0x0302, '.', '.'}, {0x0302, ':', ';'}, {0x0302, '?', '?'}, {0x0302, ']', ']'},
    {0x0302, '}', '}'}, {0x0302, 0xA2, 0xA2}, {0x0302, 0xAA, 0xAA}, {0x0302, 0xB0, 0xB0},
    {0x0302, 0xB2, 0xB3}, {0x0302, 0xB9, 0xBB},
    // Neutral punctuation: 0x0502.
    {0x0502, '"', '"'}, {0x0502, '\'', '\''}, {0x0502, '_', '_'}, {0x0502, 0xA8, 0xA8},
    {0x0502, 0xAD, 0xAD}, {0x0502, 0xAF, 0xAF}, {0x0502, 0xB4, 0xB4}, {0x0502, 0xB8, 0xB8},
    {0x0502, 0xBC, 0xBE},
    // Punctuation that opens: 0x0C02.
    {0x0C02, '#', '$'}, {0x0C02, '&', '&'}, {0x0C02, '(', '('}, {0x0C02, '[', '['},
    {0x0C02, '`', '`'}, {0x0C02, '{', '{'}, {0x0C02, 0xA1, 0xA1}, {0x0C02, 0xA3, 0xA5},
    {0x0C02, 0xA7, 0xA7}, {0x0C02, 0xAB, 0xAC}, {0x0C02, 0xB1, 0xB1}, {0x0C02, 0xB5, 0xB6},
    {0x0C02, 0xBF, 0xBF},
    // Symbols and operators: 0x0702.
    {0x0702, '*', '+'}, {0x0702, '-', '-'}, {0x0702, '/', '/'}, {0x0702, '<', '>'},
    {0x0702, '@', '@'}, {0x0702, '\\', '\\'}, {0x0702, '^', '^'}, {0x0702, '|', '|'},
    {0x0702, '~', '~'}, {0x0702, 0xA6, 0xA6}, {0x0702, 0xA9, 0xA9}, {0x0702, 0xAE, 0xAE},
    {0x0702, 0xB7, 0xB7}, {0x0702, 0xD7, 0xD7}, {0x0702, 0xF7, 0xF7},
    // Letters and digits: 0x0500.
    {0x0500, '0', '9'}, {0x0500, 'A', 'Z'}, {0x0500, 'a', 'z'}, {0x0500, 0xC0, 0xD6},
    {0x0500, 0xD8, 0xF6}, {0x0500, 0xF8, 0xFF},
};

constexpr std::array<uint16_t, 256> makeAttributes() {
  std::array<uint16_t, 256> table{};
  for (const Range &r : kRanges)
    for (int c = r.first; c <= r.last; c++) table[c] = r.word;
  return table;
}
constexpr std::array<uint16_t, 256> kAttributes = makeAttributes();

uint16_t attributes(UCChar unit) { return kAttributes[unit & 0xFF]; }
bool has(UCChar unit, uint16_t mask) { return (attributes(unit) & mask) != 0; }

// Advances the position over the units with any bit of mask; true when one
// of them had a bit of also.
bool skip(const UCChar **position, uint16_t mask, uint16_t also = 0) {
  bool seen = false;
  const UCChar *p = *position;
  for (; *p && has(*p, mask); p++) seen = seen || has(*p, also);
  *position = p;
  return seen;
}

} // namespace

namespace kyt {
namespace detail {
namespace plmspace {

bool dropIntermediateNewline(int32_t, int32_t) { return false; }

void discardPrefix(const UCChar **position, uint16_t) { skip(position, PLM_ATTR_SPACE); }

void beforePunctuation(const UCChar **position, uint16_t) {
  skip(position, PLM_ATTR_SPACE_OR_PUNCTUATION);
}

// Over the run of spaces and punctuation after a word. When the run holds a
// space and the text goes on, the punctuation at the run's end belongs to
// the next word: the position backs off over it (never before the start).
void afterPunctuation(const UCChar **position, uint16_t) {
  const UCChar *start = *position;
  if (!skip(position, PLM_ATTR_SPACE_OR_PUNCTUATION, PLM_ATTR_SPACE) || !**position) return;
  const UCChar *p = *position;
  while (p > start && has(p[-1], PLM_ATTR_PUNCTUATION)) p--;
  *position = p - (p > start ? 1 : 0);
}

const UCChar *scanWord(const UCChar **position, uint16_t) {
  const UCChar *p = *position;
  while (*p && !has(*p, PLM_ATTR_SPACE_OR_PUNCTUATION)) p++;
  return *position = p;
}

bool isAssociatedWithRegex(int32_t, int32_t) { return true; }

// The size counts the terminator: at most size - 1 units are copied; size 0
// writes nothing. True when the source did not fit.
bool transform(const UCChar *src, UCChar *dst, size_t size, uint32_t kind, uint32_t flags) {
  if (size == 0) return *src != 0;
  bool changeCase = (kind & PLM_TRANSFORM_CASE) == PLM_TRANSFORM_CASE;
  size_t i = 0;
  for (; src[i] && i < size - 1; i++) {
    UCChar u = src[i];
    if (changeCase && u <= 0xFF) {
      if ((flags & PLM_TO_LOWER) && isupper(u))
        u = (UCChar)tolower(u);
      else if ((flags & PLM_TO_UPPER) && islower(u))
        u = (UCChar)toupper(u);
    }
    dst[i] = u;
  }
  dst[i] = 0;
  return src[i] != 0;
}

uint16_t inqUnicodeAttributes(UCChar unit, uint16_t mask) { return attributes(unit) & mask; }

// Selector 0: bits 8-9; selector 1: bits 10-11; any other: 0.
uint16_t inqUnicodeAttributeValue(UCChar unit, uint16_t selector) {
  if (selector > 1) return 0;
  return (attributes(unit) >> (8 + 2 * selector)) & 3;
}

bool isWordBreak(UCChar a, UCChar b) {
  return has(a, PLM_ATTR_SPACE_OR_PUNCTUATION) != has(b, PLM_ATTR_SPACE_OR_PUNCTUATION);
}

namespace {

// A name PostScript reads as one literal name: 1 to 127 printable bytes
// without blanks or delimiters, so that it cannot end the name and run code.
bool isFontName(const char *name) {
  size_t n = strlen(name);
  if (n < 1 || n > 127) return false;
  for (const char *p = name; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (c < 0x21 || c > 0x7E || strchr("()<>[]{}/%", c)) return false;
  }
  return true;
}

} // namespace

// Re-encodes the named font in place with the ISO Latin-1 encoding, for the
// encodings this module prints.
void defineFonts(FILE *stream, const char *encoding, const char *fontName, int32_t) {
  if (!encoding || !fontName) return;
  if (strcmp(encoding, "iso8859-1") && strcmp(encoding, "iso8859") && strcmp(encoding, "default"))
    return;
  if (!isFontName(fontName)) {
    KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
    return;
  }
  fprintf(stream,
          "/%s findfont\n"
          "dup length dict begin\n"
          "{1 index /FID ne {def} {pop pop} ifelse} forall\n"
          "/Encoding ISOLatin1Encoding def currentdict end\n"
          "/%s exch definefont pop\n",
          fontName, fontName);
}

// The bytes as a PostScript string shown at x, y: parentheses and
// backslashes escaped, printable bytes as they are, the others in octal.
// Escaped into a buffer and written a buffer at a time.
void printText(FILE *stream, const char *bytes, size_t count, int32_t x, int32_t y) {
  fprintf(stream, "%d %d moveto\n(", (int)x, (int)y);
  char out[1024];
  size_t n = 0;
  for (size_t i = 0; i < count; i++) {
    if (n > sizeof out - 4) { // room for the longest escape
      fwrite(out, 1, n, stream);
      n = 0;
    }
    unsigned char c = (unsigned char)bytes[i];
    if (c == '(' || c == ')' || c == '\\') {
      out[n++] = '\\';
      out[n++] = (char)c;
    } else if (isprint(c)) {
      out[n++] = (char)c;
    } else {
      out[n++] = '\\';
      out[n++] = (char)('0' + (c >> 6));
      out[n++] = (char)('0' + ((c >> 3) & 7));
      out[n++] = (char)('0' + (c & 7));
    }
  }
  fwrite(out, 1, n, stream);
  fputs(") show\n", stream);
}

} // namespace plmspace
} // namespace detail
} // namespace kyt
