// Helpers shared by the Unicode test files: texts as std::u16string, and the
// case and class tables of the byte-string layer's static content.
#ifndef KYT_TESTS_UNICODE_UCTEST_H
#define KYT_TESTS_UNICODE_UCTEST_H

#include <kyt/unicode.h>
#include "testutil.h"

#include <stdio.h>

#include <string>

namespace uctest {

inline std::u16string str(const UCChar *s) { return s ? std::u16string(s) : u"<null>"; }

// A text for failure messages: ASCII as it is, other units as \x{hex}.
inline std::string show(const UCChar *s) {
  if (!s) return "<null>";
  std::string out;
  for (; *s; s++) {
    if (*s >= 0x20 && *s < 0x7F) {
      out += (char)*s;
    } else {
      char buf[16];
      snprintf(buf, sizeof buf, "\\x{%X}", (unsigned)*s);
      out += buf;
    }
  }
  return out;
}

struct Tables {
  unsigned char lower[256], upper[256], classes[256];
  enum { UPPER = 0x01, LOWER = 0x02, DIGIT = 0x10 };
  Tables() {
    for (int c = 0; c < 256; c++) {
      bool up = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
      bool low = (c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7);
      lower[c] = (unsigned char)(up ? c + 0x20 : c);
      upper[c] = (unsigned char)(low ? c - 0x20 : c);
      classes[c] = (unsigned char)((up ? UPPER : 0) | (low ? LOWER : 0) |
                                   (c >= '0' && c <= '9' ? DIGIT : 0));
    }
  }
};

inline const Tables &tables() {
  static const Tables t;
  return t;
}

} // namespace uctest

#endif
