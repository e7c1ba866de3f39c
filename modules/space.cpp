// The language module "space" we ship: the runtime's built-in module for
// space-delimited languages (ISO 8859-1 character data, PostScript with the
// ISO Latin-1 encoding) as a module file, for the languages that the
// mapping file gives this module.
#include <kyt/pls.h>

#include "pls/plsplmc.h"

namespace space = kyt::detail::plmspace;

// Each function below hands its arguments unchanged to the plmspace function of the same name and
// passes back what that returns. The wrappers keep no state and check nothing, so a change of
// behaviour belongs in plmspace, and a changed signature there must be followed here.
PLS_MODULE_EXPORT const char *const plm_description = "space-delimited languages";
// Fixed when the module is compiled, so a module file reports the major version of the headers it
// was built with.
PLS_MODULE_EXPORT const uint16_t plm_majorVersion = PLS_MAJOR_VERSION;
PLS_MODULE_EXPORT const int16_t plm_minorVersion = 0;
PLS_MODULE_EXPORT const uint16_t plm_buildNumber = 877;

PLS_MODULE_EXPORT bool plm_dropIntermediateNewline(int32_t a, int32_t b) {
  return space::dropIntermediateNewline(a, b);
}
// The position goes by address, here and in the three functions after it, so the callee can move
// the caller's pointer; the text itself is const.
PLS_MODULE_EXPORT void plm_discardPrefix(const UCChar **position, uint16_t option) {
  space::discardPrefix(position, option);
}
PLS_MODULE_EXPORT void plm_beforePunctuation(const UCChar **position, uint16_t option) {
  space::beforePunctuation(position, option);
}
PLS_MODULE_EXPORT void plm_afterPunctuation(const UCChar **position, uint16_t option) {
  space::afterPunctuation(position, option);
}
PLS_MODULE_EXPORT const UCChar *plm_scanWord(const UCChar **position, uint16_t option) {
  return space::scanWord(position, option);
}
PLS_MODULE_EXPORT bool plm_isAssociatedWithRegex(int32_t a, int32_t b) {
  return space::isAssociatedWithRegex(a, b);
}
PLS_MODULE_EXPORT bool plm_transform(const UCChar *src, UCChar *dst, size_t size, uint32_t kind,
                                     uint32_t flags) {
  return space::transform(src, dst, size, kind, flags);
}
PLS_MODULE_EXPORT uint16_t plm_inqUnicodeAttributes(UCChar unit, uint16_t mask) {
  return space::inqUnicodeAttributes(unit, mask);
}
PLS_MODULE_EXPORT uint16_t plm_inqUnicodeAttributeValue(UCChar unit, uint16_t selector) {
  return space::inqUnicodeAttributeValue(unit, selector);
}
PLS_MODULE_EXPORT bool plm_isWordBreak(UCChar a, UCChar b) { return space::isWordBreak(a, b); }
PLS_MODULE_EXPORT void plm_defineFonts(FILE *stream, const char *encoding, const char *fontName,
                                       int32_t value) {
  space::defineFonts(stream, encoding, fontName, value);
}
// The length travels as count, so no terminator is looked for here; the stream stays the caller's,
// neither opened nor closed by this wrapper.
PLS_MODULE_EXPORT void plm_printText(FILE *stream, const char *bytes, size_t count, int32_t x,
                                     int32_t y) {
  space::printText(stream, bytes, count, x, y);
}
