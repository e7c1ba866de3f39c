// The shipped encoding modules' conversions (sjis, eucjp, cp1252, utf8; the
// first byte picks the module). Oracle: whole texts decode as their
// characters one at a time do, within every room; every decoded unit
// encodes into bytes that decode to it again; and for the one-to-one
// encoding (cp1252) a decoded text encodes back into exactly its bytes.
#include <kyt/errors.h>
#include <kyt/pls.h>

#include "fuzz/fuzzutil.h"

#include <memory>

namespace {

const char *const kModules[] = {"sjis", "eucjp", "cp1252", "utf8"};
EcmRecord *modules[4];

std::u16string decode(EcmRecord *ecm, const char *src, size_t size, size_t *used) {
  std::unique_ptr<UCChar[]> dst(new UCChar[size ? size : 1]);
  dst[0] = 0x7777;
  *used = PLSecmToUnicode(ecm, src, dst.get(), size, nullptr);
  if (!size) {
    FUZZ_CHECK(dst[0] == 0x7777 && *used == 0);
    return u"";
  }
  return std::u16string(dst.get());
}

std::string encode(EcmRecord *ecm, const std::u16string &units, size_t size) {
  std::unique_ptr<char[]> dst(new char[size ? size : 1]);
  dst[0] = 0x77;
  PLSecmFromUnicode(ecm, units.c_str(), dst.get(), size, nullptr);
  if (!size) {
    FUZZ_CHECK(dst[0] == 0x77);
    return "";
  }
  FUZZ_CHECK(strnlen(dst.get(), size) < size);
  return dst.get();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  PLSsetLibraryPath(KYT_MODULE_DIR);
  for (int i = 0; i < 4; i++) {
    modules[i] = PLSecmOpen(kModules[i]);
    fuzzutil::requireModule(modules[i], kModules[i], KYT_MODULE_DIR);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  int which = in.byte() % 4;
  EcmRecord *ecm = modules[which];
  std::string text = fuzzutil::text(in.data, in.size);
  std::unique_ptr<char[]> src(new char[text.size() + 1]);
  memcpy(src.get(), text.c_str(), text.size() + 1);
  size_t maxBytes = PLSecmMaxBytesInCharacter(ecm);
  FUZZ_CHECK(maxBytes >= 1 && maxBytes <= 16);

  size_t used;
  std::u16string whole = decode(ecm, src.get(), text.size() + 1, &used);
  FUZZ_CHECK(used <= text.size() && whole.size() <= text.size());
  std::u16string single;
  for (const char *p = src.get(); *p;) {
    UCChar unit = 0;
    size_t n = PLSecmDecodeChar(ecm, p, &unit);
    FUZZ_CHECK(n > 0 && n <= strlen(p) && n <= maxBytes);
    FUZZ_CHECK(unit != 0);
    single += unit;
    p += n;
  }
  FUZZ_CHECK(whole == single);
  for (size_t room : {(size_t)0, (size_t)1, whole.size() / 2 + 1})
    FUZZ_CHECK(decode(ecm, src.get(), room, &used) == whole.substr(0, room ? room - 1 : 0));

  for (UCChar unit : whole) {
    if (unit == 0xFFFD && which != 3) continue;
    char bytes[17 + 1];
    size_t n = PLSecmEncodeChar(ecm, unit, bytes);
    FUZZ_CHECK(n >= 1 && n <= maxBytes && bytes[n] == 0);
    UCChar back = 0;
    FUZZ_CHECK(PLSecmDecodeChar(ecm, bytes, &back) == n && back == unit);
  }
  std::string encoded = encode(ecm, whole, whole.size() * maxBytes + 1);
  if (which == 2) FUZZ_CHECK(encoded == text);
  std::string part = encode(ecm, whole, encoded.size() / 2 + 1);
  FUZZ_CHECK(encoded.compare(0, part.size(), part) == 0);

  // The input as units, up to the first unit 0.
  std::u16string units;
  for (size_t i = 0; i + 1 < in.size; i += 2) {
    UCChar u = (UCChar)(in.data[i] << 8 | in.data[i + 1]);
    if (!u) break;
    units += u;
  }
  std::string out = encode(ecm, units, units.size() * maxBytes + 1);
  FUZZ_CHECK(decode(ecm, out.c_str(), out.size() + 1, &used).size() <= units.size());
  return 0;
}
