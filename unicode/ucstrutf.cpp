// UTF-8: the table-driven decoder and encoder, single characters and counts,
// Latin-1 to and from UTF-8, in-place mapping of UTF-8 text, and numbers
// parsed through UTF-8.
//
// Decoding follows one table of six forms (one row per sequence length). The
// fast paths below (blocks of ASCII, and the one- to three-byte forms written
// out) give exactly the result of walking that table, which decodeForms does
// for everything else; the unit tests compare the two on adversarial input.
#include <kyt/unicode.h>

#include "ucstrutf.h"

#include <kyt/os.h>
#include <kyt/status.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Utf8Form {
  uint32_t leadMask;
  uint32_t leadValue;
  uint32_t shift;
  uint32_t largest;
  uint32_t smallest;
};

// One row per sequence length, then the end row.
const Utf8Form kForms[] = {
    {0x80, 0x00, 0, 0x7F, 0x0},
    {0xE0, 0xC0, 6, 0x7FF, 0x80},
    {0xF0, 0xE0, 12, 0xFFFF, 0x800},
    {0xF8, 0xF0, 18, 0x1FFFFF, 0x10000},
    {0xFC, 0xF8, 24, 0x3FFFFFF, 0x200000},
    {0xFE, 0xFC, 30, 0x7FFFFFFF, 0x4000000},
    {0, 0, 0, 0, 0},
};

const UCChar kReplacement = 0xFFFD;

inline bool isContinuation(uint32_t c) { return (c & 0xC0) == 0x80; }

// Walks the table for the character at p (*p != 0): stores its value and
// returns the bytes consumed; *malformed is set when the bytes are not a
// well-formed character (the value is then U+FFFD). A byte that is examined
// but does not continue the sequence is not consumed; it starts the next
// character.
size_t decodeForms(const uint8_t *p, uint32_t *value, bool *malformed) {
  uint32_t c0 = p[0], v = c0;
  size_t used = 0;
  for (const Utf8Form *f = kForms; f->leadMask; f++) {
    used++;
    if ((c0 & f->leadMask) == f->leadValue) {
      v &= f->largest;
      // Only the low 16 bits are kept: a value whose low 16 bits are zero
      // (U+10000, ...) would end the text, so it is replaced too.
      *malformed = v < f->smallest || (v & 0xFFFF) == 0;
      *value = *malformed ? kReplacement : v;
      return used;
    }
    uint32_t c = p[used];
    if (!isContinuation(c)) break;
    v = (v << 6) | (c & 0x3F);
  }
  *malformed = true;
  *value = kReplacement;
  return used;
}

// U+FFFD for bytes that are not a well-formed character, said through
// malformed when it is asked; returns used.
inline size_t replaced(UCChar *unit, bool *malformed, size_t used) {
  *unit = kReplacement;
  if (malformed) *malformed = true;
  return used;
}

// One character at p (*p != 0): the same result as decodeForms, with the
// common forms written out. malformed, when given, is set for bytes that
// are not a well-formed character and left alone otherwise.
inline size_t decodeOne(const uint8_t *p, UCChar *unit, bool *malformed = nullptr) {
  uint32_t c0 = p[0];
  if (c0 < 0x80) {
    *unit = (UCChar)c0;
    return 1;
  }
  if ((c0 & 0xE0) == 0xC0) {
    uint32_t c1 = p[1];
    if (!isContinuation(c1)) return replaced(unit, malformed, 1);
    uint32_t v = ((c0 & 0x1F) << 6) | (c1 & 0x3F);
    if (v < 0x80) return replaced(unit, malformed, 2);
    *unit = (UCChar)v;
    return 2;
  }
  if ((c0 & 0xF0) == 0xE0) {
    uint32_t c1 = p[1];
    if (!isContinuation(c1)) return replaced(unit, malformed, 1);
    uint32_t c2 = p[2];
    if (!isContinuation(c2)) return replaced(unit, malformed, 2);
    uint32_t v = ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
    if (v < 0x800) return replaced(unit, malformed, 3);
    *unit = (UCChar)v;
    return 3;
  }
  uint32_t v;
  bool bad;
  size_t used = decodeForms(p, &v, &bad);
  return bad ? replaced(unit, malformed, used) : (*unit = (UCChar)v, used);
}

// Blocks of bytes decoded together (kBlock bytes known to hold no zero
// byte; kFar: see decodeMixed), in two forms: Vector with SSE2 where the
// target has it, Portable everywhere. (Units are encoded together by
// encodeBlocks, with SSE2 only.)
//   isAscii(p): whether the block at p is all ASCII;
//   widen(p, d): its units at d;
//   decodeMixed(p, d, &units, span): see below; 0 when the block is left to
//     the decoder of single characters.
const size_t kBlock = 16;
const size_t kFar = 2 * kBlock;

// Encodes u (not 0) at d when its form fits in left bytes; returns the bytes
// written, 0 when it does not fit.
inline size_t encodeOne(uint32_t u, uint8_t *d, size_t left) {
  if (u < 0x80) {
    if (left < 1) return 0;
    d[0] = (uint8_t)u;
    return 1;
  }
  if (u < 0x800) {
    if (left < 2) return 0;
    d[0] = (uint8_t)(0xC0 | (u >> 6));
    d[1] = (uint8_t)(0x80 | (u & 0x3F));
    return 2;
  }
  if (left < 3) return 0;
  d[0] = (uint8_t)(0xE0 | (u >> 12));
  d[1] = (uint8_t)(0x80 | ((u >> 6) & 0x3F));
  d[2] = (uint8_t)(0x80 | (u & 0x3F));
  return 3;
}

