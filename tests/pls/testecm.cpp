// The test-only encoding modules, one source built several ways: each build
// leaves out or changes some of the exports. Their conversions are their
// own: a byte b is the unit U+2000 + b.
#include <kyt/pls.h>

#ifndef TESTECM_MAX_BYTES
#define TESTECM_MAX_BYTES 1
#endif

PLS_MODULE_EXPORT const char *const ecm_description = "test module";

#ifndef TESTECM_DESCRIPTION_ONLY
#ifndef TESTECM_NO_MAJOR
PLS_MODULE_EXPORT const uint16_t ecm_majorVersion = TESTECM_MAJOR;
#endif
PLS_MODULE_EXPORT const int16_t ecm_minorVersion = TESTECM_MINOR;
PLS_MODULE_EXPORT const uint16_t ecm_buildNumber = 7;
PLS_MODULE_EXPORT const uint16_t ecm_maxBytesInCharacter = TESTECM_MAX_BYTES;

PLS_MODULE_EXPORT uint16_t ecm_bytesInCharacter(const char *) { return 1; }

PLS_MODULE_EXPORT size_t ecm_native2unicode(const char *src, UCChar *dst, size_t size,
                                            uint32_t *) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i < size - 1 && src[i]; i++) dst[i] = (UCChar)(0x2000 + (unsigned char)src[i]);
  dst[i] = 0;
  return i;
}

PLS_MODULE_EXPORT size_t ecm_unicode2native(const UCChar *src, char *dst, size_t size,
                                            uint32_t *) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i < size - 1 && src[i]; i++)
    dst[i] = src[i] > 0x2000 && src[i] <= 0x20FF ? (char)(src[i] - 0x2000) : '?';
  dst[i] = 0;
  return i;
}
#endif
