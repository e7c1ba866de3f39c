// What the fuzz targets share: assertion boxes off, reports silenced, the
// input put into a file of this process for the readers that take a path,
// and the input taken apart.
#ifndef KYT_FUZZ_FUZZUTIL_H
#define KYT_FUZZ_FUZZUTIL_H

#include <kyt/errors.h>
#include <kyt/pls.h>
#include <kyt/status.h>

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

} // namespace fuzzutil

#endif
