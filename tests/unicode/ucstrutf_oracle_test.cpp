// UTF-8 conversions against other converters, with the fast block forms and
// with the plain ones: where glibc's iconv and ICU take a text as well-formed
// (characters of one to three bytes, no encoded surrogates) the decoder gives
// their units, and where they reject it the decoder has replaced something;
// the encoder gives their bytes for any text without surrogates. Texts that
// end right before an unreadable page convert without a fault.
#include <kyt/unicode.h>

#include "unicode/ucstrutf.h"

#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <string>
#include <vector>

#if defined(KYT_TEST_ICU)
#include <iconv.h>
#include <unicode/ustring.h>
#endif

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

class Utf8Oracle : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { kyt::detail::setUtf8VectorPaths(GetParam()); }
  void TearDown() override { kyt::detail::setUtf8VectorPaths(true); }
};
INSTANTIATE_TEST_SUITE_P(Forms, Utf8Oracle, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return std::string(info.param ? "fast" : "plain");
                         });

void appendForm(std::string &s, uint32_t u) {
  char buf[4];
  UCSTRcharToUTF8((UCChar)u, buf);
  s += buf;
}

// A unit of one of the kinds of text (ASCII, Latin-range, CJK, any), with
// the ends of each form's range often; never 0 or a surrogate.
UCChar randomUnit(std::mt19937 &rng, int kind) {
  static const UCChar edges[] = {0x01,   0x7F,   0x80,   0x7FF,  0x800,  0xFFF,
                                 0x1000, 0xD7FF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
  if (rng() % 16 == 0) return edges[rng() % (sizeof edges / sizeof *edges)];
  switch (kind == 3 ? rng() % 3 : kind) {
  case 0: return (UCChar)(1 + rng() % 0x7F);
  case 1: return (UCChar)(rng() % 3 ? 0x80 + rng() % 0x780 : 1 + rng() % 0x7F);
  default: {
    UCChar u = (UCChar)(rng() % 8 ? 0x4E00 + rng() % 0x5200 : 0x800 + rng() % 0xF800);
    return u >= 0xD800 && u < 0xE000 ? (UCChar)0x3001 : u;
  }
  }
}

std::u16string randomText(std::mt19937 &rng, int kind, size_t length) {
  std::u16string t;
  while (t.size() < length) t += randomUnit(rng, kind);
  return t;
}

std::string utf8Of(const std::u16string &t) {
  std::string s;
  for (char16_t u : t) appendForm(s, u);
  return s;
}

#if defined(KYT_TEST_ICU)
// Bytes that break a text: stray continuation bytes, lead bytes without
// their continuation, over-long forms, encoded surrogates, forms of four and
// more bytes cut short or whose low 16 bits are zero. (A whole four-byte form
// passes as its low 16 bits, which the other converters do not give.)
const char *const kBreakers[] = {"\x80",
                                 "\xBF",
                                 "\xC3",
                                 "\xE4\xB8",
                                 "\xC0\x80",
                                 "\xC1\xBF",
                                 "\xE0\x80\x80",
                                 "\xE0\x9F\xBF",
                                 "\xED\xA0\x80",
                                 "\xF0\x9F\x98",
                                 "\xF0\x90\x80\x80",
                                 "\xF8\x88\x80\x80\x80",
                                 "\xFE",
                                 "\xFF"};

// Texts of every kind, some broken at a few places.
std::vector<std::string> oracleTexts() {
  std::mt19937 rng(20261225);
  std::vector<std::string> texts;
  for (int i = 0; i < 1500; i++) {
    std::string s = utf8Of(randomText(rng, i % 4, rng() % (i % 5 ? 90 : 400)));
    if (i % 3 == 0 && !s.empty())
      for (int k = 1 + rng() % 3; k > 0; k--)
        s.insert(rng() % s.size(), kBreakers[rng() % (sizeof kBreakers / sizeof *kBreakers)]);
    texts.push_back(s);
  }
  // A run of three-byte forms broken at each of its bytes.
  std::string run = utf8Of(randomText(rng, 2, 24));
  for (size_t at = 0; at < 60; at++)
    for (const char *b : {"A", "\x80", "\xC3", "\xE0", "\xFF"}) {
      std::string s = run;
      s[at] = b[0];
      texts.push_back(s);
    }
  return texts;
}

// iconv's UCS-2 units of s, or false when it rejects s.
bool iconvDecode(const std::string &s, std::u16string *out) {
  iconv_t cd = iconv_open("UCS-2LE", "UTF-8");
  if (cd == (iconv_t)-1) return false;
  std::vector<char16_t> buf(s.size() + 1);
  char *in = const_cast<char *>(s.data()), *o = reinterpret_cast<char *>(buf.data());
  size_t inLeft = s.size(), outLeft = buf.size() * sizeof(char16_t);
  bool ok = iconv(cd, &in, &inLeft, &o, &outLeft) != (size_t)-1 && inLeft == 0;
  iconv_close(cd);
  out->assign(buf.data(), (size_t)(reinterpret_cast<char16_t *>(o) - buf.data()));
  return ok;
}

std::string iconvEncode(const std::u16string &t) {
  iconv_t cd = iconv_open("UTF-8", "UCS-2LE");
  std::string buf(3 * t.size() + 1, '\0');
  char *in = reinterpret_cast<char *>(const_cast<char16_t *>(t.data())), *o = &buf[0];
  size_t inLeft = t.size() * sizeof(char16_t), outLeft = buf.size();
  EXPECT_NE(iconv(cd, &in, &inLeft, &o, &outLeft), (size_t)-1);
  iconv_close(cd);
  buf.resize((size_t)(o - buf.data()));
  return buf;
}

std::u16string ourDecode(const std::string &s) {
  std::vector<UCChar> out(s.size() + 1);
  UCSTRfromUTF8(s.c_str(), out.data());
  return out.data();
}
#endif

} // namespace