struct Portable {
  static const bool vector = false;
  static bool isAscii(const uint8_t *p) {
    uint64_t w[2];
    memcpy(w, p, sizeof w);
    return ((w[0] | w[1]) & 0x8080808080808080ull) == 0;
  }
  static void widen(const uint8_t *p, UCChar *d) {
    for (size_t i = 0; i < kBlock; i++) d[i] = p[i];
  }
  static size_t decodeMixed(const uint8_t *, UCChar *, size_t *, size_t) { return 0; }
  static size_t widenStreaming(const uint8_t *, UCChar *, size_t) { return 0; }
  static void endStreaming() {}
};

#if defined(__SSE2__)
// For each set of lanes to drop from eight 16-bit lanes (a bit per lane):
// the lanes kept, and for each distance 0 to 4 the output lanes that take
// the lane that far above them. In a block of one- and two-byte forms the
// dropped lanes (continuation bytes) are never neighbours, so at most four
// of eight are dropped and no lane moves further than four.
struct DropTable {
  alignas(16) uint16_t take[256][5][8];
  uint8_t kept[256];
};

constexpr DropTable makeDropTable() {
  DropTable t{};
  for (unsigned drop = 0; drop < 256; drop++) {
    unsigned out = 0;
    for (unsigned lane = 0; lane < 8; lane++) {
      if (drop >> lane & 1) continue;
      if (lane - out <= 4) t.take[drop][lane - out][out] = 0xFFFF;
      out++;
    }
    t.kept[drop] = (uint8_t)out;
  }
  return t;
}

constexpr DropTable kDropTable = makeDropTable();

