// Commands of Unicode text and the encodings: the units of a word, UTF-8 and
// native text through the instance's encoding module (ENCODING selects it),
// and the modules themselves.
#include "corvane.h"

#include <kyt/os.h>
#include <kyt/pls.h>
#include <kyt/unicode.h>

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

const size_t kMaxUnits = 1024;

// The units of text as "U+XXXX" words.
void printUnits(CmdArgs *args, const char *label, const UCChar *text) {
  std::string line;
  char unit[12];
  for (const UCChar *u = text; *u; u++) {
    snprintf(unit, sizeof unit, "%sU+%04X", line.empty() ? "" : " ", (unsigned)*u);
    line += unit;
  }
  CMDprintLine(args->instance, "%s%s", label, line.c_str());
}

// unicode text: the units of the word as the instance's encoding reads it.
int unicodeCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  printUnits(args, "Units: ", args->wideArguments[1]);
  setRcNumber(args, (long)UCSTRlen(args->wideArguments[1]));
  return 1;
}

// toutf8 text: the word's UTF-8 bytes.
int toutf8Command(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  const UCChar *units = args->wideArguments[1];
  std::vector<char> utf8(UCSTRlen(units) * 3 + 1);
  UCSTRntoUTF8(units, utf8.data(), utf8.size());
  size_t n = strlen(utf8.data());
  printHex(args, "UTF-8: ", (const unsigned char *)utf8.data(), n);
  setRcNumber(args, (long)n);
  return 1;
}

// fromutf8 hex...: UTF-8 bytes as units and as native text of the instance's
// encoding.
int fromutf8Command(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  unsigned char bytes[kMaxUnits];
  char words[1024];
  int n = parseHex(rest(args, 1, words, sizeof words), bytes, (int)sizeof bytes - 1);
  if (n < 0) {
    CMDprintLine(args->instance, "fromutf8: '%s' is not hexadecimal bytes.", words);
    setRc(args, "usage");
    return 1;
  }
  bytes[n] = 0;
  std::vector<UCChar> units(kMaxUnits + 1);
  UCSTRnfromUTF8((const char *)bytes, units.data(), units.size());
  printUnits(args, "Units: ", units.data());
  std::vector<char> native(kMaxUnits * 4 + 1);
  CMDntoNative(args->instance, units.data(), native.data(), native.size());
  size_t m = strlen(native.data());
  printHex(args, "Native: ", (const unsigned char *)native.data(), m);
  setRcNumber(args, (long)m);
  return 1;
}

// native unit...: units (U+XXXX or hexadecimal) as native bytes of the
// instance's encoding.
int nativeCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  std::vector<UCChar> units;
  for (int i = 1; i < args->count && units.size() < kMaxUnits; i++) {
    const char *word = arg(args, i);
    if ((word[0] == 'U' || word[0] == 'u') && word[1] == '+') word += 2;
    char *end;
    unsigned long v = strtoul(word, &end, 16);
    if (end == word || *end || v > 0xFFFF) {
      CMDprintLine(args->instance, "native: '%s' is not a unit.", arg(args, i));
      setRc(args, "usage");
      return 1;
    }
    units.push_back((UCChar)v);
  }
  units.push_back(0);
  std::vector<char> native(units.size() * 4 + 1);
  CMDntoNative(args->instance, units.data(), native.data(), native.size());
  size_t n = strlen(native.data());
  printHex(args, "Native: ", (const unsigned char *)native.data(), n);
  setRcNumber(args, (long)n);
  return 1;
}

// ecminfo [name]: an encoding module's record (the instance's without a
// name).
int ecminfoCommand(CmdArgs *args) {
  EcmRecord *ecm = args->count > 1 ? PLSecmOpen(arg(args, 1)) : PLSecmRetain(args->encoding);
  if (!ecm) {
    CMDprintLine(args->instance, "ecminfo: no module '%s'.", arg(args, 1));
    setRc(args, "failed");
    return 1;
  }
  CMDprintLine(args->instance, "Module '%s' (loaded as '%s'): version %u.%d, at most %u bytes "
               "a character.", PLSecmName(ecm), PLSecmEffectiveName(ecm),
               (unsigned)PLSecmMajorVersion(ecm), (int)PLSecmMinorVersion(ecm),
               (unsigned)PLSecmMaxBytesInCharacter(ecm));
  const char *description = PLSecmDescription(ecm);
  if (description && *description) CMDprintLine(args->instance, "Description: %s", description);
  setRc(args, PLSecmEffectiveName(ecm));
  PLSecmRelease(ecm);
  return 1;
}

// ecmmatch text: the module of the encoding named in the text.
int ecmmatchCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  const char *module = PLSecmMatchName(arg(args, 1));
  CMDprintLine(args->instance, "Module of '%s': %s", arg(args, 1), module ? module : "none");
  setRc(args, module ? module : "none");
  return 1;
}

// ecmlocale [locale]: the mapping file's encoding, module and language of a
// locale (the current one without an argument).
int ecmlocaleCommand(CmdArgs *args) {
  const char *locale = args->count > 1 ? arg(args, 1) : OSgetLocale();
  const char *encoding = PLSencodingOfLocale(locale);
  const char *ecm = PLSecmOfLocale(locale);
  const char *language = PLSlanguageOfLocale(locale);
  CMDprintLine(args->instance, "Locale %s: encoding %s, module %s, language %s.",
               locale, encoding ? encoding : "none", ecm ? ecm : "none",
               language ? language : "none");
  setRc(args, ecm ? ecm : "none");
  return 1;
}

} // namespace

const Command textCommands[] = {
    {"unicode", unicodeCommand, "unicode text"},
    {"toutf8", toutf8Command, "toutf8 text"},
    {"fromutf8", fromutf8Command, "fromutf8 hex-bytes..."},
    {"native", nativeCommand, "native unit... (U+XXXX or hexadecimal)"},
    {"ecminfo", ecminfoCommand, "ecminfo [module]"},
    {"ecmmatch", ecmmatchCommand, "ecmmatch text"},
    {"ecmlocale", ecmlocaleCommand, "ecmlocale [locale]"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
