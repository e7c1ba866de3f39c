// The error manager on the resource manager: contexts and their groups, the
// catalogue lookups, and resource reports.
#include "errint.h"

#include <kyt/os.h>
#include <kyt/resources.h>
#include <kyt/str.h>
#include "resources/rmgrint.h"

#include <stdint.h>
#include <string.h>

namespace {

std::atomic<ErrContext *> defaultContext{nullptr};
// Guards making the default context and binding any context's groups again.
kyt::detail::FirstUseMutex<KytMutex> defaultMutex;

// Binds the context's groups in the current resource manager, then marks
// them current; a group that cannot be bound stays null, and its uses then
// fail.
void bindGroups(ErrContext *context) {
  unsigned generation = kyt::detail::rmgrGeneration();
  if (RMGRgetGroup("err", &context->errGroup) < 0) context->errGroup = nullptr;
  if (RMGRgetGroup("ERRS", &context->errorGroup) < 0) context->errorGroup = nullptr;
  if (RMGRgetGroup("MSGS", &context->messageGroup) < 0) context->messageGroup = nullptr;
  context->generation.store(generation, std::memory_order_release);
}

// Whether the context's groups still belong to a live resource manager.
bool groupsAreCurrent(const ErrContext *context) {
  return context->generation.load(std::memory_order_acquire) == kyt::detail::rmgrGeneration();
}

// Text number of the context's "err" group, newly allocated; null when the
// group or the text cannot be had.
char *errString(ErrContext *context, int number) {
  char *text = nullptr;
  kyt::detail::errCurrentGroups(context);
  if (context->errGroup && RMGRdupString(context->errGroup, number, &text) < 0)
    text = RMGRfreeString(text);
  return text;
}

} // namespace

// Every context's groups follow the resource manager, which OSterminate
// destroys: the first use after that binds them again in the manager made
// next (the old groups went with the old manager and are not released).
ErrContext *kyt::detail::errCurrentGroups(ErrContext *context) {
  if (!context || groupsAreCurrent(context)) return context;
  ErrLock hold(defaultMutex);
  if (hold && !groupsAreCurrent(context)) bindGroups(context);
  return context;
}

// Made on first need and kept for the process.
ErrContext *_ERRdefaultContext(void) {
  ErrContext *context = defaultContext.load(std::memory_order_acquire);
  if (!context) {
    ErrLock hold(defaultMutex);
    context = defaultContext.load(std::memory_order_relaxed);
    if (hold && !context) {
      context = ERRnew(nullptr);
      defaultContext.store(context, std::memory_order_release);
    }
  }
  return kyt::detail::errCurrentGroups(context);
}

// Resource report emission: prefix, text and suffix to the log; prefix and
// text to the thread's display and the context's callback.
KytStatus _ERRemitResource(ErrContext *context, int severity, const char *text) {
  KYT_BEGIN;
  char *prefix = nullptr, *suffix = nullptr, *line = nullptr;
  ErrDisplay *display = nullptr;
  if (!text || !context) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  _ERRinitPrefixes();
  *_ERRlastText(context) = RMGRfreeString(*_ERRlastText(context));
  if (severity == ERR_SEV_WARNING) prefix = errString(context, 4);
  else if (severity == ERR_SEV_ERROR || severity == ERR_SEV_SEVERE) prefix = errString(context, 3);
  suffix = errString(context, 5);
  _ERRwriteLog({prefix, text, suffix, "\n"}, true);
  display = _ERRthreadDisplay();
  if ((display && display->function) || context->callback) {
    size_t prefixLength = prefix ? strlen(prefix) : 0, textLength = strlen(text);
    line = (char *)OSalloc(prefixLength + textLength + 1);
    if (!line) KYT_FAIL(KYT__CORE_E_MEMORY);
    if (prefixLength) memcpy(line, prefix, prefixLength);
    memcpy(line + prefixLength, text, textLength + 1);
    if (display && display->function) display->function(display->data, nullptr, line, severity);
    if (context->callback)
      context->callback(context, context->callbackData, severity, line,
                        (int)(prefixLength + textLength));
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT && text && *text) _ERRwriteLog({text, "\n"});
    RMGRfreeString(prefix);
    RMGRfreeString(suffix);
    OSfree(line);
  }
  KYT_END;
}