struct Vector {
  static const bool vector = true;
  static bool isAscii(const uint8_t *p) {
    return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))) == 0;
  }
  static void widen(const uint8_t *p, UCChar *d) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i z = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_unpacklo_epi8(b, z));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_unpackhi_epi8(b, z));
  }

  // Widens the ASCII at p (a block of ASCII, span bytes readable and units
  // of room) into d with streaming stores, which write to memory without
  // reading the destination into the cache first, when the 64 bytes after
  // the block are ASCII too: d is first brought to a multiple of 16 bytes
  // with a few units stored one by one, then 64 bytes go at a time while
  // they are all ASCII. Returns the bytes (and units) done, 0 for none.
  // endStreaming must follow before the text is handed back: streaming
  // stores are not ordered with the stores after them.
  static size_t widenStreaming(const uint8_t *p, UCChar *d, size_t span) {
    __m128i b[4];
    auto ascii = [&b](const uint8_t *q) {
      for (int i = 0; i < 4; i++)
        b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + i * kBlock));
      return !_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(b[0], b[1]), _mm_or_si128(b[2], b[3])));
    };
    if ((uintptr_t)d & 1 || !ascii(p + kBlock)) return 0;
    size_t used = (16 - ((uintptr_t)d & 15)) % 16 / sizeof(UCChar);
    for (size_t i = 0; i < used; i++) d[i] = p[i];
    const __m128i z = _mm_setzero_si128();
    for (; span - used >= 4 * kBlock && ascii(p + used); used += 4 * kBlock) {
      __m128i *out = reinterpret_cast<__m128i *>(d + used);
      for (int i = 0; i < 4; i++) {
        _mm_stream_si128(out + 2 * i, _mm_unpacklo_epi8(b[i], z));
        _mm_stream_si128(out + 2 * i + 1, _mm_unpackhi_epi8(b[i], z));
      }
    }
    return used;
  }
  static void endStreaming() { _mm_sfence(); }

  // The value each position of a block would have as the start of a one-, two-
  // or three-byte form (b, n1, n2: the bytes at, one after and two after it,
  // widened to 16 bits; ascii, lead2: all ones where the byte is of that kind).
  static __m128i formValues(__m128i b, __m128i n1, __m128i n2, __m128i ascii, __m128i lead2) {
    auto units = [](int v) { return _mm_set1_epi16((short)v); };
    __m128i tail1 = _mm_and_si128(n1, units(0x3F));
    __m128i v2 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, units(0x1F)), 6), tail1);
    __m128i v3 = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(b, 12), _mm_slli_epi16(tail1, 6)),
                              _mm_and_si128(n2, units(0x3F)));
    __m128i multi = _mm_or_si128(_mm_and_si128(lead2, v2), _mm_andnot_si128(lead2, v3));
    return _mm_or_si128(_mm_and_si128(ascii, b), _mm_andnot_si128(ascii, multi));
  }

  // The characters of a block start in its first kStarts bytes.
  static const int kStarts = 14;

  // Writes the values of the start positions among the first kStarts to d, in
  // order, without a branch per position: every position is written at
  // d[count] and only a start advances count, so the one unit written past the
  // end is overwritten by what comes next (the next unit or the terminator).
  template <int... I>
  static void compactStarts(__m128i low, __m128i high, unsigned starts, UCChar *d, size_t &count,
                            std::integer_sequence<int, I...>) {
    ((d[count] = (UCChar)(I < 8 ? _mm_extract_epi16(low, I & 7) : _mm_extract_epi16(high, I & 7)),
      count += (starts >> I) & 1),
     ...);
  }

  // Stores the eight lanes of v at d without the lanes whose bits are set in
  // drop (at most four); returns the lanes kept.
  static size_t storeWithout(__m128i v, unsigned drop, UCChar *d) {
    auto take = [drop](int distance) {
      return _mm_load_si128(reinterpret_cast<const __m128i *>(kDropTable.take[drop][distance]));
    };
    __m128i out =
        _mm_or_si128(_mm_and_si128(v, take(0)), _mm_and_si128(_mm_srli_si128(v, 2), take(1)));
    out = _mm_or_si128(out, _mm_and_si128(_mm_srli_si128(v, 4), take(2)));
    out = _mm_or_si128(out, _mm_and_si128(_mm_srli_si128(v, 6), take(3)));
    out = _mm_or_si128(out, _mm_and_si128(_mm_srli_si128(v, 8), take(4)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), out);
    return kDropTable.kept[drop];
  }

  // Sixteen three-byte forms in a row take 48 bytes.
  static const size_t kLongRun = 48;

  // For each byte of a run of three-byte forms, the bits its kind fixes and
  // their value: 1110xxxx for a lead byte (every third byte from the first),
  // 10xxxxxx for the two continuation bytes after it.
  struct RunPattern {
    alignas(16) uint8_t mask[kLongRun];
    alignas(16) uint8_t value[kLongRun];
  };
  static constexpr RunPattern makeRunPattern() {
    RunPattern t{};
    for (size_t i = 0; i < kLongRun; i++) {
      t.mask[i] = i % 3 ? 0xC0 : 0xF0;
      t.value[i] = i % 3 ? 0x80 : 0xE0;
    }
    return t;
  }

  // The 48 bytes at p (at least 64 readable): when they are sixteen
  // well-formed three-byte forms (CJK text), decodes them into d (16 units)
  // and returns true; otherwise writes nothing and returns false.
  static bool decodeLongRun(const uint8_t *p, UCChar *d) {
    static constexpr RunPattern kPattern = makeRunPattern();
    const __m128i *mask = reinterpret_cast<const __m128i *>(kPattern.mask);
    const __m128i *value = reinterpret_cast<const __m128i *>(kPattern.value);
    __m128i differs = _mm_setzero_si128();
    for (int i = 0; i < 3; i++) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
      differs = _mm_or_si128(differs, _mm_xor_si128(_mm_and_si128(b, mask[i]), value[i]));
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(differs, _mm_setzero_si128())) != 0xFFFF) return false;
    auto words = [](uint32_t c) { return _mm_set1_epi32((int)c); };
    // The values of the four forms in the 12 bytes at q, one per 32-bit lane:
    // each 64-bit half takes two forms (six bytes), the second moved up to
    // its own lane.
    auto four = [&words](const uint8_t *q) {
      __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(q)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q + 6)));
      x = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi64x(0xFFFFFF)),
                       _mm_and_si128(_mm_slli_epi64(x, 8), _mm_set1_epi64x(0xFFFFFF00000000)));
      return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(x, words(0x0F)), 12),
                                       _mm_and_si128(_mm_srli_epi32(x, 2), words(0x0FC0))),
                          _mm_and_si128(_mm_srli_epi32(x, 16), words(0x3F)));
    };
    // Eight values narrowed to 16 bits by a signed pack, taken 0x8000 lower
    // so that they fit; an over-long form (below 0x800) is below -0x7800 then.
    auto eight = [&](const uint8_t *q) {
      return _mm_packs_epi32(_mm_sub_epi32(four(q), words(0x8000)),
                             _mm_sub_epi32(four(q + 12), words(0x8000)));
    };
    __m128i low = eight(p), high = eight(p + 24);
    __m128i least = _mm_set1_epi16((short)(0x800 - 0x8000));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi16(low, least), _mm_cmplt_epi16(high, least))))
      return false;
    __m128i bias = _mm_set1_epi16((short)0x8000);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_xor_si128(low, bias));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + 8), _mm_xor_si128(high, bias));
    return true;
  }

  // A block of 16 readable bytes without a zero byte that starts a character:
  // when it holds only well-formed one- to three-byte forms, decodes the
  // characters that start in it (and end in it) into d, stores their count and
  // returns the bytes they took. Returns 0 for any other block, which is then
  // decoded a character at a time. Three kinds are done apart: five three-byte
  // forms in a row (CJK text), one- and two-byte forms (Latin-range text), and
  // any mix. Units past the decoded ones may be written too, within 16 units:
  // one, which the next unit or the terminator overwrites; or, only when far
  // is set (kFar more bytes are readable and as many units of room remain
  // after the block), at most five, which the units that those bytes give
  // (at least one per seven bytes) overwrite, so nothing past the terminator
  // is ever left changed. span: the bytes readable from p and the units of
  // room at d, the lesser of the two; with kLongRun + kBlock of them, runs
  // of three-byte forms are decoded 48 bytes at a time, as many as follow.
  static size_t decodeMixed(const uint8_t *p, UCChar *d, size_t *units, size_t span) {
    const bool far = span >= kBlock + kFar;
    auto bytes = [](int c) { return _mm_set1_epi8((char)c); };
    auto units16 = [](int v) { return _mm_set1_epi16((short)v); };
    const __m128i z = _mm_setzero_si128();
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i n1 = _mm_srli_si128(b, 1), n2 = _mm_srli_si128(b, 2);
    __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(b, bytes(0xC0)), bytes(0x80));
    // Kinds of bytes, by signed comparison: C2-DF lead two-byte forms; C0 and
    // C1 only lead over-long ones.
    __m128i lead2 = _mm_and_si128(_mm_cmpgt_epi8(b, bytes(0xC1)), _mm_cmplt_epi8(b, bytes(0xE0)));
    unsigned contM = (unsigned)_mm_movemask_epi8(cont);
    unsigned asciiM = ~(unsigned)_mm_movemask_epi8(b) & 0xFFFF;
    unsigned lead2M = (unsigned)_mm_movemask_epi8(lead2);

    if ((asciiM | contM | lead2M) == 0xFFFF && far) {
      // One- and two-byte forms (Latin-range text), well formed when each
      // continuation byte follows a lead byte: each position's value as the
      // start of its form, then the positions of continuation bytes dropped,
      // each half of the block apart. A form that starts at 15 ends past the
      // block: its lane is written but not counted.
      if (contM != (lead2M << 1 & 0xFFFF)) return 0;
      auto values = [&](__m128i x, __m128i x1) {
        __m128i v2 = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(x, units16(0x1F)), 6),
                                  _mm_and_si128(x1, units16(0x3F)));
        __m128i ascii = _mm_cmplt_epi16(x, units16(0x80));
        return _mm_or_si128(_mm_and_si128(ascii, x), _mm_andnot_si128(ascii, v2));
      };
      size_t first =
          storeWithout(values(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(n1, z)), contM & 0xFF, d);
      size_t second = storeWithout(values(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(n1, z)),
                                   contM >> 8, d + first);
      unsigned last = lead2M >> 15;
      *units = first + second - last;
      return kBlock - last;
    }

    __m128i lead3 = _mm_cmpeq_epi8(_mm_and_si128(b, bytes(0xF0)), bytes(0xE0));
    // E0 leads an over-long form unless the next byte is A0 or more (signed
    // comparison: continuation bytes are negative).
    __m128i overlong3 =
        _mm_and_si128(_mm_cmpeq_epi8(b, bytes(0xE0)), _mm_cmplt_epi8(n1, bytes(0xA0)));
    unsigned lead3M = (unsigned)_mm_movemask_epi8(lead3);
    unsigned overlongM = (unsigned)_mm_movemask_epi8(overlong3);

    if ((lead3M & 0x7FFF) == 0x1249 && (contM & 0x7FFF) == 0x6DB6 && !overlongM) {
      // A run of three-byte forms may go on past the block: tried only
      // when the block starts one, so that other text pays nothing for it.
      if (lead3M == 0x9249 && span >= kLongRun + kBlock && decodeLongRun(p, d)) {
        size_t used = kLongRun;
        while (span >= used + kLongRun + kBlock && decodeLongRun(p + used, d + used / 3))
          used += kLongRun;
        *units = used / 3;
        return used;
      }
      // Five three-byte forms at 0, 3, 6, 9 and 12: nothing needs compacting.
      auto values = [&](__m128i x, __m128i x1, __m128i x2) {
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(x, 12),
                                         _mm_slli_epi16(_mm_and_si128(x1, units16(0x3F)), 6)),
                            _mm_and_si128(x2, units16(0x3F)));
      };
      __m128i low =
          values(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(n1, z), _mm_unpacklo_epi8(n2, z));
      __m128i high =
          values(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(n1, z), _mm_unpackhi_epi8(n2, z));
      d[0] = (UCChar)_mm_extract_epi16(low, 0);
      d[1] = (UCChar)_mm_extract_epi16(low, 3);
      d[2] = (UCChar)_mm_extract_epi16(low, 6);
      d[3] = (UCChar)_mm_extract_epi16(high, 1);
      d[4] = (UCChar)_mm_extract_epi16(high, 4);
      *units = 5;
      return 15;
    }

    if ((asciiM | contM | lead2M | lead3M) != 0xFFFF || overlongM ||
        contM != (((lead2M | lead3M) << 1 | lead3M << 2) & 0xFFFF))
      return 0;

    // ASCII bytes are those above -1 as signed bytes.
    __m128i ascii = _mm_cmpgt_epi8(b, bytes(0xFF));
    __m128i low =
        formValues(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(n1, z), _mm_unpacklo_epi8(n2, z),
                   _mm_unpacklo_epi8(ascii, ascii), _mm_unpacklo_epi8(lead2, lead2));
    __m128i high =
        formValues(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(n1, z), _mm_unpackhi_epi8(n2, z),
                   _mm_unpackhi_epi8(ascii, ascii), _mm_unpackhi_epi8(lead2, lead2));
    size_t count = 0;
    compactStarts(low, high, asciiM | lead2M | lead3M, d, count,
                  std::make_integer_sequence<int, kStarts>{});
    *units = count;
    // The next character starts at the first byte from 14 on that does not
    // continue one (or after the block).
    return (size_t)__builtin_ctz((~contM & 0xC000) | 0x10000);
  }
};
#endif

