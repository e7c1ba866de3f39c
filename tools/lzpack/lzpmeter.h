// lzpack's progress meter: "lzpack: 12.5 MiB of 100.0 MiB (12%)" on standard
// error, redrawn in place, only when standard error is a terminal and the
// work passes a few megabytes.
#ifndef KYT_TOOLS_LZPMETER_H
#define KYT_TOOLS_LZPMETER_H

#include <stdint.h>

namespace lzpack {

// Starts counting towards total bytes (shown or not, as above).
void meterStart(uint64_t total);
// Counts bytes more; nothing when no meter was started.
void meterAdvance(uint64_t bytes);
// Removes the meter's line, so that a message can follow on a clean line.
void meterEnd();

} // namespace lzpack

#endif
