// The Unicode output streams: UnicodeOStream (raw units), UnicodeBufferStream
// (one with its own buffer), EncodedOStream (units through an Encoder), and
// the UnicodeString made from what a UnicodeBufferStream collected.
#include <kyt/ucstream.h>

#include "ucstreamint.h"

#include <string.h>

namespace {

// Writes 16-bit text to stream buffers, either as raw units or converted through an Encoder, and
// turns what was collected in memory into a UnicodeString. The constructors open a memory or file
// buffer and pass it to start, which attaches it and records a failed open in the stream state.
// Inserters do nothing unless the state is good, and a short write sets both bits of kShort, so
// later inserts are skipped until the state is cleared. A count in pending_ limits one text insert
// and is then reset to -1.
const std::ios::iostate kShort = std::ios::eofbit | std::ios::failbit;

} // namespace

// ---------------------------------------------------------------------------
// UnicodeOStream

UnicodeOStream::UnicodeOStream(std::streambuf *buffer) { init(buffer); }

UnicodeOStream &UnicodeOStream::putBytes(const void *bytes, size_t n) {
  if (good() && rdbuf()->sputn((const char *)bytes, (std::streamsize)n) != (std::streamsize)n)
    setstate(kShort);
  return *this;
}

UnicodeOStream &UnicodeOStream::operator<<(const UCChar *text) {
  if (!good() || !text) return *this;
  // With a count pending, exactly that many units are written and the text needs no zero unit;
  // otherwise the length runs up to the terminator. A null text returns earlier and leaves the
  // count for the next insert.
  size_t n = pending_ >= 0 ? (size_t)pending_ : UCSTRlen(text);
  pending_ = -1;
  return putBytes(text, n * sizeof(UCChar));
}

UnicodeOStream &ucends(UnicodeOStream &os) {
  const UCChar zero = 0;
  // Goes through putBytes because operator<< stops at the zero unit and would write nothing. A
  // pending count is therefore not used up here.
  return os.putBytes(&zero, sizeof zero);
}

// Writes one line feed unit and, unlike std::endl, does not flush.
UnicodeOStream &ucendl(UnicodeOStream &os) {
  const UCChar lf = 0x0A;
  return os.putBytes(&lf, sizeof lf);
}

// ---------------------------------------------------------------------------
// UnicodeBufferStream

void UnicodeBufferStream::start(std::streambuf *buffer) {
  init(buffer);
  // Must follow init, which resets the stream state and would erase the failbit.
  if (!buf_.isOpen()) setstate(std::ios::failbit);
}

UnicodeBufferStream::UnicodeBufferStream() { start(buf_.memory()); }

UnicodeBufferStream::UnicodeBufferStream(UCChar *units, size_t n) {
  start(buf_.memory(units, n));
}

UnicodeBufferStream::UnicodeBufferStream(const char *name, std::ios::openmode mode,
                                         int protection) {
  start(buf_.file(name, mode, protection));
}

UnicodeBufferStream::UnicodeBufferStream(int fd) { start(buf_.file(fd)); }

UnicodeBufferStream::UnicodeBufferStream(int fd, char *buffer, int length) {
  start(buf_.file(fd, buffer, length));
}

size_t UnicodeBufferStream::available() const {
  const UnicodeStreamBuffer *mb = buf_.memoryBuffer();
  // The buffer counts bytes, so this gives whole units; a stream that is not in memory gives 0.
  return mb ? mb->available() / sizeof(UCChar) : 0;
}

// ---------------------------------------------------------------------------
// EncodedOStream

void EncodedOStream::start(std::streambuf *buffer) {
  init(buffer);
  if (!buf_.isOpen()) setstate(std::ios::failbit);
}

EncodedOStream::EncodedOStream(const Encoder &encoder) : encoder_(encoder) {
  start(buf_.memory());
}

EncodedOStream::EncodedOStream(UCChar *units, size_t n, const Encoder &encoder)
    : encoder_(encoder) {
  start(buf_.memory(units, n));
}

EncodedOStream::EncodedOStream(const char *name, std::ios::openmode mode, int protection,
                               const Encoder &encoder)
    : encoder_(encoder) {
  start(buf_.file(name, mode, protection));
}

EncodedOStream::EncodedOStream(int fd, const Encoder &encoder) : encoder_(encoder) {
  start(buf_.file(fd));
}

EncodedOStream::EncodedOStream(int fd, char *buffer, int length, const Encoder &encoder)
    : encoder_(encoder) {
  start(buf_.file(fd, buffer, length));
}

EncodedOStream::EncodedOStream(std::streambuf *buffer, const Encoder &encoder)
    : encoder_(encoder) {
  start(buffer);
}

EncodedOStream &EncodedOStream::operator<<(const UCChar *text) {
  if (!good()) return *this;
  bool ok;
  if (pending_ >= 0) {
    // The count is passed on as units of the source text, not as encoded bytes.
    ok = encoder_.writeN(rdbuf(), text, (size_t)pending_);
    pending_ = -1;
  } else {
    ok = encoder_.write(rdbuf(), text);
  }
  if (!ok) setstate(kShort);
  return *this;
}

// An eofbit alone does not matter here, but a short write does, since kShort includes failbit.
bool EncodedOStream::usable() const { return !fail() && encoder_.module() != nullptr; }

EncodedOStream &encendl(EncodedOStream &os) {
  // The line feed goes to the buffer as a single char, without passing through the encoder.
  if (os.good() && os.rdbuf()->sputc('\n') == std::streambuf::traits_type::eof())
    os.setstate(kShort);
  return os;
}

EncodedOStream &encflush(EncodedOStream &os) {
  if (os.rdbuf()) os.rdbuf()->pubsync();
  return os;
}

// ---------------------------------------------------------------------------
// Text taken from a UnicodeBufferStream

namespace kyt::detail {

UnicodeString takeStreamText(UnicodeBufferStream &stream, size_t *units) {
  if (units) *units = 0;
  // Written before putCount is read, so the terminator is part of the byte count. If it does not
  // fit, good() turns false and nil is returned with the buffer left as it was.
  stream << ucends;
  UnicodeStreamBuffer *mb = stream.memoryBuffer();
  if (!stream.good() || !mb) return UnicodeString();
  size_t bytes = mb->putCount();
  // True while this function must free the block itself.
  bool own = !(mb->flags() & UCSB_CALLERS);
  char *text = mb->takeText();
  UnicodeString s;
  // Nothing but the zero unit just written is no text.
  if (text && bytes > sizeof(UCChar)) {
    // The terminator is included: "ab" gives 6 bytes, and (6 + 1) / 2 is 3 units.
    size_t n = (bytes + 1) / sizeof(UCChar);
    // Storage of the buffer's own is adopted; the caller's is copied.
    s = own ? UnicodeString::adopt(reinterpret_cast<UCChar *>(text))
            : UnicodeString(reinterpret_cast<const UCChar *>(text), n);
    // The string now holds the block, so the freeText below must not release it.
    own = false;
    if (units && !s.isNil()) *units = n;
  }
  if (own) UnicodeStreamBuffer::freeText(text);
  mb->clear();
  return s;
}

} // namespace kyt::detail

UnicodeString::UnicodeString(UnicodeBufferStream &stream)
    : UnicodeString(kyt::detail::takeStreamText(stream, nullptr)) {}