extern "C" {

ErrContext *ERRnew(const char *name) {
  ErrContext *context = (ErrContext *)OScalloc(sizeof *context);
  if (!context) return nullptr;
  bindGroups(context);
  if (name && *name) {
    context->name = strsave(name);
  } else {
    char *fetched = errString(context, 2);
    context->name = strsave(fetched ? fetched : "Error");
    RMGRfreeString(fetched);
  }
  return context;
}

void ERRdelete(ErrContext *context) {
  if (!context) return;
  RMGRfreeString(context->lastText);
  OSfree(context->name);
  if (groupsAreCurrent(context)) {
    if (context->errGroup) RMGRreleaseGroup(context->errGroup);
    if (context->errorGroup) RMGRreleaseGroup(context->errorGroup);
    if (context->messageGroup) RMGRreleaseGroup(context->messageGroup);
  }
  OSfree(context);
}

void ERRsetCallback(ErrContext *context, ErrCallback callback, void *data) {
  if (!context) return;
  context->callback = callback;
  context->callbackData = data;
}

KytStatus _ERRlookupResource(ErrContext *context, int number, const char **textOut,
                             int *baseOut, int isMessage) {
  KYT_BEGIN;
  RmgrGroup *group = nullptr;
  char **last = nullptr;
  KYT_ASSERT(textOut);
  if (!textOut) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  context = context ? kyt::detail::errCurrentGroups(context) : _ERRdefaultContext();
  if (!context) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  if (baseOut) *baseOut = number - number % 1000;
  last = _ERRlastText(context);
  *last = RMGRfreeString(*last);
  group = isMessage ? context->messageGroup : context->errorGroup;
  if (!group) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  KYT_CHECK(RMGRdupString(group, number, last));
  if (!*last) KYT_FAIL(KYT__CORE_E_MEMORY);
  *textOut = *last;
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_FAILED_RESULT && textOut)
      _ERRlookupFallback(context, number, textOut, baseOut, isMessage);
  }
  KYT_END;
}

void ERRlookupError(ErrContext *context, int number, const char **textOut, int *baseOut) {
  if (_ERRlookupResource(context, number, textOut, baseOut, 0) != 0)
    OSprintErrorLine("%s", "_ERRlookupResource failed.");
}

void ERRlookupMessage(ErrContext *context, int number, const char **textOut, int *baseOut) {
  if (_ERRlookupResource(context, number, textOut, baseOut, 1) != 0)
    OSprintErrorLine("%s", "_ERRlookupResource failed.");
}

KytStatus ERRresourceReport(int severity, RmgrGroup *group, int index, ...) {
  va_list ap;
  va_start(ap, index);
  KytStatus s = ERRvresourceReport(severity, group, index, ap);
  va_end(ap);
  return s;
}

KytStatus ERRvresourceReport(int severity, RmgrGroup *group, int index, va_list args) {
  KYT_BEGIN;
  ErrContext *context = nullptr;
  char *format = nullptr, *text = nullptr;
  size_t length = 0;
  KYT_ASSERT(group);
  if (!group) KYT_FAIL(KYT__CORE_E_EXCEPTION);
  context = _ERRdefaultContext();
  KYT_CHECK(RMGRdupString(group, index, &format));
  if (!format) KYT_FAIL(KYT__CORE_E_MEMORY);
  length = (size_t)ERRvformatLength(format, args);
  text = (char *)OSalloc(length + 1);
  if (!text) KYT_FAIL(KYT__CORE_E_MEMORY);
  _ERRvformat(text, length + 1, format, args);
  KYT_CHECK(_ERRemitResource(context, severity, text));
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    const char *groupName = nullptr;
    if (KYT_FAILED_RESULT && group && RMGRgetGroupName(group, &groupName) >= 0 && groupName) {
      // The number and group of a text that could not be shown.
      char line[512];
      const char *kind = severity == ERR_SEV_MESSAGE ? "Message"
                         : severity == ERR_SEV_WARNING ? "Warning" : "Error";
      _ERRformat(line, sizeof line, "%s %d in resource group %s", kind, (int)(int16_t)index,
                 groupName);
      _ERRemitResource(context, severity, line);
    }
    RMGRfreeString(format);
    OSfree(text);
  }
  KYT_END;
}

} // extern "C"
