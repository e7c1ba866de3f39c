// Huffman decoding in its bounded form on any bits. Oracle: the decoder
// never reads past the input nor writes past its buffer; what it decodes
// ends at its first zero byte and encodes back into a prefix of the input.
#include <kyt/errors.h>
#include <kyt/files.h>
#include <kyt/os.h>

#include "fuzz/fuzzutil.h"

#include <memory>

namespace {

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  return HUFFinit() < 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  int start = in.byte() % 4; // a buffer of 0 to 3 bytes to begin with
  std::unique_ptr<unsigned char[]> bits(new unsigned char[in.size ? in.size : 1]);
  memcpy(bits.get(), in.data, in.size);
  char *buffer = start ? (char *)OSalloc((size_t)start) : nullptr;
  int capacity = start;
  int n = HUFFdecodeN(bits.get(), (int)in.size, &buffer, &capacity);
  if (n > 0) {
    FUZZ_CHECK(buffer && n <= capacity && buffer[n - 1] == 0 && strlen(buffer) == (size_t)n - 1);
    std::unique_ptr<unsigned char[]> again(new unsigned char[in.size + 2]);
    int m = HUFFencode(buffer, again.get(), (int)in.size + 2);
    FUZZ_CHECK(m > 0 && (size_t)m <= in.size);
    // The last byte may differ in its padding bits only.
    FUZZ_CHECK(memcmp(again.get(), bits.get(), (size_t)m - 1) == 0);
  }
  OSfree(buffer);
  return 0;
}
