// The error manager's printf engine on any format. Oracle: the measured
// length (ERRformatLength) is exactly what the writer produces, and the
// writer never writes past its room.
//
// Every argument is a pointer to a string block of its own, so that %s reads
// a terminated text, %ls a terminated wide text and %n writes inside the
// block; the integer and real conversions read the same bits as numbers.
// Eight doubles follow, for the real conversions that read the registers
// of floating-point arguments. The format holds at most kPercents "%", so
// no conversion reads past the arguments passed.
#include <kyt/errors.h>

#include "fuzz/fuzzutil.h"
#include "status/errint.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const size_t kPercents = 8;
const size_t kBlock = 64;
alignas(16) char blocks[40][kBlock];

std::string fill;

void resetBlocks() {
  for (size_t i = 0; i < 40; i++) {
    memset(blocks[i], 0, kBlock);
    memcpy(blocks[i], fill.data(), std::min(fill.size(), kBlock - 8));
  }
}

#define KYT_FUZZ_ARGS                                                                        \
  blocks[0], blocks[1], blocks[2], blocks[3], blocks[4], blocks[5], blocks[6], blocks[7],    \
      blocks[8], blocks[9], blocks[10], blocks[11], blocks[12], blocks[13], blocks[14],      \
      blocks[15], blocks[16], blocks[17], blocks[18], blocks[19], blocks[20], blocks[21],    \
      blocks[22], blocks[23], blocks[24], blocks[25], blocks[26], blocks[27], blocks[28],    \
      blocks[29], blocks[30], blocks[31], blocks[32], blocks[33], blocks[34], blocks[35],    \
      blocks[36], blocks[37], blocks[38], blocks[39], 0.0, -1.5, 1e308, NAN, -INFINITY, 1e-310, \
      3.14159, -0.0

struct Result {
  int measured, written, writtenFull;
};

// Measures and writes format with the same arguments (one argument list, so
// a conversion that reads what was not passed reads the same thing in both),
// and when the text is short writes it again into a buffer of exactly its
// size and one.
Result formatBoth(char *buf, size_t room, std::string *full, const char *format, ...) {
  Result r;
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  resetBlocks();
  r.measured = ERRvformatLength(format, ap);
  resetBlocks();
  r.written = _ERRvformat(buf, room, format, again);
  va_end(again);
  r.writtenFull = -1;
  if (r.written < 4096) {
    va_copy(again, ap);
    resetBlocks();
    full->assign((size_t)r.written + 1, '\x7f');
    r.writtenFull = _ERRvformat(&(*full)[0], full->size(), format, again);
    va_end(again);
  }
  va_end(ap);
  return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  // Reports of characters that are not conversions go nowhere.
  fuzzutil::silenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  size_t room = in.byte();
  fill = in.piece();
  std::string format = in.piece();
  if (std::count(format.begin(), format.end(), '%') > (long)kPercents) return 0;

  std::unique_ptr<char[]> buf(new char[room ? room : 1]);
  std::string full;
  Result r = formatBoth(room ? buf.get() : nullptr, room, &full, format.c_str(), KYT_FUZZ_ARGS);
  FUZZ_CHECK(format.empty() ? r.measured == 0 : r.measured == r.written);
  // (%c may put zero bytes inside the text: the terminator is checked where
  // it belongs.)
  if (room) FUZZ_CHECK(buf[std::min((size_t)r.written, room - 1)] == 0);
  if (r.writtenFull >= 0) FUZZ_CHECK(r.writtenFull == r.written && full[(size_t)r.written] == 0);
  return 0;
}
