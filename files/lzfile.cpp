// Block-compressed files: the header and offset table are read and checked
// once; reads decode the block under the position and keep it until another
// block is needed. A block is one zlib stream of known length, so it is
// inflated whole in one call: by libdeflate, which does that about twice as
// fast as zlib, or by zlib where libdeflate is not built in.
#include <kyt/files.h>

#include <kyt/os.h>

#include <limits.h>
#include <string.h>
#if defined(KYT_HAVE_LIBDEFLATE)
#include <libdeflate.h>
#else
#include <zlib.h>
#endif

namespace kyt::detail {

#if defined(KYT_HAVE_LIBDEFLATE)
struct Inflater {
  libdeflate_decompressor *d;

  static Inflater *create() {
    Inflater *inflater = (Inflater *)OSalloc(sizeof(Inflater));
    if (inflater && !(inflater->d = libdeflate_alloc_decompressor())) {
      OSfree(inflater);
      inflater = nullptr;
    }
    return inflater;
  }
  static void destroy(Inflater *inflater) {
    libdeflate_free_decompressor(inflater->d);
    OSfree(inflater);
  }
  // Inflates the zlib stream of size bytes at in into expected bytes at out;
  // true when it is one whole stream of exactly that length.
  bool inflate(const unsigned char *in, uint32_t size, unsigned char *out, uint32_t expected) {
    return libdeflate_zlib_decompress(d, in, size, out, expected, nullptr) == LIBDEFLATE_SUCCESS;
  }
};
#else
// One zlib inflater for every block, reset between blocks: zlib's uncompress
// without setting up its state again for each block.
struct Inflater {
  z_stream z;

  static Inflater *create() {
    Inflater *inflater = (Inflater *)OScalloc(sizeof(Inflater));
    if (inflater && inflateInit(&inflater->z) != Z_OK) {
      OSfree(inflater);
      inflater = nullptr;
    }
    return inflater;
  }
  static void destroy(Inflater *inflater) {
    inflateEnd(&inflater->z);
    OSfree(inflater);
  }
  bool inflate(const unsigned char *in, uint32_t size, unsigned char *out, uint32_t expected) {
    if (inflateReset(&z) != Z_OK) return false;
    z.next_in = const_cast<unsigned char *>(in);
    z.avail_in = size;
    z.next_out = out;
    z.avail_out = expected;
    // Z_STREAM_END with room left would be a short block; a longer one does
    // not end within the room.
    return ::inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 0;
  }
};
#endif

} // namespace kyt::detail

