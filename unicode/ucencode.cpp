// Encoder: units to bytes and back, raw, Latin-1 or through an encoding
// module. Latin-1 keeps a unit's low eight bits without asking whether it
// fits: a stream is no place for an assertion box, and a process without a
// terminal would end on one.
#include <kyt/ucstream.h>

#include <string.h>

namespace {

// Room for one character of any module and its terminator.
const size_t kCharRoom = 32;
// Units encoded at a time before the bytes go to the stream buffer.
const size_t kChunkUnits = 128;

inline char narrow(UCChar unit) { return (char)(unsigned char)unit; }

inline UCChar rawUnit(const char *bytes) {
  UCChar unit;
  memcpy(&unit, bytes, sizeof unit);
  return unit;
}

// One unit through a module. A unit it has no bytes for is written as its
// "?", or left out when it has none for that either; the unit 0 gives 0.
size_t moduleChar(const EcmRecord *ecm, UCChar unit, char *bytes) {
  size_t n = PLSecmEncodeChar(ecm, unit, bytes);
  if (n == 0 && unit != 0) n = PLSecmEncodeChar(ecm, u'?', bytes);
  return n;
}

// Collects bytes and hands them to the stream buffer a chunk at a time.
class Sink {
public:
  explicit Sink(std::streambuf *out) : out_(out) {}
  // Room for max bytes at the end of the chunk.
  char *room(size_t max) {
    if (used_ + max > sizeof buf_) flush();
    return buf_ + used_;
  }
  void commit(size_t n) { used_ += n; }
  bool flush() {
    if (used_ && ok_) ok_ = out_->sputn(buf_, (std::streamsize)used_) == (std::streamsize)used_;
    used_ = 0;
    return ok_;
  }
  bool ok() const { return ok_; }

private:
  std::streambuf *out_;
  char buf_[kChunkUnits * kCharRoom];
  size_t used_ = 0;
  bool ok_ = true;
};

} // namespace

const Encoder Encoder::Nil;

Encoder::Encoder(const Encoder &other) noexcept
    : flags_(other.flags_), module_(other.module_ ? PLSecmRetain(other.module_) : nullptr) {}

Encoder &Encoder::operator=(const Encoder &other) noexcept {
  if (module_ != other.module_) {
    EcmRecord *old = module_;
    module_ = other.module_ ? PLSecmRetain(other.module_) : nullptr;
    if (old) PLSecmRelease(old);
  }
  flags_ = (flags_ & ~kEncoded) | (other.flags_ & kEncoded);
  return *this;
}

Encoder::~Encoder() {
  if (module_) PLSecmRelease(module_);
}

Encoder Encoder::fromModuleName(const char *name) {
  return Encoder(PLSecmOpen(name ? name : PLSecmOfLocale(nullptr)));
}

bool Encoder::adopt(const Encoder &other) {
  if (!other.module_) return false;
  *this = other;
  return true;
}

bool Encoder::setEncoded(bool on) {
  if (!on) {
    flags_ &= ~kEncoded;
    return true;
  }
  if (!module_) return adopt(fromModuleName(nullptr));
  flags_ |= kEncoded;
  return true;
}

int Encoder::bytesPerChar() const {
  if (!isEncoded()) return 2;
  return module_ ? PLSecmMaxBytesInCharacter(module_) : 1;
}

size_t Encoder::byteCount(const UCChar *units, const UCChar *end) const {
  if (!units || end <= units) return 0;
  if (!isEncoded()) return 2 * (size_t)(end - units);
  if (!module_) return (size_t)(end - units);
  char bytes[kCharRoom];
  size_t n = 0;
  for (const UCChar *p = units; p < end; p++) n += moduleChar(module_, *p, bytes);
  return n;
}

size_t Encoder::byteCount(const UCChar *text) const {
  return text ? byteCount(text, text + UCSTRlen(text)) : 0;
}

size_t Encoder::unitCount(const char *bytes, const char *end) const {
  if (!bytes || end <= bytes) return 0;
  if (!isEncoded()) return (size_t)(end - bytes) / 2;
  if (!module_) return (size_t)(end - bytes);
  size_t n = 0;
  for (const char *p = bytes; p < end; n++) {
    size_t step = PLSecmBytesInCharacter(module_, p), left = (size_t)(end - p);
    p += step == 0 ? 1 : step < left ? step : left;
  }
  return n;
}

size_t Encoder::unitCount(const char *bytes) const {
  if (!bytes) return 0;
  if (!isEncoded()) {
    size_t n = 0;
    while (rawUnit(bytes + 2 * n)) n++;
    return n;
  }
  if (!module_) return strlen(bytes);
  size_t n = 0;
  for (const char *p = bytes; *p; n++) {
    // A character is never taken past the terminator.
    size_t step = PLSecmBytesInCharacter(module_, p);
    size_t i = 1;
    while (i < step && p[i]) i++;
    p += i;
  }
  return n;
}

size_t Encoder::decodeChar(const char *bytes, UCChar *unit) const {
  if (!isEncoded()) {
    *unit = rawUnit(bytes);
    return 2;
  }
  if (!module_) {
    *unit = (unsigned char)*bytes;
    return 1;
  }
  size_t n = PLSecmDecodeChar(module_, bytes, unit);
  if (n == 0 && *bytes) {
    *unit = 0xFFFD;
    n = 1;
  }
  return n;
}

size_t Encoder::decode(const char *bytes, UCChar *units) const {
  if (!isEncoded()) {
    size_t n = unitCount(bytes);
    memcpy(units, bytes, (n + 1) * sizeof(UCChar));
    return 2 * n;
  }
  if (!module_) {
    UCSTRfromLatin1(bytes, units);
    return strlen(bytes);
  }
  return PLSecmToUnicode(module_, bytes, units, (size_t)-1, nullptr);
}

size_t Encoder::encodeChar(UCChar unit, char *bytes) const {
  if (!isEncoded()) {
    memcpy(bytes, &unit, sizeof unit);
    return 2;
  }
  if (!module_) {
    *bytes = narrow(unit);
    return 1;
  }
  return moduleChar(module_, unit, bytes);
}

size_t Encoder::encode(const UCChar *text, char *bytes) const {
  size_t n = 0;
  if (!isEncoded()) {
    n = 2 * UCSTRlen(text);
    memcpy(bytes, text, n + 2);
    return n;
  }
  if (!module_) {
    for (; text[n]; n++) bytes[n] = narrow(text[n]);
    bytes[n] = 0;
    return n;
  }
  // Unit by unit, as byteCount counts, so that a unit the module has no
  // bytes for does not end the text.
  for (; *text; text++) n += moduleChar(module_, *text, bytes + n);
  bytes[n] = 0;
  return n;
}

bool Encoder::write(std::streambuf *out, const UCChar *text) const {
  return writeN(out, text, text ? (isEncoded() && module_ ? (size_t)-1 : UCSTRlen(text)) : 0);
}

bool Encoder::writeN(std::streambuf *out, const UCChar *text, size_t n) const {
  if (!text || !n) return true;
  if (!isEncoded())
    return out->sputn((const char *)text, (std::streamsize)(2 * n)) == (std::streamsize)(2 * n);
  Sink sink(out);
  if (!module_) {
    for (size_t i = 0; i < n && sink.ok(); i++) {
      *sink.room(1) = narrow(text[i]);
      sink.commit(1);
    }
  } else {
    for (size_t i = 0; i < n && text[i] && sink.ok(); i++)
      sink.commit(moduleChar(module_, text[i], sink.room(kCharRoom)));
  }
  return sink.flush();
}
