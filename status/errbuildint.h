// Internal interface of the message builder.
#ifndef KYT_STATUS_ERRBUILDINT_H
#define KYT_STATUS_ERRBUILDINT_H

#include <kyt/errbuild.h>

namespace kyt::detail {

// The template with its references replaced, as a new text (OSalloc) in
// *textOut; null for a nil template, or without memory (KYT__CORE_E_MEMORY).
KytStatus expandTemplate(const UnicodeString &templateText, const NamedArgList &args,
                         int32_t number, int32_t severity, UCChar **textOut);

} // namespace kyt::detail

#endif