namespace {

const unsigned kFixedHeader = 12; // after the magic: 2 + 2 + 4 + 4 bytes

// Whether n fits a long: tell and seek speak long, which has 32 bits on some
// targets and 64 on others (a function, so that neither kind warns of a
// comparison that is always false).
bool fitsLong(uint64_t n) { return n <= (uint64_t)LONG_MAX; }

uint16_t be16(const unsigned char *p) { return (uint16_t)(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char *p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Reads exactly n bytes (a descriptor may return fewer per call).
bool readFully(int fd, void *buffer, size_t n) {
  unsigned char *p = (unsigned char *)buffer;
  while (n > 0) {
    unsigned step = n > (size_t)INT_MAX ? (unsigned)INT_MAX : (unsigned)n;
    int got = OSread(fd, p, step);
    if (got <= 0) return false;
    p += got;
    n -= (size_t)got;
  }
  return true;
}

} // namespace

CompressedFile::CompressedFile(const char *path) : File(path) {}

CompressedFile::CompressedFile(const char *path, int descriptor) : File(path, descriptor) {
  readHeader();
}

CompressedFile::~CompressedFile() { release(); }

void CompressedFile::release() {
  OSfree(offsets_);
  OSfree(block_);
  OSfree(packed_);
  if (inflater_) {
    kyt::detail::Inflater::destroy(inflater_);
    inflater_ = nullptr;
  }
  offsets_ = nullptr;
  block_ = packed_ = nullptr;
  packedCapacity_ = 0;
  blockSize_ = 0;
  totalSize_ = blockCount_ = 0;
  position_ = available_ = 0;
  readPointer_ = nullptr;
  cachedBlock_ = -1;
  decodedLength_ = 0;
}

bool CompressedFile::readHeader() {
  unsigned char fixed[kFixedHeader];
  long start = OSlseek(descriptor_, 0, 1);
  long end = OSlseek(descriptor_, 0, 2);
  if (start < 0 || end < 0 || OSlseek(descriptor_, start, 0) != start) return false;
  if (!readFully(descriptor_, fixed, sizeof fixed)) return false;
  uint16_t word1 = be16(fixed), size = be16(fixed + 2);
  uint32_t word2 = be32(fixed + 4), total = be32(fixed + 8);
  // On a target whose long has 32 bits, contents past its range could be
  // read but not addressed or measured.
  if (size == 0 || !fitsLong(total)) return false;
  uint64_t blocks = total / size + (total % size ? 1 : 0);
  // The table must lie inside the file before anything is allocated for it.
  uint64_t tableBytes = (blocks + 1) * 4;
  if ((uint64_t)start + kFixedHeader + tableBytes > (uint64_t)end) return false;

  uint32_t *offsets = (uint32_t *)OSalloc((size_t)tableBytes);
  unsigned char *block = (unsigned char *)OSalloc(size);
  bool ok = offsets && block && readFully(descriptor_, offsets, (size_t)tableBytes);
  for (uint64_t i = 0; ok && i <= blocks; i++) {
    offsets[i] = be32((const unsigned char *)&offsets[i]);
    ok = offsets[i] <= (uint64_t)end && (i == 0 || offsets[i] >= offsets[i - 1]);
  }
  if (!ok) {
    OSfree(offsets);
    OSfree(block);
    return false;
  }
  release();
  headerWord1_ = word1;
  headerWord2_ = word2;
  blockSize_ = size;
  totalSize_ = total;
  blockCount_ = (uint32_t)blocks;
  offsets_ = offsets;
  block_ = block;
  return true;
}

bool CompressedFile::open(int flags) {
  unsigned char magic[4];
  if (isOpen()) {
    KYT_ASSERT_FAILED();
    return false;
  }
  // The format is binary whatever the caller asked for.
  descriptor_ = path_ ? OSopen(path_, (flags & ~OS_O_TEXT) | OS_O_BINARY) : -1;
  if (descriptor_ < 0) return false;
  if (!readFully(descriptor_, magic, sizeof magic) || !readHeader()) {
    OSclose(descriptor_);
    descriptor_ = -1;
    return false;
  }
  return true;
}

int CompressedFile::close() {
  KYT_ASSERT(isOpen());
  if (isOpen()) OSclose(descriptor_);
  descriptor_ = -1;
  release();
  return 1;
}

bool CompressedFile::fill() {
  if (position_ >= totalSize_) return true;
  uint32_t index = position_ / blockSize_;
  if ((long)index != cachedBlock_) {
    cachedBlock_ = -1;
    uint32_t size = offsets_[index + 1] - offsets_[index];
    if (size + (size_t)1 > packedCapacity_) {
      unsigned char *grown = (unsigned char *)OSalloc(size + (size_t)1);
      if (!grown) return false;
      OSfree(packed_);
      packed_ = grown;
      packedCapacity_ = size + (size_t)1;
    }
    long at = (long)offsets_[index];
    if (OSlseek(descriptor_, at, 0) != at || !readFully(descriptor_, packed_, size))
      return false;
    uint32_t expected = index + 1 < blockCount_ ? blockSize_
                                                : totalSize_ - index * (uint32_t)blockSize_;
    if (!inflateBlock(size, expected)) return false;
    cachedBlock_ = (long)index;
  }
  uint32_t within = position_ % blockSize_;
  readPointer_ = block_ + within;
  available_ = (uint32_t)decodedLength_ - within;
  return true;
}

// Inflates the size compressed bytes into the block buffer; true when they
// form one whole zlib stream of exactly expected bytes.
bool CompressedFile::inflateBlock(uint32_t size, uint32_t expected) {
  if (!inflater_ && !(inflater_ = kyt::detail::Inflater::create())) return false;
  blocksDecoded_++;
  decodedLength_ = 0;
  if (!inflater_->inflate(packed_, size, block_, expected)) return false;
  decodedLength_ = expected;
  return true;
}

int CompressedFile::read(void *buffer, size_t size, size_t count) {
  if (size == 0 || count == 0) {
    KYT_ASSERT_FAILED();
    return 0;
  }
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  if (!offsets_) return -1;
  size_t remaining = count > (size_t)INT_MAX / size ? (size_t)INT_MAX : size * count;
  unsigned char *out = (unsigned char *)buffer;
  size_t copied = 0;
  bool failed = false;
  while (remaining > 0) {
    if (available_ == 0) {
      if (!fill()) {
        failed = true;
        break;
      }
      if (available_ == 0) break; // the end of the contents
    }
    size_t n = available_ < remaining ? available_ : remaining;
    memcpy(out + copied, readPointer_, n);
    readPointer_ += n;
    position_ += (uint32_t)n;
    available_ -= (uint32_t)n;
    copied += n;
    remaining -= n;
  }
  return failed && copied == 0 ? -1 : (int)copied;
}

int CompressedFile::write(const void *, size_t, size_t) {
  KYT_ASSERT_FAILED();
  return 0;
}

long CompressedFile::seek(long offset, int whence) {
  int64_t base;
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return 1;
  }
  switch (whence) {
  case 0: base = 0; break;
  case 1: base = position_; break;
  case 2: base = totalSize_; break;
  default:
    KYT_ASSERT_FAILED();
    return 1; // as a target below 0
  }
  // The offset is compared before it is added, so a huge one cannot overflow.
  if ((int64_t)offset < -base || (int64_t)offset > (int64_t)totalSize_ - base) return 1;
  position_ = (uint32_t)(base + offset);
  available_ = 0;
  return 0;
}

long CompressedFile::tell() {
  if (!isOpen()) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  return (long)position_;
}
