// The byte stream buffers of the Unicode streams: UnicodeStreamBuffer in
// memory, FileStreamBuffer on a file descriptor, and the buffer a stream
// owns.
#include <kyt/ucstream.h>

#include <kyt/base.h>
#include <kyt/os.h>

#include <stdio.h>
#include <string.h>

namespace {

typedef std::streambuf::traits_type Traits;

// The least growth of a buffer's own storage.
const size_t kStep = 100;
// The buffer of a file buffer that has none from its caller.
const size_t kFileBuffer = 4096;

// A buffer's own storage: whole units allocated with new UCChar[] (so that a
// UnicodeString can adopt the text taken), zeroed, so that an odd count of
// bytes is padded with a zero byte.
char *allocStorage(size_t bytes) {
  // Rounding up keeps room for an odd byte: 37 bytes become 19 units, and the last byte stays
  // zero.
  return reinterpret_cast<char *>(kyt::detail::newArray<UCChar>((bytes + 1) / 2));
}

void freeStorage(char *storage) { delete[] reinterpret_cast<UCChar *>(storage); }

} // namespace

// ---------------------------------------------------------------------------
// UnicodeStreamBuffer

UnicodeStreamBuffer::UnicodeStreamBuffer()
    : base_(nullptr), end_(nullptr), flags_(UCSB_VALID), writable_(true) {}

// The get area spans all n bytes from the start, whatever the put position, so text already in the
// storage can be read at once. A putStart that is null or outside the storage means writing from
// its beginning.
UnicodeStreamBuffer::UnicodeStreamBuffer(char *storage, size_t n, char *putStart)
    : base_(storage), end_(storage ? storage + n : nullptr),
      flags_(UCSB_VALID | UCSB_CALLERS), writable_(true) {
  char *put = putStart && putStart >= base_ && putStart <= end_ ? putStart : base_;
  setg(base_, base_, end_);
  setp(put, end_);
}

// The empty put area at the end makes putCount() give n and lets seeks from the end work, while
// leaving no room to write. The const_cast only serves setg and setp, which take plain char
// pointers.
UnicodeStreamBuffer::UnicodeStreamBuffer(const char *storage, size_t n, Access access)
    : base_(const_cast<char *>(storage)), end_(storage ? base_ + n : nullptr),
      flags_(UCSB_VALID | UCSB_CALLERS |
             (access == constant ? UCSB_FROZEN | UCSB_CONSTANT : 0u)),
      writable_(false) {
  setg(base_, base_, end_);
  setp(end_, end_);
}

// Frozen storage belongs to whoever took the text, and a caller's storage was never ours, so
// neither is freed here.
UnicodeStreamBuffer::~UnicodeStreamBuffer() {
  if (!(flags_ & (UCSB_FROZEN | UCSB_CALLERS))) freeStorage(base_);
}

void UnicodeStreamBuffer::setPut(char *start, char *pos, char *end) {
  // setp puts the write position back at start, so pbump has to follow it.
  setp(start, end);
  pbump((int)(pos - start));
}

// Moves the contents to new storage of size bytes. On failure the old storage and all positions
// stay as they were and only UCSB_VALID is cleared.
bool UnicodeStreamBuffer::grow(size_t size) {
  char *fresh = allocStorage(size);
  if (!fresh) {
    flags_ &= ~UCSB_VALID;
    return false;
  }
  size_t keep = this->size() < size ? this->size() : size;
  if (keep) memcpy(fresh, base_, keep);
  // The positions are kept as offsets, since freeing the old storage leaves the pointers into it
  // dangling.
  size_t eb = (size_t)(eback() - base_), g = (size_t)(gptr() - base_),
         eg = (size_t)(egptr() - base_), pb = (size_t)(pbase() - base_),
         pp = (size_t)(pptr() - base_);
  freeStorage(base_);
  base_ = fresh;
  end_ = fresh + size;
  setg(base_ + eb, base_ + g, base_ + eg);
  setPut(base_ + pb, base_ + pp, end_);
  flags_ |= UCSB_VALID;
  return true;
}

UnicodeStreamBuffer::int_type UnicodeStreamBuffer::overflow(int_type c) {
  if (Traits::eq_int_type(c, Traits::eof()) || (flags_ & UCSB_FROZEN))
    return Traits::not_eof(c);
  if (pptr() == epptr()) {
    // A caller's storage has a fixed size, so when it is full the write fails instead of moving
    // the text elsewhere.
    if (!writable_ || (flags_ & UCSB_CALLERS)) return Traits::eof();
    size_t now = size();
    // Doubles the storage, but adds at least kStep bytes: 0, 100, 200, 400, 800.
    if (!grow(now + (now > kStep ? now : kStep))) return Traits::eof();
  }
  *pptr() = Traits::to_char_type(c);
  pbump(1);
  return c;
}

