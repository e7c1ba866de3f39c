// The shipped modules against references: glibc's iconv and ICU on posix,
// the system's own code pages on win32. Every byte sequence a module or a
// reference decodes as one character, and every unit, is compared; the
// differences must be exactly the known ones.
#include "plstest.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <iconv.h>
#include <unicode/ucnv.h>
#endif

#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using plstest::PlsTest;

namespace {

// A reference answers one sequence or one unit at a time.
class Reference {
public:
  virtual ~Reference() = default;
  // The one unit bytes decode to as a whole; false when they do not.
  virtual bool decode(const std::string &bytes, char16_t *unit) = 0;
  // The bytes of unit; false when it has none.
  virtual bool encode(char16_t unit, std::string *bytes) = 0;
  // Units and bytes the reference treats in a way of its own (not compared).
  virtual bool ignored(char16_t unit) { return false; }
};

std::string hex(const std::string &bytes) {
  std::string out = "0x";
  char buf[4];
  for (unsigned char c : bytes) {
    snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

std::string unitName(char16_t u) {
  char buf[8];
  snprintf(buf, sizeof buf, "U+%04X", (unsigned)u);
  return buf;
}

// The byte sequences compared: every byte, every two bytes after a byte of
// 0x80 and above, and for maxBytes 3 every three bytes after 0x8F.
std::vector<std::string> sequences(int maxBytes) {
  std::vector<std::string> all;
  for (int a = 1; a < 256; a++) {
    all.push_back(std::string(1, (char)a));
    if (maxBytes < 2 || a < 0x80) continue;
    for (int b = 1; b < 256; b++) {
      all.push_back(std::string{(char)a, (char)b});
      if (maxBytes < 3 || a != 0x8F) continue;
      for (int c = 1; c < 256; c++) all.push_back(std::string{(char)a, (char)b, (char)c});
    }
  }
  return all;
}

bool everySequence(const std::string &) { return true; }

// The differences between module and reference, one line each, over the
// sequences compared (and the units either side encodes into them).
std::vector<std::string> differences(EcmRecord *ecm, Reference &ref,
                                     bool (*compared)(const std::string &) = everySequence) {
  std::vector<std::string> out;
  for (const std::string &s : sequences(PLSecmMaxBytesInCharacter(ecm))) {
    if (!compared(s)) continue;
    UCChar mine = 0;
    bool decodes = PLSecmBytesInCharacter(ecm, s.c_str()) == s.size() &&
                   PLSecmDecodeChar(ecm, s.c_str(), &mine) == s.size() && mine != 0xFFFD;
    char16_t theirs = 0;
    bool refDecodes = ref.decode(s, &theirs);
    if (ref.ignored(theirs) || ref.ignored(mine)) continue;
    if (decodes != refDecodes || (decodes && mine != theirs))
      out.push_back("decode " + hex(s) + ": " + (decodes ? unitName(mine) : "none") + ", reference " +
                    (refDecodes ? unitName(theirs) : "none"));
  }
  for (unsigned u = 1; u <= 0xFFFF; u++) {
    if ((u >= 0xD800 && u <= 0xDFFF) || ref.ignored((char16_t)u)) continue;
    char bytes[8];
    size_t n = PLSecmEncodeChar(ecm, (UCChar)u, bytes);
    std::string mine(bytes, n);
    bool encodes = mine != "?" || u == '?';
    std::string theirs;
    bool refEncodes = ref.encode((char16_t)u, &theirs);
    if (!(encodes && compared(mine)) && !(refEncodes && compared(theirs))) continue;
    if (encodes != refEncodes || (encodes && mine != theirs))
      out.push_back("encode " + unitName((char16_t)u) + ": " + (encodes ? hex(mine) : "none") +
                    ", reference " + (refEncodes ? hex(theirs) : "none"));
  }
  return out;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

#ifndef _WIN32

class IconvReference : public Reference {
public:
  explicit IconvReference(const char *name)
      : dec_(iconv_open("UTF-16LE", name)), enc_(iconv_open(name, "UTF-16LE")) {}
  ~IconvReference() override {
    iconv_close(dec_);
    iconv_close(enc_);
  }
  bool decode(const std::string &bytes, char16_t *unit) override {
    std::string out;
    if (!run(dec_, bytes, &out) || out.size() != 2) return false;
    *unit = (char16_t)((unsigned char)out[0] | (unsigned char)out[1] << 8);
    return *unit < 0xD800 || *unit > 0xDFFF;
  }
  bool encode(char16_t unit, std::string *bytes) override {
    std::string in{(char)(unit & 0xFF), (char)(unit >> 8)};
    return run(enc_, in, bytes) && !bytes->empty();
  }

private:
  static bool run(iconv_t cd, const std::string &in, std::string *out) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char buf[32];
    char *ip = const_cast<char *>(in.data()), *op = buf;
    size_t il = in.size(), ol = sizeof buf;
    if (iconv(cd, &ip, &il, &op, &ol) == (size_t)-1 || il != 0) return false;
    if (iconv(cd, nullptr, nullptr, &op, &ol) == (size_t)-1) return false;
    out->assign(buf, (size_t)(op - buf));
    return true;
  }
  iconv_t dec_, enc_;
};

// ICU with STOP callbacks. ICU's own mappings of the controls 0x1A, 0x1C
// and 0x7F (exchanged for one another) and the units it drops are left out.
class IcuReference : public Reference {
public:
  explicit IcuReference(const char *name) {
    UErrorCode e = U_ZERO_ERROR;
    cnv_ = ucnv_open(name, &e);
    if (U_FAILURE(e)) cnv_ = nullptr;
    e = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  }
  ~IcuReference() override { ucnv_close(cnv_); }
  bool usable() const { return cnv_ != nullptr; }
  bool decode(const std::string &bytes, char16_t *unit) override {
    UChar out[8];
    UErrorCode e = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    int32_t n = ucnv_toUChars(cnv_, out, 8, bytes.data(), (int32_t)bytes.size(), &e);
    if (U_FAILURE(e) || n != 1) return false;
    *unit = out[0];
    return true;
  }
  bool encode(char16_t unit, std::string *bytes) override {
    char out[16];
    UChar in[1] = {unit};
    UErrorCode e = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    int32_t n = ucnv_fromUChars(cnv_, out, sizeof out, in, 1, &e);
    if (U_FAILURE(e) || n <= 0) return false;
    bytes->assign(out, (size_t)n);
    return true;
  }
  bool ignored(char16_t unit) override {
    if (unit == 0x1A || unit == 0x1C || unit == 0x7F) return true;
    // A unit ICU converts into nothing (a default-ignorable one).
    char out[16];
    UChar in[1] = {unit};
    UErrorCode e = U_ZERO_ERROR;
    ucnv_reset(cnv_);
    int32_t n = ucnv_fromUChars(cnv_, out, sizeof out, in, 1, &e);
    return U_SUCCESS(e) && n == 0;
  }

private:
  UConverter *cnv_ = nullptr;
};

#else

// The system's code page: MB_ERR_INVALID_CHARS, and no best fit.
class CodePageReference : public Reference {
public:
  explicit CodePageReference(UINT codePage) : codePage_(codePage) {}
  bool decode(const std::string &bytes, char16_t *unit) override {
    WCHAR out[4];
    int n = MultiByteToWideChar(codePage_, MB_ERR_INVALID_CHARS, bytes.data(), (int)bytes.size(),
                                out, 4);
    if (n != 1) return false;
    *unit = (char16_t)out[0];
    return true;
  }
  bool encode(char16_t unit, std::string *bytes) override {
    WCHAR in[1] = {(WCHAR)unit};
    char out[8];
    BOOL usedDefault = FALSE;
    int n = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, in, 1, out, sizeof out, nullptr,
                                &usedDefault);
    if (n <= 0 || usedDefault) return false;
    bytes->assign(out, (size_t)n);
    return true;
  }

private:
  UINT codePage_;
};

#endif

class ReferenceTest : public PlsTest {
protected:
  // Compares module name with ref; the differences must be the expected.
  void compare(const char *name, Reference &ref, const std::vector<std::string> &expected,
               bool (*compared)(const std::string &) = everySequence) {
    EcmRecord *ecm = PLSecmOpen(name);
    ASSERT_STREQ(PLSecmEffectiveName(ecm), name);
    EXPECT_EQ(joined(differences(ecm, ref, compared)), joined(expected)) << name;
    PLSecmRelease(ecm);
  }
};

// The units glibc's CP932 and EUC-JP-MS encode one way only, into bytes
// that decode to another unit: Windows has no bytes for them.
const std::vector<std::string> kOneWayCp932 = {
    "encode U+00A2: none, reference 0x8191", "encode U+00A3: none, reference 0x8192",
    "encode U+00A5: none, reference 0x5C",   "encode U+00AC: none, reference 0x81CA",
    "encode U+2014: none, reference 0x815C", "encode U+2016: none, reference 0x8161",
    "encode U+203E: none, reference 0x7E",   "encode U+2212: none, reference 0x817C",
    "encode U+301C: none, reference 0x8160",
};

#ifndef _WIN32

TEST_F(ReferenceTest, ShiftJisAgainstIconv) {
  IconvReference ref("CP932");
  std::vector<std::string> expected = {"decode 0x80: U+0080, reference none"};
  expected.push_back("encode U+0080: 0x80, reference none");
  expected.insert(expected.end(), kOneWayCp932.begin(), kOneWayCp932.end());
  compare("sjis", ref, expected);
}

TEST_F(ReferenceTest, EucJpAgainstIconv) {
  IconvReference ref("EUC-JP-MS");
  compare("eucjp", ref,
          {"encode U+00A2: none, reference 0xA1F1", "encode U+00A3: none, reference 0xA1F2",
           "encode U+00A5: none, reference 0x5C", "encode U+00A6: none, reference 0x8FA2C3",
           "encode U+00AC: none, reference 0xA2CC", "encode U+2014: none, reference 0xA1BD",
           "encode U+2016: none, reference 0xA1C2", "encode U+203E: none, reference 0x7E",
           "encode U+2212: none, reference 0xA1DD", "encode U+301C: none, reference 0xA1C1"});
}

TEST_F(ReferenceTest, Cp1252AgainstIconv) {
  IconvReference ref("CP1252");
  std::vector<std::string> expected;
  for (const char *b : {"81", "8D", "8F", "90", "9D"})
    expected.push_back(std::string("decode 0x") + b + ": U+00" + b + ", reference none");
  for (const char *b : {"81", "8D", "8F", "90", "9D"})
    expected.push_back(std::string("encode U+00") + b + ": 0x" + b + ", reference none");
  compare("cp1252", ref, expected);
}

// UTF-8 on the one- to three-byte forms that are not surrogates: the
// runtime's decoder differs on purpose beyond them.
TEST_F(ReferenceTest, Utf8AgainstIconv) {
  IconvReference ref("UTF-8");
  EcmRecord *ecm = PLSecmOpen("utf8");
  int differing = 0;
  for (unsigned u = 1; u <= 0xFFFF; u++) {
    if (u >= 0xD800 && u <= 0xDFFF) continue;
    std::string theirs;
    ASSERT_TRUE(ref.encode((char16_t)u, &theirs));
    char bytes[8];
    std::string mine(bytes, PLSecmEncodeChar(ecm, (UCChar)u, bytes));
    UCChar back = 0;
    differing += mine != theirs || PLSecmDecodeChar(ecm, theirs.c_str(), &back) != theirs.size() ||
                 back != u;
  }
  EXPECT_EQ(differing, 0);
  PLSecmRelease(ecm);
}

TEST_F(ReferenceTest, ShiftJisAgainstIcu) {
  IcuReference ref("windows-31j");
  ASSERT_TRUE(ref.usable());
  compare("sjis", ref,
          {"decode 0x80: U+0080, reference none", "encode U+0080: 0x80, reference none",
           "encode U+F86F: none, reference 0x8782"});
}

TEST_F(ReferenceTest, Cp1252AgainstIcu) {
  IcuReference ref("windows-1252");
  ASSERT_TRUE(ref.usable());
  compare("cp1252", ref, {});
}

// ICU's EUC-JP is IBM's variant: its JIS X 0212 part and the user-defined
// rows differ from code page 932's. Compared on the single bytes, the
// half-width kana and JIS X 0208 (rows 0xA1 to 0xF4).
bool jisX0208(const std::string &s) {
  unsigned char a = (unsigned char)s[0];
  return s.size() == 1 || (s.size() == 2 && (a == 0x8E || (a >= 0xA1 && a <= 0xF4)));
}

TEST_F(ReferenceTest, EucJpAgainstIcu) {
  IcuReference ref("EUC-JP");
  ASSERT_TRUE(ref.usable());
  compare("eucjp", ref,
          {"decode 0x8EE0: none, reference U+00A2", "decode 0x8EE1: none, reference U+00A3",
           "decode 0x8EE2: none, reference U+00AC"},
          jisX0208);
}

TEST_F(ReferenceTest, TheSystemsCodePages) {
  GTEST_SKIP() << "the system's code pages are the reference on win32";
}

#else

TEST_F(ReferenceTest, IconvAndIcu) {
  GTEST_SKIP() << "glibc's iconv and ICU are the references on posix";
}

TEST_F(ReferenceTest, ShiftJisAgainstCodePage932) {
  CodePageReference ref(932);
  // The system encodes the private-use units of the bytes 0xA0, 0xFD to 0xFF
  // one way only: it does not decode those bytes.
  compare("sjis", ref,
          {"encode U+F8F0: none, reference 0xA0", "encode U+F8F1: none, reference 0xFD",
           "encode U+F8F2: none, reference 0xFE", "encode U+F8F3: none, reference 0xFF"});
}

TEST_F(ReferenceTest, Cp1252AgainstCodePage1252) {
  CodePageReference ref(1252);
  compare("cp1252", ref, {});
}

#endif

} // namespace
