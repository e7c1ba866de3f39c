// KytErrorMessage: where a message's template comes from, fetched as Unicode
// text when the message is made, with the "errstr" fallbacks.
#include <kyt/errbuild.h>

#include <kyt/base.h>
#include <kyt/resources.h>

namespace {

// The fallback templates: texts 0 (error) and 1 (message) of "errstr", and
// the same built in for when that group cannot be had.
const char kGroup[] = "errstr";
const char kErrorText[] = "Error &errcode; (&errsev;) &errargs";
const char kMessageText[] = "Message &errcode; (&errsev;) &errargs";

// Text index of group as Unicode, whole (however long).
KytStatus fetchUnicode(RmgrGroup *group, int index, UnicodeString *out) {
  RmgrUnit *text = nullptr;
  KYT_BEGIN;
  if (!group) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  KYT_CHECK(RMGRdupUnicodeString(group, index, &text));
  *out = UnicodeString(text);
  if (out->isNil()) KYT_FAIL(KYT__CORE_E_MEMORY);
KYT_CLEANUP:
  OSfree(text);
  KYT_END;
}

// The fallback template; *groupOut becomes the "errstr" group (null when it
// cannot be bound).
UnicodeString fallbackTemplate(bool isMessage, RmgrGroup **groupOut) {
  RmgrGroup *group = nullptr;
  UnicodeString text;
  if (RMGRgetGroup(kGroup, &group) < 0) group = nullptr;
  if (groupOut) *groupOut = group;
  if (fetchUnicode(group, isMessage ? 1 : 0, &text) >= 0) return text;
  return UnicodeString(isMessage ? kMessageText : kErrorText);
}

} // namespace

UnicodeString KytErrorMessage::fallback(bool isMessage) {
  return fallbackTemplate(isMessage, nullptr);
}

// Text index of group, or the fallback (whose group then replaces group).
void KytErrorMessage::fetch(RmgrGroup *group, int index, bool isMessage) {
  group_ = group;
  if (fetchUnicode(group, index, &template_) < 0)
    template_ = fallbackTemplate(isMessage, &group_);
}

KytErrorMessage::KytErrorMessage(const char *text)
    : kind_(literal), group_(nullptr), number_(0), template_(text) {}

KytErrorMessage::KytErrorMessage(RmgrGroup *group, int index)
    : kind_(groupText), group_(nullptr), number_((int16_t)index) {
  fetch(group, index, true);
}

KytErrorMessage::KytErrorMessage(const char *groupName, int index)
    : kind_(groupText), group_(nullptr), number_((int16_t)index) {
  RmgrGroup *group = nullptr;
  if (!groupName || RMGRgetGroup(groupName, &group) < 0) group = nullptr;
  fetch(group, index, true);
}

KytErrorMessage::KytErrorMessage(int number, bool isMessage)
    : kind_(isMessage ? message : error), group_(nullptr), number_((int16_t)number) {
  RmgrGroup *group = nullptr;
  if (RMGRgetGroup(isMessage ? "MSGS" : "ERRS", &group) < 0) group = nullptr;
  fetch(group, number, isMessage);
}

KytErrorMessage::KytErrorMessage(bool isMessage)
    : kind_(isMessage ? message : error), group_(nullptr), number_(0),
      template_(fallbackTemplate(isMessage, &group_)) {}
