// The buffered file layer's readers on any file, through pools of small
// pages (so lines cross pages): lines of bytes, lines of 16-bit units, units
// (plain and keyed) and reads at offsets. Oracle: every line stored is
// terminated within its room and counted right.
#include <kyt/files.h>
#include <kyt/os.h>

#include "fuzz/fuzzutil.h"

#include <memory>

namespace {

std::string path;
BioPool *pools[3];

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  path = fuzzutil::scratchPath("lines");
  pools[0] = BIOnewPool(7, 2);
  pools[1] = BIOnewPool(64, 3);
  pools[2] = BIOnewPool(4096, 4);
  FUZZ_CHECK(pools[0] && pools[1] && pools[2]);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  uint8_t choice = in.byte();
  int length = in.byte() % 80; // below 2 is refused
  fuzzutil::writeScratch(path, in.data, in.size);
  BioPool *pool = pools[choice % 3];

  BioId *id = BIOopen(pool, path.c_str(), OS_O_RDONLY);
  if (!id) return 0; // a file with the compressed magic but no usable header
  std::unique_ptr<char[]> line(new char[length ? length : 1]);
  int n, lines = 0;
  while ((n = BIOreadLine(id, line.get(), length)) >= 0) {
    FUZZ_CHECK(length >= 2 && n < length && line[n] == 0);
    FUZZ_CHECK(++lines <= (int)in.size + 1);
  }
  BIOclose(id);

  id = BIOopen(pool, path.c_str(), OS_O_RDONLY);
  if (!id) return 0; // a file with the compressed magic but no usable header
  std::unique_ptr<UCChar[]> units(new UCChar[length ? length : 1]);
  lines = 0;
  while ((n = BIOreadUnitLine(id, units.get(), length)) >= 0) {
    FUZZ_CHECK(length >= 2 && n < length && units[n] == 0);
    FUZZ_CHECK(++lines <= (int)in.size + 1);
  }
  FUZZ_CHECK(BIOreadUnits(id, units.get(), length) <= length);
  BIOclose(id);

  id = BIOopen(pool, path.c_str(), OS_O_RDONLY);
  if (!id) return 0; // a file with the compressed magic but no usable header
  int count = length / 2;
  n = BIOreadUnitsKeyed(id, units.get(), count, (uint32_t)choice * 0x01010101u);
  FUZZ_CHECK(n <= count);
  char bytes[80];
  for (size_t i = 0; i < 4 && i < in.size; i++) {
    long offset = (long)in.data[i] * 3 - 8;
    n = BIOreadAt(id, bytes, length, offset);
    FUZZ_CHECK(n <= length);
    if (offset >= 0 && n > 0) FUZZ_CHECK(memcmp(bytes, in.data + offset, (size_t)n) == 0);
  }
  BIOclose(id);
  return 0;
}
