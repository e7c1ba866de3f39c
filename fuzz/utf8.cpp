// UTF-8 decoding and encoding. Oracle: the whole-text decoder (with its
// block fast paths) gives the units that decoding a character at a time
// gives, in every room, and so do its plain block forms; UCSTRutf8Count
// counts them; any units encode into exactly the bytes their character
// lengths add up to, with the fast and the plain forms alike (in every room),
// and decode back.
#include <kyt/unicode.h>

#include "unicode/ucstrutf.h"

#include "fuzz/fuzzutil.h"

#include <memory>

namespace {

// Decodes text into a buffer of exactly room units.
std::u16string decodeIn(const char *text, size_t room) {
  std::unique_ptr<UCChar[]> dst(new UCChar[room ? room : 1]);
  dst[0] = 0x7777;
  UCSTRnfromUTF8(text, dst.get(), room);
  if (room == 0) {
    FUZZ_CHECK(dst[0] == 0x7777);
    return u"";
  }
  return std::u16string(dst.get());
}

// The same conversion with the plain block forms.
template <class Convert> auto plainly(Convert convert) {
  kyt::detail::setUtf8VectorPaths(false);
  auto result = convert();
  kyt::detail::setUtf8VectorPaths(true);
  return result;
}

void checkEncode(const std::u16string &units) {
  size_t bytes = 0;
  for (UCChar u : units) bytes += (size_t)UCSTRutf8CharLen(u);
  std::unique_ptr<char[]> exact(new char[bytes + 1]);
  UCSTRtoUTF8(units.c_str(), exact.get());
  FUZZ_CHECK(strlen(exact.get()) == bytes);
  std::unique_ptr<char[]> plain(new char[bytes + 1]);
  plainly([&] { return UCSTRtoUTF8(units.c_str(), plain.get()), 0; });
  FUZZ_CHECK(strcmp(plain.get(), exact.get()) == 0);
  FUZZ_CHECK(decodeIn(exact.get(), units.size() + 1) == units);
  // A smaller room keeps whole characters only.
  size_t room = bytes / 2 + 1;
  std::unique_ptr<char[]> part(new char[room]);
  UCSTRntoUTF8(units.c_str(), part.get(), room);
  std::u16string back = decodeIn(part.get(), units.size() + 1);
  FUZZ_CHECK(strlen(part.get()) < room && units.compare(0, back.size(), back) == 0);
  // In a room of any size, the block forms stop where the unit at a time
  // stops: a full room, one byte short, a form that no longer fits, and the
  // room a block of units needs.
  for (size_t n : {bytes + 1, bytes, bytes - 1, room, (size_t)1, (size_t)48, (size_t)49,
                   (size_t)50}) {
    if (n == 0 || n > bytes + 1) continue;
    std::unique_ptr<char[]> fast(new char[n]), table(new char[n]);
    UCSTRntoUTF8(units.c_str(), fast.get(), n);
    plainly([&] { return UCSTRntoUTF8(units.c_str(), table.get(), n), 0; });
    FUZZ_CHECK(strcmp(fast.get(), table.get()) == 0);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text = fuzzutil::text(data, size);
  std::unique_ptr<char[]> src(new char[text.size() + 1]);
  memcpy(src.get(), text.c_str(), text.size() + 1);

  std::u16string whole = decodeIn(src.get(), text.size() + 1);
  FUZZ_CHECK(plainly([&] { return decodeIn(src.get(), text.size() + 1); }) == whole);
  std::u16string single;
  for (const char *p = src.get(); *p;) {
    UCChar unit = 0;
    size_t used = UCSTRcharFromUTF8(p, &unit);
    FUZZ_CHECK(used > 0 && used <= strlen(p) && unit != 0);
    single += unit;
    p += used;
  }
  FUZZ_CHECK(whole == single);
  FUZZ_CHECK(UCSTRutf8Count(src.get()) == whole.size());
  for (size_t room : {(size_t)0, (size_t)1, whole.size() / 2 + 1, whole.size()})
    FUZZ_CHECK(decodeIn(src.get(), room) == whole.substr(0, room ? room - 1 : 0));
  checkEncode(whole);

  // The input as units, up to the first unit 0.
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    UCChar u = (UCChar)(data[i] << 8 | data[i + 1]);
    if (!u) break;
    units += u;
  }
  checkEncode(units);
  return 0;
}
