// Block-compressed files: any file opened through FILEopen, read through,
// then read again after seeks to positions the input picks. An input whose
// first byte is odd is packed here first (block size from the next two
// bytes, one byte of the packed file then flipped as the next two pick), so
// that most runs get past zlib to the block logic. Oracle: a read never
// passes the total size, tell follows seek, where the whole file read
// cleanly every seek reads the same bytes again, and an intact packed file
// reads as what was packed.
#include <kyt/files.h>
#include <kyt/os.h>

#include "fuzz/fuzzutil.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

namespace {

std::string path;
const size_t kMost = 1 << 20; // read at most this much of a file

void put(std::string &out, uint32_t v, int bytes) {
  while (bytes--) out += (char)(v >> (8 * bytes));
}

// The block-compressed form of content with blocks of blockSize bytes.
std::string pack(const std::string &content, unsigned blockSize) {
  std::string out((const char *)FILE_COMPRESSED_MAGIC, 4);
  put(out, 1, 2);
  put(out, blockSize, 2);
  put(out, 0, 4);
  put(out, (uint32_t)content.size(), 4);
  size_t blocks = (content.size() + blockSize - 1) / blockSize;
  std::string packed;
  std::vector<uint32_t> offsets;
  size_t start = out.size() + 4 * (blocks + 1);
  for (size_t i = 0; i < blocks; i++) {
    offsets.push_back((uint32_t)(start + packed.size()));
    size_t n = std::min((size_t)blockSize, content.size() - i * blockSize);
    uLongf room = compressBound(n);
    std::string z(room, '\0');
    if (compress2((Bytef *)&z[0], &room, (const Bytef *)content.data() + i * blockSize, n, 6) != Z_OK)
      abort();
    packed.append(z, 0, room);
  }
  offsets.push_back((uint32_t)(start + packed.size()));
  for (uint32_t o : offsets) put(out, o, 4);
  return out + packed;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  path = fuzzutil::scratchPath("packed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string built;
  bool intact = false;
  if (size >= 5 && (data[0] & 1)) {
    fuzzutil::Input in{data + 1, size - 1};
    unsigned blockSize = 1 + ((unsigned)in.byte() << 8 | in.byte()) % 1024;
    unsigned flip = (unsigned)in.byte() << 8 | in.byte();
    std::string content = in.rest();
    built = pack(content, blockSize);
    intact = flip >= built.size();
    if (!intact) built[flip] ^= (char)(flip | 1);
    fuzzutil::writeScratch(path, (const uint8_t *)built.data(), built.size());
    if (intact) built = content;
  } else {
    fuzzutil::writeScratch(path, data, size);
  }
  File *file = FILEopen(path.c_str(), OS_O_RDONLY);
  CompressedFile *packed = dynamic_cast<CompressedFile *>(file);
  if (!packed) {
    if (file) file->close();
    delete file;
    return 0;
  }
  FUZZ_CHECK(packed->headerValid());
  uint32_t total = packed->totalSize();
  std::string all;
  char chunk[4096];
  bool clean = true;
  while (all.size() < kMost) {
    int n = packed->read(chunk, 1, sizeof chunk);
    if (n < 0) {
      clean = false;
      break;
    }
    if (n == 0) break;
    FUZZ_CHECK((size_t)n <= sizeof chunk);
    all.append(chunk, (size_t)n);
    FUZZ_CHECK(all.size() <= total);
    FUZZ_CHECK(packed->tell() == (long)all.size());
  }
  clean = clean && all.size() == total;
  if (intact) FUZZ_CHECK(clean && all == built);

  // Positions picked by the last bytes of the input.
  for (size_t i = 0; i < 8 && i < size; i++) {
    long target = (long)(((uint32_t)data[size - 1 - i] << 8 | data[i]) % (total + 3u)) - 1;
    int whence = data[i] % 3;
    long before = packed->tell();
    long base = whence == 0 ? 0 : whence == 1 ? before : (long)total;
    long result = packed->seek(target - base, whence);
    if (target < 0 || target > (long)total) {
      FUZZ_CHECK(result == 1 && packed->tell() == before);
      continue;
    }
    FUZZ_CHECK(result == 0 && packed->tell() == target);
    int n = packed->read(chunk, 1, sizeof chunk);
    if (clean && target < (long)all.size())
      FUZZ_CHECK(n > 0 && all.compare((size_t)target, (size_t)n, chunk, (size_t)n) == 0);
  }
  packed->close();
  delete packed;
  return 0;
}
