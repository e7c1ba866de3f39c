// What the UTF-8 conversions give the tests and benchmarks: the fast forms,
// which decode and encode blocks of text together (with SSE2 where the
// target has it), can be turned off, leaving the forms that go a word or a
// character at a time. Both give the same results.
#ifndef KYT_UNICODE_UCSTRUTF_H
#define KYT_UNICODE_UCSTRUTF_H

namespace kyt::detail {
// On by default; not to be changed while another thread converts.
void setUtf8VectorPaths(bool on);
} // namespace kyt::detail

#endif
