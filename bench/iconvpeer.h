// The iconv peer of the conversion benchmarks.
#ifndef KYT_BENCH_ICONVPEER_H
#define KYT_BENCH_ICONVPEER_H

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <stddef.h>

// iconv converts the whole text in one call each time.
inline void convertIconv(benchmark::State &state, const char *to, const char *from,
                         const char *in, size_t inBytes, char *out, size_t outBytes) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    char *src = const_cast<char *>(in), *dst = out;
    size_t left = inBytes, room = outBytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &room) == (size_t)-1) state.SkipWithError("iconv failed");
    benchmark::DoNotOptimize(out);
  }
  iconv_close(cd);
}

#endif
