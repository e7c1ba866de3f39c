// The test-only language modules, one source built two ways: with all the
// data exports, or without plm_majorVersion. Both leave out
// plm_beforePunctuation and plm_afterPunctuation (the built-in module's
// stand in), and every answer they give differs from the built-in one.
#include <kyt/pls.h>

PLS_MODULE_EXPORT const char *const plm_description = "test language module";
#ifndef TESTPLM_NO_MAJOR
PLS_MODULE_EXPORT const uint16_t plm_majorVersion = 2;
#endif
PLS_MODULE_EXPORT const int16_t plm_minorVersion = 1;
PLS_MODULE_EXPORT const uint16_t plm_buildNumber = 9;

PLS_MODULE_EXPORT bool plm_dropIntermediateNewline(int32_t a, int32_t b) { return a == b; }

// Advances the position by the option word's count of units (not past the
// terminator), so that a test sees the option reach the module.
PLS_MODULE_EXPORT void plm_discardPrefix(const UCChar **position, uint16_t option) {
  for (uint16_t i = 0; i < option && **position; i++) ++*position;
}

// One unit is a word.
PLS_MODULE_EXPORT const UCChar *plm_scanWord(const UCChar **position, uint16_t) {
  if (**position) ++*position;
  return *position;
}

PLS_MODULE_EXPORT bool plm_isAssociatedWithRegex(int32_t, int32_t) { return false; }

// Writes "T" whatever the source; with less room, nothing, and true.
PLS_MODULE_EXPORT bool plm_transform(const UCChar *, UCChar *dst, size_t size, uint32_t,
                                     uint32_t) {
  if (size < 2) return true;
  dst[0] = u'T';
  dst[1] = 0;
  return false;
}

// Every unit has every attribute, and the value 3 of each.
PLS_MODULE_EXPORT uint16_t plm_inqUnicodeAttributes(UCChar, uint16_t mask) { return mask; }
PLS_MODULE_EXPORT uint16_t plm_inqUnicodeAttributeValue(UCChar, uint16_t) { return 3; }

// Every pair of units is a break.
PLS_MODULE_EXPORT bool plm_isWordBreak(UCChar, UCChar) { return true; }

PLS_MODULE_EXPORT void plm_defineFonts(FILE *stream, const char *encoding, const char *fontName,
                                       int32_t value) {
  fprintf(stream, "%% test fonts %s %s %d\n", encoding ? encoding : "-", fontName ? fontName : "-",
          (int)value);
}

PLS_MODULE_EXPORT void plm_printText(FILE *stream, const char *, size_t count, int32_t x,
                                     int32_t y) {
  fprintf(stream, "%% test text %d at %d %d\n", (int)count, (int)x, (int)y);
}