TEST_P(Utf8Oracle, DecodeAgreesWithIconvAndIcu) {
#if !defined(KYT_TEST_ICU)
  GTEST_SKIP() << "glibc's iconv and ICU are the oracles on posix only";
#else
  int wellFormed = 0;
  for (const std::string &s : oracleTexts()) {
    std::u16string ours = ourDecode(s), theirs, icu(s.size() + 1, u'\0');
    bool iconvTakes = iconvDecode(s, &theirs);
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(reinterpret_cast<UChar *>(&icu[0]), (int32_t)icu.size(), &length, s.data(),
                  (int32_t)s.size(), &err);
    // ICU decodes four-byte forms into surrogate pairs; iconv rejects them.
    bool icuTakes = U_SUCCESS(err) && theirs.size() == (size_t)length;
    ASSERT_EQ(iconvTakes, icuTakes) << testing::PrintToString(s);
    if (iconvTakes) {
      wellFormed++;
      icu.resize((size_t)length);
      ASSERT_EQ(ours, theirs) << testing::PrintToString(s);
      ASSERT_EQ(ours, icu);
    } else {
      // Something was replaced, or an encoded surrogate passed through.
      bool replaced = false;
      for (char16_t u : ours) replaced |= u == 0xFFFD || (u >= 0xD800 && u < 0xE000);
      ASSERT_TRUE(replaced) << testing::PrintToString(s);
    }
  }
  EXPECT_GT(wellFormed, 500);
#endif
}

TEST_P(Utf8Oracle, EncodeAgreesWithIconvAndIcu) {
#if !defined(KYT_TEST_ICU)
  GTEST_SKIP() << "glibc's iconv and ICU are the oracles on posix only";
#else
  std::mt19937 rng(1225);
  for (int i = 0; i < 3000; i++) {
    std::u16string t = randomText(rng, i % 4, rng() % (i % 5 ? 90 : 400));
    std::string ours(3 * t.size() + 1, '\x7f'), icu(3 * t.size() + 1, '\0');
    UCSTRtoUTF8(reinterpret_cast<const UCChar *>(t.c_str()), &ours[0]);
    ours.resize(strlen(ours.c_str()));
    UErrorCode err = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(&icu[0], (int32_t)icu.size(), &length, reinterpret_cast<const UChar *>(t.data()),
                (int32_t)t.size(), &err);
    ASSERT_TRUE(U_SUCCESS(err));
    icu.resize((size_t)length);
    ASSERT_EQ(ours, icu) << "text " << i;
    ASSERT_EQ(ours, iconvEncode(t)) << "text " << i;
    EXPECT_EQ(ourDecode(ours), t);
  }
#endif
}

