// The quote-aware search and tokenizers of byte strings (strqchr, strqpbrk,
// strqtok, strunquote, strnexttok, strtokof_r) and of Unicode texts
// (UCSTRqchr, UCSTRqpbrk, UCSTRqtok, UCSTRunquote, UCSTRtokr). The input is
// a quote set, a delimiter set and the text. Oracle: every result lies in
// its text, every pass ends, and unquoted copies stay within their room.
#include <kyt/str.h>
#include <kyt/unicode.h>

#include "fuzz/fuzzutil.h"

#include <memory>

namespace {

// Null passes, since a search that finds nothing has no position to check. The terminator's own
// position, begin + len, counts as inside too.
template <class C> bool inside(const C *p, const C *begin, size_t len) {
  return !p || (p >= begin && p <= begin + len);
}

std::u16string widen(const std::string &s, uint8_t high) {
  std::u16string u;
  // Only bytes from 0x80 up take the high byte: with high 3, 0xA9 becomes 0x03A9 while 'A' stays
  // 0x0041. A nonzero byte never becomes unit 0, so the length is kept.
  for (unsigned char c : s) u += (UCChar)((c & 0x80 ? high << 8 : 0) | c);
  return u;
}

// The searches and the unquoting come first, while s still holds the whole text; the tokenizers
// take it as writable.
void bytes(const std::string &quotes, const std::string &delims, const std::string &text,
           int capacity) {
  size_t len = text.size();
  std::unique_ptr<char[]> s(new char[len + 1]);
  memcpy(s.get(), text.c_str(), len + 1);
  // With no delimiters, delims[0] would be the terminator, so a comma is searched for instead.
  FUZZ_CHECK(inside<char>(strqchr(s.get(), delims.empty() ? ',' : delims[0], quotes.c_str()), s.get(), len));
  FUZZ_CHECK(inside<char>(strqpbrk(s.get(), delims.c_str(), quotes.c_str()), s.get(), len));
  // capacity leaves out the terminator, hence the extra byte, which also makes capacity 0 valid.
  std::unique_ptr<char[]> out(new char[(size_t)capacity + 1]);
  FUZZ_CHECK(strunquote(s.get(), quotes.c_str(), out.get(), capacity) == out.get());
  FUZZ_CHECK(strlen(out.get()) <= (size_t)capacity);

  char *state = nullptr;
  size_t count = 0;
  // A null state ends the pass without another call. The limit of len + 1 tokens fits a text of
  // delimiters only (",," has at most three empty tokens) and turns an endless pass into a failed
  // check.
  for (char *t = strqtok(s.get(), delims.c_str(), &state, quotes.c_str()); t;
       t = state ? strqtok(nullptr, delims.c_str(), &state, quotes.c_str()) : nullptr)
    FUZZ_CHECK(inside<char>(t, s.get(), len) && ++count <= len + 1);

  // Each tokenizer starts from a fresh copy, because the pass before may have cut the text. state
  // is not reset: the first call passes the text and has to start anew.
  memcpy(s.get(), text.c_str(), len + 1);
  count = 0;
  for (char *t = strnexttok(s.get(), delims.c_str(), &state); t;
       t = strnexttok(nullptr, delims.c_str(), &state))
    FUZZ_CHECK(inside<char>(t, s.get(), len) && ++count <= len + 1);
  memcpy(s.get(), text.c_str(), len + 1);
  count = 0;
  for (char *t = strtokof_r(s.get(), delims.c_str(), &state); t;
       t = strtokof_r(nullptr, delims.c_str(), &state))
    FUZZ_CHECK(inside<char>(t, s.get(), len) && ++count <= len + 1);
}

void units(const std::u16string &quotes, const std::u16string &delims, const std::u16string &text,
           size_t capacity) {
  size_t len = text.size();
  std::unique_ptr<UCChar[]> s(new UCChar[len + 1]);
  memcpy(s.get(), text.c_str(), (len + 1) * sizeof(UCChar));
  // An empty quote set goes in as null here, whereas bytes() passes an empty string.
  const UCChar *q = quotes.empty() ? nullptr : quotes.c_str();
  FUZZ_CHECK(inside<UCChar>(UCSTRqchr(s.get(), delims.empty() ? u',' : delims[0], q), s.get(), len));
  FUZZ_CHECK(inside<UCChar>(UCSTRqpbrk(s.get(), delims.c_str(), q), s.get(), len));
  std::unique_ptr<UCChar[]> out(new UCChar[capacity + 1]);
  UCSTRunquote(s.get(), q, out.get(), capacity);
  FUZZ_CHECK(UCSTRlen(out.get()) <= capacity);

  UCChar *pos = nullptr;
  size_t count = 0;
  for (UCChar *t = UCSTRqtok(s.get(), delims.c_str(), &pos, q); t;
       t = pos ? UCSTRqtok(nullptr, delims.c_str(), &pos, q) : nullptr)
    FUZZ_CHECK(inside<UCChar>(t, s.get(), len) && ++count <= len + 1);
  memcpy(s.get(), text.c_str(), (len + 1) * sizeof(UCChar));
  count = 0;
  for (UCChar *t = UCSTRtokr(s.get(), delims.c_str(), &pos); t;
       t = UCSTRtokr(nullptr, delims.c_str(), &pos))
    FUZZ_CHECK(inside<UCChar>(t, s.get(), len) && ++count <= len + 1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  uint8_t choice = in.byte();
  // The pieces are taken in this order; one that the input lacks is empty, and bytes after the
  // third are ignored.
  std::string quotes = in.piece(), delims = in.piece(), text = in.piece();
  int capacity = choice % 32;
  bytes(quotes, delims, text, capacity);
  // The top three bits are independent of the five that give capacity: choice 0x65 gives capacity
  // 5 and high 3.
  uint8_t high = choice >> 5;
  units(widen(quotes, high), widen(delims, high), widen(text, high), (size_t)capacity);
  return 0;
}
