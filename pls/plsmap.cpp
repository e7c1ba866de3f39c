// The PLS mapping file: lines of white-space separated tokens, the first
// naming a primitive ("locale", "language", "encoding", "character-set"),
// read into the five mapping tables. The first definition of a key wins.
#include "plsint.h"

#include <kyt/base.h>
#include <kyt/errors.h>
#include <kyt/os.h>
#include <kyt/str.h>

#include "platform/platform.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace kyt::detail;

namespace kyt {
namespace detail {
PlsTables plsTables = {};
} // namespace detail
} // namespace kyt

namespace {

const int kLineSize = 256;  // a line holds at most 255 bytes
const int kTokenSize = 64;  // a token at most 63
const int kMaxTokens = 4;   // the primitive and its values; the rest is ignored
const int kSizeClass = 5;   // 32 buckets

struct Line {
  int number;
  const char *path;
  int count;
  char tokens[kMaxTokens][kTokenSize];
};

// White space separates tokens; so does a zero byte inside a line.
bool separates(char c) { return isSpace(c) || c == 0; }

bool isComment(const Line &line) { return line.count > 0 && strcmp(line.tokens[0], "#") == 0; }

// Splits text (n bytes) into up to four tokens; false, after a warning, when
// a token is longer than a token may be. A comment (first token "#") is not
// split further: what follows it is free text.
bool splitLine(const char *text, int n, Line *line) {
  line->count = 0;
  for (int i = 0; i < n && line->count < kMaxTokens && !isComment(*line);) {
    if (separates(text[i])) {
      i++;
      continue;
    }
    int start = i;
    while (i < n && !separates(text[i])) i++;
    if (i - start >= kTokenSize) {
      ERRreport(nullptr, ERR_WARNING,
                "Warning: Token longer than %d characters at line %d of PLS mapping file %s; "
                "the line is ignored",
                kTokenSize - 1, line->number, line->path);
      return false;
    }
    memcpy(line->tokens[line->count], text + start, (size_t)(i - start));
    line->tokens[line->count][i - start] = 0;
    line->count++;
  }
  for (int t = line->count; t < kMaxTokens; t++) line->tokens[t][0] = 0;
  return true;
}

// True when the next byte of f is a LF (which is left to be read).
bool lineFeedFollows(FILE *f) {
  int c = PLATfgetc(f);
  if (c != EOF) ungetc(c, f);
  return c == '\n';
}

// Reads one physical line (up to LF) into buf; the bytes past its room are
// dropped, and so is a token they cut. Returns the bytes kept, or -1 at the
// end of the file or when reading fails (a line cut by the failure would
// map a name that is not in the file); *overlong tells whether bytes were dropped. The CR of a
// CR LF line end does not count against the room, as on a target whose C
// library reads text files without it.
int readLine(FILE *f, char *buf, bool *overlong) {
  int n = 0, c;
  bool any = false, cutToken = false;
  *overlong = false;
  while ((c = PLATfgetc(f)) != EOF && c != '\n') {
    any = true;
    if (n < kLineSize - 1) {
      buf[n++] = (char)c;
    } else if (c == '\r' && lineFeedFollows(f)) {
      // the line ends here
    } else if (!*overlong) {
      *overlong = true;
      cutToken = !separates((char)c) && !separates(buf[n - 1]);
    }
  }
  if ((!any && c == EOF) || PLATferror(f)) return -1;
  if (cutToken)
    while (n > 0 && !separates(buf[n - 1])) n--;
  buf[n] = 0;
  return n;
}

void enter(SymbolTable *table, const char *key, const char *value) {
  if (!plsLookup(table, key)) STPinsertString(table, key, value);
}

void missingValue(const Line &line) {
  ERRreport(nullptr, ERR_WARNING,
            "Warning: Missing value for primitive '%s' at line %d of PLS mapping file %s; "
            "the line is ignored",
            line.tokens[0], line.number, line.path);
}

// A decimal number from 0 to 2147483646 (the table keeps it plus one).
bool parseCharacterSet(const char *text, long *value) {
  if (!*text) return false;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (*end || v < 0 || v > 2147483646LL) return false;
  *value = (long)v;
  return true;
}

void characterSet(const Line &line) {
  const char *name = line.tokens[1], *text = line.tokens[2];
  long value;
  if (!parseCharacterSet(text, &value)) {
    ERRreport(nullptr, ERR_WARNING,
              "Warning: Invalid value '%s' for character-set primitive at line %d of PLS "
              "mapping file %s",
              text, line.number, line.path);
    return;
  }
  char *lower = strxdup(strXtab_lower, name);
  if (!lower) return;
  if (!STPlookup(plsTables.characterSets, lower))
    STPinsert(plsTables.characterSets, lower, (void *)(intptr_t)(value + 1));
  OSfree(lower);
}

void dispatch(const Line &line) {
  const char *p = line.tokens[0];
  if (isComment(line)) return;
  if (strcmp(p, "character-set") == 0) {
    characterSet(line); // a missing value is an invalid one
    return;
  }
  int needed = strcmp(p, "locale") == 0 ? 4
               : strcmp(p, "language") == 0 || strcmp(p, "encoding") == 0 ? 3
                                                                           : 0;
  if (!needed) {
    ERRreport(nullptr, ERR_WARNING,
              "Warning: Unknown primitive '%s' at line %d of PLS mapping file %s", p,
              line.number, line.path);
    return;
  }
  // A short line would enter an empty value that hides a later complete one.
  if (line.count < needed) {
    missingValue(line);
    return;
  }
  const char *key = line.tokens[1];
  if (needed == 4) {
    enter(plsTables.localeLanguage, key, line.tokens[2]);
    enter(plsTables.localeEncoding, key, line.tokens[3]);
  } else {
    enter(p[1] == 'a' ? plsTables.languagePlm : plsTables.encodingEcm, key, line.tokens[2]);
  }
}

bool makeTables() {
  SymbolTable **all[] = {&plsTables.localeLanguage, &plsTables.localeEncoding,
                         &plsTables.languagePlm, &plsTables.encodingEcm,
                         &plsTables.characterSets};
  for (SymbolTable **t : all)
    if (!(*t = STPcreate(kSizeClass))) return false;
  return true;
}

} // namespace

