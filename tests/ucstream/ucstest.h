// Helpers of the Unicode stream tests: encoders of the shipped and test
// modules, bytes and units as strings, the Shift-JIS fixtures.
#ifndef KYT_TESTS_UCSTREAM_UCSTEST_H
#define KYT_TESTS_UCSTREAM_UCSTEST_H

#include <kyt/ucstream.h>

#include "faults.h"
#include "pls/plstest.h"
#include "testutil.h"

#include <kyt/base.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace ucstest {

// An encoder of a module, which must load (not the built-in stand-in).
inline Encoder moduleEncoder(const char *name) {
  Encoder e = Encoder::fromModuleName(name);
  EXPECT_NE(e.module(), nullptr) << name;
  if (e.module()) {
    EXPECT_STREQ(PLSecmEffectiveName(e.module()), name);
  }
  return e;
}

inline Encoder rawEncoder() {
  Encoder e;
  e.setEncoded(false);
  return e;
}

// What an encoder writes for text.
inline std::string written(const Encoder &e, const UCChar *text) {
  std::stringbuf out;
  EXPECT_TRUE(e.write(&out, text));
  return out.str();
}

// The units of s in host order, as bytes.
inline std::string rawBytes(const std::u16string &s) {
  return std::string(reinterpret_cast<const char *>(s.data()), 2 * s.size());
}

// Units stored little-endian in a file's bytes.
inline std::u16string fromLittleEndian(const std::string &bytes) {
  std::u16string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out += (char16_t)((unsigned char)bytes[i] | (unsigned char)bytes[i + 1] << 8);
  return out;
}

// The bytes a memory buffer holds, taken (and freed); the buffer is empty
// afterwards.
inline std::string taken(UnicodeStreamBuffer *b) {
  size_t n = b->putCount();
  char *text = b->takeText();
  std::string out(text ? text : "", text ? n : 0);
  if (!(b->flags() & UCSB_CALLERS)) UnicodeStreamBuffer::freeText(text);
  b->clear();
  return out;
}

inline std::string fixture(const std::string &name) {
  return kyttest::readFile(KYT_TEST_DATA "/ucstream/" + name);
}

// The units iconv -f CP932 made of sjis-crlf.txt.
inline std::u16string expectedSjisUnits() { return fromLittleEndian(fixture("sjis-crlf.utf16le")); }

// The runtime's allocations, failed in turn by kyttest::failEachInTurn.
const kyttest::FaultPoint allocations = [](kyttest::FaultHook h) {
  kyt::detail::setAllocFaultHook(h);
};

using plstest::showBytes;
using plstest::showUnits;

} // namespace ucstest

#endif