// How far ahead of the decoding position the text is known to be readable:
// bytes [pos, end) hold no zero byte. Extended in bounded steps with
// strnlen, so a short destination never makes a long text be scanned.
class ReadAhead {
public:
  explicit ReadAhead(const uint8_t *p) : end_(p) {}
  // How many bytes from p are known to be readable; when fewer than kBlock,
  // scans further first, to at most room bytes from p. With room units left
  // the blocks take at most that many bytes, all of which decoding a
  // character at a time would take too: a text given with its room instead
  // of a terminator is not read past its last character.
  size_t readable(const uint8_t *p, size_t room) {
    if (end_ < p) end_ = p;
    size_t known = (size_t)(end_ - p);
    if (known < kBlock && known < room && !ended_) {
      size_t want = room - known < 4096 ? room - known : 4096;
      size_t k = strnlen(reinterpret_cast<const char *>(end_), want);
      end_ += k;
      ended_ = k < want;
    }
    return (size_t)(end_ - p);
  }

private:
  const uint8_t *end_;
  bool ended_ = false;
};

// Whether a sanitizer checks every read: then units past a terminator are
// never read, not even within the page that holds it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KYT_UTF8_EXACT_READS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KYT_UTF8_EXACT_READS 1
#endif
#endif

#if defined(__SSE2__)
// Units encoded together, and the room their forms take at most.
const size_t kEncodeUnits = 16;
const size_t kEncodeRoom = 3 * kEncodeUnits;

