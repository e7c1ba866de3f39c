// Unicode streams: Unicode text between the runtime and byte storage, on the
// C++ library's stream classes (std::streambuf for the byte stream buffer,
// std::ios for the stream state), and the string and argument lists built
// from them.
//
// - Encoder: how units become bytes: raw (two bytes per unit, host order),
//   Latin-1 (one byte per unit, the low eight bits), or through an encoding
//   module (<kyt/pls.h>).
// - UnicodeStreamBuffer: a growable in-memory byte stream buffer;
//   FileStreamBuffer: one on a file descriptor.
// - UnicodeOStream writes units as raw two-byte values; UnicodeBufferStream is
//   one with a buffer of its own (collecting text in memory, or a file).
// - EncodedOStream writes units through an Encoder to a byte stream buffer.
// - UnicodeReader decodes bytes into units with look-ahead and 128 units of
//   look-behind, an optional Ctrl-Z end, an optional tee stream that receives
//   the bytes read, and line and column counting.
// - UnicodeStringList and NamedArgList: shared lists of strings and of
//   name/value pairs, parsed from a UnicodeBufferStream.
//
// Nothing here throws or locks: a stream, buffer, reader or list belongs to
// one thread at a time. A write that fails sets the stream's end-of-file and
// fail flags, and a stream whose state is not good ignores later writes.
#ifndef KYT_UCSTREAM_H
#define KYT_UCSTREAM_H

#include <kyt/pls.h>
#include <kyt/unicode.h>

#include <stddef.h>
#include <stdint.h>

#include <ios>
#include <streambuf>
#include <variant>

// ---------------------------------------------------------------------------
// Encoder: two words, a mode flag and an encoding module (or none). Copies
// retain the module, destruction releases it. Default construction (and
// Encoder::Nil) gives encoded mode without a module: Latin-1.
//
//   mode                  unit to bytes                         bytesPerChar
//   raw                   the unit's two bytes in host order    2
//   encoded, no module    its low eight bits                    1
//   encoded, module       the module's bytes                    the module's maximum
//
// A unit the module cannot encode is written as the module's "?" (or left
// out when the module has none for that either), so a text is never cut
// short by one unit.
class Encoder {
public:
  static const Encoder Nil;

  constexpr Encoder() noexcept : flags_(kEncoded), module_(nullptr) {}
  Encoder(const Encoder &other) noexcept;
  // When both have the same module only the mode is copied.
  Encoder &operator=(const Encoder &other) noexcept;
  ~Encoder();

  // Encoded mode through the module of that name (null: the current
  // locale's); without memory for the module's record, Latin-1.
  static Encoder fromModuleName(const char *name);
  // Takes other's module and mode when other has a module (true); otherwise
  // changes nothing (false).
  bool adopt(const Encoder &other);
  // On: encoded mode, opening the current locale's module when there is
  // none (false when it cannot be opened). Off: raw mode. True otherwise.
  bool setEncoded(bool on);
  bool isEncoded() const { return (flags_ & kEncoded) != 0; }
  EcmRecord *module() const { return module_; }
  int bytesPerChar() const;

  // Bytes the units take (to end, or to the terminator).
  size_t byteCount(const UCChar *units, const UCChar *end) const;
  size_t byteCount(const UCChar *text) const;
  // Characters in the bytes (to end, or to the terminator; raw: to a zero
  // unit). A module that answers 0 bytes for a character counts it as one.
  size_t unitCount(const char *bytes, const char *end) const;
  size_t unitCount(const char *bytes) const;
  // One character from terminated bytes: stores its unit and returns the
  // bytes consumed. A module's byte it cannot decode gives U+FFFD for that
  // byte; only the byte 0 gives 0 (its unit 0).
  size_t decodeChar(const char *bytes, UCChar *unit) const;
  // Terminated bytes to terminated units (as many units as the bytes make);
  // returns the bytes consumed.
  size_t decode(const char *bytes, UCChar *units) const;
  // One unit into bytes, which hold bytesPerChar() + 1 (a module's bytes are
  // followed by a zero byte); returns the bytes written.
  size_t encodeChar(UCChar unit, char *bytes) const;
  // A terminated text to terminated bytes (bytes holds
  // byteCount(text) + 2); returns the bytes written before the terminator.
  size_t encode(const UCChar *text, char *bytes) const;

  // The units of text before its terminator into out; false when out takes
  // fewer bytes than given. A null text writes nothing and succeeds.
  bool write(std::streambuf *out, const UCChar *text) const;
  // As write for at most n units. Without a module exactly n units are
  // written, a terminator among them included.
  bool writeN(std::streambuf *out, const UCChar *text, size_t n) const;

private:
  enum : uint32_t { kEncoded = 1 };
  explicit Encoder(EcmRecord *opened) noexcept : flags_(kEncoded), module_(opened) {}
  uint32_t flags_;
  EcmRecord *module_;
};