namespace {
// Two pages, the second unreadable: texts placed to end at the first's end.
class GuardedPage {
public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    map_ = (char *)VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    if (map_ && !VirtualProtect(map_ + page_, page_, PAGE_NOACCESS, &old)) map_ = nullptr;
#else
    page_ = (size_t)sysconf(_SC_PAGESIZE);
    void *m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    map_ = m == MAP_FAILED ? nullptr : (char *)m;
    if (map_ && mprotect(map_ + page_, page_, PROT_NONE) != 0) map_ = nullptr;
#endif
  }
  ~GuardedPage() {
#if defined(_WIN32)
    if (map_) VirtualFree(map_, 0, MEM_RELEASE);
#else
    if (map_) munmap(map_, 2 * page_);
#endif
  }
  char *end() const { return map_ + page_; }
  bool ok() const { return map_ != nullptr; }

private:
  size_t page_ = 0;
  char *map_ = nullptr;
};
} // namespace

TEST_P(Utf8Oracle, TextsEndingBeforeAnUnreadablePage) {
  GuardedPage guard;
  ASSERT_TRUE(guard.ok());
  std::mt19937 rng(99);
  for (int kind = 0; kind < 4; kind++)
    for (size_t length = 0; length < 120; length++) {
      std::u16string t = randomText(rng, kind, length);
      std::string s = utf8Of(t);
      // The UTF-8 text, its terminator the page's last byte.
      char *bytes = guard.end() - s.size() - 1;
      memcpy(bytes, s.c_str(), s.size() + 1);
      std::vector<UCChar> units(t.size() + 8, 0x5A5A);
      UCSTRfromUTF8(bytes, units.data());
      ASSERT_EQ(std::u16string(units.data()), t) << kind << " " << length;
      ASSERT_EQ(UCSTRutf8Count(bytes), t.size());
      // The Unicode text, its terminator the page's last unit.
      UCChar *text = reinterpret_cast<UCChar *>(guard.end()) - t.size() - 1;
      memcpy(text, t.c_str(), (t.size() + 1) * sizeof(UCChar));
      std::string out(s.size() + 8, '\x5a');
      UCSTRtoUTF8(text, &out[0]);
      ASSERT_EQ(out.substr(0, s.size() + 1), std::string(s.c_str(), s.size() + 1));
      ASSERT_EQ(out.substr(s.size() + 1), std::string(7, '\x5a')) << "bytes past the text";
    }
}

// A text given with room for exactly its units instead of a terminator, its
// last byte the page's last: decoding takes no byte past it, as decoding a
// character at a time does. Forms of two and three bytes first, then ASCII,
// so that the bytes left run short of the room well before the end.
TEST_P(Utf8Oracle, RoomInsteadOfATerminatorReadsNoFurther) {
  GuardedPage guard;
  ASSERT_TRUE(guard.ok());
  std::mt19937 rng(7);
  for (int kind = 1; kind < 4; kind++)
    for (size_t forms = 1; forms < 40; forms += 3)
      for (size_t ascii = 16; ascii < 120; ascii += 7) {
        std::u16string t = randomText(rng, kind, forms) + randomText(rng, 0, ascii);
        std::string s = utf8Of(t);
        char *bytes = guard.end() - s.size();
        memcpy(bytes, s.data(), s.size());
        std::vector<UCChar> units(t.size() + 1, 0x5A5A);
        UCSTRnfromUTF8(bytes, units.data(), units.size());
        ASSERT_EQ(std::u16string(units.data()), t) << kind << " " << forms << " " << ascii;
      }
}
