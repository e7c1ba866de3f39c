// The writer of the block-compressed format read by CompressedFile: the
// packing library of the lzpack tool, also used by the tests to make their
// fixtures.
#ifndef KYT_TOOLS_LZPACK_H
#define KYT_TOOLS_LZPACK_H

#include <stddef.h>
#include <stdint.h>

#include <string>

struct LZPoptions {
  unsigned blockSize = 32768; // uncompressed bytes per block, 1..65535
  int level = 6;              // zlib compression level, 0..9
  uint16_t headerWord1 = 0;   // kept by readers, not interpreted
  uint32_t headerWord2 = 0;
};

enum { LZP_MAX_BLOCK = 65535, LZP_MAX_LEVEL = 9 };

// The bytes to pack: read stores up to n bytes and returns their count, 0 at
// the end, or -1 when reading fails.
class LZPsource {
public:
  virtual ~LZPsource() = default;
  virtual long read(void *buffer, size_t n) = 0;
};

// Where the packed bytes go: append adds them at the end, patch overwrites
// bytes already appended, at offset at. False when writing fails.
class LZPsink {
public:
  virtual ~LZPsink() = default;
  virtual bool append(const void *data, size_t n) = 0;
  virtual bool patch(uint64_t at, const void *data, size_t n) = 0;
};

// Reads n bytes from source unless it ends first: the count, or -1.
long LZPreadFully(LZPsource &source, void *buffer, size_t n);

enum LZPresult {
  LZP_OK,
  LZP_BAD_OPTIONS,      // block size outside 1..65535, level outside 0..9
  LZP_INPUT_TOO_LARGE,  // 4 GiB or more: the format's sizes have 32 bits
  LZP_OUTPUT_TOO_LARGE, // packed, it would reach past the 32-bit offsets
  LZP_SIZE_CHANGED,     // the source gave more or fewer bytes than size
  LZP_READ_FAILED,
  LZP_WRITE_FAILED,
  LZP_ZLIB_FAILED,
};

// Packs the size bytes that source gives into sink, one block at a time:
// memory holds a block and its compressed form, whatever the size. The
// offset table is written as zeros first and patched as blocks follow.
LZPresult LZPpackStream(LZPsource &source, uint64_t size, const LZPoptions &options,
                        LZPsink &sink);

// What went wrong, for a message ("the source changed size while it was
// packed"); empty for LZP_OK and for the read and write failures, whose
// reason the caller knows.
const char *LZPresultText(LZPresult result);

// Packs size bytes of data into out (replacing its contents). False for bad
// options, contents of 4 GiB or more, or a zlib failure.
bool LZPpack(const void *data, size_t size, const LZPoptions &options, std::string &out);

#endif
