// UTF-8 on the runtime's own UTF-8 functions: one unit a character, forms of
// up to six bytes (keeping the low 16 bits of their value), U+FFFD for each
// malformed sequence.
#include <kyt/pls.h>

#include <string.h>

PLS_MODULE_EXPORT const char *const ecm_description = "UTF-8";
PLS_MODULE_EXPORT const uint16_t ecm_majorVersion = PLS_MAJOR_VERSION;
PLS_MODULE_EXPORT const int16_t ecm_minorVersion = 0;
PLS_MODULE_EXPORT const uint16_t ecm_buildNumber = 1;
// A reader refills by this: the decoder takes up to six bytes for one unit.
PLS_MODULE_EXPORT const uint16_t ecm_maxBytesInCharacter = 6;

PLS_MODULE_EXPORT uint16_t ecm_bytesInCharacter(const char *native) {
  UCChar unit;
  size_t n = UCSTRcharFromUTF8(native, &unit);
  return n ? (uint16_t)n : 1;
}

PLS_MODULE_EXPORT size_t ecm_native2unicode(const char *src, UCChar *dst, size_t size,
                                            uint32_t *) {
  if (size == 0) return 0;
  const char *p = src;
  size_t left = size - 1;
  UCChar *d = dst;
  for (size_t n; left && (n = UCSTRcharFromUTF8(p, d)) != 0; left--) p += n, d++;
  *d = 0;
  return (size_t)(p - src);
}

PLS_MODULE_EXPORT size_t ecm_unicode2native(const UCChar *src, char *dst, size_t size,
                                            uint32_t *) {
  if (size == 0) return 0;
  const UCChar *s = src;
  size_t left = size - 1;
  char bytes[4];
  for (size_t n; *s && (n = UCSTRcharToUTF8(*s, bytes)) <= left; s++) {
    memcpy(dst, bytes, n);
    dst += n, left -= n;
  }
  *dst = 0;
  return (size_t)(s - src);
}
