// Byte-string utilities: the static case and class tables, comparison,
// search and copying through translation tables, tokenizers and the
// quote-aware functions.
#include <kyt/str.h>

#include "strings/str_cmp.h"
#include "strings/strint.h"

#include <kyt/base.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {

struct Table {
  unsigned char b[256];
};

using kyt::detail::compareN;
using kyt::detail::inByteRange;

// A-Z and the Latin-1 capitals (0xD7, the multiplication sign, excluded).
constexpr bool caseUpper(int c) {
  // The ranges stop at 0xDE, while staticClassBits also classes 0xDF as upper: 0xDF and 0xFF get
  // class bits but no case mapping, so both translation tables leave them unchanged.
  return inByteRange(c, 0x41, 0x5A) || inByteRange(c, 0xC0, 0xD6) || inByteRange(c, 0xD8, 0xDE);
}
constexpr bool caseLower(int c) {
  return inByteRange(c, 0x61, 0x7A) || inByteRange(c, 0xE0, 0xF6) || inByteRange(c, 0xF8, 0xFE);
}

constexpr Table makeSame() {
  Table t{};
  for (int c = 0; c < 256; ++c) t.b[c] = (unsigned char)c;
  return t;
}
constexpr Table makeUpper() {
  Table t{};
  // The two cases lie 0x20 apart, so 0xE9 becomes 0xC9, while 0xF7, the division sign, fails
  // caseLower and stays.
  for (int c = 0; c < 256; ++c) t.b[c] = (unsigned char)(caseLower(c) ? c - 0x20 : c);
  return t;
}
constexpr Table makeLower() {
  Table t{};
  for (int c = 0; c < 256; ++c) t.b[c] = (unsigned char)(caseUpper(c) ? c + 0x20 : c);
  return t;
}
constexpr Table makeClasses() {
  Table t{};
  for (int c = 0; c < 256; ++c) t.b[c] = (unsigned char)kyt::detail::staticClassBits(c);
  return t;
}

// Constant-initialised: the tables hold their contents before any code runs.
Table tabSame = makeSame();
Table tabUpper = makeUpper();
Table tabLower = makeLower();
Table tabClasses = makeClasses();

// Stands in for a null table. It is a const copy apart from tabSame, whose bytes callers can
// change through strXtab_same, so a null table means identity whatever happens to that one.
const Table kIdentity = makeSame();

inline const unsigned char *orSame(const unsigned char *table) {
  return table ? table : kIdentity.b;
}

// Writes at most n translated characters of src to dst; returns the count.
inline int copyN(const unsigned char *t, char *dst, const char *src, int n) {
  // No terminator is written here. A count below n tells the caller that src ended and that dst
  // still has room for one.
  int i = 0;
  for (; i < n && src[i]; ++i) dst[i] = (char)t[(unsigned char)src[i]];
  return i;
}

inline bool isEmpty(const char *s) { return !s || !*s; }

// c is one of the characters of set (never the terminator).
inline bool inSet(const char *set, unsigned char c) {
  // strchr also finds the terminator of set, so without the test of c a zero byte would count as a
  // member.
  return c && strchr(set, c) != nullptr;
}

// An occurrence at hit of a pattern of length n is a whole word of s.
inline bool isWord(const char *s, const char *hit, size_t n, const char *delimiters) {
  // The start and the end of s count as word boundaries. Testing hit against s first keeps hit[-1]
  // from reading before the text.
  if (hit != s && !inSet(delimiters, (unsigned char)hit[-1])) return false;
  unsigned char after = (unsigned char)hit[n];
  return !after || inSet(delimiters, after);
}

// The last position of s (searched backwards from its last character) at
// which match(position) holds.
template <class Match> char *lastWhere(const char *s, Match match) {
  // The comparison uses p before the decrement and the body uses it after. For "ab" match sees
  // 'b', then 'a', and an empty s ends the loop without a call.
  for (const char *p = s + strlen(s); p-- != s;)
    if (match(p)) return (char *)p;
  return nullptr;
}