// Whether one of the kEncodeUnits units at s ends the text, each unit read
// only once the one before has been seen not to.
inline bool endsIn(const UCChar *s) {
  for (size_t i = 0; i < kEncodeUnits; i++)
    if (!s[i]) return true;
  return false;
}

// For eight units of one- and two-byte forms, each laid out in two bytes (the
// second zero for an ASCII unit), and the ASCII units among them (a bit per
// unit): the bytes to move down by 1, then by 2, then by 4 places, which
// leave the forms packed at the front, and the length of the forms. A kept
// byte moves down by the number of ASCII units before its unit; taking the
// distances bit by bit, lowest first, no two kept bytes ever meet, and a
// dropped byte is zero, so moving a byte onto it loses nothing.
struct CompactTable {
  alignas(16) uint8_t step[256][3][16];
  uint8_t length[256];
};

constexpr CompactTable makeCompactTable() {
  CompactTable t{};
  for (unsigned ascii = 0; ascii < 256; ascii++) {
    unsigned before = 0; // ASCII units before this one
    for (unsigned unit = 0; unit < 8; unit++) {
      for (unsigned byte = 2 * unit; byte < 2 * unit + 2; byte++) {
        if (byte & 1 && ascii >> unit & 1) continue;
        unsigned moved = 0;
        for (unsigned k = 0; k < 3; k++)
          if (before >> k & 1) {
            t.step[ascii][k][byte - moved] = 0xFF;
            moved += 1u << k;
          }
      }
      before += ascii >> unit & 1;
    }
    t.length[ascii] = (uint8_t)(16 - before);
  }
  return t;
}

constexpr CompactTable kCompactTable = makeCompactTable();

// The bytes of w where m is set moved down by Places bytes.
template <int Places> inline __m128i moveDown(__m128i w, __m128i m) {
  return _mm_or_si128(_mm_andnot_si128(m, w), _mm_srli_si128(_mm_and_si128(w, m), Places));
}

// The forms of eight units below 0x800, packed at the front (see
// CompactTable); ascii: all ones in the lanes of ASCII units, whose bits
// (one per unit) are in asciiBits.
inline __m128i shortForms(__m128i v, __m128i ascii, unsigned asciiBits) {
  auto units = [](int c) { return _mm_set1_epi16((short)c); };
  __m128i lead = _mm_or_si128(_mm_srli_epi16(v, 6), units(0xC0));
  __m128i tail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(v, units(0x3F)), units(0x80)), 8);
  __m128i w =
      _mm_or_si128(_mm_and_si128(ascii, v), _mm_andnot_si128(ascii, _mm_or_si128(lead, tail)));
  const __m128i *step = reinterpret_cast<const __m128i *>(kCompactTable.step[asciiBits]);
  w = moveDown<1>(w, _mm_load_si128(step));
  w = moveDown<2>(w, _mm_load_si128(step + 1));
  w = moveDown<4>(w, _mm_load_si128(step + 2));
  return w;
}

// The three-byte forms of eight units: each unit's lead byte and first
// continuation byte (first), and its second continuation byte (second), as
// 16-bit words; interleaved, they give each form in 32 bits.
inline void longFormWords(__m128i v, __m128i *first, __m128i *second) {
  auto units = [](int c) { return _mm_set1_epi16((short)c); };
  *first = _mm_or_si128(
      _mm_or_si128(_mm_srli_epi16(v, 12), _mm_slli_epi16(_mm_and_si128(v, units(0x0FC0)), 2)),
      units((short)0x80E0));
  *second = _mm_or_si128(_mm_and_si128(v, units(0x3F)), units(0x80));
}