UnicodeStreamBuffer::int_type UnicodeStreamBuffer::underflow() {
  if (gptr() < egptr()) return Traits::to_int_type(*gptr());
  // Writing does not move the end of the get area, so it may lag behind the put position. Bytes
  // written since are made readable here, and input ends only when reading has caught up with
  // writing.
  if (!base_ || gptr() >= pptr()) return Traits::eof();
  setg(eback(), gptr(), pptr());
  return Traits::to_int_type(*gptr());
}

int UnicodeStreamBuffer::sync() {
  // Moves reading up to the put position, so whatever was written and not yet read is skipped.
  if (base_) setg(base_, pptr(), pptr());
  return 0;
}

UnicodeStreamBuffer::pos_type UnicodeStreamBuffer::seekoff(off_type off, std::ios::seekdir dir,
                                                           std::ios::openmode which) {
  off_type get = gptr() - base_, put = pptr() - base_;
  if (which == std::ios::in) {
    off_type pos = off + (dir == std::ios::beg ? 0 : dir == std::ios::cur ? get : put);
    // Reading can go anywhere in what was written, not beyond: with 10 bytes put, -2 from the end
    // gives 8, and 11 from the beginning fails.
    if (pos < 0 || pos > put) return pos_type(off_type(-1));
    setg(base_, base_ + pos, pptr());
    return pos_type(pos);
  }
  if (which == std::ios::out) {
    if ((flags_ & UCSB_FROZEN) || !writable_) return pos_type(off_type(-1));
    // For writing, the current position and the end are the same place, the put position.
    off_type pos = off + (dir == std::ios::beg ? 0 : put);
    // Writing may not move back before the read position, or the get pointer would lie beyond the
    // end of the text.
    if (pos < get) return pos_type(off_type(-1));
    if ((size_t)pos > size()) {
      size_t now = size(), next = now + (now > kStep ? now : kStep);
      // Takes the larger of the wanted position and the usual growth: from 100 bytes, a seek to
      // 250 allocates 250, a seek to 120 allocates 200.
      if ((flags_ & UCSB_CALLERS) || !grow((size_t)pos > next ? (size_t)pos : next))
        return pos_type(off_type(-1));
    }
    // Computed only now, because grow() may have replaced base_.
    char *target = base_ + pos;
    // The put area's start moves back with the target when it would otherwise lie after it.
    setPut(pbase() < target ? pbase() : target, target, end_);
    setg(base_, gptr(), target);
    return pos_type(pos);
  }
  // Reading and writing cannot be moved together. A call that names both, as pubseekoff does by
  // default, ends here.
  return pos_type(off_type(-1));
}

UnicodeStreamBuffer::pos_type UnicodeStreamBuffer::seekpos(pos_type pos,
                                                           std::ios::openmode which) {
  return seekoff(off_type(pos), std::ios::beg, which);
}

char *UnicodeStreamBuffer::takeText() {
  // Freezing comes first, so that the destructor and clear() leave the storage to the taker. It
  // also stops writes from changing the text.
  freeze(true);
  if (!base_ || (flags_ & UCSB_CALLERS)) return base_;
  size_t n = putCount();
  if (n == size()) return base_;
  char *exact = allocStorage(n);
  if (!exact) return base_; // the larger storage serves as well
  memcpy(exact, base_, n);
  size_t g = (size_t)(gptr() - base_), eg = (size_t)(egptr() - base_);
  freeStorage(base_);
  base_ = exact;
  end_ = exact + n;
  // Reading goes on in the new storage at the same offsets, cut to its n bytes.
  setg(base_, base_ + (g < n ? g : n), base_ + (eg < n ? eg : n));
  setp(end_, end_);
  return base_;
}

void UnicodeStreamBuffer::freeText(char *text) { freeStorage(text); }

size_t UnicodeStreamBuffer::putCount() const { return (size_t)(pptr() - base_); }

void UnicodeStreamBuffer::freeze(bool on) {
  if (flags_ & UCSB_CONSTANT) return;
  if (on) {
    // With no room left in the put area, every further character has to go through overflow(),
    // which stores nothing while frozen.
    setPut(pbase(), pptr(), pptr());
    flags_ |= UCSB_FROZEN;
  } else {
    // Gives back the room up to the storage's end. The buffer owns its storage again and will free
    // it, so text taken earlier must not be freed by the taker as well.
    setPut(pbase(), pptr(), writable_ ? end_ : pptr());
    flags_ &= ~UCSB_FROZEN;
  }
}

