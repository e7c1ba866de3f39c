// UnicodeReader: units decoded from a byte stream buffer, with look-ahead,
// look-behind, an optional Ctrl-Z end, a tee and line counting.
//
// The unit buffer holds positions retained <= cursor <= decoded <= kUnits:
// units before the cursor are kept for looking back, units from the cursor
// to decoded are decoded and not yet delivered. For each unit the reader
// keeps the bytes it was decoded from, so that giving back what was not
// delivered seeks by the bytes read, whatever they decoded to.
#include <kyt/ucstream.h>

#include <kyt/base.h>

#include <string.h>

namespace {

const char kCtrlZByte = 0x1A;
// The byte window: kWindow bytes are filled per read; the rest stays zero,
// so that a character cut short at the end of input meets a terminator.
const size_t kBytes = UnicodeReader::kWindow + 4;

} // namespace

UnicodeReader::UnicodeReader() {
  if (allocate()) flags_ |= kReady;
  flags_ |= kExhausted;
}

UnicodeReader::UnicodeReader(std::streambuf *source, const Encoder &encoder, bool ctrlZ,
                             std::ios *tee)
    : UnicodeReader() {
  bool ok = isReady() && encoder_.adopt(encoder);
  setMinimum();
  attach(source, ctrlZ, tee);
  if (!ok) flags_ &= ~kReady;
}

UnicodeReader::UnicodeReader(std::streambuf *source, bool encoded, bool ctrlZ, std::ios *tee)
    : UnicodeReader() {
  bool ok = isReady() && encoder_.setEncoded(encoded);
  setMinimum();
  attach(source, ctrlZ, tee);
  if (!ok) flags_ &= ~kReady;
}

UnicodeReader::~UnicodeReader() {
  OSfree(units_);
  units_ = nullptr;
  consumed_ = nullptr;
  bytes_ = nullptr;
  flags_ = (flags_ | kExhausted) & ~kReady;
}

bool UnicodeReader::allocate() {
  if (units_) return true;
  void *block = OSalloc(kUnits * (sizeof(UCChar) + 1) + kBytes);
  if (!block) return false;
  units_ = static_cast<UCChar *>(block);
  consumed_ = reinterpret_cast<uint8_t *>(units_ + kUnits);
  bytes_ = reinterpret_cast<char *>(consumed_ + kUnits);
  empty();
  return true;
}

// Forgets everything buffered: units, look-behind and undecoded bytes.
void UnicodeReader::empty() {
  retained_ = cursor_ = decoded_ = 0;
  remaining_ = 0;
  bytePos_ = 0;
  if (bytes_) memset(bytes_, 0, kBytes);
  if (source_) flags_ &= ~kExhausted;
}

void UnicodeReader::setMinimum() {
  int n = encoder_.bytesPerChar();
  minimum_ = n > 2 ? n : 2;
}

void UnicodeReader::attach(std::streambuf *source, bool ctrlZ, std::ios *tee) {
  source_ = source;
  tee_ = tee;
  flags_ = (flags_ & ~(kCtrlZ | kTee | kExhausted)) | (ctrlZ ? kCtrlZ : 0) |
           (tee ? kTee : 0) | (source ? 0 : kExhausted);
}

bool UnicodeReader::reattach(std::streambuf *source, const Encoder &encoder, bool ctrlZ,
                             std::ios *tee) {
  if (source_) sync();
  return restart(source, allocate() && encoder_.adopt(encoder), ctrlZ, tee);
}

bool UnicodeReader::reattach(std::streambuf *source, bool encoded, bool ctrlZ, std::ios *tee) {
  if (source_) sync();
  return restart(source, allocate() && encoder_.setEncoded(encoded), ctrlZ, tee);
}

// The rest of a re-attach, once the buffers and the encoder are set (ok).
bool UnicodeReader::restart(std::streambuf *source, bool ok, bool ctrlZ, std::ios *tee) {
  setMinimum();
  if (ok && source) {
    attach(source, ctrlZ, tee);
    empty();
    flags_ |= kReady;
  }
  return ok;
}

std::streambuf *UnicodeReader::detach() {
  sync();
  std::streambuf *source = source_;
  source_ = nullptr;
  flags_ |= kExhausted;
  return source;
}

bool UnicodeReader::setEncoder(const Encoder &encoder) {
  sync();
  bool ok = encoder_.adopt(encoder);
  setMinimum();
  return ok;
}

std::streambuf *UnicodeReader::teeBuffer() const {
  return (flags_ & kTee) && tee_ ? tee_->rdbuf() : nullptr;
}

// Moves the undecoded bytes to the window's start and reads more behind them.
void UnicodeReader::refill() {
  if (remaining_ < 0 || !source_) {
    flags_ |= kExhausted;
    return;
  }
  memmove(bytes_, bytes_ + bytePos_, (size_t)remaining_);
  memset(bytes_ + remaining_, 0, kBytes - (size_t)remaining_);
  bytePos_ = 0;
  std::streamsize want = kWindow - remaining_;
  std::streamsize got = source_->sgetn(bytes_ + remaining_, want);
  if (got < 0) got = 0;
  if (got < want) flags_ |= kExhausted;
  std::streambuf *tee = teeBuffer();
  if (tee && got && tee->sputn(bytes_ + remaining_, got) != got)
    tee_->setstate(std::ios::eofbit | std::ios::failbit);
  remaining_ += (int)got;
}

