// The progress meter of lzpack.
#include "lzpmeter.h"

#include "platform/platform.h"

#include <stdio.h>

namespace lzpack {
namespace {

const uint64_t kShownFrom = 4u << 20; // smaller work is over before a meter helps

bool shown = false;
uint64_t total = 0, done = 0;
int lastPercent = -1;
int width = 0; // of the line drawn last

double mebibytes(uint64_t bytes) { return (double)bytes / (1024.0 * 1024.0); }

} // namespace

void meterStart(uint64_t bytes) {
  total = bytes;
  done = 0;
  lastPercent = -1;
  shown = total > kShownFrom && PLATisTerminal(2);
}

void meterAdvance(uint64_t bytes) {
  if (!shown) return;
  done += bytes;
  int percent = (int)(done * 100 / total);
  if (percent == lastPercent) return;
  lastPercent = percent;
  width = fprintf(stderr, "\rlzpack: %.1f MiB of %.1f MiB (%d%%)", mebibytes(done),
                  mebibytes(total), percent) - 1;
  fflush(stderr);
}

void meterEnd() {
  if (shown && width > 0) fprintf(stderr, "\r%*s\r", width, "");
  shown = false;
  width = 0;
}

} // namespace lzpack
