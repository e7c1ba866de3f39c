// The error manager's way into the error scopes. Until the scopes exist,
// every text is shown the way an outermost scope shows an entry as it ends:
// the text and CR LF on the standard error stream, written as it stands.
#include <kyt/errors.h>

#include <kyt/os.h>

extern "C" {

KytStatus KytErrorScopeReport(int type, const char *text) {
  if (text) OSprintErrorLine("%s", text);
  return 0;
}

void ERRscopeDisplay(void *data, const char *name, const char *text, int number) {
  KytErrorScopeReport(ERR_MESSAGE, text);
}

void ERRscopeCallback(ErrContext *context, void *data, int number, char *text, int length) {
  KytErrorScopeReport(ERR_MESSAGE, text);
}

} // extern "C"
