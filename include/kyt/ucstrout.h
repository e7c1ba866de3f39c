// Unicode formatted output: printf whose format and output are native byte
// text, with two more conversions for Unicode arguments: %S takes a Unicode
// text (const UCChar *) and %C one unit (passed as int, low 16 bits). Both are
// converted to the output's encoding and then laid out like %s.
//
// The output encoding is chosen per call by a target: an encoding module
// record, null for the default module of the current locale, or
// UCSTR_TARGET_UTF8 for UTF-8.
//
// UCSTRvformatLength gives before formatting a byte count that is never less
// than what UCSTRvsprintf writes for the same target, format and arguments
// (for %S an upper bound: every character counted at the target's most bytes).
// The terminating zero byte is not counted.
//
// Other conversions (c d i o u x X, e E f g G, p, s) follow the C library.
// With the size letter L an integer conversion takes a 64-bit real and
// formats it converted to a 32-bit integer (-2147483648 when out of range).
// %n consumes its pointer and stores nothing. A backslash is copied with the
// byte after it, which is not interpreted. An unknown conversion is reported
// (number 6000) by the writers and UCSTRparseSpec, not by the measure, so a
// caller that measures and then writes sees it once; its character is
// copied as ordinary text.
#ifndef KYT_UCSTROUT_H
#define KYT_UCSTROUT_H

#include <kyt/pls.h>
#include <kyt/unicode.h>

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// The target that writes UTF-8.
#define UCSTR_TARGET_UTF8 ((EcmRecord *)(intptr_t)-1)

// One "%" conversion of a format, as UCSTRparseSpec reads it.
typedef struct UcstrFormatSpec {
  bool minus, plus, space, zero, alternate; // the flags "-", "+", " ", "0", "#"
  int width;                                // 0 when none
  int precision;                            // 0 when none
  char size;                                // 'h', 'l', 'L', or 'i' when none given
  char conversion;                          // the conversion, '%', or '?' (not recognised)
  bool widthFromArgument;                   // "*": width taken from the arguments
  bool precisionFromArgument;               // ".*": precision taken from the arguments
  bool hasPrecision;                        // a "." was given
} UcstrFormatSpec;

extern "C" {

// Reads the conversion at format (a "%"; any other byte gives length 1
// and '?'). Takes the "*" arguments from args. Sets *length to the format
// bytes it spans and returns the conversion character. Never reads past the
// format's terminating zero byte.
char UCSTRparseSpec(const char *format, va_list *args, size_t *length, UcstrFormatSpec *spec);

size_t UCSTRvformatLength(EcmRecord *target, const char *format, va_list args);
size_t UCSTRformatLength(const char *format, ...);
size_t UCSTRformatLengthUTF8(const char *format, ...);
size_t UCSTRformatLengthEcm(EcmRecord *ecm, const char *format, ...);

// Writes the text and a terminating zero byte into destination, which holds
// at least UCSTRvformatLength + 1 bytes; returns the bytes before the zero.
size_t UCSTRvsprintf(EcmRecord *target, char *destination, const char *format, va_list args);
size_t UCSTRsprintf(char *destination, const char *format, ...);
size_t UCSTRsprintfUTF8(char *destination, const char *format, ...);
size_t UCSTRsprintfEcm(EcmRecord *ecm, char *destination, const char *format, ...);

// Formats into a buffer of its own and writes all of it (zero bytes
// included) to stream; returns the bytes written, 0 when the buffer cannot
// be had (nothing is written then).
size_t UCSTRvfprintf(EcmRecord *target, FILE *stream, const char *format, va_list args);
size_t UCSTRfprintf(FILE *stream, const char *format, ...);
size_t UCSTRfprintfUTF8(FILE *stream, const char *format, ...);
size_t UCSTRfprintfEcm(EcmRecord *ecm, FILE *stream, const char *format, ...);
// To the standard output with the default module.
size_t UCSTRprintf(const char *format, ...);

} // extern "C"

#endif