// Stores the three-byte forms of eight units at d, exactly 24 bytes.
inline void storeLongForms(__m128i v, uint8_t *d) {
  __m128i first, second;
  longFormWords(v, &first, &second);
  // Four forms of 32 bits (the top byte zero) packed into the front 12 bytes:
  // the second of each 64-bit half next to the first, then the upper half
  // next to the lower.
  auto pack = [](__m128i x) {
    __m128i y = _mm_or_si128(_mm_and_si128(x, _mm_set1_epi64x(0xFFFFFF)),
                             _mm_and_si128(_mm_srli_epi64(x, 8), _mm_set1_epi64x(0xFFFFFF000000)));
    __m128i low = _mm_move_epi64(y);
    return _mm_or_si128(low, _mm_srli_si128(_mm_xor_si128(y, low), 2));
  };
  __m128i a = pack(_mm_unpacklo_epi16(first, second));
  __m128i b = pack(_mm_unpackhi_epi16(first, second));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storel_epi64(reinterpret_cast<__m128i *>(d + 16), _mm_srli_si128(b, 4));
}

// The forms of units written so far by encodeBlocks: where the next ones go,
// and the last bytes of a half's forms, which wait (see encodeBlocks).
struct EncodeOut {
  uint8_t *d;
  uint8_t *tailAt;
  __m128i tail;
  size_t tailLength;
};

// Encodes the eight units of v (none 0) at out.d, after storing the waiting
// bytes.
inline void encodeHalf(__m128i v, EncodeOut &out) {
  auto units = [](int c) { return _mm_set1_epi16((short)c); };
  const __m128i z = _mm_setzero_si128();
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out.tailAt), out.tail);
  unsigned shortBits =
      (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, units(0xF800)), z));
  if (shortBits == 0xFFFF) {
    __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, units(0xFF80)), z);
    unsigned asciiBits = (unsigned)_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii)) & 0xFF;
    __m128i forms = shortForms(v, ascii, asciiBits);
    size_t length = kCompactTable.length[asciiBits];
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out.d), forms);
    out.tail = _mm_srli_si128(forms, 8);
    out.tailAt = out.d + 8;
    out.tailLength = length - 8;
    out.d += length;
    return;
  }
  if (shortBits == 0) {
    storeLongForms(v, out.d);
    out.d += 24;
    out.tailAt = out.d;
    out.tailLength = 0;
    return;
  }
  // Forms of every length: each unit's form in a 32-bit word, laid out in
  // turn as a whole word over the bytes past the one before, in a buffer
  // from which the forms go out as for one- and two-byte forms: the first 8
  // bytes, the next 8 when there are more than 16, and the rest waits.
  __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, units(0xFF80)), z);
  __m128i isShort = _mm_cmpeq_epi16(_mm_and_si128(v, units(0xF800)), z);
  __m128i first, second;
  longFormWords(v, &first, &second);
  __m128i two =
      _mm_or_si128(_mm_or_si128(_mm_srli_epi16(v, 6), units(0xC0)),
                   _mm_slli_epi16(_mm_or_si128(_mm_and_si128(v, units(0x3F)), units(0x80)), 8));
  __m128i low =
      _mm_or_si128(_mm_and_si128(ascii, v),
                   _mm_andnot_si128(ascii, _mm_or_si128(_mm_and_si128(isShort, two),
                                                        _mm_andnot_si128(isShort, first))));
  __m128i high = _mm_andnot_si128(isShort, second);
  alignas(16) uint32_t words[8];
  alignas(16) uint16_t lengths[8];
  _mm_store_si128(reinterpret_cast<__m128i *>(words), _mm_unpacklo_epi16(low, high));
  _mm_store_si128(reinterpret_cast<__m128i *>(words + 4), _mm_unpackhi_epi16(low, high));
  // 3, less one below 0x800, less one more for ASCII.
  _mm_store_si128(reinterpret_cast<__m128i *>(lengths),
                  _mm_add_epi16(units(3), _mm_add_epi16(ascii, isShort)));
  uint8_t forms[3 * 8 + 4] = {}; // the longest forms and the word past them
  size_t length = 0;
  for (size_t i = 0; i < 8; i++) {
    memcpy(forms + length, &words[i], 4);
    length += lengths[i];
  }
  auto bytesAt = [&forms](size_t at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(forms + at));
  };
  _mm_storel_epi64(reinterpret_cast<__m128i *>(out.d), bytesAt(0));
  size_t stored = 8;
  if (length > 16) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out.d + 8), bytesAt(8));
    stored = 16;
  }
  out.tail = bytesAt(stored);
  out.tailAt = out.d + stored;
  out.tailLength = length - stored;
  out.d += length;
}

