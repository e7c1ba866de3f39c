// What the modules of the error manager share among themselves.
#ifndef KYT_STATUS_ERRINT_H
#define KYT_STATUS_ERRINT_H

#include <stdarg.h>
#include <stddef.h>

#include "errors.h"

// Formats into buffer (size bytes, always terminated when size > 0) with the
// same walk ERRvformatLength measures with; returns the full length, which
// may exceed size - 1. Characters that are not conversions are not reported.
int _ERRvformat(char *buffer, size_t size, const char *format, va_list args);
int _ERRformat(char *buffer, size_t size, const char *format, ...);

#endif
