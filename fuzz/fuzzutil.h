// What the fuzz targets share: assertion boxes off, reports silenced, the
// input put into a file of this process for the readers that take a path,
// and the input taken apart.
#ifndef KYT_FUZZ_FUZZUTIL_H
#define KYT_FUZZ_FUZZUTIL_H

#include <kyt/errors.h>
#include <kyt/pls.h>
#include <kyt/status.h>

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fuzzutil {

[[noreturn]] inline void failed(const char *what, const char *file, int line) {
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  abort();
}

// An oracle's check: a failure ends the run as a crash, saying which.
#define FUZZ_CHECK(c) ((c) ? (void)0 : fuzzutil::failed(#c, __FILE__, __LINE__))

// A failed assertion ends the process at once (the fuzzer reports it as a
// crash) instead of asking on the terminal.
inline void quietAssertions() { KytAssertSetQuiet(1); }

// The error manager's reports (unknown conversions, failed lookups, bad
// lines) go nowhere: the targets of the error manager and above call it.
inline void silenceReports() {
  ERRsetThreadDisplay(nullptr, [](void *, const char *, const char *, int) {}, nullptr);
  ERRsetLogFile(nullptr, nullptr);
}

// Ends the process unless ecm is the shipped module of that name: without
// it the built-in module would be fuzzed in its place.
inline void requireModule(const EcmRecord *ecm, const char *name, const char *dir) {
  if (ecm && strcmp(PLSecmEffectiveName(ecm), name) == 0) return;
  fprintf(stderr, "module %s not found in %s\n", name, dir);
  abort();
}

// A path of this process under the temporary directory, one per tag.
inline std::string scratchPath(const char *tag) {
  const char *dir = getenv("TMPDIR");
  char buf[512];
  snprintf(buf, sizeof buf, "%s/kytfuzz-%ld-%s", dir && *dir ? dir : "/tmp", (long)getpid(), tag);
  return buf;
}

// Writes size bytes to path (replacing it); aborts when it cannot, since
// every later result would be meaningless.
inline const std::string &writeScratch(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  return path;
}

// The input as a terminated text (stopping at its first zero byte, as a
// reader of terminated text would).
inline std::string text(const uint8_t *data, size_t size) {
  return std::string((const char *)data, strnlen((const char *)data, size));
}

// Takes input apart: leading bytes as choices, the rest as it stands.
struct Input {
  const uint8_t *data;
  size_t size;
  uint8_t byte() {
    if (!size) return 0;
    size--;
    return *data++;
  }
  // The rest up to the next zero byte (consumed with it).
  std::string piece() {
    size_t n = strnlen((const char *)data, size);
    std::string s((const char *)data, n);
    n = n < size ? n + 1 : n;
    data += n;
    size -= n;
    return s;
  }
  std::string rest() {
    std::string s((const char *)data, size);
    data += size;
    size = 0;
    return s;
  }
};

// Arguments for a printf that reads a fuzzed format: forty pointers, each to
// a block of its own that ends in zero bytes (so that a string conversion
// reads a terminated text, aligned for wide units, and a conversion that
// stores writes inside its block), then eight doubles for the real
// conversions. Integer conversions read the pointers' bits as numbers. A
// format with at most kPrintfPercents "%" reads no further than what
// FUZZ_PRINTF_ARGS passes.
const size_t kPrintfPercents = 8;
const size_t kArgBlock = 64;
alignas(16) inline char argBlocks[40][kArgBlock];

// Every block: the start of fill, then zero bytes.
inline void fillArgBlocks(const std::string &fill) {
  size_t n = fill.size() < kArgBlock - 8 ? fill.size() : kArgBlock - 8;
  for (auto &b : argBlocks) {
    memset(b, 0, kArgBlock);
    memcpy(b, fill.data(), n);
  }
}

#define FUZZ_PRINTF_ARGS                                                                       \
  fuzzutil::argBlocks[0], fuzzutil::argBlocks[1], fuzzutil::argBlocks[2], fuzzutil::argBlocks[3], \
      fuzzutil::argBlocks[4], fuzzutil::argBlocks[5], fuzzutil::argBlocks[6],                  \
      fuzzutil::argBlocks[7], fuzzutil::argBlocks[8], fuzzutil::argBlocks[9],                  \
      fuzzutil::argBlocks[10], fuzzutil::argBlocks[11], fuzzutil::argBlocks[12],               \
      fuzzutil::argBlocks[13], fuzzutil::argBlocks[14], fuzzutil::argBlocks[15],               \
      fuzzutil::argBlocks[16], fuzzutil::argBlocks[17], fuzzutil::argBlocks[18],               \
      fuzzutil::argBlocks[19], fuzzutil::argBlocks[20], fuzzutil::argBlocks[21],               \
      fuzzutil::argBlocks[22], fuzzutil::argBlocks[23], fuzzutil::argBlocks[24],               \
      fuzzutil::argBlocks[25], fuzzutil::argBlocks[26], fuzzutil::argBlocks[27],               \
      fuzzutil::argBlocks[28], fuzzutil::argBlocks[29], fuzzutil::argBlocks[30],               \
      fuzzutil::argBlocks[31], fuzzutil::argBlocks[32], fuzzutil::argBlocks[33],               \
      fuzzutil::argBlocks[34], fuzzutil::argBlocks[35], fuzzutil::argBlocks[36],               \
      fuzzutil::argBlocks[37], fuzzutil::argBlocks[38], fuzzutil::argBlocks[39], 0.0, -1.5,    \
      1e308, NAN, -INFINITY, 1e-310, 3.14159, -0.0

} // namespace fuzzutil

#endif
