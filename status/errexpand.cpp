// Template expansion of the message builder: references "&name;" become the
// values of named arguments or of the built-ins errcode, errsev and errargs.
#include "errbuildint.h"

#include <kyt/base.h>

#include <stdio.h>

namespace {

// Where the expansion goes: counted only (a first pass measures), or
// stored as well.
class Out {
public:
  explicit Out(UCChar *dst) : dst_(dst) {}
  void put(UCChar unit) {
    if (dst_) dst_[n_] = unit;
    n_++;
  }
  void put(const UCChar *units, size_t count) {
    for (size_t i = 0; i < count; i++) put(units[i]);
  }
  void put(const UCChar *text) {
    for (; *text; text++) put(*text);
  }
  void putLatin1(const char *text) {
    for (; *text; text++) put((UCChar)(unsigned char)*text);
  }
  size_t count() const { return n_; }

private:
  UCChar *dst_;
  size_t n_ = 0;
};

bool isName(const UCChar *name, size_t n, const char *builtIn) {
  size_t i = 0;
  for (; i < n && builtIn[i]; i++)
    if (name[i] != (unsigned char)builtIn[i]) return false;
  return i == n && !builtIn[i];
}

UCChar severityLetter(int32_t severity) {
  return severity >= 0 && severity <= 5 ? (UCChar) "IWESFD"[severity] : u'?';
}

// Every argument as name=value: after a line feed and a tab each when text
// came before, otherwise on lines of their own; a line feed closes the list
// when the template goes on.
void listArguments(Out &out, const NamedArgList &args, bool textBefore, bool goesOn) {
  for (size_t i = 0; i < args.count(); i++) {
    NamedArg arg = args.at(i);
    if (textBefore)
      out.putLatin1("\n\t");
    else if (i)
      out.put(u'\n');
    if (arg.name.units()) out.put(arg.name.units());
    out.put(u'=');
    if (arg.value.units()) out.put(arg.value.units());
  }
  if (args.count() && goesOn) out.put(u'\n');
}

void expand(Out &out, const UCChar *t, const NamedArgList &args, int32_t number,
            int32_t severity) {
  const UCChar *p = t;
  while (*p) {
    if (*p != u'&') {
      out.put(*p++);
      continue;
    }
    // The name runs to a ";" (taken with the reference), a blank or "&"
    // (left for what follows), or the end.
    const UCChar *name = p + 1, *q = name;
    while (*q && *q != u';' && *q != u' ' && *q != u'&') q++;
    size_t n = (size_t)(q - name);
    const UCChar *after = *q == u';' ? q + 1 : q;
    const UCChar *value = n ? args.findUnitsN(name, n) : nullptr;
    if (value) {
      out.put(value);
    } else if (n && isName(name, n, "errcode")) {
      char digits[16];
      snprintf(digits, sizeof digits, "%d", (int)number);
      out.putLatin1(digits);
    } else if (n && isName(name, n, "errsev")) {
      out.put(severityLetter(severity));
    } else if (n && isName(name, n, "errargs")) {
      listArguments(out, args, out.count() > 0, *after != 0);
    } else {
      out.put(p, (size_t)(after - p)); // kept as written
    }
    p = after;
  }
  out.put(u'\0');
}

} // namespace

namespace kyt::detail {

KytStatus expandTemplate(const UnicodeString &templateText, const NamedArgList &args,
                         int32_t number, int32_t severity, UCChar **textOut) {
  const UCChar *t = templateText.units();
  Out measure(nullptr);
  KYT_BEGIN;
  *textOut = nullptr;
  if (t) {
    expand(measure, t, args, number, severity);
    *textOut = (UCChar *)OSalloc(measure.count() * sizeof(UCChar));
    if (!*textOut) KYT_FAIL(KYT__CORE_E_MEMORY);
    Out store(*textOut);
    expand(store, t, args, number, severity);
  }
KYT_CLEANUP:
  KYT_END;
}

} // namespace kyt::detail
