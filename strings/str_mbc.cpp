// Multibyte and Shift-JIS text: lead-byte tests, the folding of full-width
// Shift-JIS characters into ASCII and half-width katakana, character classes,
// the word scanner and the line-break rule.
//
// This module sits below the OS layer: its one message goes straight to the
// C library's standard error stream.
#include <kyt/str.h>

#include "strings/strint.h"

#include <stdio.h>

#include <atomic>

namespace {

using kyt::detail::inByteRange;

constexpr bool isSjisLead(int c) { return inByteRange(c, 0x81, 0x9F) || inByteRange(c, 0xE0, 0xFC); }
constexpr bool isEucLead(int c) { return inByteRange(c, 0x8E, 0x8F) || inByteRange(c, 0xA1, 0xF4); }

// The kind MBCisLeadByte answers for when it is asked with
// MBC_KIND_REMEMBERED. Every call with another kind sets it; it is written
// only when it changes, so that threads scanning text do not contend for it.
std::atomic<int> rememberedKind{0};

// ---- the symbol map ---------------------------------------------------------------
// Indexed by the second byte of a code whose first byte is 0x81: the
// single-byte form, or 0 for none.
struct ByteMap {
  unsigned char b[256];
};

constexpr ByteMap makeSymbols() {
  ByteMap m{};
  const char *ascii = " ,.:;?!^_-/\\~|()[]{}<>+-=<>\\$%#&*@#";
  const unsigned char at[] = {0x40, 0x43, 0x44, 0x46, 0x47, 0x48, 0x49, 0x4F, 0x51, 0x5D,
                              0x5E, 0x5F, 0x60, 0x62, 0x69, 0x6A, 0x6D, 0x6E, 0x6F, 0x70,
                              0x71, 0x72, 0x7B, 0x7C, 0x81, 0x83, 0x84, 0x8F, 0x90, 0x93,
                              0x94, 0x95, 0x96, 0x97, 0xF4};
  for (unsigned i = 0; i < sizeof at; ++i) m.b[at[i]] = (unsigned char)ascii[i];
  // Half-width katakana punctuation and marks.
  m.b[0x41] = 0xA4; // 、
  m.b[0x42] = 0xA1; // 。
  m.b[0x45] = 0xA5; // ・
  m.b[0x4A] = 0xDE; // voiced sound mark
  m.b[0x4B] = 0xDF; // semi-voiced sound mark
  m.b[0x5B] = 0xB0; // prolonged sound mark
  m.b[0x75] = 0xA2; // 「
  m.b[0x76] = 0xA3; // 」
  return m;
}

constexpr ByteMap kSymbols = makeSymbols();
constexpr ByteMap kNoSymbols{};
// Empty until MBCinitTables: without it no symbol is folded.
std::atomic<const unsigned char *> symbolMap{kNoSymbols.b};

// ---- the kana map -------------------------------------------------------------------
// Position p stands for the katakana 0x8340 + p below 63 and 0x8341 + p from
// 63 on (0x837F is no kana), and for the hiragana 0x829F + p. Each holds the
// half-width letter and its mark (0 for none); 0xFF marks a letter without
// a half-width form.
const int kKanaCount = 86;
const unsigned char kNoForm = 0xFF;
const unsigned char kVoiced = 0xDE, kSemiVoiced = 0xDF;

constexpr unsigned char kKana[kKanaCount][2] = {
    {0xA7, 0}, {0xB1, 0}, {0xA8, 0}, {0xB2, 0}, {0xA9, 0},                   // ァアィイゥ
    {0xB3, 0}, {0xAA, 0}, {0xB4, 0}, {0xAB, 0}, {0xB5, 0},                   // ウェエォオ
    {0xB6, 0}, {0xB6, kVoiced}, {0xB7, 0}, {0xB7, kVoiced},                  // カガキギ
    {0xB8, 0}, {0xB8, kVoiced}, {0xB9, 0}, {0xB9, kVoiced},                  // クグケゲ
    {0xBA, 0}, {0xBA, kVoiced}, {0xBB, 0}, {0xBB, kVoiced},                  // コゴサザ
    {0xBC, 0}, {0xBC, kVoiced}, {0xBD, 0}, {0xBD, kVoiced},                  // シジスズ
    {0xBE, 0}, {0xBE, kVoiced}, {0xBF, 0}, {0xBF, kVoiced},                  // セゼソゾ
    {0xC0, 0}, {0xC0, kVoiced}, {0xC1, 0}, {0xC1, kVoiced},                  // タダチヂ
    {0xAF, 0}, {0xC2, 0}, {0xC2, kVoiced},                                   // ッツヅ
    {0xC3, 0}, {0xC3, kVoiced}, {0xC4, 0}, {0xC4, kVoiced},                  // テデトド
    {0xC5, 0}, {0xC6, 0}, {0xC7, 0}, {0xC8, 0}, {0xC9, 0},                   // ナニヌネノ
    {0xCA, 0}, {0xCA, kVoiced}, {0xCA, kSemiVoiced},                         // ハバパ
    {0xCB, 0}, {0xCB, kVoiced}, {0xCB, kSemiVoiced},                         // ヒビピ
    {0xCC, 0}, {0xCC, kVoiced}, {0xCC, kSemiVoiced},                         // フブプ
    {0xCD, 0}, {0xCD, kVoiced}, {0xCD, kSemiVoiced},                         // ヘベペ
    {0xCE, 0}, {0xCE, kVoiced}, {0xCE, kSemiVoiced},                         // ホボポ
    {0xCF, 0}, {0xD0, 0},                                                    // マミ
    {0xD1, 0}, {0xD2, 0}, {0xD3, 0},                                         // ムメモ
    {0xAC, 0}, {0xD4, 0}, {0xAD, 0}, {0xD5, 0}, {0xAE, 0}, {0xD6, 0},        // ャヤュユョヨ
    {0xD7, 0}, {0xD8, 0}, {0xD9, 0}, {0xDA, 0}, {0xDB, 0},                   // ラリルレロ
    {0xDC, 0}, {0xDC, 0}, {kNoForm, 0}, {kNoForm, 0}, {0xA6, 0}, {0xDD, 0},  // ヮワヰヱヲン
    {0xB3, kVoiced}, {0xB6, 0}, {0xB9, 0},                                   // ヴヵヶ
};

// The kana position of the katakana 0x83 second, or -1.
constexpr int katakanaPosition(int second) {
  if (inByteRange(second, 0x40, 0x7E)) return second - 0x40;
  if (inByteRange(second, 0x80, 0x40 + kKanaCount)) return second - 0x41;
  return -1;
}

// Writes the half-width form of kana position p; the count written, 0 when
// it has none.
inline int putKana(int p, unsigned char *out) {
  if (kKana[p][0] == kNoForm) return 0;
  out[0] = kKana[p][0];
  if (!kKana[p][1]) return 1;
  out[1] = kKana[p][1];
  return 2;
}

// ---- folding --------------------------------------------------------------------------

inline unsigned char foldSingle(unsigned char c, int flags) {
  if ((flags & MBC_TO_UPPER) && inByteRange(c, 'a', 'z')) return (unsigned char)kyt::detail::asciiUpper(c);
  if ((flags & MBC_TO_LOWER) && inByteRange(c, 'A', 'Z')) return (unsigned char)kyt::detail::asciiLower(c);
  return c;
}

// Folds the full-width letter (0 for Ａ or ａ): to ASCII with
// MBC_FOLD_LETTERS, in the other case when a flag asks for it; without
// MBC_FOLD_LETTERS to the full-width letter of the other case when
// MBC_WIDE_TO_LOWER (capitals) or MBC_WIDE_TO_UPPER (small letters) asks.
inline int foldLetter(int letter, bool capital, int flags, unsigned char *out) {
  int otherCase = capital ? MBC_TO_LOWER | MBC_WIDE_TO_LOWER : MBC_TO_UPPER | MBC_WIDE_TO_UPPER;
  if (flags & MBC_FOLD_LETTERS) {
    bool small = capital == ((flags & otherCase) != 0);
    out[0] = (unsigned char)((small ? 'a' : 'A') + letter);
    return 1;
  }
  if (!(flags & (capital ? MBC_WIDE_TO_LOWER : MBC_WIDE_TO_UPPER))) return 0;
  out[0] = 0x82;
  out[1] = (unsigned char)((capital ? 0x81 : 0x60) + letter);
  return 2;
}

// Writes the single-byte form (or the other full-width case) of the
// double-byte character first, second; the count written, 0 when the flags
// fold nothing for it.
inline int foldDouble(unsigned first, unsigned second, int flags, const unsigned char *symbols,
                      unsigned char *out) {
  if (first == 0x81) {
    bool mark = second == 0x4A || second == 0x4B || second == 0x5B;
    if (!symbols[second] || !((flags & MBC_FOLD_SYMBOLS) || (mark && (flags & MBC_FOLD_KATAKANA))))
      return 0;
    out[0] = symbols[second];
    return 1;
  }
  if (first == 0x82) {
    if (inByteRange(second, 0x4F, 0x58)) {
      if (!(flags & MBC_FOLD_DIGITS)) return 0;
      out[0] = (unsigned char)('0' + second - 0x4F);
      return 1;
    }
    if (inByteRange(second, 0x60, 0x79)) return foldLetter((int)second - 0x60, true, flags, out);
    if (inByteRange(second, 0x81, 0x9A)) return foldLetter((int)second - 0x81, false, flags, out);
    if (inByteRange(second, 0x9F, 0xF3) && (flags & MBC_FOLD_HIRAGANA))
      return putKana((int)second - 0x9F, out);
    return 0;
  }
  if (first == 0x83 && (flags & MBC_FOLD_KATAKANA)) {
    int p = katakanaPosition((int)second);
    return p < 0 ? 0 : putKana(p, out);
  }
  return 0;
}

// ---- classes ----------------------------------------------------------------------------

constexpr int singleClassOf(int c) {
  switch (c) {
  case 0x00: case 0x0E: case 0x0F: case 0x7F: case 0x80:
    return MBC_CLASS_IGNORE;
  case '\r': case ' ':
    return MBC_CLASS_SEPARATOR;
  case '!': case ')': case ',': case '.': case ':': case ';': case '?': case '[': case '{':
    return MBC_CLASS_PUNCT | MBC_CLASS_NO_BREAK_BEFORE;
  case '(': case ']': case '}':
    return MBC_CLASS_PUNCT | MBC_CLASS_NO_BREAK_AFTER;
  case 0xA1: case 0xA3: case 0xA4: // ｡ ｣ ､
    return MBC_CLASS_PUNCT | MBC_CLASS_NO_BREAK_BEFORE | MBC_CLASS_HALF_KANA;
  case 0xA2: // ｢
    return MBC_CLASS_PUNCT | MBC_CLASS_NO_BREAK_AFTER | MBC_CLASS_HALF_KANA;
  case 0xA5: // ･
    return MBC_CLASS_PUNCT | MBC_CLASS_HALF_KANA;
  }
  if (c < 0x20 || inByteRange(c, 0x22, 0x2F) || inByteRange(c, 0x3C, 0x40) ||
      inByteRange(c, 0x5C, 0x60) || c == 0x7C || c == 0x7E)
    return MBC_CLASS_PUNCT;
  if (inByteRange(c, '0', '9') || inByteRange(c, 'A', 'Z') || inByteRange(c, 'a', 'z'))
    return MBC_CLASS_WORD;
  // The half-width katakana ｱ-ﾝ; the small letters, ｦ, the prolonged
  // sound mark and the two sound marks never start a line.
  if (inByteRange(c, 0xB1, 0xDD)) return MBC_CLASS_WORD | MBC_CLASS_HALF_KANA;
  if (inByteRange(c, 0xA6, 0xB0) || inByteRange(c, 0xDE, 0xDF))
    return MBC_CLASS_WORD | MBC_CLASS_NO_BREAK_BEFORE | MBC_CLASS_HALF_KANA;
  if (inByteRange(c, 0x81, 0xA0) || inByteRange(c, 0xE0, 0xEF)) return MBC_CLASS_DOUBLE;
  return 0;
}

// The classes of the symbols 0x813F-0x81BE.
const int kSymbolFirst = 0x813F, kSymbolLast = 0x81BE;

constexpr int symbolClassOf(int code) {
  const int punct = MBC_CLASS_PUNCT | MBC_CLASS_DOUBLE;
  if (code == 0x813F || code == 0x817F) return MBC_CLASS_IGNORE | MBC_CLASS_DOUBLE;
  if (code == 0x8140) return MBC_CLASS_SEPARATOR | MBC_CLASS_DOUBLE; // ideographic space
  if (inByteRange(code, 0x8141, 0x8149) || code == 0x8157) return punct | MBC_CLASS_NO_BREAK_BEFORE;
  if (inByteRange(code, 0x814A, 0x814B)) return punct | MBC_CLASS_NO_BREAK_AFTER;
  // The brackets alternate, opening first: 0x8165 ‘ 0x8166 ’ ... 0x817A 】.
  if (inByteRange(code, 0x8165, 0x817A))
    return punct | (code % 2 ? MBC_CLASS_NO_BREAK_AFTER : MBC_CLASS_NO_BREAK_BEFORE);
  if (inByteRange(code, 0x814C, 0x81AD)) return punct;
  return 0;
}

struct SymbolClasses {
  unsigned char b[kSymbolLast - kSymbolFirst + 1];
};
constexpr SymbolClasses makeSymbolClasses() {
  SymbolClasses t{};
  for (int code = kSymbolFirst; code <= kSymbolLast; ++code)
    t.b[code - kSymbolFirst] = (unsigned char)symbolClassOf(code);
  return t;
}
constexpr SymbolClasses kSymbolClasses = makeSymbolClasses();

constexpr ByteMap makeSingleClasses() {
  ByteMap t{};
  for (int c = 0; c < 256; ++c) t.b[c] = (unsigned char)singleClassOf(c);
  return t;
}
constexpr ByteMap kSingleClasses = makeSingleClasses();

constexpr bool isSmallHiragana(int code) {
  switch (code) {
  case 0x829F: case 0x82A1: case 0x82A3: case 0x82A5: case 0x82A7:
  case 0x82C1: case 0x82E1: case 0x82E3: case 0x82E5: case 0x82EC:
    return true;
  }
  return false;
}

constexpr bool isSmallKatakana(int code) {
  switch (code) {
  case 0x8340: case 0x8342: case 0x8344: case 0x8346: case 0x8348: case 0x8362:
  case 0x8383: case 0x8385: case 0x8387: case 0x838E: case 0x8395: case 0x8396:
    return true;
  }
  return false;
}

// A class and its script kind.
struct CharClass {
  unsigned char cls, script;
};

const int kLetter = MBC_CLASS_WORD | MBC_CLASS_DOUBLE;
const int kSmallLetter = kLetter | MBC_CLASS_NO_BREAK_BEFORE;

// The class of a double-byte code, tested in this order.
constexpr CharClass doubleClassOf(int code) {
  if (code == 0x8158 || code > 0x889E) return {kLetter, MBC_SCRIPT_KANJI};
  if (inByteRange(code, 0x829F, 0x82F1))
    return {(unsigned char)(isSmallHiragana(code) ? kSmallLetter : kLetter), MBC_SCRIPT_HIRAGANA};
  if (inByteRange(code, 0x8340, 0x8396) || code == 0x815B)
    return {(unsigned char)(code == 0x815B || isSmallKatakana(code) ? kSmallLetter : kLetter),
            MBC_SCRIPT_KATAKANA};
  if (inByteRange(code, 0x824F, 0x829A)) return {kLetter, MBC_SCRIPT_WIDE_LATIN};
  if (inByteRange(code, 0x839F, 0x83D6)) return {kLetter, MBC_SCRIPT_GREEK};
  if (inByteRange(code, 0x8440, 0x8491)) return {kLetter, MBC_SCRIPT_CYRILLIC};
  if (inByteRange(code, kSymbolFirst, kSymbolLast))
    return {kSymbolClasses.b[code - kSymbolFirst], MBC_SCRIPT_OTHER};
  return {MBC_CLASS_IGNORE | MBC_CLASS_DOUBLE, MBC_SCRIPT_OTHER};
}

// The rows 0x81-0x84, where the classes vary from code to code, as tables.
const int kFirstRow = 0x81, kRows = 4;
struct RowClasses {
  CharClass c[kRows][256];
};
constexpr RowClasses makeRowClasses() {
  RowClasses t{};
  for (int row = 0; row < kRows; ++row)
    for (int second = 0; second < 256; ++second)
      t.c[row][second] = doubleClassOf((kFirstRow + row) << 8 | second);
  return t;
}
constexpr RowClasses kRowClasses = makeRowClasses();

inline CharClass doubleClass(int code) {
  code &= 0xFFFF;
  unsigned row = (unsigned)(code >> 8) - kFirstRow;
  return row < (unsigned)kRows ? kRowClasses.c[row][code & 0xFF] : doubleClassOf(code);
}

inline CharClass singleClass(int byte) {
  unsigned char cls = kSingleClasses.b[byte & 0xFF];
  return {cls, (unsigned char)((cls & MBC_CLASS_HALF_KANA) ? MBC_SCRIPT_HALF_KANA : MBC_SCRIPT_LATIN)};
}

// The classes of any encoding kind but Shift-JIS: ASCII keeps its own, any
// other byte is a Latin letter, any double-byte character a letter of
// another script.
inline CharClass charClass(int kind, int byte) {
  byte &= 0xFF;
  if (kind == OS_ENC_SJIS || byte < 0x80) return singleClass(byte);
  return {MBC_CLASS_WORD, MBC_SCRIPT_LATIN};
}

inline CharClass wideCharClass(int kind, int code) {
  if (kind == OS_ENC_SJIS) return doubleClass(code);
  return {MBC_CLASS_WORD, MBC_SCRIPT_OTHER};
}

inline int answer(CharClass c, int *kindOut) {
  if (kindOut) *kindOut = c.script;
  return c.cls;
}

// Remembers kind unless it asks for the remembered one; returns the kind
// whose lead bytes count.
inline int leadKind(int kind) {
  if (kind == MBC_KIND_REMEMBERED) return rememberedKind.load(std::memory_order_relaxed);
  if (rememberedKind.load(std::memory_order_relaxed) != kind)
    rememberedKind.store(kind, std::memory_order_relaxed);
  return kind;
}

inline bool isLead(int kind, int byte) {
  return kind == OS_ENC_SJIS ? isSjisLead(byte) : kind == OS_ENC_EUCJP && isEucLead(byte);
}

} // namespace

