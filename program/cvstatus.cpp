// Commands of the status display and the numbered messages: names of status
// codes, catalogue texts, numbered and scope reports.
#include "corvane.h"

#include <kyt/errors.h>

#include <ctype.h>
#include <string.h>

namespace corvane {
namespace {

// The text arguments a catalogue text takes: every conversion must be a
// plain %s (flags, width and precision allowed), since the words of a line
// are texts. The count, or -1 when another conversion appears.
int textConversions(const char *format) {
  int count = 0;
  for (const char *p = format; (p = strchr(p, '%')) != nullptr;) {
    p++;
    if (*p == '%') {
      p++;
      continue;
    }
    while (*p && strchr("-+ #0123456789.", *p)) p++;
    if (*p != 's') return -1;
    count++;
  }
  return count;
}

// The number of argument 1 as a message number; false (after the usage)
// when it is none.
bool messageNumber(CmdArgs *args, int *number) {
  long value;
  if (!need(args, 1)) return false;
  if (!parseNumber(arg(args, 1), &value)) {
    CMDprintLine(args->instance, "%s: '%s' is not a number.", arg(args, 0), arg(args, 1));
    setRc(args, "usage");
    return false;
  }
  *number = (int)value;
  return true;
}

// status code: the status display names the code (or its fields).
int statusCommand(CmdArgs *args) {
  int code;
  if (!messageNumber(args, &code)) return 1;
  KytDisplayStatus((KytStatus)code);
  char text[64];
  CMDprintLine(args->instance, "Status %s (0x%08X).", statusText(code, text, sizeof text),
               (unsigned)code);
  setRc(args, text);
  return 1;
}

// errtext / msgtext number: the text of the ERRS or MSGS catalogue.
int catalogueText(CmdArgs *args, bool errors) {
  int number;
  if (!messageNumber(args, &number)) return 1;
  const char *text = nullptr;
  int base = 0;
  if (errors)
    ERRlookupError(nullptr, number, &text, &base);
  else
    ERRlookupMessage(nullptr, number, &text, &base);
  CMDprintLine(args->instance, "%s %d (base %d): %s", errors ? "ERRS" : "MSGS", number, base,
               text ? text : "");
  setRcNumber(args, base);
  return 1;
}
int errTextCommand(CmdArgs *args) { return catalogueText(args, true); }
int msgTextCommand(CmdArgs *args) { return catalogueText(args, false); }

// errmsg number [word...]: the numbered report of the catalogue text, its
// %s filled with the words.
int errMessageCommand(CmdArgs *args) {
  int number;
  if (!messageNumber(args, &number)) return 1;
  const char *text = nullptr;
  ERRlookupError(nullptr, number, &text, nullptr);
  int wanted = text ? textConversions(text) : 0;
  if (wanted < 0 || wanted > 4) {
    CMDprintLine(args->instance, "errmsg: message %d takes more than four texts or other "
                 "conversions than %%s; use errprintf.", number);
    setRc(args, "usage");
    return 1;
  }
  ERRmessage(nullptr, number, arg(args, 2), arg(args, 3), arg(args, 4), arg(args, 5));
  setRcNumber(args, wanted);
  return 1;
}

// errprintf number text...: a numbered report of the text as it stands.
int errPrintfCommand(CmdArgs *args) {
  int number;
  if (!messageNumber(args, &number)) return 1;
  char text[1024];
  ERRprintf(nullptr, number, "%s", rest(args, 2, text, sizeof text));
  setRc(args, "0");
  return 1;
}

// errreport type text...: a scope report (message, warning, error, severe).
int errReportCommand(CmdArgs *args) {
  static const char *const types[] = {"message", "warning", "error", "severe"};
  if (!need(args, 2)) return 1;
  int type = -1;
  for (int i = 0; i < 4; i++)
    if (strcmp(arg(args, 1), types[i]) == 0) type = i;
  if (type < 0) {
    CMDprintLine(args->instance, "errreport: the type is message, warning, error or severe.");
    setRc(args, "usage");
    return 1;
  }
  char text[1024];
  setRcStatus(args, ERRreport(nullptr, type, "%s", rest(args, 2, text, sizeof text)));
  return 1;
}

} // namespace

const Command statusCommands[] = {
    {"status", statusCommand, "status code (a number, 0x hexadecimal, or a code's name)"},
    {"errtext", errTextCommand, "errtext number"},
    {"msgtext", msgTextCommand, "msgtext number"},
    {"errmsg", errMessageCommand, "errmsg number [text...]"},
    {"errprintf", errPrintfCommand, "errprintf number text..."},
    {"errreport", errReportCommand, "errreport message|warning|error|severe text..."},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