// Encodes blocks of kEncodeUnits units while none of them ends the text and
// room for kEncodeRoom bytes remains, advancing src, d and left past them.
// A block of ASCII is narrowed at once; otherwise each half of eight units
// is encoded by its kind: one- and two-byte forms are packed (CompactTable),
// three-byte forms laid out at fixed places, any mix laid out a word per
// unit.
//
// The forms of a half of the first and the last kind are stored 8 bytes at a
// time: their last 8 bytes, of which only some may belong to them, wait
// (tail) until more units are known to be encoded, which store at least 8
// bytes from where the forms end; after the last block only the forms' own
// bytes of them are stored, so nothing past the forms is ever changed.
inline void encodeBlocks(const UCChar *&src, uint8_t *&dst, size_t &left) {
  auto units = [](int c) { return _mm_set1_epi16((short)c); };
  const __m128i z = _mm_setzero_si128();
  const UCChar *s = src;
  EncodeOut out = {dst, dst, z, 0};
  for (; left >= kEncodeRoom; s += kEncodeUnits) {
    // The block is loaded whole and tested for the terminator at once, unless
    // it crosses into another page (which need not be readable past the
    // text's end).
#if defined(KYT_UTF8_EXACT_READS)
    if (endsIn(s)) break;
#else
    if (((uintptr_t)s & 4095) > 4096 - kEncodeUnits * sizeof(UCChar) && endsIn(s)) break;
#endif
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 8));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v0, z), _mm_cmpeq_epi16(v1, z)))) break;
    uint8_t *start = out.d;
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(v0, v1), units(0xFF80)), z)) ==
        0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out.tailAt), out.tail);
      _mm_storeu_si128(reinterpret_cast<__m128i *>(out.d), _mm_packus_epi16(v0, v1));
      out.d += kEncodeUnits;
      out.tailAt = out.d;
      out.tailLength = 0;
    } else {
      encodeHalf(v0, out);
      encodeHalf(v1, out);
    }
    left -= (size_t)(out.d - start);
  }
  alignas(16) uint8_t bytes[16];
  _mm_store_si128(reinterpret_cast<__m128i *>(bytes), out.tail);
  memcpy(out.tailAt, bytes, out.tailLength);
  src = s;
  dst = out.d;
}
#endif

// Whether the vector forms serve (tests and benchmarks turn them off).
bool vectorPaths = true;

// Units written by one decoding after which runs of ASCII are widened with
// streaming stores (widenStreaming): past 16 MiB written, a text no longer
// fits one core's share of the last-level cache on the machines we run on,
// so a caller reading it next would fetch it from memory anyway, and writing
// past the cache halves the memory traffic of those runs, which is all their
// cost. (Below that, cached stores leave the text where the caller finds it.)
const size_t kStreamAfter = (size_t)8 << 20;

// The decoder of UCSTRnfromUTF8 (n > 0) with the given block forms.
template <class Blocks> void decodeText(const char *src, UCChar *dst, size_t n) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(src);
  UCChar *d = dst;
  size_t left = n - 1;
  ReadAhead ahead(p);
  bool streamed = false;
  while (left) {
    // Blocks while sixteen bytes are readable and sixteen units of room
    // remain (span: the lesser of the two, which no block makes larger): a
    // block of ASCII is widened at once, a block of well-formed short forms
    // decoded together; otherwise the characters that start in its first
    // half are decoded one by one.
    size_t span = left >= kBlock ? ahead.readable(p, left) : 0;
    if (span > left) span = left;
    if (span >= kBlock) {
      do {
        if (Blocks::isAscii(p)) {
          size_t k = (size_t)(d - dst) >= kStreamAfter && span >= 8 * kBlock
                         ? Blocks::widenStreaming(p, d, span)
                         : 0;
          if (k) {
            streamed = true;
          } else {
            Blocks::widen(p, d);
            k = kBlock;
          }
          p += k, d += k, left -= k, span -= k;
          continue;
        }
        size_t units, used = Blocks::decodeMixed(p, d, &units, span);
        if (!used) break;
        p += used, d += units, left -= units, span -= used;
      } while (span >= kBlock);
      if (span >= kBlock)
        for (const uint8_t *stop = p + kBlock / 2; p < stop;) {
          p += decodeOne(p, d++);
          left--;
        }
      continue;
    }
    if (!*p) break;
    p += decodeOne(p, d++);
    left--;
  }
  if (streamed) Blocks::endStreaming();
  *d = 0;
}

// The encoder of UCSTRntoUTF8 (n > 0) with the given block forms: blocks
// of units first where the target has them, then a unit at a time.
template <class Blocks> void encodeText(const UCChar *src, char *dst, size_t n) {
  uint8_t *d = reinterpret_cast<uint8_t *>(dst);
  size_t left = n - 1;
#if defined(__SSE2__)
  if (Blocks::vector) encodeBlocks(src, d, left);
#endif
  for (uint32_t u; (u = *src) != 0; src++) {
    size_t k = encodeOne(u, d, left);
    if (!k) break;
    d += k, left -= k;
  }
  *d = 0;
}

#if defined(__SSE2__)
using Fast = Vector;
#else
using Fast = Portable;
#endif

} // namespace

void kyt::detail::setUtf8VectorPaths(bool on) { vectorPaths = on; }

extern "C" {

UCChar *UCSTRnfromUTF8(const char *src, UCChar *dst, size_t n) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  if (n == 0) return dst;
  if (vectorPaths) decodeText<Fast>(src, dst, n);
  else decodeText<Portable>(src, dst, n);
  return dst;
}

UCChar *UCSTRfromUTF8(const char *src, UCChar *dst) { return UCSTRnfromUTF8(src, dst, (size_t)-1); }