size_t UnicodeStreamBuffer::available() const {
  return pptr() > gptr() ? (size_t)(pptr() - gptr()) : 0;
}

void UnicodeStreamBuffer::clear() {
  if (flags_ & UCSB_CALLERS) {
    // Read-only storage keeps its put position at the end, so clearing it rewinds it: underflow()
    // makes the whole text readable again. Writable storage starts over empty.
    char *put = writable_ ? base_ : end_;
    setg(base_, base_, base_);
    setp(put, writable_ ? end_ : put);
  } else {
    // Storage that was taken while frozen is only let go of; the next write allocates anew.
    if (!(flags_ & UCSB_FROZEN)) freeStorage(base_);
    base_ = end_ = nullptr;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    flags_ |= UCSB_VALID;
  }
  if (!(flags_ & UCSB_CONSTANT)) flags_ &= ~UCSB_FROZEN;
}

// ---------------------------------------------------------------------------
// FileStreamBuffer: one buffer serves reading or writing, never both at once.

namespace {

// The OS layer's open flags for a stream's open mode; -1 for a mode that
// makes no sense.
int openFlags(std::ios::openmode mode) {
  const std::ios::openmode in = std::ios::in, out = std::ios::out, app = std::ios::app,
                           trunc = std::ios::trunc;
  // The ate and binary bits play no part in the choice: the constructor seeks for ate, and
  // OS_O_BINARY is added for each accepted mode.
  std::ios::openmode m = mode & (in | out | app | trunc);
  int flags;
  if (m == in)
    flags = OS_O_RDONLY;
  else if (m == out || m == (out | trunc))
    flags = OS_O_WRONLY | OS_O_CREAT | OS_O_TRUNC;
  else if (m == app || m == (out | app))
    flags = OS_O_WRONLY | OS_O_CREAT | OS_O_APPEND;
  else if (m == (in | out))
    flags = OS_O_RDWR;
  else if (m == (in | out | trunc))
    flags = OS_O_RDWR | OS_O_CREAT | OS_O_TRUNC;
  else if (m == (in | app) || m == (in | out | app))
    flags = OS_O_RDWR | OS_O_CREAT | OS_O_APPEND;
  else
    return -1;
  return flags | OS_O_BINARY;
}

} // namespace

FileStreamBuffer::FileStreamBuffer(const char *name, std::ios::openmode mode, int protection)
    : fd_(-1), owned_(true), buf_(nullptr), length_(0), ownBuf_(false), one_(0) {
  int flags = openFlags(mode);
  // fd_ stays -1, which the other operations test before they touch the file.
  if (flags < 0 || !name) return;
  fd_ = OSopenMode(name, flags, (unsigned)protection);
  if (fd_ >= 0 && (mode & std::ios::ate)) OSlseek(fd_, 0, SEEK_END);
  setBuffer(nullptr, kFileBuffer);
}

FileStreamBuffer::FileStreamBuffer(int fd)
    : fd_(fd), owned_(false), buf_(nullptr), length_(0), ownBuf_(false), one_(0) {
  setBuffer(nullptr, kFileBuffer);
}

// The descriptor and the buffer remain the caller's. A null buffer or a length of 0 or less makes
// the stream unbuffered.
FileStreamBuffer::FileStreamBuffer(int fd, char *buffer, int length)
    : fd_(fd), owned_(false), buf_(nullptr), length_(0), ownBuf_(false), one_(0) {
  setBuffer(buffer, buffer && length > 0 ? (size_t)length : 0);
}

FileStreamBuffer::~FileStreamBuffer() {
  // Pending output must go out while both the descriptor and the buffer still exist.
  flushPut();
  if (owned_ && fd_ >= 0) OSclose(fd_);
  if (ownBuf_) delete[] buf_;
}

// buffer null: a buffer of our own (unbuffered when it cannot be had).
void FileStreamBuffer::setBuffer(char *buffer, size_t length) {
  if (!buffer && length) {
    buffer = kyt::detail::newArray<char>(length);
    ownBuf_ = buffer != nullptr;
    if (!buffer) length = 0;
  }
  buf_ = buffer;
  length_ = length;
}

bool FileStreamBuffer::flushPut() {
  bool ok = true;
  // OSwrite may take fewer bytes than offered: if 1000 of 4096 are written, the next round offers
  // the other 3096.
  for (char *p = pbase(); ok && p < pptr();) {
    int n = OSwrite(fd_, p, (unsigned)(pptr() - p));
    ok = n > 0;
    p += ok ? n : 0;
  }
  // The put area is dropped whatever the result, so the next character comes to overflow(), which
  // sets the area up again.
  setp(nullptr, nullptr);
  return ok;
}

