// Block-compressed files: any file opened through FILEopen, read through,
// then read again after seeks to positions the input picks. Oracle: a read
// never passes the total size, tell follows seek, and where the whole file
// read cleanly every seek reads the same bytes again.
#include <kyt/files.h>
#include <kyt/os.h>

#include "fuzz/fuzzutil.h"

namespace {

std::string path;
const size_t kMost = 1 << 20; // read at most this much of a file

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  path = fuzzutil::scratchPath("packed");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::writeScratch(path, data, size);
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
