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

// Packs size bytes of data into out (replacing its contents). False for a
// block size outside 1..65535, contents of 4 GiB or more, or a zlib failure.
bool LZPpack(const void *data, size_t size, const LZPoptions &options, std::string &out);

// The same for files (host paths); false when a file cannot be read or
// written.
bool LZPpackFile(const char *input, const char *output, const LZPoptions &options);

#endif