// Gives back what was read ahead, so that the descriptor stands where the
// reading does.
bool FileStreamBuffer::dropGet() {
  long unread = (long)(egptr() - gptr());
  setg(nullptr, nullptr, nullptr);
  // After reading 4096 bytes and delivering 100, the descriptor goes back 3996. With nothing
  // unread there is no seek, so a descriptor that cannot seek can still be written.
  return unread == 0 || OSlseek(fd_, -unread, SEEK_CUR) >= 0;
}

int FileStreamBuffer::sync() { return fd_ >= 0 && flushPut() ? 0 : -1; }

FileStreamBuffer::int_type FileStreamBuffer::overflow(int_type c) {
  // Read-ahead and pending output share buf_, so both must be settled before it is filled with new
  // output.
  if (fd_ < 0 || !dropGet() || !flushPut()) return Traits::eof();
  if (Traits::eq_int_type(c, Traits::eof())) return Traits::not_eof(c);
  // Without a buffer no put area is set, so each character comes here and is written by itself.
  if (!length_) {
    char ch = Traits::to_char_type(c);
    return OSwrite(fd_, &ch, 1) == 1 ? c : Traits::eof();
  }
  setp(buf_, buf_ + length_);
  *pptr() = Traits::to_char_type(c);
  pbump(1);
  return c;
}

FileStreamBuffer::int_type FileStreamBuffer::underflow() {
  if (fd_ < 0) return Traits::eof();
  if (gptr() < egptr()) return Traits::to_int_type(*gptr());
  // Pending output lies in the buffer the read is about to overwrite.
  if (!flushPut()) return Traits::eof();
  // An unbuffered stream still needs one byte that a get area can point at.
  char *into = length_ ? buf_ : &one_;
  int got = OSread(fd_, into, length_ ? (unsigned)length_ : 1u);
  if (got <= 0) {
    setg(nullptr, nullptr, nullptr);
    return Traits::eof();
  }
  setg(into, into, into + got);
  return Traits::to_int_type(*gptr());
}

FileStreamBuffer::pos_type FileStreamBuffer::seekoff(off_type off, std::ios::seekdir dir,
                                                     std::ios::openmode) {
  if (fd_ < 0 || !flushPut()) return pos_type(off_type(-1));
  off_type unread = egptr() - gptr();
  setg(nullptr, nullptr, nullptr);
  int origin = dir == std::ios::beg ? SEEK_SET : dir == std::ios::cur ? SEEK_CUR : SEEK_END;
  // The descriptor is ahead of the reader by the unread bytes. With 4096 read and 100 delivered,
  // an offset of 0 becomes -3996 and the result is 100.
  if (dir == std::ios::cur) off -= unread;
  long pos = OSlseek(fd_, (long)off, origin);
  return pos_type(off_type(pos < 0 ? -1 : pos));
}

FileStreamBuffer::pos_type FileStreamBuffer::seekpos(pos_type pos, std::ios::openmode which) {
  return seekoff(off_type(pos), std::ios::beg, which);
}

// ---------------------------------------------------------------------------
// The buffer a stream owns

namespace kyt::detail {

// emplace destroys the buffer held before, so pointers to it end here; a file buffer writes its
// pending output and closes a file it opened by name.
std::streambuf *OwnedStreamBuffer::memory() { return &buf_.emplace<UnicodeStreamBuffer>(); }

std::streambuf *OwnedStreamBuffer::memory(UCChar *units, size_t n) {
  char *storage = reinterpret_cast<char *>(units);
  // n counts units, the buffer counts bytes. Writing starts at the first unit and can fill 2 * n
  // bytes, no more.
  return &buf_.emplace<UnicodeStreamBuffer>(storage, 2 * n, storage);
}

std::streambuf *OwnedStreamBuffer::file(const char *name, std::ios::openmode mode,
                                        int protection) {
  return &buf_.emplace<FileStreamBuffer>(name, mode, protection);
}

std::streambuf *OwnedStreamBuffer::file(int fd) { return &buf_.emplace<FileStreamBuffer>(fd); }

std::streambuf *OwnedStreamBuffer::file(int fd, char *buffer, int length) {
  return &buf_.emplace<FileStreamBuffer>(fd, buffer, length);
}

bool OwnedStreamBuffer::isOpen() const {
  const FileStreamBuffer *f = std::get_if<FileStreamBuffer>(&buf_);
  // Only a file can fail to open, so anything else counts as open.
  return !f || f->isOpen();
}

} // namespace kyt::detail
