// The Unicode printf on any format, into each kind of target (the built-in
// module, cp1252, sjis, UTF-8; the first byte picks it). Oracle: the measure
// is never less than what is written, and the text written ends with its
// terminator right where the count says.
//
// Every argument is a pointer to a block of its own, so that %s and %S read
// a terminated text (the blocks end in zero bytes, and are aligned for
// units); the integer conversions and %C read the same bits as numbers.
// Eight doubles follow for the real conversions and L integers. The format
// holds at most kPercents "%", so no conversion reads past the arguments
// passed.
#include <kyt/ucstrout.h>

#include "fuzz/fuzzutil.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const size_t kPercents = 8;
const size_t kBlock = 64;
alignas(16) char blocks[40][kBlock];

const char *const kModules[] = {"cp1252", "sjis"};
EcmRecord *targets[4];

#define KYT_FUZZ_ARGS                                                                        \
  blocks[0], blocks[1], blocks[2], blocks[3], blocks[4], blocks[5], blocks[6], blocks[7],    \
      blocks[8], blocks[9], blocks[10], blocks[11], blocks[12], blocks[13], blocks[14],      \
      blocks[15], blocks[16], blocks[17], blocks[18], blocks[19], blocks[20], blocks[21],    \
      blocks[22], blocks[23], blocks[24], blocks[25], blocks[26], blocks[27], blocks[28],    \
      blocks[29], blocks[30], blocks[31], blocks[32], blocks[33], blocks[34], blocks[35],    \
      blocks[36], blocks[37], blocks[38], blocks[39], 0.0, -1.5, 1e308, NAN, -INFINITY, 1e-310, \
      3.14159, -0.0

void check(EcmRecord *target, const char *format, ...) {
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  size_t measure = UCSTRvformatLength(target, format, ap);
  std::vector<char> buf(measure + 1, '\x7f');
  size_t written = UCSTRvsprintf(target, buf.data(), format, again);
  va_end(again);
  va_end(ap);
  FUZZ_CHECK(written <= measure);
  FUZZ_CHECK(buf[written] == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  PLSsetLibraryPath(KYT_MODULE_DIR);
  targets[0] = PLSecmOpen("C"); // the built-in module
  for (int i = 0; i < 2; i++) {
    targets[i + 1] = PLSecmOpen(kModules[i]);
    if (!targets[i + 1] || strcmp(PLSecmEffectiveName(targets[i + 1]), kModules[i]) != 0) {
      fprintf(stderr, "fuzz_ucstrout: module %s not found in %s\n", kModules[i], KYT_MODULE_DIR);
      abort();
    }
  }
  targets[3] = UCSTR_TARGET_UTF8;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  EcmRecord *target = targets[in.byte() % 4];
  std::string fill = in.piece();
  std::string format = in.piece();
  if (std::count(format.begin(), format.end(), '%') > (long)kPercents) return 0;
  for (auto &b : blocks) {
    memset(b, 0, kBlock);
    memcpy(b, fill.data(), std::min(fill.size(), kBlock - 8));
  }
  check(target, format.c_str(), KYT_FUZZ_ARGS);
  return 0;
}