char *UCSTRntoUTF8(const UCChar *src, char *dst, size_t n) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  if (n == 0) return dst;
  if (vectorPaths) encodeText<Fast>(src, dst, n);
  else encodeText<Portable>(src, dst, n);
  return dst;
}

void UCSTRtoUTF8(const UCChar *src, char *dst) { UCSTRntoUTF8(src, dst, (size_t)-1); }

size_t UCSTRcharFromUTF8(const char *src, UCChar *unit) {
  if (!src || !unit) {
    KYT_ASSERT_FAILED();
    return 0;
  }
  if (!*src) {
    *unit = 0;
    return 0;
  }
  return decodeOne(reinterpret_cast<const uint8_t *>(src), unit);
}

size_t UCSTRcharToUTF8(UCChar c, char *dst) {
  if (!dst) {
    KYT_ASSERT_FAILED();
    return 0;
  }
  size_t k = c ? encodeOne(c, reinterpret_cast<uint8_t *>(dst), 3) : 0;
  dst[k] = 0;
  return k;
}

size_t UCSTRutf8Count(const char *s) {
  if (!s) return 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(s);
  size_t count = 0;
  UCChar unit;
  while (*p) {
    p += *p < 0x80 ? 1 : decodeOne(p, &unit);
    count++;
  }
  return count;
}

int UCSTRutf8SeqLen(unsigned char lead) {
  if ((lead & 0xC0) != 0xC0) return 1;
  int k = 0;
  while (lead & 0x80) k++, lead = (unsigned char)(lead << 1);
  return k;
}

int UCSTRutf8CharLen(UCChar c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; }

char *UCSTRnutf8ToLatin1(const char *src, char *dst, size_t n) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  if (n == 0) return dst;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(src);
  size_t i = 0;
  while (i < n - 1 && *p) {
    UCChar u;
    bool malformed = false;
    p += decodeOne(p, &u, &malformed);
    // What is not UTF-8 becomes '?', as the encoding modules write a unit
    // they cannot encode; a character beyond Latin-1 is the caller's fault.
    if (malformed) u = '?';
    KYT_ASSERT(u < 0x100);
    dst[i++] = (char)(unsigned char)u;
  }
  dst[i] = 0;
  return dst;
}

char *UCSTRutf8ToLatin1(const char *src, char *dst) {
  return UCSTRnutf8ToLatin1(src, dst, (size_t)-1);
}

char *UCSTRnlatin1ToUTF8(const char *src, char *dst, size_t n) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  if (n == 0) return dst;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(src);
  uint8_t *d = reinterpret_cast<uint8_t *>(dst);
  size_t left = n - 1, k;
  for (; *p && (k = encodeOne(*p, d, left)) != 0; p++) d += k, left -= k;
  *d = 0;
  return dst;
}

char *UCSTRlatin1ToUTF8(const char *src, char *dst) {
  return UCSTRnlatin1ToUTF8(src, dst, (size_t)-1);
}

} // extern "C"

namespace {

// Decodes s, maps it, and encodes it back into the size bytes at s.
char *mapInPlace(char *s, size_t size, const unsigned char *table) {
  UCChar *text = (UCChar *)OSalloc((UCSTRutf8Count(s) + 1) * sizeof(UCChar));
  if (!text) return s;
  UCSTRfromUTF8(s, text);
  UCSTRmap(text, table);
  UCSTRntoUTF8(text, s, size);
  OSfree(text);
  return s;
}

// The units of s before the byte end of its UTF-8 form utf8.
size_t unitsBefore(const char *utf8, const char *end) {
  size_t units = 0;
  for (const char *q = utf8; q < end; q += UCSTRutf8SeqLen((unsigned char)*q)) units++;
  return units;
}

} // namespace

extern "C" {

// The mapped text is written back with no more bytes than the text had: a
// replacement character (three bytes) may stand for one malformed byte, and
// a table may move a byte across 0x80, so the text can need more room.
char *UCSTRmapUTF8(char *s, const unsigned char *table) {
  return s ? mapInPlace(s, strlen(s) + 1, table) : s;
}

char *UCSTRnmapUTF8(char *s, size_t n, const unsigned char *table) {
  if (!s || n == 0) return s;
  mapInPlace(s, n - 1, table);
  s[n - 1] = 0;
  return s;
}

int32_t UCSTRtol(const UCChar *s, UCChar **end, int base) {
  char buf[64];
  // The C library leaves the end pointer unset for a base it rejects (1, or
  // outside 0 to 36): nothing is then converted.
  char *stop = buf;
  if (end) *end = (UCChar *)s;
  if (base < 0 || base == 1 || base > 36) return 0;
  UCSTRntoUTF8(s, buf, sizeof buf);
  long value = strtol(buf, &stop, base);
  if (end) *end = (UCChar *)s + unitsBefore(buf, stop);
  // A host long may be wider than 32 bits: clamp as a 32-bit strtol does.
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return (int32_t)value;
}

double UCSTRtod(const UCChar *s, UCChar **end) {
  char buf[64];
  char *stop = buf;
  if (end) *end = (UCChar *)s;
  UCSTRntoUTF8(s, buf, sizeof buf);
  double value = strtod(buf, &stop);
  if (end) *end = (UCChar *)s + unitsBefore(buf, stop);
  return value;
}

} // extern "C"
