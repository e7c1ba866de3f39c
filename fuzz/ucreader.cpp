// The Unicode reader over a byte source (UnicodeReader of <kyt/ucstream.h>),
// decoding through a shipped encoding module or in raw mode, with or
// without the Ctrl-Z end. The first byte picks the mode, the next ones a
// walk of advances and peeks; the rest is the source. Oracle: the walk sees
// the units a plain reading gives, at the places it stands; a sync gives the
// tee exactly the bytes of the units delivered and puts the source just
// after them; a seek back to the start reads the same units again.
#include <kyt/errors.h>
#include <kyt/pls.h>
#include <kyt/ucstream.h>

#include "fuzz/fuzzutil.h"

#include <algorithm>
#include <memory>

namespace {

const char *const kModules[] = {"sjis", "eucjp", "cp1252", "utf8"};
Encoder encoders[4];

// Every unit the reader delivers until the end of input.
std::u16string readAll(UnicodeReader &r) {
  std::u16string out;
  for (int c; (c = r.peek()) >= 0; r.advance()) out += (char16_t)c;
  return out;
}

struct Source {
  explicit Source(const std::string &b)
      : bytes(b), buf(static_cast<const char *>(bytes.data()), bytes.size()) {}
  long position() { return (long)(std::streamoff)buf.pubseekoff(0, std::ios::cur, std::ios::in); }
  std::string bytes;
  UnicodeStreamBuffer buf;
};

// A reader of the mode chosen on source.
std::unique_ptr<UnicodeReader> reader(int mode, bool ctrlZ, std::streambuf *source,
                                      std::ios *tee = nullptr) {
  if (mode < 4) return std::make_unique<UnicodeReader>(source, encoders[mode], ctrlZ, tee);
  return std::make_unique<UnicodeReader>(source, false, ctrlZ, tee);
}

// Walks a reader by steps, checking each place against the units all.
void walk(UnicodeReader &r, const std::u16string &all, const std::string &steps) {
  long pos = 0;
  const long size = (long)all.size();
  for (unsigned char s : steps) {
    int n = s >> 2;
    switch (s & 3) {
    case 0: { // forward
      int moved = r.advance(n + 1);
      FUZZ_CHECK(moved == (int)std::min<long>(n + 1, size - pos));
      pos += moved;
      break;
    }
    case 1: { // back, no further than the look-behind
      int moved = r.advance(-(n + 1));
      FUZZ_CHECK(moved <= 0 && moved >= -(n + 1) && pos + moved >= 0);
      FUZZ_CHECK(pos == 0 || n + 1 > UnicodeReader::kLookBehind || moved != 0);
      pos += moved;
      break;
    }
    case 2: { // ahead
      int c = r.peek(n);
      FUZZ_CHECK(c == (pos + n < size ? (int)all[(size_t)(pos + n)] : -1));
      break;
    }
    default: { // behind
      int c = r.peek(-(n + 1));
      FUZZ_CHECK(c == -1 || (pos - n - 1 >= 0 && c == (int)all[(size_t)(pos - n - 1)]));
      FUZZ_CHECK(pos - n - 1 >= 0 || c == -1);
      break;
    }
    }
    FUZZ_CHECK(r.peek() == (pos < size ? (int)all[(size_t)pos] : -1));
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  PLSsetLibraryPath(KYT_MODULE_DIR);
  for (int i = 0; i < 4; i++) {
    encoders[i] = Encoder::fromModuleName(kModules[i]);
    fuzzutil::requireModule(encoders[i].module(), kModules[i], KYT_MODULE_DIR);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  uint8_t choice = in.byte();
  const int mode = (choice & 7) % 5; // a module, or raw units
  const bool ctrlZ = choice & 8;
  std::string steps;
  for (int n = in.byte() % 16; n > 0; n--) steps += (char)in.byte();
  const std::string bytes = in.rest();

  Source plain(bytes);
  auto a = reader(mode, ctrlZ, &plain.buf);
  FUZZ_CHECK(a->isReady());
  const std::u16string all = readAll(*a);
  FUZZ_CHECK(a->peek() == -1 && a->advance(1) == 0);
  // Back to the start: the same units again.
  FUZZ_CHECK(a->seek(0, std::ios::beg) == 0);
  FUZZ_CHECK(readAll(*a) == all);

  Source walked(bytes);
  walk(*reader(mode, ctrlZ, &walked.buf), all, steps);

  // Part of the units delivered, then a sync: the tee holds their bytes and
  // the source stands after them.
  Source teed(bytes);
  UnicodeBufferStream tee;
  auto c = reader(mode, ctrlZ, &teed.buf, &tee);
  c->advance(steps.empty() ? 0 : (unsigned char)steps[0]);
  FUZZ_CHECK(c->sync() == 0);
  long at = teed.position();
  FUZZ_CHECK(at >= 0 && (size_t)at <= bytes.size());
  UnicodeStreamBuffer *t = tee.memoryBuffer();
  size_t n = t->putCount();
  char *text = t->takeText();
  FUZZ_CHECK(n == (size_t)at && (n == 0 || memcmp(text, bytes.data(), n) == 0));
  UnicodeStreamBuffer::freeText(text);
  return 0;
}
