// File objects: one interface (open, close, read, write, seek, tell) over
// plain files and over block-compressed files, whose uncompressed contents
// read like a plain read-only file with random access. FILEopen picks the
// kind from the first four bytes. Above them: buffered reading through a
// shared page cache (the BIO functions), and the fixed Huffman code for
// short texts (the HUFF functions).
#ifndef KYT_FILES_H
#define KYT_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <kyt/status.h>
#include <kyt/unicode.h>

namespace kyt::detail {
struct Inflater; // the block decompressor of compressed files (lzfile)
} // namespace kyt::detail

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
// A block is inflated whole, in one call (libdeflate where it is built in).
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
  // One decompressor for every block, made on the first one.
  kyt::detail::Inflater *inflater_ = nullptr;
};

// Opens path with the OS layer and returns the right kind of file: with
// create or truncate in flags a PlainFile; otherwise a CompressedFile when
// the file starts with the magic (read without line-end translation whatever
// the flags say), else a PlainFile positioned at 0. Null
// when the OS open fails (errno tells why) or when a compressed header is
// unusable (errno EINVAL). A null path is an assertion failure.
File *FILEopen(const char *path, int flags);

// ---- buffered file I/O (bio) ------------------------------------------------
// Files are read through a pool of fixed-size pages shared by every id that
// uses the pool; the layer keeps at most a budget of descriptors open
// (OSgetMaxOpenFiles x 3 / 4, or 10, at most 40, taken whenever no id is
// open), closing the least recently used one and reopening its file when it
// is read again. Files open through FILEopen, so block-compressed files read
// as their contents.
//
// Threads: any number may read at once, each through ids of its own (an id
// is used by one thread at a time). The descriptor list and the counts are
// under one process-wide lock, which is also held through every page read
// from a file; a pool's lock covers finding and copying its pages and is
// taken first.
typedef struct BioPool BioPool;
typedef struct BioId BioId;

// The layer's error codes, per thread (BIOgetError; 0 after a successful
// open).
enum {
  BIO_E_POOL_SIZE = 3, // page size or page count not positive
  BIO_E_ARGUMENT = 4,  // a negative offset, or a count or length out of range
  BIO_E_SEEK = 5,      // a seek failed
  BIO_E_READ = 7,      // a read failed
  BIO_E_OPEN = 8,      // the file could not be opened (or its path is too long)
  BIO_E_STATUS = 9,    // the opened path has no file status
  BIO_E_BUDGET = 10,   // the budget is used up and no descriptor can be closed
  BIO_E_REOPEN = 12,   // a file could not be reopened
};

extern "C" {
// Opens path (relative paths are taken from the current directory) for
// reading through pool (null: the default pool, 4 pages of 4096 bytes).
// Flags are OS_O_* flags: write-only becomes read-and-write, append puts the
// position at the end; no line-end translation is ever made. Null on failure.
BioId *BIOopen(BioPool *pool, const char *path, int flags);
// Drops the id's pages, closes its file and frees it; null does nothing.
void BIOclose(BioId *id);
// count bytes at offset; the bytes read (fewer at the end of the file), or
// -1. A count of 0 reads nothing and gives 0.
int BIOreadAt(BioId *id, void *buffer, int count, long offset);
// count bytes at the id's position, which moves past them; or -1.
int BIOread(BioId *id, void *buffer, int count);
// count big-endian 16-bit units at the position; the units read, or -1. An
// odd trailing byte is consumed but not returned. With a key, every byte is
// first combined by exclusive or with the low byte of a running value that
// starts as the key and after each byte shifts right by 8, or, once it is
// 0, starts again from the key (each call starts from the key).
int BIOreadUnits(BioId *id, UCChar *buffer, int count);
int BIOreadUnitsKeyed(BioId *id, UCChar *buffer, int count, uint32_t key);
// One line at the position into buffer, at most length - 1 characters and a
// terminator; a line ends at LF, CR or CR LF, which are consumed, and the
// rest of a longer line comes with the next call. The count stored, or -1
// when nothing was stored and the file ended or a read failed; a length
// below 2 is refused (-1, BIO_E_ARGUMENT).
int BIOreadLine(BioId *id, char *buffer, int length);
// The same over big-endian 16-bit units; length counts units.
int BIOreadUnitLine(BioId *id, UCChar *buffer, int length);
// A new pool of pageCount pages of pageSize bytes; null on failure.
BioPool *BIOnewPool(int pageSize, int pageCount);
// Resizes pool (null: the default pool); a new page size drops every page.
// 0, or -1.
int BIOsetPool(BioPool *pool, int pageSize, int pageCount);
// The calling thread's last layer error code and the C run-time error
// number saved with it.
int BIOgetError(void);
int BIOgetErrno(void);

// ---- Huffman coding (utlhuff) -------------------------------------------------
// A fixed code over bytes, built from a built-in table of byte frequencies
// (text with angle-bracket markup): every program encodes and decodes alike.
// A coded text is its bytes' codes, the zero byte's included, packed from
// the most significant bit, the last byte padded with 0 bits.

// Builds the code once per process (the other functions call it); 0, or a
// failure after reporting error 8000.
KytStatus HUFFinit(void);
// Encodes text and its terminator into out; the bytes used, or 0 for a null
// text, or when capacity does not hold the result (report 2138). A result of
// more than one byte needs capacity to exceed it by one.
int HUFFencode(const char *text, unsigned char *out, int capacity);
// Decodes bits up to the first zero byte into *bufferInOut (from OSalloc,
// or null), which grows (OSrealloc) as needed to at most 16 MiB; the bytes
// written, the terminator included, or 0 for a null input or when the
// buffer cannot grow (reports 2137 and 6500). It reads until it decodes a
// zero byte: use it only on input known to hold one.
int HUFFdecode(const unsigned char *bits, char **bufferInOut, int *capacityInOut);
// The same for bitsLength bytes of input: 0, without a report, when the
// input ends before a zero byte is decoded.
int HUFFdecodeN(const unsigned char *bits, int bitsLength, char **bufferInOut,
                int *capacityInOut);
}

#endif
