// The error manager: numbered reports, resource reports and scope reports.
#ifndef KYT_ERRORS_H
#define KYT_ERRORS_H

#include <stdarg.h>

#include "status.h"

typedef struct ErrContext ErrContext;

// Report types of ERRreport.
enum { ERR_MESSAGE = 0, ERR_WARNING = 1, ERR_ERROR = 2, ERR_SEVERE = 3 };

extern "C" {
// Formats the text and hands it with its type to the current error scope.
KytStatus ERRreport(ErrContext *context, int type, const char *format, ...);
KytStatus ERRvreport(ErrContext *context, int type, const char *format, va_list args);
}

#endif
