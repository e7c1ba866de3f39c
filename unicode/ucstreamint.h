// Internal interface of the Unicode streams shared with the lists.
#ifndef KYT_UNICODE_UCSTREAMINT_H
#define KYT_UNICODE_UCSTREAMINT_H

#include <kyt/ucstream.h>

namespace kyt::detail {

// Ends the stream's text with a zero unit and takes it, leaving the stream
// empty: nil when the stream is not good, is not in memory, or held nothing
// before that unit. *units (when given) receives the units of the block,
// the last zero unit included.
UnicodeString takeStreamText(UnicodeBufferStream &stream, size_t *units);

} // namespace kyt::detail

#endif
