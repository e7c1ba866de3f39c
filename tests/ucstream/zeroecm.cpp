// A test-only encoding module that answers 0 bytes: it encodes and decodes
// ASCII only, stopping at anything else, and its bytes-in-character entry
// answers 0 for a byte above 0x7F. Built with ZEROECM_NO_QUESTION it has no
// bytes for "?" either.
#include <kyt/pls.h>

PLS_MODULE_EXPORT const char *const ecm_description = "ASCII, answering 0";
PLS_MODULE_EXPORT const uint16_t ecm_majorVersion = PLS_MAJOR_VERSION;
PLS_MODULE_EXPORT const int16_t ecm_minorVersion = 0;
PLS_MODULE_EXPORT const uint16_t ecm_buildNumber = 1;
PLS_MODULE_EXPORT const uint16_t ecm_maxBytesInCharacter = 1;

namespace {
bool encodable(UCChar u) {
#ifdef ZEROECM_NO_QUESTION
  if (u == u'?') return false;
#endif
  return u < 0x80;
}
} // namespace

PLS_MODULE_EXPORT uint16_t ecm_bytesInCharacter(const char *native) {
  return (unsigned char)*native < 0x80 ? 1 : 0;
}

PLS_MODULE_EXPORT size_t ecm_native2unicode(const char *src, UCChar *dst, size_t size,
                                            uint32_t *) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i < size - 1 && src[i] && (unsigned char)src[i] < 0x80; i++) dst[i] = (UCChar)src[i];
  dst[i] = 0;
  return i;
}

PLS_MODULE_EXPORT size_t ecm_unicode2native(const UCChar *src, char *dst, size_t size,
                                            uint32_t *) {
  if (size == 0) return 0;
  size_t i = 0;
  for (; i < size - 1 && src[i] && encodable(src[i]); i++) dst[i] = (char)src[i];
  dst[i] = 0;
  return i;
}
