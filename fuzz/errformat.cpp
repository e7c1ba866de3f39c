// The error manager's printf engine on any format. Oracle: the measured
// length (ERRformatLength) is exactly what the writer produces, the walk
// that measures and writes at once (_ERRvformatMeasured) gives that length
// and the writer's bytes, and no writer writes past its room.
//
// Every argument is a pointer to a string block of its own, so that %s reads
// a terminated text, %ls a terminated wide text and %n writes inside the
// block; the integer and real conversions read the same bits as numbers.
// Eight doubles follow, for the real conversions that read the registers
// of floating-point arguments (fuzzutil's printf arguments).
#include <kyt/errors.h>

#include "fuzz/fuzzutil.h"
#include "status/errint.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

std::string fill;

void resetBlocks() { fuzzutil::fillArgBlocks(fill); }

struct Result {
  int measured, written, writtenFull, measuredWritten;
};

// Measures and writes format with the same arguments (one argument list, so
// a conversion that reads what was not passed reads the same thing in each),
// writes it again measuring in the same walk into buf2 of the same room, and
// when the text is short writes it into a buffer of exactly its size and one.
Result formatBoth(char *buf, char *buf2, size_t room, std::string *full, const char *format,
                  ...) {
  Result r;
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  resetBlocks();
  r.measured = ERRvformatLength(format, ap);
  resetBlocks();
  r.written = _ERRvformat(buf, room, format, again);
  va_end(again);
  va_copy(again, ap);
  resetBlocks();
  r.measuredWritten = _ERRvformatMeasured(buf2, room, format, again);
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
  if (std::count(format.begin(), format.end(), '%') > (long)fuzzutil::kPrintfPercents) return 0;

  std::unique_ptr<char[]> buf(new char[room ? room : 1]), buf2(new char[room ? room : 1]);
  std::string full;
  Result r = formatBoth(room ? buf.get() : nullptr, room ? buf2.get() : nullptr, room, &full,
                        format.c_str(), FUZZ_PRINTF_ARGS);
  FUZZ_CHECK(format.empty() ? r.measured == 0 : r.measured == r.written);
  FUZZ_CHECK(r.measuredWritten == r.written);
  // (%n stores into the argument blocks, never into the text: the two
  // writers' bytes are the same.)
  if (room) FUZZ_CHECK(memcmp(buf.get(), buf2.get(), std::min((size_t)r.written + 1, room)) == 0);
  // (%c may put zero bytes inside the text: the terminator is checked where
  // it belongs.)
  if (room) FUZZ_CHECK(buf[std::min((size_t)r.written, room - 1)] == 0);
  if (r.writtenFull >= 0) FUZZ_CHECK(r.writtenFull == r.written && full[(size_t)r.written] == 0);
  return 0;
}
