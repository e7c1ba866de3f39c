// Search in Unicode text: substrings forward and backward, whole words, units
// of a set, the tokenizers, and the quote-aware search, splitting and
// unquoting.
#include <kyt/unicode.h>

#include <kyt/status.h>

#include <string.h>

namespace {

// The positions of the library-wide tokenizers.
UCChar *tokPosition = nullptr;
UCChar *tokClassPosition = nullptr;

// Whether pattern (of length len) starts at p.
inline bool matchesAt(const UCChar *p, const UCChar *pattern, size_t len) {
  return UCSTRncmp(p, pattern, len) == 0;
}

bool isDelimiter(UCChar u, const char *delimiters) {
  unsigned char low = (unsigned char)u;
  return low && delimiters && strchr(delimiters, low);
}

bool inSet(UCChar u, const UCChar *set) { return set && UCSTRchr(set, u); }

// The tokenizer step shared by the set and class forms: skips leading units
// that are not in a token, then ends the token at the first unit that is not.
template <class InToken> UCChar *nextToken(UCChar *s, UCChar **pos, InToken inToken) {
  if (!pos) return nullptr;
  UCChar *p = s ? s : *pos;
  if (!p) return nullptr;
  while (*p && !inToken(*p)) p++;
  if (!*p) {
    *pos = p;
    return nullptr;
  }
  UCChar *token = p;
  while (*p && inToken(*p)) p++;
  if (*p) *p++ = 0;
  *pos = p;
  return token;
}

// The first occurrence of pattern in s that accept(position, length) takes;
// candidates are the occurrences of the pattern's first unit.
template <class Accept>
UCChar *findOccurrence(const UCChar *s, const UCChar *pattern, Accept accept) {
  if (!s || !pattern || !*s || !*pattern) return nullptr;
  size_t len = UCSTRlen(pattern);
  for (UCChar *p = UCSTRchr(s, *pattern); p; p = UCSTRchr(p + 1, *pattern))
    if (matchesAt(p, pattern, len) && accept(p, len)) return p;
  return nullptr;
}

// The quote-aware search: find(text) gives the first match in text; a match
// inside a closed quoted section is skipped by searching again after it.
template <class Find>
UCChar *quotedSearch(const UCChar *text, const UCChar *quotes, Find find) {
  UCChar *r = find(text);
  while (r && quotes) {
    UCChar *q = UCSTRpbrk(text, quotes);
    if (!q) break;
    UCChar *e = UCSTRchr(q + 1, *q);
    if (!e || r <= q) break;
    text = e + 1;
    // A match after the closing quote is still the first one from there.
    if (r <= e) r = find(text);
  }
  return r;
}

} // namespace

extern "C" {

UCChar *UCSTRstr(const UCChar *s, const UCChar *pattern) {
  if (!s || !pattern) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  size_t len = UCSTRlen(pattern), textLen = UCSTRlen(s);
  if (len == 0) return (UCChar *)s;
  if (len > textLen) return nullptr;
  for (const UCChar *p = s, *last = s + (textLen - len); p <= last; p++)
    if (*p == *pattern && matchesAt(p, pattern, len)) return (UCChar *)p;
  return nullptr;
}

UCChar *UCSTRrstr(const UCChar *s, const UCChar *pattern) {
  if (!s || !pattern) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  size_t len = UCSTRlen(pattern), textLen = UCSTRlen(s);
  if (len == 0) return (UCChar *)s + textLen;
  if (len > textLen) return nullptr;
  for (const UCChar *p = s + (textLen - len);; p--) {
    if (*p == *pattern && matchesAt(p, pattern, len)) return (UCChar *)p;
    if (p == s) return nullptr;
  }
}

UCChar *UCSTRfind(const UCChar *s, const UCChar *pattern) {
  return findOccurrence(s, pattern, [](const UCChar *, size_t) { return true; });
}

UCChar *UCSTRfindWord(const UCChar *s, const UCChar *pattern, const char *delimiters) {
  return findOccurrence(s, pattern, [s, delimiters](const UCChar *p, size_t len) {
    return (p == s || isDelimiter(p[-1], delimiters)) &&
           (!p[len] || isDelimiter(p[len], delimiters));
  });
}

UCChar *UCSTRpbrk(const UCChar *s, const UCChar *set) {
  if (!s || !set) return nullptr;
  if (!set[0]) return nullptr;
  if (!set[1]) return UCSTRchr(s, set[0]);
  for (; *s; s++)
    if (UCSTRchr(set, *s)) return (UCChar *)s;
  return nullptr;
}

UCChar *UCSTRtokr(UCChar *s, const UCChar *delimiters, UCChar **pos) {
  return nextToken(s, pos, [delimiters](UCChar u) { return !inSet(u, delimiters); });
}

UCChar *UCSTRtok(UCChar *s, const UCChar *delimiters) {
  return UCSTRtokr(s, delimiters, &tokPosition);
}

UCChar *UCSTRtokClassr(UCChar *s, const unsigned char *table, unsigned mask,
                       UCChar **pos) {
  return nextToken(s, pos,
                   [table, mask](UCChar u) { return UCSTRclassOf(u, table, mask) != 0; });
}

UCChar *UCSTRtokClass(UCChar *s, const unsigned char *table, unsigned mask) {
  return UCSTRtokClassr(s, table, mask, &tokClassPosition);
}

UCChar *UCSTRqchr(const UCChar *s, UCChar c, const UCChar *quotes) {
  if (!s) return nullptr;
  return quotedSearch(s, quotes, [c](const UCChar *t) { return UCSTRchr(t, c); });
}

UCChar *UCSTRqpbrk(const UCChar *s, const UCChar *set, const UCChar *quotes) {
  return quotedSearch(s, quotes, [set](const UCChar *t) { return UCSTRpbrk(t, set); });
}

UCChar *UCSTRqtok(UCChar *s, const UCChar *delimiters, UCChar **pos,
                  const UCChar *quotes) {
  if (!pos) return nullptr;
  if (s) *pos = s;
  UCChar *token = *pos;
  if (!token) return nullptr;
  UCChar *d = UCSTRqpbrk(token, delimiters, quotes);
  if (d) {
    *d = 0;
    *pos = d + 1;
  } else {
    *pos = nullptr;
  }
  return token;
}

void UCSTRunquote(const UCChar *s, const UCChar *quotes, UCChar *out, size_t n) {
  size_t written = 0;
  while (*s && written < n) {
    const UCChar *close = inSet(*s, quotes) ? UCSTRchr(s + 1, *s) : nullptr;
    if (!close) {
      out[written++] = *s++;
      continue;
    }
    for (s++; s < close && written < n; s++) out[written++] = *s;
    s = close + 1;
  }
  out[written] = 0;
}

} // extern "C"
