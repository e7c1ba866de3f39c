// Shift-JIS folding and word breaking on any bytes: MBCsjisToSingleByte
// with the flags the input picks (into another buffer and in place),
// MBCnormalize, and a walk over the words of the text. Oracle: the folded
// text is never longer than its source and is the same in place; the word
// walk stays inside the text and always moves on.
#include <kyt/errors.h>
#include <kyt/str.h>

#include "fuzz/fuzzutil.h"

#include <memory>

namespace {

std::unique_ptr<char[]> copyOf(const std::string &s) {
  std::unique_ptr<char[]> p(new char[s.size() + 1]);
  memcpy(p.get(), s.c_str(), s.size() + 1);
  return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  MBCinitTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  int flags = in.byte();
  flags |= (in.byte() & 3) << 8;
  int kind = (int[]){0, 1, 8, 10, 9, -1, MBC_KIND_REMEMBERED, 2}[flags & 7];
  std::string text = fuzzutil::text(in.data, in.size);

  auto src = copyOf(text);
  std::unique_ptr<char[]> dst(new char[text.size() + 1]);
  FUZZ_CHECK(MBCsjisToSingleByte(src.get(), dst.get(), flags) == dst.get());
  size_t folded = strlen(dst.get());
  FUZZ_CHECK(folded <= text.size());
  auto inPlace = copyOf(text);
  MBCsjisToSingleByte(inPlace.get(), inPlace.get(), flags);
  FUZZ_CHECK(strcmp(inPlace.get(), dst.get()) == 0);

  auto normal = copyOf(text);
  MBCnormalize(normal.get(), kind);
  FUZZ_CHECK(strlen(normal.get()) <= text.size());

  int position = 0, len = (int)text.size();
  for (int steps = 0; position < len; steps++) {
    FUZZ_CHECK(steps <= len);
    int end = -1;
    int start = MBCnextWord(kind, src.get(), position, &end);
    FUZZ_CHECK(start >= position && start <= len && end >= start && end <= len);
    if (end <= position) break;
    position = end;
  }
  for (size_t i = 0; i + 1 < text.size(); i++) {
    int k1, k2;
    int c1 = MBCcharClass(kind, (unsigned char)text[i], &k1);
    int c2 = MBCwideCharClass(kind, (unsigned char)text[i] << 8 | (unsigned char)text[i + 1], &k2);
    MBCcanBreak(c2, k2, c1, k1);
    MBCisLeadByte(kind, (unsigned char)text[i]);
  }
  return 0;
}
