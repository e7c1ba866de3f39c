// Message templates of the message builder (<kyt/errbuild.h>): a literal
// template, or a catalogue message by number, with named arguments and a
// severity, committed and expanded. The first bytes pick the severity, the
// message and the number of arguments; then come the arguments' names and
// values and the template, each up to a zero byte. Oracle: the entry's text
// is the template with its references replaced as the rules of references
// say, worked out here on whole strings.
#include <kyt/errbuild.h>
#include <kyt/errors.h>

#include "fuzz/fuzzutil.h"

#include <string>
#include <utility>
#include <vector>

namespace {

typedef std::vector<std::pair<std::u16string, std::u16string>> Args;

std::u16string widen(const std::string &s) {
  std::u16string u;
  for (unsigned char c : s) u += (char16_t)c;
  return u;
}

// The expansion by the rules: "&" and a name that ends at ";" (consumed), a
// blank or "&" (not consumed) or the end; the first argument of that name,
// then the built-ins; anything else stays as written.
std::u16string expected(const std::u16string &t, const Args &args, int number, int severity) {
  std::u16string out;
  size_t i = 0;
  while (i < t.size()) {
    if (t[i] != u'&') {
      out += t[i++];
      continue;
    }
    size_t end = t.find_first_of(u"; &", i + 1);
    if (end == std::u16string::npos) end = t.size();
    const std::u16string name = t.substr(i + 1, end - i - 1);
    const size_t next = end < t.size() && t[end] == u';' ? end + 1 : end;
    const std::u16string written = t.substr(i, next - i);
    i = next;
    const std::pair<std::u16string, std::u16string> *found = nullptr;
    for (const auto &a : args)
      if (!found && a.first == name) found = &a;
    if (name.empty()) {
      out += written;
    } else if (found) {
      out += found->second;
    } else if (name == u"errcode") {
      out += widen(std::to_string(number));
    } else if (name == u"errsev") {
      out += severity >= 0 && severity <= 5 ? (char16_t)"IWESFD"[severity] : u'?';
    } else if (name == u"errargs") {
      const bool textBefore = !out.empty();
      for (size_t k = 0; k < args.size(); k++) {
        if (textBefore) out += u"\n\t";
        else if (k) out += u'\n';
        out += args[k].first + u"=" + args[k].second;
      }
      if (!args.empty() && i < t.size()) out += u'\n';
    } else {
      out += written;
    }
  }
  return out;
}

// Keeps the text of each entry it is to emit.
class Keeper : public KytErrorStream {
public:
  std::vector<std::u16string> texts;
  KytStatus emitEntry(KytErrorEntry *entry) override {
    texts.push_back(entry->text ? std::u16string(entry->text) : u"<null>");
    entry->remover(entry);
    return 0;
  }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  fuzzutil::silenceReports();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  const int severity = (int)(in.byte() % 8) - 1; // -1 to 6: some outside 0..5
  const uint8_t kind = in.byte();
  const int number = (int)in.byte() | (int)in.byte() << 8; // a catalogue's text, or none
  Args args;
  for (int n = in.byte() % 6; n > 0; n--) {
    std::u16string name = widen(in.piece());
    args.emplace_back(name, widen(in.piece()));
  }
  const std::string text = in.piece();

  // A literal template, or the catalogue's (or its fallback) as fetched.
  KytErrorMessage message = kind % 4 == 0   ? KytErrorMessage((int16_t)number, kind & 4)
                            : kind % 4 == 1 ? KytErrorMessage(bool(kind & 4))
                                            : KytErrorMessage(text.c_str());
  const UCChar *t = message.templateText().units();
  FUZZ_CHECK(t != nullptr);
  const std::u16string templ(t);
  Keeper keeper;
  keeper << setseverity(severity) << message;
  for (const auto &a : args)
    keeper << NamedArg(UnicodeString(a.first.c_str()), UnicodeString(a.second.c_str()));
  keeper << commit;
  FUZZ_CHECK(keeper.texts.size() == 1);
  FUZZ_CHECK(keeper.texts[0] == expected(templ, args, message.number(), severity));
  return 0;
}