// The first character of s outside quoted sections for which match holds.
template <class Match> char *firstUnquoted(const char *s, const char *quotes, Match match) {
  if (!s || !quotes) return nullptr;
  for (; *s; ++s) {
    // The match is tested before the quote, so an opening quote character can itself be the
    // result.
    if (match((unsigned char)*s)) return (char *)s;
    if (inSet(quotes, (unsigned char)*s)) {
      // Jumps to the next occurrence of the same quote character, and the loop's increment then
      // steps past it. With the quote ' the commas in 'b,c',d are passed over up to the one before
      // d. A quote that is never closed hides the rest of the text, hence the null.
      s = strchr(s + 1, *s);
      if (!s) return nullptr;
    }
  }
  return nullptr;
}

// One position shared by all callers of strtokof, in whichever thread they run.
char *tokofState = nullptr;
std::atomic<bool> tokofReported{false};

} // namespace

extern "C" {

unsigned char *strXtab_same = tabSame.b;
unsigned char *strXtab_upper = tabUpper.b;
unsigned char *strXtab_lower = tabLower.b;
unsigned char *strItab_global = tabClasses.b;

unsigned char *strXgetUpper(void) { return strXtab_upper; }
unsigned char *strXgetLower(void) { return strXtab_lower; }
unsigned char *strXgetSame(void) { return strXtab_same; }
unsigned char *strIgetGlobal(void) { return strItab_global; }

// ---- comparison ---------------------------------------------------------------

int strxcmp(const unsigned char *table, const char *a, const char *b) {
  // Null sorts before any string. As a is tested first, two null pointers also give -1, not 0.
  if (!a) return -1;
  if (!b) return 1;
  return compareN(orSame(table), a, b, SIZE_MAX);
}

int strxncmp(const unsigned char *table, const char *a, const char *b, int n) {
  // Comes before the null checks, so a comparison of no characters gives 0 without a message even
  // for null pointers.
  if (n <= 0) return 0;
  if (!a) {
    fputs("ERROR: strxncmp was passed a null pointer in arg. #1", stderr);
    return -1;
  }
  if (!b) {
    fputs("ERROR: strxncmp was passed a null pointer in arg. #2", stderr);
    return 1;
  }
  return compareN(orSame(table), a, b, (size_t)n);
}

int strxrcmp(const unsigned char *table, const char *a, const char *b) {
  if (!a) return -1;
  if (!b) return 1;
  // Lines the strings up at their ends and compares only the last m characters. For "xabc" and
  // "bc", m is 2 and the comparison starts at offsets 2 and 0, so they count as equal.
  size_t la = strlen(a), lb = strlen(b);
  size_t m = la < lb ? la : lb;
  return compareN(orSame(table), a + la - m, b + lb - m, SIZE_MAX);
}

// ---- search ---------------------------------------------------------------------

char *strxchr(const unsigned char *table, const char *s, int c) {
  if (isEmpty(s)) return nullptr;
  const unsigned char *t = orSame(table);
  // Both sides go through the table, so with the upper-case table a search for 'a' also finds 'A'.
  // The loop stops before the terminator, which is therefore never a hit.
  unsigned char want = t[(unsigned char)c];
  for (; *s; ++s)
    if (t[(unsigned char)*s] == want) return (char *)s;
  return nullptr;
}

char *strxrchr(const unsigned char *table, const char *s, int c) {
  if (isEmpty(s)) return nullptr;
  const unsigned char *t = orSame(table);
  unsigned char want = t[(unsigned char)c];
  return lastWhere(s, [&](const char *p) { return t[(unsigned char)*p] == want; });
}

char *strxstr(const unsigned char *table, const char *s, const char *pattern) {
  if (isEmpty(s) || isEmpty(pattern)) return nullptr;
  const unsigned char *t = orSame(table);
  size_t n = strlen(pattern);
  // strxchr finds each candidate for the first character and compareN checks the whole pattern
  // there. Going on from p + 1 lets overlapping occurrences be found, and strxchr returns null
  // once that is the end of the text.
  for (const char *p = strxchr(t, s, (unsigned char)*pattern); p;
       p = strxchr(t, p + 1, (unsigned char)*pattern))
    if (compareN(t, p, pattern, n) == 0) return (char *)p;
  return nullptr;
}

char *strxrstr(const unsigned char *table, const char *s, const char *pattern) {
  if (isEmpty(s) || isEmpty(pattern)) return nullptr;
  const unsigned char *t = orSame(table);
  size_t n = strlen(pattern);
  return lastWhere(s, [&](const char *p) { return compareN(t, p, pattern, n) == 0; });
}

char *strxstrw(const unsigned char *table, const char *s, const char *pattern,
               const char *delimiters) {
  if (isEmpty(s) || isEmpty(pattern) || isEmpty(delimiters)) return nullptr;
  size_t n = strlen(pattern);
  // Each search resumes after the last hit, but isWord still gets the original s so that it can
  // see the character before the hit. In "xab ab" the "ab" at 1 is rejected because of the x, and
  // the one at 4 is taken.
  for (const char *p = strxstr(table, s, pattern); p; p = strxstr(table, p + 1, pattern))
    if (isWord(s, p, n, delimiters)) return (char *)p;
  return nullptr;
}

char *strxrstrw(const unsigned char *table, const char *s, const char *pattern,
                const char *delimiters) {
  if (isEmpty(s) || isEmpty(pattern) || isEmpty(delimiters)) return nullptr;
  const unsigned char *t = orSame(table);
  size_t n = strlen(pattern);
  return lastWhere(s, [&](const char *p) {
    return compareN(t, p, pattern, n) == 0 && isWord(s, p, n, delimiters);
  });
}

// ---- translation and copies -------------------------------------------------------

char *strxnlate(const unsigned char *table, char *s, int n) {
  if (!s) return nullptr;
  const unsigned char *t = orSame(table);
  for (int i = 0; i < n && s[i]; ++i) s[i] = (char)t[(unsigned char)s[i]];
  return s;
}

char *strxlate(const unsigned char *table, char *s) {
  if (!s) return nullptr;
  const unsigned char *t = orSame(table);
  for (char *p = s; *p; ++p) *p = (char)t[(unsigned char)*p];
  return s;
}

char *strxcpy(const unsigned char *table, char *dst, const char *src) {
  if (!dst || !src) return nullptr;
  const unsigned char *t = orSame(table);
  char *d = dst;
  while (*src) *d++ = (char)t[(unsigned char)*src++];
  *d = 0;
  return dst;
}

char *strxncpy(const unsigned char *table, char *dst, const char *src, int n) {
  if (!dst || !src) return nullptr;
  const unsigned char *t = orSame(table);
  // A limit below 1 counts as 1, so dst must have room for at least one byte.
  if (n < 1) n = 1;
  int i = copyN(t, dst, src, n);
  // The terminator is written only when it fits within n: "abc" with n 3 fills three bytes and
  // leaves dst unterminated, with n 4 it ends in a zero. Unlike strncpy, nothing is padded beyond
  // that one zero.
  if (i < n) dst[i] = 0;
  return dst;
}

char *strxcat(const unsigned char *table, char *dst, const char *src) {
  if (!dst || !src) return nullptr;
  strxcpy(table, dst + strlen(dst), src);
  return dst;
}

// dst needs room for its own text, up to n more characters and the terminator. As in strxncpy, n
// below 1 counts as 1, so one character may still be appended.
char *strxncat(const unsigned char *table, char *dst, const char *src, int n) {
  if (!dst || !src) return nullptr;
  char *end = dst + strlen(dst);
  // Unlike a copy, a concatenation always ends in a terminator.
  end[copyN(orSame(table), end, src, n < 1 ? 1 : n)] = 0;
  return dst;
}

char *strxdup(const unsigned char *table, const char *s) {
  char *copy = strsave(s);
  if (copy && table) strxlate(table, copy);
  return copy;
}

// ---- plain functions ------------------------------------------------------------

char *strsave(const char *s) { return kyt::detail::dupString(s); }

char *strrev(char *s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  // j lies one past the right-hand character, so the condition i + 1 < j holds for no unsigned
  // wrap at n 0. With n 3, characters 0 and 2 change places, then i 1 and j 2 stop the loop with
  // the middle one in place.
  for (size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    char c = s[i];
    s[i] = s[j - 1];
    s[j - 1] = c;
  }
  return s;
}

char *strsearch(const char *s, const char *pattern) {
  if (isEmpty(s) || isEmpty(pattern)) return nullptr;
  return (char *)strstr(s, pattern);
}

char *strrsearch(const char *s, const char *pattern) {
  if (isEmpty(s) || isEmpty(pattern)) return nullptr;
  size_t n = strlen(pattern);
  return lastWhere(s, [&](const char *p) { return strncmp(p, pattern, n) == 0; });
}

char *strsearchw(const char *s, const char *pattern, const char *delimiters) {
  return strxstrw(nullptr, s, pattern, delimiters);
}

char *strrsearchw(const char *s, const char *pattern, const char *delimiters) {
  return strxrstrw(nullptr, s, pattern, delimiters);
}

// Replaces the occurrences numbered first to last, counted from 1; a negative last means no upper
// limit. "a-a-a" with pattern "a", replacement "bb", first 2 and last 2 gives "a-bb-a". Bad
// arguments, an empty src among them, return null with dst untouched, whereas a result that does
// not fit returns null with its terminated beginning in dst.
char *strnsubst(char *dst, size_t size, const char *src, const char *replacement,
                const char *pattern, int first, int last) {
  if (!dst || !src || !replacement || !pattern || !*src || !*pattern || !size)
    return nullptr;
  size_t pn = strlen(pattern), rn = strlen(replacement);
  size_t used = 0;
  bool fits = true;
  // Appends n bytes of text, cutting at size - 1.
  auto put = [&](const char *text, size_t n) {
    // used never exceeds size - 1, so this cannot wrap, and one byte stays free for the
    // terminator. After a cut the room is 0, and further calls add nothing.
    size_t room = size - 1 - used;
    if (n > room) {
      n = room;
      fits = false;
    }
    memcpy(dst + used, text, n);
    used += n;
  };
  int number = 0;
  const char *p = src;
  for (const char *hit = strstr(p, pattern); hit && fits; hit = strstr(p, pattern)) {
    ++number;
    bool replace = number >= first && (last < 0 || number <= last);
    put(p, (size_t)(hit - p));
    if (replace)
      put(replacement, rn);
    else
      put(hit, pn);
    // Continues in src behind the occurrence, so matches do not overlap and replacement text is
    // never searched itself.
    p = hit + pn;
    if (last >= 0 && number >= last) break;
  }
  if (fits) put(p, strlen(p));
  dst[used] = 0;
  return fits ? dst : nullptr;
}

char *strsubst(char *dst, const char *src, const char *replacement, const char *pattern,
               int first, int last) {
  // SIZE_MAX switches the limit off in practice: the caller must provide a dst large enough for
  // the whole result.
  return strnsubst(dst, SIZE_MAX, src, replacement, pattern, first, last);
}

int strsplit(const char *text, char *fields, int count, int size, const char *delimiters,
             int skipEmpty) {
  if (!text || !fields || !delimiters || count <= 0 || size <= 0) return 0;
  // fields is one block of count slots of size bytes. Emptying every slot first lets those that
  // receive no text read as "".
  for (int i = 0; i < count; ++i) fields[(size_t)i * (size_t)size] = 0;
  int current = 0, stored = 0;
  char *field = fields;
  for (const char *p = text; *p; ++p) {
    if (inSet(delimiters, (unsigned char)*p)) {
      // With skipEmpty, leading and repeated delimiters open no new slot, because nothing has been
      // stored in the current one.
      if (skipEmpty && stored == 0) continue;
      // A delimiter after the last slot ends the split and the remaining text is dropped: "a,b,c"
      // with count 2 stores "a" and "b" and returns 2.
      if (current == count - 1) return count;
      ++current;
      stored = 0;
      field = fields + (size_t)current * (size_t)size;
    } else if (stored < size - 1) {
      field[stored++] = *p;
      field[stored] = 0;
    }
  }
  // The last field counts only if it holds text, so "a,b," gives 2 even without skipEmpty.
  return current + (stored > 0 ? 1 : 0);
}

char *strnexttok(char *s, const char *delimiters, char **state) {
  if (!state) return nullptr;
  if (!s) s = *state;
  if (!s || !delimiters) return nullptr;
  // Skipping leading delimiters means that no empty token is returned: "a,,b" gives "a" and "b".
  // At the end the state rests on the terminator, so further calls with a null s keep returning
  // null.
  s += strspn(s, delimiters);
  *state = s;
  if (!*s) return nullptr;
  char *end = s + strcspn(s, delimiters);
  if (*end) {
    *end = 0;
    *state = end + 1;
  } else {
    *state = end;
  }
  return s;
}

char *strtokof_r(char *s, const char *set, char **state) {
  if (!state) return nullptr;
  if (!s) s = *state;
  if (!s || !set) {
    *state = nullptr;
    return nullptr;
  }
  // Here set lists the characters a token is made of, and everything else separates. With the
  // digits as set, "ab12cd3" gives "12" and then "3".
  s += strcspn(s, set);
  *state = s;
  if (!*s) return nullptr;
  char *end = s + strspn(s, set);
  // A token that ends the text leaves the state at the terminator, so the
  // next call ends cleanly instead of reading past the text.
  if (*end) {
    *end = 0;
    *state = end + 1;
  } else {
    *state = end;
  }
  return s;
}

char *strtokof(char *s, const char *set) {
  // exchange lets exactly one caller see false, so the notice is issued once per process even when
  // threads call together.
  if (!tokofReported.exchange(true))
    kyt::detail::reportPrintf(0, "Deprecated interface not safe in threaded code: %s in file %s",
                              "strtokof", "str_std");
  return strtokof_r(s, set, &tokofState);
}

char *strncpymin(char *dst, const char *src, int len, int n) {
  if (!dst || !src || len < 0) return nullptr;
  // A negative n means no second limit. strncpy pads with zeros up to m when src is shorter, and
  // writes no terminator when src has m characters or more.
  int m = (n < 0 || len < n) ? len : n;
  strncpy(dst, src, (size_t)m);
  return dst;
}

char *strncpyz(char *dst, const char *src, int len, int n) {
  if (!strncpymin(dst, src, len, n)) return nullptr;
  // Repeats the length chosen in strncpymin, so the zero lands just behind the copied part and dst
  // needs one byte more than that length.
  dst[(n < 0 || len < n) ? len : n] = 0;
  return dst;
}

// ---- quote-aware functions --------------------------------------------------------

char *strunquote(const char *src, const char *quotes, char *dst, int capacity) {
  // capacity counts characters without the terminator, so dst needs capacity + 1 bytes.
  if (!src || !quotes || !dst || capacity < 0) return nullptr;
  int used = 0;
  auto put = [&](const char *text, size_t n) {
    size_t room = (size_t)(capacity - used);
    if (n > room) n = room;
    memcpy(dst + used, text, n);
    used += (int)n;
  };
  const char *p = src;
  while (*p && used < capacity) {
    const char *q = p + strcspn(p, quotes);
    put(p, (size_t)(q - p));
    if (!*q) break;
    const char *close = strchr(q + 1, *q);
    if (close) {
      // Only the enclosing pair is dropped; a quote character of another kind inside it is copied
      // as text.
      put(q + 1, (size_t)(close - q - 1));
      p = close + 1;
    } else {
      // A quote without a partner is ordinary text, so "it's" comes out unchanged.
      put(q, 1);
      p = q + 1;
    }
  }
  dst[used] = 0;
  return dst;
}

char *strqchr(const char *s, int c, const char *quotes) {
  unsigned char want = (unsigned char)c;
  return firstUnquoted(s, quotes, [&](unsigned char ch) { return ch == want; });
}

char *strqpbrk(const char *s, const char *set, const char *quotes) {
  if (!set) return nullptr;
  return firstUnquoted(s, quotes, [&](unsigned char ch) { return inSet(set, ch); });
}

char *strqtok(char *s, const char *delimiters, char **state, const char *quotes) {
  if (!state) return nullptr;
  // The state is null once the last token is out, which ends the sequence. Empty tokens are kept,
  // unlike in strnexttok: "a,,b" gives "a", "" and "b". Quotes stay in the token.
  if (s) *state = s;
  char *start = *state;
  if (!start || !delimiters || !quotes) return nullptr;
  char *end = strqpbrk(start, delimiters, quotes);
  if (end) {
    *end = 0;
    *state = end + 1;
  } else {
    *state = nullptr;
  }
  return start;
}

} // extern "C"
