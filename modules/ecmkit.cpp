// The converter of the table-driven encoding modules, built from a
// generated table when the module loads.
#include "ecmkit.h"

#include <stdlib.h>
#include <string.h>

#if __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "an encoding entry is stored as one little-endian word"
#endif

namespace {

const UCChar kReplacement = 0xFFFD;
const uint32_t kQuestionMark = 1u << 24 | '?';
// Four 16-bit units in a word: the lowest and the highest bit of each.
const uint64_t kUnitOnes = 0x0001000100010001ull, kUnitHighs = 0x8000800080008000ull;

int sequenceLength(uint32_t seq) { return seq > 0xFFFF ? 3 : seq > 0xFF ? 2 : 1; }

} // namespace

EcmTableCodec::EcmTableCodec(const EcmSource &source)
    : single_(), row_(), next_(256), page_(), pageOf_(256) {
  const uint16_t *unit = source.units;
  for (size_t r = 0; r < source.runCount; r++) {
    for (uint32_t seq = source.runs[r].first, end = seq + source.runs[r].count; seq < end;
         seq++, unit++) {
      int length = sequenceLength(seq);
      if (length == 1) {
        single_[seq] = *unit;
        continue;
      }
      int row = rowAfter(0, (uint8_t)(seq >> (8 * (length - 1))));
      if (length == 3) {
        if (!rowNext_[row]) {
          rowNext_[row] = (uint8_t)(next_.size() / 256);
          next_.resize(next_.size() + 256);
        }
        row = rowAfter(rowNext_[row], (uint8_t)(seq >> 8));
      }
      rows_[(size_t)row * 256 + (seq & 0xFF)] = *unit;
    }
  }

  // The encoder turns the decoder round: the first sequence of a unit,
  // unless the table chooses another or none.
  unit = source.units;
  for (size_t r = 0; r < source.runCount; r++)
    for (uint32_t seq = source.runs[r].first, end = seq + source.runs[r].count; seq < end;
         seq++, unit++) {
      bool decodeOnly = false;
      for (size_t i = 0; i < source.decodeOnlyCount && !decodeOnly; i++)
        decodeOnly = source.decodeOnly[i] == *unit;
      if (!decodeOnly) setEncoding(*unit, seq, false);
    }
  for (size_t i = 0; i < source.choiceCount; i++)
    setEncoding(source.choices[i].unit, source.choices[i].sequence, true);

  // The vectors are complete: point into them.
  for (int b = 0; b < 256; b++)
    if (next_[b]) row_[b] = &rows_[(size_t)(next_[b] - 1) * 256];
  size_t empty = pages_.size();
  pages_.resize(empty + 256);
  for (int h = 0; h < 256; h++)
    page_[h] = &pages_[pageOf_[h] ? (size_t)(pageOf_[h] - 1) * 256 : empty];
}

int EcmTableCodec::rowAfter(int table, uint8_t byte) {
  uint8_t &slot = next_[(size_t)table * 256 + byte];
  if (!slot) {
    if (rowNext_.size() == 255) abort(); // the generator never makes so many
    rows_.resize(rows_.size() + 256);
    rowNext_.push_back(0);
    slot = (uint8_t)rowNext_.size();
  }
  return slot - 1;
}

void EcmTableCodec::setEncoding(uint16_t unit, uint32_t sequence, bool replace) {
  uint16_t &page = pageOf_[unit >> 8];
  if (!page) {
    pages_.resize(pages_.size() + 256);
    page = (uint16_t)(pages_.size() / 256);
  }
  uint32_t &entry = pages_[(size_t)(page - 1) * 256 + (unit & 0xFF)];
  if (entry && !replace) return;
  int length = sequenceLength(sequence);
  uint32_t bytes = 0;
  for (int i = 0; i < length; i++) bytes |= ((sequence >> (8 * (length - 1 - i))) & 0xFF) << (8 * i);
  entry = (uint32_t)length << 24 | bytes;
}

size_t EcmTableCodec::decodeOne(const uint8_t *p, UCChar *unit) const {
  if ((*unit = single_[p[0]]) != 0) return 1;
  if (const uint16_t *row = row_[p[0]]) {
    // Second and third bytes are read only while the ones before them are
    // not the terminator: no table entry continues with a zero byte.
    if ((*unit = row[p[1]]) != 0) return 2;
    if (uint8_t t = rowNext_[next_[p[0]] - 1])
      if (uint8_t r2 = next_[(size_t)t * 256 + p[1]])
        if ((*unit = rows_[(size_t)(r2 - 1) * 256 + p[2]]) != 0) return 3;
  }
  *unit = kReplacement;
  return 1;
}

uint16_t EcmTableCodec::bytesInCharacter(const char *native) const {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(native);
  UCChar unit;
  return *p ? (uint16_t)decodeOne(p, &unit) : 1;
}

size_t EcmTableCodec::toUnicode(const char *src, UCChar *dst, size_t size) const {
  if (size == 0) return 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(src);
  UCChar *d = dst;
  size_t left = size - 1;
  // Bytes [p, readable) are known to hold no terminator: found in bounded
  // steps, so a short destination never makes a long text be scanned.
  const uint8_t *readable = p;
  bool scanned = false;
  while (left) {
    uint8_t byte = *p;
    if ((*d = single_[byte]) != 0) {
      p++, d++, left--;
      // More single bytes may follow: eight at a time where no terminator
      // can be among them.
      if (left < 8) continue;
      if (readable < p + 8 && !scanned) {
        if (readable < p) readable = p;
        size_t want = left < 4096 ? left : 4096;
        size_t k = strnlen(reinterpret_cast<const char *>(readable), want);
        readable += k;
        scanned = k < want;
      }
      while (left >= 8 && readable >= p + 8) {
        // Eight units, four to a word, written as they are made (there is
        // room); from a byte that stands for no single character on, the
        // bytes are taken one at a time and write over them.
        uint64_t zero = 0;
        for (int k = 0; k < 8; k += 4) {
          uint64_t w = (uint64_t)single_[p[k]] | (uint64_t)single_[p[k + 1]] << 16 |
                       (uint64_t)single_[p[k + 2]] << 32 | (uint64_t)single_[p[k + 3]] << 48;
          memcpy(d + k, &w, sizeof w);
          zero |= (w - kUnitOnes) & ~w & kUnitHighs;
        }
        if (zero) break;
        p += 8, d += 8, left -= 8;
      }
      continue;
    }
    if (!byte) break;
    const uint16_t *row = row_[byte];
    if (row && (*d = row[p[1]]) != 0)
      p += 2; // the common two-byte form
    else
      p += decodeOne(p, d);
    d++, left--;
  }
  *d = 0;
  return (size_t)(p - reinterpret_cast<const uint8_t *>(src));
}

size_t EcmTableCodec::fromUnicode(const UCChar *src, char *dst, size_t size) const {
  if (size == 0) return 0;
  const UCChar *s = src;
  uint8_t *d = reinterpret_cast<uint8_t *>(dst);
  size_t left = size - 1;
  for (UCChar u; (u = *s) != 0; s++) {
    uint32_t entry = page_[u >> 8][u & 0xFF];
    if (!entry) entry = kQuestionMark;
    size_t n = entry >> 24;
    if (left >= 4) {
      // The whole word: the bytes past the sequence are written over next.
      memcpy(d, &entry, 4);
    } else if (n <= left) {
      memcpy(d, &entry, n);
    } else {
      break;
    }
    d += n, left -= n;
  }
  *d = 0;
  return (size_t)(s - src);
}
