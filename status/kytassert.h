// Internal interface of the assertion handler: the question it asks can be
// replaced, so that tests see the text and caption and can answer Yes.
#ifndef KYT_STATUS_KYTASSERT_H
#define KYT_STATUS_KYTASSERT_H

namespace kyt::detail {

// Asks text with caption and the buttons PLAT_MB_YESNO; nonzero means Yes
// (continue). By default the platform's message box.
using AssertQuestion = int (*)(const char *text, const char *caption, int buttons);

// Makes ask the question of every later failed assertion that is not quiet;
// null restores the message box. Returns the question it replaces.
AssertQuestion setAssertQuestion(AssertQuestion ask);

} // namespace kyt::detail

#endif
