// The built-in ISO 8859-1 module, which stands in for every encoding module
// that cannot be loaded ("C").
#include "plsint.h"

namespace {
// What the built-in module writes for a unit it cannot encode.
const char kSubstitute = 0x1A;
} // namespace

namespace kyt {
namespace detail {

uint16_t plsLatin1BytesInCharacter(const char *) { return 1; }

size_t plsLatin1ToUnicode(const char *src, UCChar *dst, size_t size, uint32_t *) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i < size - 1 && src[i]; i++) dst[i] = (unsigned char)src[i];
  dst[i] = 0;
  return i;
}

size_t plsLatin1FromUnicode(const UCChar *src, char *dst, size_t size, uint32_t *) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i < size - 1 && src[i]; i++) {
    UCChar u = src[i];
    // A unit whose low eight bits are 0 (U+0100, U+3000, ...) would end the
    // native text there: it is substituted like U+FFFD.
    dst[i] = u == 0xFFFD || (u & 0xFF) == 0 ? kSubstitute : (char)(u & 0xFF);
  }
  dst[i] = 0;
  return i;
}

} // namespace detail
} // namespace kyt
