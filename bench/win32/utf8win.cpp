// The UTF-8 decoder on win32, timed by itself (Debian has no Google
// Benchmark for MinGW): 4 MiB of accented Latin text decoded with the vector
// paths the target is built with, beside the same code without them. Prints
//   win32_utf8_decode_latin/project <ns per decode>
//   win32_utf8_decode_latin/peer <ns per decode>
// the best of several timed rounds each, which scripts/bench pairs. With an
// argument (the rounds) it runs shorter: the test only checks that it runs.
#include <kyt/unicode.h>

#include "unicode/ucstrutf.h"

#include <chrono>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {

// Words of mostly plain letters with about one accented letter in six.
std::string latinText(size_t size) {
  static const uint32_t accented[] = {0xE9, 0xE8, 0xE0, 0xEA, 0xE7, 0xF4,
                                      0xFC, 0xF6, 0xE4, 0xDF, 0xF1, 0xEE};
  std::mt19937 rng(12345);
  std::string out;
  while (out.size() < size) {
    for (size_t word = 2 + rng() % 9; word > 0; word--) {
      if (rng() % 20 < 17) {
        out += (char)('a' + rng() % 20);
      } else {
        char buf[4];
        UCSTRcharToUTF8((UCChar)accented[rng() % 12], buf);
        out += buf;
      }
    }
    out += rng() % 12 ? ' ' : ',';
  }
  return out;
}

// The best time of rounds decodes, in nanoseconds.
double best(const std::string &text, std::vector<UCChar> &out, int rounds) {
  double fastest = 1e30;
  for (int i = 0; i < rounds; i++) {
    auto start = std::chrono::steady_clock::now();
    UCSTRnfromUTF8(text.c_str(), out.data(), out.size());
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (took.count() < fastest) fastest = took.count();
  }
  return fastest;
}

} // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 40;
  std::string text = latinText(4u << 20);
  std::vector<UCChar> fast(text.size() + 1), plain(text.size() + 1);
  double project = best(text, fast, rounds);
  kyt::detail::setUtf8VectorPaths(false);
  double peer = best(text, plain, rounds);
  if (fast != plain) {
    fprintf(stderr, "utf8win: the two paths differ\n");
    return 1;
  }
  printf("win32_utf8_decode_latin/project %.0f\n", project);
  printf("win32_utf8_decode_latin/peer %.0f\n", peer);
  return 0;
}
