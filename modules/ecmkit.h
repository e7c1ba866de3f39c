// The table-driven encoding modules' common part: the tables that
// modules/gen/ecmgen writes, the converter built from them when a module
// loads, and the exports every such module has.
//
// Bad input is answered alike by every module: a sequence that does not
// decode (or is cut short by the terminator) gives U+FFFD for its first byte
// and decoding goes on with the next one; a unit without bytes in the
// encoding gives "?" (0x3F, not 0x1A, which readers that honour Ctrl-Z take
// for the end of the text).
#ifndef KYT_MODULES_ECMKIT_H
#define KYT_MODULES_ECMKIT_H

#include <kyt/pls.h>

#include <stddef.h>
#include <stdint.h>

#include <vector>

// Consecutive byte sequences: the first, written as one number with the
// lead byte highest (0x41, 0x8140, 0x8FA1A1), and how many follow it with
// the last byte one higher each; their units are the next count units of the
// table's unit list.
struct EcmRun {
  uint32_t first;
  uint16_t count;
};

// A unit several sequences decode to, and the sequence it encodes to.
struct EcmChoice {
  uint16_t unit;
  uint32_t sequence;
};

// A generated table.
struct EcmSource {
  const EcmRun *runs;
  size_t runCount;
  const uint16_t *units;
  const EcmChoice *choices;
  size_t choiceCount;
  const uint16_t *decodeOnly; // decoded, but never encoded
  size_t decodeOnlyCount;
};

class EcmTableCodec {
public:
  explicit EcmTableCodec(const EcmSource &source);
  EcmTableCodec(const EcmTableCodec &) = delete;
  EcmTableCodec &operator=(const EcmTableCodec &) = delete;

  uint16_t bytesInCharacter(const char *native) const;
  size_t toUnicode(const char *src, UCChar *dst, size_t size) const;
  size_t fromUnicode(const UCChar *src, char *dst, size_t size) const;

private:
  // The unit of the character at p (not at the terminator); returns its
  // bytes.
  size_t decodeOne(const uint8_t *p, UCChar *unit) const;
  // The row of the bytes after byte in next table table, made on demand.
  int rowAfter(int table, uint8_t byte);
  // The sequence unit encodes to; an entry already made stays unless replace.
  void setEncoding(uint16_t unit, uint32_t sequence, bool replace);

  // Decoding: single_[b] is the unit of the byte b alone (0: none); a byte
  // that leads a longer form has next_[b], the index + 1 of the row of units
  // of its second bytes (row_[b] points at it). A row whose bytes lead third
  // bytes has a table of next rows too (its index in rowNext_).
  uint16_t single_[256];
  const uint16_t *row_[256];
  std::vector<uint8_t> next_;     // 256 per table; table 0 is the first byte's
  std::vector<uint16_t> rows_;    // 256 units per row
  std::vector<uint8_t> rowNext_;  // per row
  // Encoding: page_[u >> 8] points at the 256 entries of the units with the
  // high byte of u. An entry holds the bytes of the sequence, first byte
  // lowest, and their count in the top byte (0: the unit has none).
  const uint32_t *page_[256];
  std::vector<uint32_t> pages_;   // the pages that hold entries, then an empty one
  std::vector<uint16_t> pageOf_;  // per high byte: index + 1 of its page in pages_
};

// The exports of a table-driven module of the given description and
// character size, converting with codec.
#define ECM_TABLE_MODULE(codec, description, maxBytes)                                     \
  PLS_MODULE_EXPORT const char *const ecm_description = description;                     \
  PLS_MODULE_EXPORT const uint16_t ecm_majorVersion = PLS_MAJOR_VERSION;                 \
  PLS_MODULE_EXPORT const int16_t ecm_minorVersion = 0;                                  \
  PLS_MODULE_EXPORT const uint16_t ecm_buildNumber = 1;                                  \
  PLS_MODULE_EXPORT const uint16_t ecm_maxBytesInCharacter = maxBytes;                   \
  PLS_MODULE_EXPORT uint16_t ecm_bytesInCharacter(const char *native) {                 \
    return codec.bytesInCharacter(native);                                               \
  }                                                                                      \
  PLS_MODULE_EXPORT size_t ecm_native2unicode(const char *src, UCChar *dst, size_t size, \
                                              uint32_t *) {                              \
    return codec.toUnicode(src, dst, size);                                              \
  }                                                                                      \
  PLS_MODULE_EXPORT size_t ecm_unicode2native(const UCChar *src, char *dst, size_t size, \
                                              uint32_t *) {                              \
    return codec.fromUnicode(src, dst, size);                                            \
  }

#endif
