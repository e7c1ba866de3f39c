// Commands of the byte strings: comparison, search and translation through
// the case tables, the class table, and Shift-JIS folding and classes.
#include "corvane.h"

#include <kyt/os.h>
#include <kyt/str.h>

#include <string.h>

#include <string>

namespace corvane {
namespace {

// The table named by word: lower, upper, same, or none (the identity of a
// null table); false (after a message) for another word.
bool tableOf(CmdArgs *args, const char *word, const unsigned char **table) {
  struct Named {
    const char *name;
    const unsigned char *table;
  };
  const Named named[] = {
      {"lower", strXtab_lower}, {"upper", strXtab_upper}, {"same", strXtab_same}, {"none", nullptr}};
  for (const Named &n : named)
    if (strcmp(word, n.name) == 0) {
      *table = n.table;
      return true;
    }
  CMDprintLine(args->instance, "%s: the table is lower, upper, same or none.", arg(args, 0));
  setRc(args, "usage");
  return false;
}

int sign(int v) { return v < 0 ? -1 : v > 0; }

// xcmp table a b [n]: strxcmp, or strxncmp with n.
int xcmpCommand(CmdArgs *args) {
  const unsigned char *table;
  if (!need(args, 3) || !tableOf(args, arg(args, 1), &table)) return 1;
  int r = args->count > 4 ? strxncmp(table, arg(args, 2), arg(args, 3), (int)args->numbers[4])
                          : strxcmp(table, arg(args, 2), arg(args, 3));
  CMDprintLine(args->instance, "Compared: %d", sign(r));
  setRcNumber(args, sign(r));
  return 1;
}

// xrcmp table a b: the common tails compared.
int xrcmpCommand(CmdArgs *args) {
  const unsigned char *table;
  if (!need(args, 3) || !tableOf(args, arg(args, 1), &table)) return 1;
  int r = sign(strxrcmp(table, arg(args, 2), arg(args, 3)));
  CMDprintLine(args->instance, "Compared tails: %d", r);
  setRcNumber(args, r);
  return 1;
}

// xfind table text pattern [first|last|word|lastword|char|lastchar]: where
// the pattern (or its first character) occurs; -1 when it does not.
int xfindCommand(CmdArgs *args) {
  const unsigned char *table;
  if (!need(args, 3) || !tableOf(args, arg(args, 1), &table)) return 1;
  const char *text = arg(args, 2), *pattern = arg(args, 3);
  const char *how = args->count > 4 ? arg(args, 4) : "first";
  const char *delimiters = " ,.;:";
  const char *at;
  if (strcmp(how, "first") == 0)
    at = strxstr(table, text, pattern);
  else if (strcmp(how, "last") == 0)
    at = strxrstr(table, text, pattern);
  else if (strcmp(how, "word") == 0)
    at = strxstrw(table, text, pattern, delimiters);
  else if (strcmp(how, "lastword") == 0)
    at = strxrstrw(table, text, pattern, delimiters);
  else if (strcmp(how, "char") == 0)
    at = strxchr(table, text, (unsigned char)pattern[0]);
  else if (strcmp(how, "lastchar") == 0)
    at = strxrchr(table, text, (unsigned char)pattern[0]);
  else {
    CMDprintLine(args->instance, "xfind: first, last, word, lastword, char or lastchar.");
    setRc(args, "usage");
    return 1;
  }
  long position = at ? (long)(at - text) : -1;
  CMDprintLine(args->instance, "Found at: %ld", position);
  setRcNumber(args, position);
  return 1;
}

// xmap table text: the text translated through the table.
int xmapCommand(CmdArgs *args) {
  const unsigned char *table;
  if (!need(args, 2) || !tableOf(args, arg(args, 1), &table)) return 1;
  char *copy = strxdup(table, arg(args, 2));
  if (!copy) {
    setRc(args, "failed");
    return 1;
  }
  printEscaped(args, "Mapped: ", copy, strlen(copy));
  setRc(args, copy);
  OSfree(copy);
  return 1;
}

// classes text: the class bits of each character (the global class table).
int classesCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  const char *text = arg(args, 1);
  size_t n = strlen(text);
  std::string bits(n, 0);
  for (size_t i = 0; i < n; i++) bits[i] = (char)strItab_global[(unsigned char)text[i]];
  printHex(args, "Classes: ", (const unsigned char *)bits.data(), n);
  setRcNumber(args, (long)n);
  return 1;
}

// Shift-JIS text is given as hexadecimal bytes, since a line holds no raw
// bytes of another encoding portably
// (the words from index on).
bool hexText(CmdArgs *args, int index, std::string &out) {
  unsigned char bytes[512];
  char words[1024];
  int n = parseHex(rest(args, index, words, sizeof words), bytes, (int)sizeof bytes - 1);
  if (n < 0) {
    CMDprintLine(args->instance, "%s: '%s' is not hexadecimal bytes.", arg(args, 0), words);
    setRc(args, "usage");
    return false;
  }
  out.assign((const char *)bytes, (size_t)n);
  return true;
}

// sjisfold flags hex: Shift-JIS text folded into single-byte forms.
int sjisfoldCommand(CmdArgs *args) {
  std::string text;
  if (!need(args, 2) || !hexText(args, 2, text)) return 1;
  std::string out(text.size() + 1, 0);
  MBCsjisToSingleByte(text.c_str(), &out[0], (int)args->numbers[1]);
  size_t n = strlen(out.c_str());
  printHex(args, "Folded: ", (const unsigned char *)out.data(), n);
  setRcNumber(args, (long)n);
  return 1;
}

// sjisclass code: the class bits and script kind of a Shift-JIS character
// (one byte, or a 16-bit code with its first byte high).
int sjisclassCommand(CmdArgs *args) {
  long code;
  if (!need(args, 1)) return 1;
  if (!parseNumber(arg(args, 1), &code) || code < 0 || code > 0xFFFF) {
    CMDprintLine(args->instance, "sjisclass: a code of 0 to 0xFFFF.");
    setRc(args, "usage");
    return 1;
  }
  int kind = 0;
  int bits = code > 0xFF ? MBCdoubleClass((int)code, &kind) : MBCsingleClass((int)code, &kind);
  CMDprintLine(args->instance, "Code 0x%04lX: class 0x%02X, script %d.", code, bits, kind);
  setRcNumber(args, bits);
  return 1;
}

// sjiswords hex: the words of Shift-JIS text, as byte offsets.
int sjiswordsCommand(CmdArgs *args) {
  std::string text;
  if (!need(args, 1) || !hexText(args, 1, text)) return 1;
  int count = 0;
  for (int position = 0; position < (int)text.size();) {
    int end = position;
    int start = MBCnextWord(OS_ENC_SJIS, text.c_str(), position, &end);
    if (start >= (int)text.size() || end <= position) break;
    CMDprintLine(args->instance, "Word at %d to %d.", start, end);
    count++;
    position = end;
  }
  setRcNumber(args, count);
  return 1;
}

} // namespace

const Command stringCommands[] = {
    {"xcmp", xcmpCommand, "xcmp lower|upper|same|none a b [n]"},
    {"xrcmp", xrcmpCommand, "xrcmp lower|upper|same|none a b"},
    {"xfind", xfindCommand,
     "xfind lower|upper|same|none text pattern [first|last|word|lastword|char|lastchar]"},
    {"xmap", xmapCommand, "xmap lower|upper|same|none text"},
    {"classes", classesCommand, "classes text"},
    {"sjisfold", sjisfoldCommand, "sjisfold flags hex-bytes..."},
    {"sjisclass", sjisclassCommand, "sjisclass code"},
    {"sjiswords", sjiswordsCommand, "sjiswords hex-bytes..."},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
