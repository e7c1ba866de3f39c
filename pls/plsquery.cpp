// Mapping queries: locales to languages and encodings, encodings to
// encoding modules, languages to language modules, character-set numbers,
// and the search of an encoding name inside a text.
#include "plsint.h"

#include <kyt/os.h>
#include <kyt/str.h>

#include <string.h>

using namespace kyt::detail;

namespace {

const char *currentLocale(const char *locale) {
  return locale ? locale : OSgetSystemLanguage();
}

// Walks table under its shared lock, each walk with a position of its own;
// visit(key, value) returning true stops the walk. Entries without a value
// (removed keys, and the texts the table keeps for its values) are skipped.
// The read lock is the runtime's own use: cancellation is held off, so a
// pending cancel neither fails the walk nor is lost to the caller.
template <class F> void walk(SymbolTable *table, F visit) {
  CancelHoldOff holdOff;
  if (!table || STPlockShared(table) < 0) return;
  StpCursor cursor;
  const char *key;
  void *value;
  STPwalkFirst(table, &cursor);
  while (STPwalkNext(table, &cursor, &key, &value))
    if (value && visit(key, (const char *)value)) break;
  STPunlockShared(table);
}

// The first locale, in the locale-encoding table's order, whose encoding's
// module is ecm.
const char *firstLocaleOfEcm(const char *ecm) {
  const char *found = nullptr;
  walk(plsTables.localeEncoding, [&](const char *locale, const char *encoding) {
    const char *module = plsLookup(plsTables.encodingEcm, encoding);
    if (module && strcmp(module, ecm) == 0) found = locale;
    return found != nullptr;
  });
  return found;
}

} // namespace

extern "C" {

const char *PLSencodingOfLocale(const char *locale) {
  PLSinitialize();
  return plsLookup(plsTables.localeEncoding, currentLocale(locale));
}

const char *PLSecmOfEncoding(const char *encoding) {
  PLSinitialize();
  return plsLookup(plsTables.encodingEcm, encoding);
}

const char *PLSecmOfLocale(const char *locale) {
  return PLSecmOfEncoding(PLSencodingOfLocale(locale));
}

const char *PLSlanguageOfLocale(const char *locale) {
  PLSinitialize();
  return plsLookup(plsTables.localeLanguage, currentLocale(locale));
}

const char *PLSplmOfLanguage(const char *language) {
  PLSinitialize();
  return plsLookup(plsTables.languagePlm, language);
}

const char *PLSplmOfLocale(const char *locale) {
  return PLSplmOfLanguage(PLSlanguageOfLocale(locale));
}

const char *PLSlocaleOfLanguage(const char *language) {
  PLSinitialize();
  if (!language) return currentLocale(nullptr);
  const char *found = nullptr;
  walk(plsTables.localeLanguage, [&](const char *locale, const char *lang) {
    if (strcmp(lang, language) == 0) found = locale;
    return found != nullptr;
  });
  return found;
}

const char *PLSplmOfEcm(const char *ecm) {
  PLSinitialize();
  const char *locale = ecm ? firstLocaleOfEcm(ecm) : nullptr;
  return locale ? PLSplmOfLocale(locale) : nullptr;
}

const char *PLSplmOfEncoding(const char *encoding) {
  const char *ecm = PLSecmOfEncoding(encoding);
  return ecm ? PLSplmOfEcm(ecm) : nullptr;
}

bool PLSsameEncoding(const char *a, const char *b) {
  if (a && b && strcmp(a, b) == 0) return true;
  const char *ea = PLSecmOfEncoding(a), *eb = PLSecmOfEncoding(b);
  return ea && eb && PLSsameEcm(ea, eb);
}

bool PLSsameEcm(const char *a, const char *b) {
  if (!a || !b) return false;
  if (strcmp(a, b) == 0) return true;
  PLSinitialize();
  const char *la = firstLocaleOfEcm(a), *lb = firstLocaleOfEcm(b);
  if (!la || !lb) return false;
  const char *ga = PLSlanguageOfLocale(la), *gb = PLSlanguageOfLocale(lb);
  return ga && gb && strcmp(ga, gb) == 0;
}

int PLScharacterSet(const char *name) {
  PLSinitialize();
  if (!name || !plsTables.characterSets) return -1;
  char *lower = strxdup(strXtab_lower, name);
  if (!lower) return -1;
  intptr_t v = (intptr_t)STPlookup(plsTables.characterSets, lower);
  OSfree(lower);
  return v ? (int)(v - 1) : -1;
}

const char *PLSecmMatchName(const char *text) {
  PLSinitialize();
  if (!text || !*text) return nullptr;
  // The name itself, else the longest name inside the text, so that
  // "iso8859-15" is not taken for the "iso8859-1" it contains.
  if (const char *exact = plsLookup(plsTables.encodingEcm, text)) return exact;
  const char *best = nullptr;
  size_t bestLength = 0;
  walk(plsTables.encodingEcm, [&](const char *encoding, const char *module) {
    size_t n = strlen(encoding);
    if (n > bestLength && strstr(text, encoding)) {
      best = module;
      bestLength = n;
    }
    return false;
  });
  return best;
}

} // extern "C"