// ---------------------------------------------------------------------------
// UnicodeStreamBuffer: bytes in memory. Storage it allocates itself grows as
// it is written (by at least 100 bytes, geometrically); a caller's storage is
// never grown or freed. Its flags:
enum : uint32_t {
  UCSB_VALID = 1,    // the storage is usable (cleared when growing fails)
  UCSB_CALLERS = 2,  // the caller's storage: never grown or freed here
  UCSB_FROZEN = 4,   // writes are taken and dropped; the storage is the taker's
  UCSB_CONSTANT = 8, // frozen for good
};

class UnicodeStreamBuffer : public std::streambuf {
public:
  enum Access { readOnly, constant };

  // No storage; grows on the first write.
  UnicodeStreamBuffer();
  // The caller's n bytes, read and write: the get area is the whole storage,
  // the put area runs from putStart (null: the storage start) to its end.
  UnicodeStreamBuffer(char *storage, size_t n, char *putStart = nullptr);
  // The caller's n bytes to read: nothing can be put (readOnly), or writes
  // are taken and dropped (constant).
  UnicodeStreamBuffer(const char *storage, size_t n, Access access = readOnly);
  UnicodeStreamBuffer(const UnicodeStreamBuffer &) = delete;
  UnicodeStreamBuffer &operator=(const UnicodeStreamBuffer &) = delete;
  ~UnicodeStreamBuffer() override;

  // Freezes the buffer and returns its storage, resized to the putCount()
  // bytes put so far (a zero byte pads an odd count to whole units). Storage
  // of the buffer's own now belongs to the caller, who frees it with
  // freeText (or hands it to UnicodeString::adopt as units); a caller's
  // storage stays the caller's. Null when there is none.
  char *takeText();
  static void freeText(char *text);
  // Bytes from the storage start to the put position.
  size_t putCount() const;
  // On: the put area ends at the put position, so later writes are dropped.
  // Off: writes are stored again (and the storage is the buffer's again). A
  // constant buffer does not change.
  void freeze(bool on = true);
  // Bytes put and not yet read.
  size_t available() const;
  // Empties the buffer for new text: frees its own storage unless frozen
  // (a caller's storage is kept for the next writes) and unfreezes it.
  void clear();
  uint32_t flags() const { return flags_; }

protected:
  // The get area becomes empty at the put position.
  int sync() override;
  // In: the read position within the bytes put (begin, current, end: from
  // the start, the read position, the put position). Out (refused when
  // frozen): the put position from the start (begin) or from itself, not
  // before the read position, growing the storage to reach it. -1 when the
  // position is outside, or for any other mode.
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios::openmode which) override;
  int_type overflow(int_type c) override;
  int_type underflow() override;

private:
  bool grow(size_t size);
  void setPut(char *start, char *pos, char *end);
  size_t size() const { return (size_t)(end_ - base_); }
  char *base_;
  char *end_;
  uint32_t flags_;
  bool writable_; // a put area other than empty at the end when not frozen
};

// FileStreamBuffer: bytes of a file descriptor (the OS layer's OSopen
// descriptors), buffered. Opened by name it closes the file at its end; a
// descriptor given to it stays open.
class FileStreamBuffer : public std::streambuf {
public:
  // The permission bits of a file a stream creates by default.
  enum { kDefaultProtection = 0600 };

  // Opens a runtime path: in reads, out writes (creating and emptying the
  // file unless in or app is given too), app appends, trunc empties, ate
  // starts at the end. The protection applies to a file it creates.
  FileStreamBuffer(const char *name, std::ios::openmode mode,
                   int protection = kDefaultProtection);
  explicit FileStreamBuffer(int fd);
  // buffer of length bytes serves as the buffer (null or 0: unbuffered).
  FileStreamBuffer(int fd, char *buffer, int length);
  FileStreamBuffer(const FileStreamBuffer &) = delete;
  FileStreamBuffer &operator=(const FileStreamBuffer &) = delete;
  ~FileStreamBuffer() override;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

protected:
  int sync() override;
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios::openmode which) override;
  int_type overflow(int_type c) override;
  int_type underflow() override;

private:
  void setBuffer(char *buffer, size_t length);
  bool flushPut();
  bool dropGet();
  int fd_;
  bool owned_;   // opened here: closed at the end
  char *buf_;
  size_t length_;
  bool ownBuf_;
  char one_;     // the unbuffered form's byte
};

