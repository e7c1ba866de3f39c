// The Unicode printf on any format, into each kind of target (the built-in
// module, cp1252, sjis, UTF-8; the first byte picks it). Oracle: the measure
// is never less than what is written, and the text written ends with its
// terminator right where the count says.
//
// Every argument is a pointer to a block of its own, so that %s and %S read
// a terminated text (the blocks end in zero bytes, and are aligned for
// units); the integer conversions and %C read the same bits as numbers.
// Eight doubles follow for the real conversions and L integers (fuzzutil's
// printf arguments).
#include <kyt/ucstrout.h>

#include "fuzz/fuzzutil.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const char *const kModules[] = {"cp1252", "sjis"};
EcmRecord *targets[4];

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
  if (std::count(format.begin(), format.end(), '%') > (long)fuzzutil::kPrintfPercents) return 0;
  fuzzutil::fillArgBlocks(fill);
  check(target, format.c_str(), FUZZ_PRINTF_ARGS);
  return 0;
}
