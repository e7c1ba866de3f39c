// File objects: one interface (open, close, read, write, seek, tell) over
// plain files and over block-compressed files, whose uncompressed contents
// read like a plain read-only file with random access. FILEopen picks the
// kind from the first four bytes.
#ifndef KYT_FILES_H
#define KYT_FILES_H

#include <stddef.h>
#include <stdint.h>

struct z_stream_s;

// The first four bytes of a block-compressed file.
extern const unsigned char FILE_COMPRESSED_MAGIC[4];

class File {
public:
  // path must be non-null and non-empty; the object keeps its own copy.
  explicit File(const char *path);
  File(const char *path, int descriptor);
  // An object still open here is an assertion failure; it is closed anyway.
  virtual ~File();
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // Flags of the C run-time open call (OS_O_* of os.h). True when open.
  virtual bool open(int flags) = 0;
  virtual int close() = 0; // 1
  // size x count bytes; the bytes read or written, or -1.
  virtual int read(void *buffer, size_t size, size_t count) = 0;
  virtual int write(const void *buffer, size_t size, size_t count) = 0;
  // whence 0 from the start, 1 from the current position, 2 from the end.
  virtual long seek(long offset, int whence) = 0;
  virtual long tell() = 0;

  const char *path() const { return path_; }
  int descriptor() const { return descriptor_; }
  bool isOpen() const { return descriptor_ >= 0; }

protected:
  char *path_;
  int descriptor_;
};

// A file of the operating system, passed straight to the OS layer. Every
// operation but open requires an open file, open a closed one.
class PlainFile : public File {
public:
  explicit PlainFile(const char *path) : File(path) {}
  PlainFile(const char *path, int descriptor) : File(path, descriptor) {}
  bool open(int flags) override;
  int close() override;
  int read(void *buffer, size_t size, size_t count) override;
  int write(const void *buffer, size_t size, size_t count) override;
  long seek(long offset, int whence) override; // the new position, or -1
  long tell() override;
};

// The uncompressed contents of a block-compressed file, read-only:
//   magic 0B 0C 0C 0B; 16-bit word (kept); 16-bit block size B; 32-bit word
//   (kept); 32-bit total size T; N+1 32-bit absolute offsets, N = T/B
//   rounded up; block i is one zlib stream of B bytes (the last of the rest).
// All integers big-endian. The decoded block stays cached until another one
// is needed. A header that is cut short, a block size of 0, offsets that go
// backwards or past the end of the file, or a total size beyond what tell can
// return (LONG_MAX, on win32 2 GiB - 1) make the header unusable: open
// fails, and reads of an object made on such a descriptor give -1. A block
// that does not inflate to its length ends a read there (-1 if nothing was
// read). Every operation but open requires an open file, open a closed one.
class CompressedFile : public File {
public:
  explicit CompressedFile(const char *path);
  // Reads the header from the descriptor's position (just after the magic).
  CompressedFile(const char *path, int descriptor);
  ~CompressedFile() override;

  bool open(int flags) override;
  int close() override;
  int read(void *buffer, size_t size, size_t count) override;
  int write(const void *buffer, size_t size, size_t count) override; // assertion
  // 0, or 1 (nothing changes) for a target below 0 or past the total size.
  long seek(long offset, int whence) override;
  long tell() override;

  // True when the header was read and checked.
  bool headerValid() const { return offsets_ != nullptr; }
  unsigned blockSize() const { return blockSize_; }
  uint32_t totalSize() const { return totalSize_; }
  uint32_t blockCount() const { return blockCount_; }
  uint16_t headerWord1() const { return headerWord1_; }
  uint32_t headerWord2() const { return headerWord2_; }
  // How many blocks were inflated so far (the cache at work).
  unsigned long blocksDecoded() const { return blocksDecoded_; }

private:
  bool readHeader();
  void release();
  bool fill();  // false when the block at the position cannot be decoded
  bool inflateBlock(uint32_t size, uint32_t expected);

  uint16_t blockSize_ = 0;
  uint32_t totalSize_ = 0;
  uint16_t headerWord1_ = 0;
  uint32_t headerWord2_ = 0;
  uint32_t *offsets_ = nullptr; // blockCount_ + 1 entries
  uint32_t blockCount_ = 0;
  uint32_t position_ = 0;
  unsigned char *block_ = nullptr; // blockSize_ bytes
  const unsigned char *readPointer_ = nullptr;
  uint32_t available_ = 0;
  long cachedBlock_ = -1;
  unsigned long decodedLength_ = 0;
  unsigned char *packed_ = nullptr; // compressed bytes of one block, reused
  size_t packedCapacity_ = 0;
  unsigned long blocksDecoded_ = 0;
  // One zlib inflater for every block, reset between blocks: the same as
  // zlib's uncompress without setting up its state again for each block.
  z_stream_s *inflater_ = nullptr;
};

// Opens path with the OS layer and returns the right kind of file: with
// create or truncate in flags a PlainFile; otherwise a CompressedFile when
// the file starts with the magic (read without line-end translation whatever
// the flags say), else a PlainFile positioned at 0. Null
// when the OS open fails (errno tells why) or when a compressed header is
// unusable (errno EINVAL). A null path is an assertion failure.
File *FILEopen(const char *path, int flags);

#endif