namespace kyt::detail {
// The buffer a stream owns: none, memory or a file.
class OwnedStreamBuffer {
public:
  std::streambuf *memory();
  std::streambuf *memory(UCChar *units, size_t n);
  std::streambuf *file(const char *name, std::ios::openmode mode, int protection);
  std::streambuf *file(int fd);
  std::streambuf *file(int fd, char *buffer, int length);
  UnicodeStreamBuffer *memoryBuffer() { return std::get_if<UnicodeStreamBuffer>(&buf_); }
  const UnicodeStreamBuffer *memoryBuffer() const {
    return std::get_if<UnicodeStreamBuffer>(&buf_);
  }
  bool isOpen() const;

private:
  std::variant<std::monostate, UnicodeStreamBuffer, FileStreamBuffer> buf_;
};
} // namespace kyt::detail

// The pending unit count of the next text written (setcount).
struct UnicodeCount {
  long n;
};
inline UnicodeCount setcount(long n) { return UnicodeCount{n}; }

// ---------------------------------------------------------------------------
// UnicodeOStream: writes units as raw two-byte values (host order).
class UnicodeOStream : public std::ios {
public:
  explicit UnicodeOStream(std::streambuf *buffer);
  UnicodeOStream(const UnicodeOStream &) = delete;
  UnicodeOStream &operator=(const UnicodeOStream &) = delete;

  // Its units to the terminator, or the pending count of units; null writes
  // nothing.
  UnicodeOStream &operator<<(const UCChar *text);
  UnicodeOStream &operator<<(const UnicodeString &s) { return *this << s.units(); }
  UnicodeOStream &operator<<(UnicodeOStream &(*manipulator)(UnicodeOStream &)) {
    return manipulator(*this);
  }
  UnicodeOStream &operator<<(UnicodeCount count) {
    pending_ = count.n;
    return *this;
  }
  // Writes n raw bytes; a short write sets end-of-file and fail.
  UnicodeOStream &putBytes(const void *bytes, size_t n);

protected:
  UnicodeOStream() = default;

private:
  long pending_ = -1;
};

// One zero unit; one line-feed unit (U+000A).
UnicodeOStream &ucends(UnicodeOStream &os);
UnicodeOStream &ucendl(UnicodeOStream &os);

// UnicodeBufferStream: a UnicodeOStream with a buffer of its own: growable
// memory, a caller's array of n units (read and write), or a file (opened by
// name, or on a descriptor, with or without a caller's byte buffer). A file
// that cannot be opened leaves the stream failed.
class UnicodeBufferStream : public UnicodeOStream {
public:
  UnicodeBufferStream();
  UnicodeBufferStream(UCChar *units, size_t n);
  UnicodeBufferStream(const char *name, std::ios::openmode mode,
                      int protection = FileStreamBuffer::kDefaultProtection);
  explicit UnicodeBufferStream(int fd);
  UnicodeBufferStream(int fd, char *buffer, int length);

  // The memory buffer (null for a file).
  UnicodeStreamBuffer *memoryBuffer() { return buf_.memoryBuffer(); }
  // Units written and not yet taken (0 for a file).
  size_t available() const;

private:
  void start(std::streambuf *buffer);
  kyt::detail::OwnedStreamBuffer buf_;
};

// ---------------------------------------------------------------------------
// EncodedOStream: writes units through its Encoder (a copy of the one given;
// Latin-1 by default) to a buffer of its own, in the forms of
// UnicodeBufferStream, or to any byte stream buffer.
class EncodedOStream : public std::ios {
public:
  explicit EncodedOStream(const Encoder &encoder = Encoder::Nil);
  EncodedOStream(UCChar *units, size_t n, const Encoder &encoder = Encoder::Nil);
  EncodedOStream(const char *name, std::ios::openmode mode,
                 int protection = FileStreamBuffer::kDefaultProtection,
                 const Encoder &encoder = Encoder::Nil);
  explicit EncodedOStream(int fd, const Encoder &encoder = Encoder::Nil);
  EncodedOStream(int fd, char *buffer, int length, const Encoder &encoder = Encoder::Nil);
  explicit EncodedOStream(std::streambuf *buffer, const Encoder &encoder = Encoder::Nil);
  EncodedOStream(const EncodedOStream &) = delete;
  EncodedOStream &operator=(const EncodedOStream &) = delete;

