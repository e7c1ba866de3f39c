// The core of the byte-string comparisons through a translation table
// (strxcmp, strxncmp, strxrcmp and the searches): at most n characters, the
// translated bytes compared as signed bytes, the longer string greater when
// one ends first. The table is any 256 bytes a caller passes, so nothing
// about its contents is assumed.
//
// Bytes whose raw values are equal and are not the terminator translate
// equally through every table, so only the positions where the raw bytes
// differ, or a string ends, are looked up. Blocks of both strings are loaded
// whole while they stay within their page: such a load may read past a
// terminator, but never touches a page the string does not reach, so it
// cannot fault; the sanitizers are told that these reads are intended.
#ifndef KYT_STRINGS_STR_CMP_H
#define KYT_STRINGS_STR_CMP_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
// The table lookup by vector permutes: x86-64 with GCC or Clang, chosen at
// run time by what the processor has.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define KYT_COMPARE_VBMI 1
#include <immintrin.h>
#endif
#endif
#ifndef KYT_COMPARE_VBMI
#define KYT_COMPARE_VBMI 0
#endif

#if defined(__GNUC__)
#define KYT_READS_PAST_END __attribute__((no_sanitize_address, no_sanitize_thread))
#else
#define KYT_READS_PAST_END
#endif

namespace kyt::detail {

// Pages are 4 KiB, or a multiple of it, on every target.
const uintptr_t kComparePage = 4096;

// A load of size bytes at p stays within p's page.
inline bool loadFits(const unsigned char *p, size_t size) {
  return ((uintptr_t)p & (kComparePage - 1)) <= kComparePage - size;
}

// The result at a position where either string ends: the longer one is
// greater, whatever the table makes of the terminator.
inline int endResult(unsigned ca, unsigned cb) { return (ca != 0) - (cb != 0); }

inline int signedDifference(const unsigned char *t, unsigned ca, unsigned cb) {
  return (int)(signed char)t[ca] - (int)(signed char)t[cb];
}

// One position compared as defined; true when it decides, with the result in
// *result.
inline bool positionDecides(const unsigned char *t, unsigned ca, unsigned cb, int *result) {
  if (!ca || !cb) {
    *result = endResult(ca, cb);
    return true;
  }
  if (t[ca] != t[cb]) {
    *result = signedDifference(t, ca, cb);
    return true;
  }
  return false;
}

#if defined(__SSE2__)

// How the positions of a block are looked up: one at a time, by the
// processor's byte permutes, or by those where the processor has them.
enum class Lookup { bytes, permutes, asAvailable };

#if KYT_COMPARE_VBMI
#define KYT_VBMI_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// True where the processor has AVX-512 VBMI and the system keeps its
// registers: vpermi2b looks 64 bytes up at once in a 128-byte table.
inline bool detectVbmi() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
inline const bool compareHasVbmi = detectVbmi();

// The bytes of v translated through the 256-byte table in t0..t3: each half
// of the table is looked up by the low seven bits, the high bit picks one.
KYT_VBMI_TARGET inline __m512i translateVbmi(__m512i v, __m512i t0, __m512i t1, __m512i t2,
                                             __m512i t3) {
  __m512i low = _mm512_permutex2var_epi8(t0, v, t1), high = _mm512_permutex2var_epi8(t2, v, t3);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
}

// The positions of the 16 bytes va and vb that decide: their translations
// differ or one of them is the terminator.
KYT_VBMI_TARGET inline unsigned decidingVbmi(const unsigned char *t, __m128i va, __m128i vb) {
  __m512i t0 = _mm512_loadu_si512(t), t1 = _mm512_loadu_si512(t + 64);
  __m512i t2 = _mm512_loadu_si512(t + 128), t3 = _mm512_loadu_si512(t + 192);
  __m512i wa = _mm512_castsi128_si512(va), wb = _mm512_castsi128_si512(vb);
  __mmask64 differ = _mm512_cmpneq_epi8_mask(translateVbmi(wa, t0, t1, t2, t3),
                                             translateVbmi(wb, t0, t1, t2, t3));
  __m128i ends = _mm_cmpeq_epi8(_mm_min_epu8(va, vb), _mm_setzero_si128());
  return ((unsigned)differ | (unsigned)_mm_movemask_epi8(ends)) & 0xFFFF;
}

KYT_VBMI_TARGET inline int compareBlocksVbmi(const unsigned char *t, const char *a, const char *b,
                                             size_t n);
#endif

// Loads of 16 bytes at pa and at pb stay within their pages.
inline bool blocksFit(const unsigned char *pa, const unsigned char *pb) {
  uintptr_t oa = (uintptr_t)pa & (kComparePage - 1), ob = (uintptr_t)pb & (kComparePage - 1);
  return (oa > ob ? oa : ob) <= kComparePage - 16;
}

// 16 bytes at a time: two compares find the positions where the raw bytes
// differ or a ends (where b ends first, they differ); they are looked up
// lowest first, so the first that decides is the one a byte loop would stop
// at.
template <Lookup L>
KYT_READS_PAST_END inline int compareBlocks(const unsigned char *t, const char *a, const char *b,
                                            size_t n) {
  const unsigned char *pa = (const unsigned char *)a, *pb = (const unsigned char *)b;
  const __m128i zero = _mm_setzero_si128();
  for (int result;;) {
    if (!blocksFit(pa, pb)) {
      // Near a page end: one byte, then try a block again.
      if (!n) return 0;
      if (positionDecides(t, *pa, *pb, &result)) return result;
      ++pa, ++pb, --n;
      continue;
    }
    __m128i va = _mm_loadu_si128((const __m128i *)pa);
    __m128i vb = _mm_loadu_si128((const __m128i *)pb);
    __m128i go = _mm_andnot_si128(_mm_cmpeq_epi8(va, zero), _mm_cmpeq_epi8(va, vb));
    unsigned m = ~(unsigned)_mm_movemask_epi8(go) & 0xFFFF;
    if (n < 16) m &= (1u << n) - 1;
    for (bool first = true; m; m &= m - 1, first = false) {
      // The first position decides most comparisons (of strings equal in
      // case, say). Where it does not and two or more are left (a
      // difference in case at most letters), the whole block is translated
      // at once, which leaves the positions that decide. Without the
      // permutes compiled in, the rest is handed to the loop that has them,
      // so that the common comparisons pay for no call.
      if (KYT_COMPARE_VBMI && L != Lookup::bytes && !first && (m & (m - 1))) {
#if KYT_COMPARE_VBMI
        if constexpr (L == Lookup::permutes)
          m &= decidingVbmi(t, va, vb);
        else if (compareHasVbmi)
          return compareBlocksVbmi(t, (const char *)pa, (const char *)pb, n);
        if (!m) break;
#endif
      }
      unsigned i = (unsigned)__builtin_ctz(m);
      if (positionDecides(t, pa[i], pb[i], &result)) return result;
    }
    if (n <= 16) return 0;
    pa += 16, pb += 16, n -= 16;
  }
}

#if KYT_COMPARE_VBMI
// Compiled for the processors with the permutes, the lookup inlined into
// the loop.
KYT_VBMI_TARGET KYT_READS_PAST_END __attribute__((flatten)) inline int compareBlocksVbmi(
    const unsigned char *t, const char *a, const char *b, size_t n) {
  return compareBlocks<Lookup::permutes>(t, a, b, n);
}
#endif

inline int compareN(const unsigned char *t, const char *a, const char *b, size_t n) {
  return compareBlocks<Lookup::asAvailable>(t, a, b, n);
}

#else

// Portable: whole words are skipped while their raw bytes are equal and hold
// no terminator; from the first word that differs or ends, bytes are
// compared through the table (strings that differ in case differ at most
// bytes, so words are not tried again).
typedef size_t CompareWord;

inline bool hasZeroByte(CompareWord w) {
  const CompareWord ones = (CompareWord)-1 / 0xFF, highs = ones << 7;
  return ((w - ones) & ~w & highs) != 0;
}

KYT_READS_PAST_END
inline int compareN(const unsigned char *t, const char *a, const char *b, size_t n) {
  const size_t word = sizeof(CompareWord);
  const unsigned char *pa = (const unsigned char *)a, *pb = (const unsigned char *)b;
  while (n >= word && loadFits(pa, word) && loadFits(pb, word)) {
    CompareWord wa, wb;
    memcpy(&wa, pa, word);
    memcpy(&wb, pb, word);
    if (wa != wb || hasZeroByte(wa)) break;
    pa += word, pb += word, n -= word;
  }
  for (int result; n; --n, ++pa, ++pb)
    if (positionDecides(t, *pa, *pb, &result)) return result;
  return 0;
}

#endif

} // namespace kyt::detail

#endif
