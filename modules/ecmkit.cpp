// The converter of the table-driven encoding modules, built from a
// generated table when the module loads.
#include "ecmkit.h"

#include <stdlib.h>

namespace {

const UCChar kReplacement = 0xFFFD;
const uint32_t kQuestionMark = 1u << 24 | '?';

int sequenceLength(uint32_t seq) { return seq > 0xFFFF ? 3 : seq > 0xFF ? 2 : 1; }

} // namespace

EcmTableCodec::EcmTableCodec(const EcmSource &source) : single_(), next_(256), page_() {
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
  uint16_t &page = page_[unit >> 8];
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
  if (uint8_t r = next_[p[0]]) {
    // Second and third bytes are read only while the ones before them are
    // not the terminator: no table entry continues with a zero byte.
    if ((*unit = rows_[(size_t)(r - 1) * 256 + p[1]]) != 0) return 2;
    if (uint8_t t = rowNext_[r - 1])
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
  for (size_t left = size - 1; left; left--) {
    uint8_t b = *p;
    if ((*d = single_[b]) != 0) {
      p++, d++;
      continue;
    }
    if (!b) break;
    p += decodeOne(p, d++);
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
    uint16_t page = page_[u >> 8];
    uint32_t entry = page ? pages_[(size_t)(page - 1) * 256 + (u & 0xFF)] : 0;
    if (!entry) entry = kQuestionMark;
    size_t n = entry >> 24;
    if (n > left) break;
    d[0] = (uint8_t)entry;
    if (n > 1) d[1] = (uint8_t)(entry >> 8);
    if (n > 2) d[2] = (uint8_t)(entry >> 16);
    d += n, left -= n;
  }
  *d = 0;
  return (size_t)(s - src);
}
