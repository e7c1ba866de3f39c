// Packs data into the block-compressed format: the magic, the header words,
// the block size and total size, the table of absolute block offsets, then
// one zlib stream per block. All integers big-endian.
#include "lzpack.h"

#include <string.h>
#include <zlib.h>

#include <vector>

namespace {

const size_t kHeader = 16;           // magic, word, block size, word, total size
const size_t kPendingOffsets = 1024; // offsets collected before a patch

void put16(unsigned char *p, uint32_t v) {
  p[0] = (unsigned char)(v >> 8);
  p[1] = (unsigned char)v;
}

void put32(unsigned char *p, uint32_t v) {
  put16(p, v >> 16);
  put16(p + 2, v & 0xFFFF);
}

// True when v does not fit the format's 32-bit sizes and offsets.
bool over32(uint64_t v) { return v > 0xFFFFFFFFull; }

// One deflater for every block, reset between blocks.
class Deflater {
public:
  explicit Deflater(int level) { ok_ = deflateInit(&z_, level) == Z_OK; }
  ~Deflater() {
    if (ok_) deflateEnd(&z_);
  }
  bool ok() const { return ok_; }
  // Compresses n bytes into out (at least compressBound(n) bytes); the
  // compressed length, or 0 on failure.
  size_t pack(const unsigned char *in, size_t n, unsigned char *out, size_t capacity) {
    if (deflateReset(&z_) != Z_OK) return 0;
    z_.next_in = const_cast<unsigned char *>(in);
    z_.avail_in = (uInt)n;
    z_.next_out = out;
    z_.avail_out = (uInt)capacity;
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return 0;
    return capacity - z_.avail_out;
  }

private:
  z_stream z_{};
  bool ok_;
};

// The offset table, patched into the sink a run of entries at a time.
class OffsetTable {
public:
  explicit OffsetTable(LZPsink &sink) : sink_(sink) {}
  bool add(uint32_t offset) {
    put32(pending_ + 4 * count_, offset);
    return ++count_ < kPendingOffsets || flush();
  }
  bool flush() {
    bool ok = count_ == 0 || sink_.patch(kHeader + 4 * first_, pending_, 4 * count_);
    first_ += count_;
    count_ = 0;
    return ok;
  }

private:
  LZPsink &sink_;
  unsigned char pending_[4 * kPendingOffsets];
  uint64_t first_ = 0; // table index of pending_[0]
  size_t count_ = 0;
};

// The bytes of data, for LZPpack.
class MemorySource : public LZPsource {
public:
  MemorySource(const void *data, size_t size) : p_((const unsigned char *)data), left_(size) {}
  long read(void *buffer, size_t n) override {
    if (n > left_) n = left_;
    memcpy(buffer, p_, n);
    p_ += n;
    left_ -= n;
    return (long)n;
  }

private:
  const unsigned char *p_;
  size_t left_;
};

class StringSink : public LZPsink {
public:
  explicit StringSink(std::string &out) : out_(out) { out_.clear(); }
  bool append(const void *data, size_t n) override {
    out_.append((const char *)data, n);
    return true;
  }
  bool patch(uint64_t at, const void *data, size_t n) override {
    memcpy(&out_[(size_t)at], data, n);
    return true;
  }

private:
  std::string &out_;
};

} // namespace

long LZPreadFully(LZPsource &source, void *buffer, size_t n) {
  size_t got = 0;
  while (got < n) {
    long step = source.read((unsigned char *)buffer + got, n - got);
    if (step < 0) return -1;
    if (step == 0) break;
    got += (size_t)step;
  }
  return (long)got;
}

LZPresult LZPpackStream(LZPsource &source, uint64_t size, const LZPoptions &options,
                        LZPsink &sink) {
  const unsigned b = options.blockSize;
  if (b < 1 || b > LZP_MAX_BLOCK || options.level < 0 || options.level > LZP_MAX_LEVEL)
    return LZP_BAD_OPTIONS;
  if (over32(size)) return LZP_INPUT_TOO_LARGE;
  const uint64_t blocks = size / b + (size % b ? 1 : 0);
  const uint64_t tableBytes = (blocks + 1) * 4;
  if (over32(kHeader + tableBytes)) return LZP_OUTPUT_TOO_LARGE;

  unsigned char header[kHeader];
  memcpy(header, "\x0B\x0C\x0C\x0B", 4);
  put16(header + 4, options.headerWord1);
  put16(header + 6, b);
  put32(header + 8, options.headerWord2);
  put32(header + 12, (uint32_t)size);
  if (!sink.append(header, sizeof header)) return LZP_WRITE_FAILED;
  static const unsigned char zeros[4096] = {};
  for (uint64_t left = tableBytes; left > 0;) {
    size_t n = left < sizeof zeros ? (size_t)left : sizeof zeros;
    if (!sink.append(zeros, n)) return LZP_WRITE_FAILED;
    left -= n;
  }

  Deflater deflater(options.level);
  if (!deflater.ok()) return LZP_ZLIB_FAILED;
  std::vector<unsigned char> plain(b), packed(compressBound(b));
  OffsetTable table(sink);
  uint64_t end = kHeader + tableBytes;
  for (uint64_t i = 0; i < blocks; i++) {
    size_t want = i + 1 < blocks ? b : (size_t)(size - i * b);
    long got = LZPreadFully(source, plain.data(), want);
    if (got < 0) return LZP_READ_FAILED;
    if ((size_t)got != want) return LZP_SIZE_CHANGED;
    size_t len = deflater.pack(plain.data(), want, packed.data(), packed.size());
    if (len == 0) return LZP_ZLIB_FAILED;
    if (!table.add((uint32_t)end)) return LZP_WRITE_FAILED;
    if (over32(end + len)) return LZP_OUTPUT_TOO_LARGE;
    if (!sink.append(packed.data(), len)) return LZP_WRITE_FAILED;
    end += len;
  }
  // The source must end where its size said.
  unsigned char extra;
  long more = source.read(&extra, 1);
  if (more < 0) return LZP_READ_FAILED;
  if (more > 0) return LZP_SIZE_CHANGED;
  if (!table.add((uint32_t)end) || !table.flush()) return LZP_WRITE_FAILED;
  return LZP_OK;
}

const char *LZPresultText(LZPresult result) {
  switch (result) {
  case LZP_BAD_OPTIONS:
    return "block size or compression level out of range";
  case LZP_INPUT_TOO_LARGE:
    return "4 GiB or more, larger than the format holds";
  case LZP_OUTPUT_TOO_LARGE:
    return "packed, it would pass the 4 GiB the format's offsets reach";
  case LZP_SIZE_CHANGED:
    return "changed size while it was being packed";
  case LZP_ZLIB_FAILED:
    return "zlib failed to compress a block";
  default:
    return "";
  }
}

bool LZPpack(const void *data, size_t size, const LZPoptions &options, std::string &out) {
  MemorySource source(data, size);
  StringSink sink(out);
  return LZPpackStream(source, size, options, sink) == LZP_OK;
}