// Keeps at most kLookBehind units before the cursor; false when that frees
// nothing.
bool UnicodeReader::compact() {
  int keep = cursor_ - kLookBehind;
  if (keep < retained_) keep = retained_;
  if (keep <= 0) return false;
  memmove(units_, units_ + keep, (size_t)(decoded_ - keep) * sizeof(UCChar));
  memmove(consumed_, consumed_ + keep, (size_t)(decoded_ - keep));
  cursor_ -= keep;
  decoded_ -= keep;
  retained_ = 0;
  return true;
}

// Decodes one character behind the decoded units: 0, or -1 at the end of
// input (or when the buffer is full of units not yet delivered).
int UnicodeReader::step() {
  if (!units_) return -1;
  if (remaining_ < minimum_ && !(flags_ & kExhausted)) refill();
  if (remaining_ <= 0) {
    if (remaining_ == 0) remaining_ = -1;
    return -1;
  }
  if (decoded_ == kUnits && !compact()) return -1;
  bool ctrlZ = (flags_ & kCtrlZ) && bytes_[bytePos_] == kCtrlZByte;
  UCChar unit = 0;
  size_t n = encoder_.decodeChar(bytes_ + bytePos_, &unit);
  if (n == 0) return -1;
  // A character longer than the bytes left ends the input; its bytes stay
  // undelivered.
  if (n > (size_t)remaining_) return -1;
  bytePos_ += (int)n;
  remaining_ -= (int)n;
  if (ctrlZ) {
    // Only a Ctrl-Z that is the source's last byte ends the input.
    if (remaining_ == 0 && !(flags_ & kExhausted)) refill();
    if (remaining_ == 0 && (flags_ & kExhausted)) {
      remaining_ = -2;
      return -1;
    }
  }
  units_[decoded_] = unit;
  consumed_[decoded_] = (uint8_t)n;
  decoded_++;
  return 0;
}

int UnicodeReader::peek(int index) {
  if (!units_) return -1;
  if (index < 0) return cursor_ + index >= retained_ ? units_[cursor_ + index] : -1;
  while (decoded_ - cursor_ <= index)
    if (step() < 0) return -1;
  return units_[cursor_ + index];
}

int UnicodeReader::advance(int n) {
  if (!units_) return 0;
  if (n < 0) {
    int to = cursor_ + n < retained_ ? retained_ : cursor_ + n;
    int moved = to - cursor_;
    cursor_ = to;
    return moved;
  }
  int moved = 0;
  for (; moved < n; moved++) {
    if (cursor_ == decoded_ && step() < 0) break;
    cursor_++;
  }
  return moved;
}

int UnicodeReader::advanceCounting(int n, UCChar unit, long &line, long &column) {
  int moved = 0;
  for (; moved < n; moved++) {
    int c = peek(0);
    if (c < 0) break;
    cursor_++;
    if (c == unit) {
      line++;
      column = 0;
    } else {
      column++;
    }
  }
  return moved;
}

int UnicodeReader::append(int unit) {
  if (!units_) return -1;
  if (unit == -1) return 0;
  if (decoded_ == kUnits && !compact()) return -1;
  units_[decoded_] = (UCChar)unit;
  consumed_[decoded_] = 0;
  decoded_++;
  return 0;
}

// The bytes read from the source and not delivered.
size_t UnicodeReader::undelivered() const {
  size_t n = remaining_ > 0 ? (size_t)remaining_ : remaining_ == -2 ? 1 : 0;
  for (int i = cursor_; i < decoded_; i++) n += consumed_[i];
  return n;
}

int UnicodeReader::sync() {
  if (!source_) return -1;
  if (!units_) return 0;
  size_t back = undelivered();
  int result = 0;
  if (back) {
    if (source_->pubseekoff(-(std::streamoff)back, std::ios::cur, std::ios::in) ==
        std::streampos(std::streamoff(-1)))
      result = -1;
    std::streambuf *tee = teeBuffer();
    if (tee && tee->pubseekoff(-(std::streamoff)back, std::ios::cur, std::ios::out) ==
                   std::streampos(std::streamoff(-1)))
      result = -1;
    empty();
  }
  remaining_ = 0;
  return result;
}

void UnicodeReader::setTee(bool on) {
  if (tee_ && on != ((flags_ & kTee) != 0)) sync();
  flags_ = on ? flags_ | kTee : flags_ & ~kTee;
}

long UnicodeReader::seek(long offset, std::ios::seekdir dir, std::ios::openmode mode) {
  if (mode != std::ios::in || !source_ || sync() < 0) return -1;
  if (offset == 0 && dir == std::ios::cur)
    return (long)(std::streamoff)source_->pubseekoff(0, std::ios::cur, std::ios::in);
  std::streamoff pos = source_->pubseekoff(offset, dir, std::ios::in);
  empty();
  return (long)pos;
}

bool UnicodeReader::writeTee(const UCChar *text) {
  if (!tee_) return false;
  sync();
  if (tee_->rdbuf() && encoder_.write(tee_->rdbuf(), text)) return true;
  tee_->setstate(std::ios::eofbit | std::ios::failbit);
  return false;
}

// ---------------------------------------------------------------------------

UnicodeReaderHandle::UnicodeReaderHandle(std::streambuf *source, const Encoder &encoder,
                                         bool ctrlZ, std::ios *tee)
    : reader_(source, encoder, ctrlZ, tee), flags_(reader_.isReady() ? 0 : kNotReady) {}

UnicodeReaderHandle::UnicodeReaderHandle(std::streambuf *source, bool encoded, bool ctrlZ,
                                         std::ios *tee)
    : reader_(source, encoded, ctrlZ, tee), flags_(reader_.isReady() ? 0 : kNotReady) {}