  EncodedOStream &operator<<(const UCChar *text);
  EncodedOStream &operator<<(const UnicodeString &s) { return *this << s.units(); }
  EncodedOStream &operator<<(EncodedOStream &(*manipulator)(EncodedOStream &)) {
    return manipulator(*this);
  }
  EncodedOStream &operator<<(UnicodeCount count) {
    pending_ = count.n;
    return *this;
  }

  // Neither fail nor bad, and the Encoder has a module.
  bool usable() const;
  const Encoder &encoder() const { return encoder_; }
  // The memory buffer of the memory forms (null otherwise).
  UnicodeStreamBuffer *memoryBuffer() { return buf_.memoryBuffer(); }

private:
  void start(std::streambuf *buffer);
  kyt::detail::OwnedStreamBuffer buf_;
  Encoder encoder_;
  long pending_ = -1;
};

// One line-feed byte (0x0A); the stream buffer's sync.
EncodedOStream &encendl(EncodedOStream &os);
EncodedOStream &encflush(EncodedOStream &os);

// ---------------------------------------------------------------------------
// UnicodeReader: units decoded from a byte stream buffer through an Encoder.
// Bytes are read 32 at a time into a buffer of 1024 units, of which at most
// 128 before the cursor are kept for looking back. With Ctrl-Z handling a
// byte 0x1A that is the source's last ends the input unseen. A tee stream,
// while on, receives every byte read from the source; sync gives back what
// was read and not delivered, to the source and to the tee, so that both
// stand just after the last unit delivered.
class UnicodeReader {
public:
  enum { kUnits = 1024, kLookBehind = 128, kWindow = 32 };

  // Latin-1, no source: ready when its buffers could be allocated.
  UnicodeReader();
  // Reads source through encoder (which must have a module) or in the mode
  // given (encoded: the current locale's module). A tee given is on.
  UnicodeReader(std::streambuf *source, const Encoder &encoder, bool ctrlZ = false,
                std::ios *tee = nullptr);
  UnicodeReader(std::streambuf *source, bool encoded, bool ctrlZ = false,
                std::ios *tee = nullptr);
  UnicodeReader(const UnicodeReader &) = delete;
  UnicodeReader &operator=(const UnicodeReader &) = delete;
  ~UnicodeReader();

  bool isReady() const { return (flags_ & kReady) != 0; }
  const Encoder &encoder() const { return encoder_; }

  // Records the source (null: none, the input is at its end), the Ctrl-Z
  // option and the tee (on when given).
  void attach(std::streambuf *source, bool ctrlZ = false, std::ios *tee = nullptr);
  // Syncs, then starts afresh on source with the encoder or mode given;
  // false when a step fails.
  bool reattach(std::streambuf *source, const Encoder &encoder, bool ctrlZ = false,
                std::ios *tee = nullptr);
  bool reattach(std::streambuf *source, bool encoded, bool ctrlZ = false,
                std::ios *tee = nullptr);
  // Syncs and returns the source, which the reader forgets.
  std::streambuf *detach();
  // Syncs, then takes the encoder (Encoder::adopt).
  bool setEncoder(const Encoder &encoder);

  // index >= 0: the unit index places after the cursor (0: the next one to
  // deliver), decoding as needed; index < 0: the unit that far behind. -1
  // at the end of input or before the look-behind.
  int peek(int index = 0);
  // Moves the cursor n units (back no further than the look-behind); returns
  // the units moved (fewer at the end of input).
  int advance(int n = 1);
  // advance for n > 0, counting lines: each unit passed that equals unit
  // increments line and sets column to 0, any other increments column.
  int advanceCounting(int n, UCChar unit, long &line, long &column);
  // Puts unit after the units decoded (-1 puts nothing); -1 without room.
  int append(int unit);
  // Gives back the bytes read and not delivered (seeking the source back,
  // and the tee while on) and empties the buffers. 0, or -1 without a source
  // or when a seek fails.
  int sync();
  // Switches the tee (syncing first when the tee exists and this changes).
  void setTee(bool on);
  // Input mode only: (0, current) syncs and returns the source's position;
  // any other request syncs, seeks the source and empties the buffers,
  // returning the new position. -1 for other modes or on failure.
  long seek(long offset, std::ios::seekdir dir, std::ios::openmode mode = std::ios::in);
  // Syncs, then writes text through the encoder to the tee; false (and the
  // tee's end-of-file and fail flags) when that fails, or without a tee.
  bool writeTee(const UCChar *text);

private:
  static constexpr uint32_t kCtrlZ = 1, kExhausted = 2, kReady = 4, kTee = 8;
  bool allocate();
  bool restart(std::streambuf *source, bool ok, bool ctrlZ, std::ios *tee);
  void empty();
  void setMinimum();
  int step();
  void refill();
  bool compact();
  size_t undelivered() const;
  std::streambuf *teeBuffer() const;