namespace kyt {
namespace detail {

void plsFreeTables(void) {
  SymbolTable **all[] = {&plsTables.localeLanguage, &plsTables.localeEncoding,
                         &plsTables.languagePlm, &plsTables.encodingEcm,
                         &plsTables.characterSets};
  for (SymbolTable **t : all) {
    STPdestroy(*t);
    *t = nullptr;
  }
}

const char *plsLookup(SymbolTable *table, const char *key) {
  return (const char *)STPlookup(table, key);
}

} // namespace detail
} // namespace kyt

extern "C" {

void PLSreadMappingFile(const char *path) {
  FILE *f = path ? OSfopen(path, "r") : nullptr;
  if (!f) {
    ERRreport(nullptr, ERR_SEVERE, "Error: Could not open mapping file '%s'", path ? path : "");
    return;
  }
  // Closed however reading ends, a cancelled thread's unwinding too.
  struct Closer {
    FILE *f;
    ~Closer() { OSfclose(f); }
  } closer{f};
  plsFreeTables();
  if (!makeTables()) {
    plsFreeTables();
    return;
  }
  char buf[kLineSize];
  Line line;
  line.path = path;
  line.number = 0;
  bool overlong;
  for (int n; (n = readLine(f, buf, &overlong)) >= 0;) {
    line.number++;
    bool split = splitLine(buf, n, &line);
    if (overlong && !isComment(line)) // nothing of a comment is lost
      ERRreport(nullptr, ERR_WARNING,
                "Warning: Line %d of PLS mapping file %s is longer than %d characters; the rest "
                "of the line is ignored",
                line.number, path, kLineSize - 1);
    if (!split || line.count == 0) continue;
    dispatch(line);
  }
}

} // extern "C"