extern "C" {

int MBCisLeadByte(int kind, int byte) { return isLead(leadKind(kind), byte & 0xFF); }

void MBCinitTables(void) { symbolMap.store(kSymbols.b, std::memory_order_release); }

char *MBCsjisToSingleByte(const char *source, char *destination, int flags) {
  if (!destination) return nullptr;
  unsigned char *d = (unsigned char *)destination;
  const unsigned char *s = (const unsigned char *)(source ? source : "");
  const unsigned char *symbols = symbolMap.load(std::memory_order_acquire);
  // Both bytes of a character are read before anything is written, and the
  // output never outruns the input, so source may be destination.
  for (unsigned first; (first = *s) != 0;) {
    if (!isSjisLead((int)first)) {
      *d++ = foldSingle((unsigned char)first, flags);
      ++s;
      continue;
    }
    unsigned second = s[1];
    if (!second) { // a lead byte just before the end stands alone
      *d++ = (unsigned char)first;
      break;
    }
    s += 2;
    int n = foldDouble(first, second, flags, symbols, d);
    if (!n) {
      if (flags & MBC_REPORT)
        fprintf(stderr, "Can't convert the SJIS bytes 0x%x%x to an SBC\n", first, second);
      d[0] = (unsigned char)first;
      d[1] = (unsigned char)second;
      n = 2;
    }
    d += n;
  }
  *d = 0;
  return destination;
}

char *MBCnormalize(char *text, int kind) {
  if (!text || kind < 0) return text;
  if (kind == 0 || kind == OS_ENC_DEFAULT) return strxlate(strXtab_lower, text);
  if (kind == OS_ENC_SJIS) return MBCsjisToSingleByte(text, text, MBC_NORMALIZE);
  return text;
}

int MBCsingleClass(int byte, int *kindOut) { return answer(singleClass(byte), kindOut); }

int MBCdoubleClass(int code, int *kindOut) { return answer(doubleClass(code), kindOut); }

int MBCcharClass(int kind, int byte, int *kindOut) { return answer(charClass(kind, byte), kindOut); }

int MBCwideCharClass(int kind, int code, int *kindOut) {
  return answer(wideCharClass(kind, code), kindOut);
}

int MBCcanBreak(int nextClass, int nextKind, int previousClass, int previousKind) {
  if (nextClass & MBC_CLASS_NO_BREAK_BEFORE) return 0;
  if (nextClass & MBC_CLASS_SEPARATOR) return 1;
  if (nextKind == MBC_SCRIPT_LATIN && previousKind == MBC_SCRIPT_LATIN) return 0;
  return !(previousClass & MBC_CLASS_NO_BREAK_AFTER);
}

int MBCnextWord(int kind, const char *text, int position, int *endOut) {
  if (position < 0) position = 0;
  int start = -1, wordKind = 0, at = position;
  const int lead = leadKind(kind); // as MBCisLeadByte (kind, ...) would for each character
  const unsigned char *t = (const unsigned char *)text;
  // The end of the text is tested before anything else: the terminator's
  // class is "ignorable", and a lead byte just before it stands alone.
  for (unsigned c; t && (c = t[at]) != 0;) {
    CharClass cc;
    int length = 1;
    if (isLead(lead, (int)c) && t[at + 1]) {
      cc = wideCharClass(kind, (int)(c << 8 | t[at + 1]));
      length = 2;
    } else {
      cc = charClass(kind, (int)c);
    }
    if (!(cc.cls & MBC_CLASS_IGNORE)) {
      if (cc.cls & (MBC_CLASS_PUNCT | MBC_CLASS_SEPARATOR)) {
        if (start >= 0) break;
      } else if (start < 0) {
        start = at;
        wordKind = cc.script;
      } else if (cc.script != wordKind) {
        break;
      }
    }
    at += length;
  }
  if (endOut) *endOut = at;
  return start >= 0 ? start : at;
}

} // extern "C"