  Encoder encoder_;
  uint32_t flags_ = 0;
  int minimum_ = 2;
  int remaining_ = 0; // undecoded bytes; -1 at the end, -2 at an end by Ctrl-Z
  int bytePos_ = 0;
  std::streambuf *source_ = nullptr;
  std::ios *tee_ = nullptr;
  UCChar *units_ = nullptr;       // kUnits units, then
  uint8_t *consumed_ = nullptr;   // the bytes each unit took (0: appended), then
  char *bytes_ = nullptr;         // the byte window
  int retained_ = 0, cursor_ = 0, decoded_ = 0;
};

// A reader and whether it could be made ready.
class UnicodeReaderHandle {
public:
  static constexpr uint32_t kNotReady = 2;
  UnicodeReaderHandle(std::streambuf *source, const Encoder &encoder, bool ctrlZ = false,
                      std::ios *tee = nullptr);
  UnicodeReaderHandle(std::streambuf *source, bool encoded, bool ctrlZ = false,
                      std::ios *tee = nullptr);

  uint32_t flags() const { return flags_; }
  bool isReady() const { return (flags_ & kNotReady) == 0; }
  UnicodeReader &reader() { return reader_; }
  UnicodeReader *operator->() { return &reader_; }

private:
  UnicodeReader reader_;
  uint32_t flags_;
};

// ---------------------------------------------------------------------------
// Lists: handles on a shared, reference-counted body (null: the empty list).
// Copying a handle shares the body; appending changes the body that every
// handle sharing it sees. Elements parsed from a stream are views into one
// joined text; an element handed out is a string of its own that stays
// valid after the list has gone.
namespace kyt::detail {
struct UnicodeListBody;

class UnicodeListHandle {
public:
  size_t count() const;

protected:
  UnicodeListHandle() noexcept : body_(nullptr) {}
  explicit UnicodeListHandle(UnicodeListBody *body) noexcept;
  UnicodeListHandle(const UnicodeListHandle &other) noexcept;
  UnicodeListHandle(UnicodeListHandle &&other) noexcept : body_(other.body_) {
    other.body_ = nullptr;
  }
  UnicodeListHandle &operator=(const UnicodeListHandle &other) noexcept;
  UnicodeListHandle &operator=(UnicodeListHandle &&other) noexcept;
  ~UnicodeListHandle();

  UnicodeListBody *body_;
};
} // namespace kyt::detail

class UnicodeStringList : public kyt::detail::UnicodeListHandle {
public:
  UnicodeStringList() noexcept = default;

  // The n texts the stream holds (each ended by a zero unit); the stream is
  // left empty. Empty for no text, n = 0 or no memory; fewer texts than n
  // give a list of those there are.
  static UnicodeStringList fromStream(UnicodeBufferStream &stream, size_t n);
  // A list of its own with copies of the elements.
  UnicodeStringList clone() const;
  // false only without memory.
  bool append(const UnicodeString &s);
  // The first element that compares equal to text, else nil.
  UnicodeString find(const UCChar *text) const;
  UnicodeString at(size_t i) const;
  // Both share one body, or both are non-empty and hold the same strings
  // the same number of times.
  bool equals(const UnicodeStringList &other) const;

private:
  explicit UnicodeStringList(kyt::detail::UnicodeListBody *body) noexcept
      : UnicodeListHandle(body) {}
};

class NamedArgList : public kyt::detail::UnicodeListHandle {
public:
  NamedArgList() noexcept = default;

  // n texts making n / 2 pairs (name, value).
  static NamedArgList fromStream(UnicodeBufferStream &stream, size_t n);
  NamedArgList clone() const;
  bool append(const NamedArg &arg);
  // The value of the first pair named name, else nil.
  UnicodeString findValue(const UCChar *name) const;
  // The same for a name of exactly n units, the first n of name.
  UnicodeString findValueN(const UCChar *name, size_t n) const;
  // The units of that value, valid while this list's body lives; null when
  // there is none.
  const UCChar *findUnitsN(const UCChar *name, size_t n) const;
  // Pair i, or NamedArg::Nil.
  NamedArg at(size_t i) const;
  // Both share one body, or both are non-empty with the same count and each
  // one's first value of every name it has is the other's.
  bool equals(const NamedArgList &other) const;

private:
  explicit NamedArgList(kyt::detail::UnicodeListBody *body) noexcept : UnicodeListHandle(body) {}
  long indexOfN(const UCChar *name, size_t n) const;
  bool holdsValuesOf(const NamedArgList &other) const;
};

#endif
