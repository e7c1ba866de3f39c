// The built-in language module for space-delimited languages (plsplmc):
// its entry points, which the runtime stands in for every module that
// cannot be loaded and for every entry point a loaded module lacks, and
// which the shipped module "space" exports as they are.
#ifndef KYT_PLS_PLSPLMC_H
#define KYT_PLS_PLSPLMC_H

#include <kyt/pls.h>

namespace kyt {
namespace detail {
namespace plmspace {

bool dropIntermediateNewline(int32_t a, int32_t b);
void discardPrefix(const UCChar **position, uint16_t option);
void beforePunctuation(const UCChar **position, uint16_t option);
void afterPunctuation(const UCChar **position, uint16_t option);
const UCChar *scanWord(const UCChar **position, uint16_t option);
bool isAssociatedWithRegex(int32_t a, int32_t b);
bool transform(const UCChar *src, UCChar *dst, size_t size, uint32_t kind, uint32_t flags);
uint16_t inqUnicodeAttributes(UCChar unit, uint16_t mask);
uint16_t inqUnicodeAttributeValue(UCChar unit, uint16_t selector);
bool isWordBreak(UCChar a, UCChar b);
void defineFonts(FILE *stream, const char *encoding, const char *fontName, int32_t value);
void printText(FILE *stream, const char *bytes, size_t count, int32_t x, int32_t y);

} // namespace plmspace
} // namespace detail
} // namespace kyt

#endif
