// String lists and named-argument lists: handles on one shared body whose
// elements are, where they were parsed, views into one joined text.
//
// A pair list keeps the values of pairs 0 to count - 1 first, then their
// names. Elements are handed out as strings of their own when they are
// views, so that they stay valid after the body has gone.
#include <kyt/ucstream.h>

#include "ucstreamint.h"

#include <kyt/base.h>

#include <utility>

namespace kyt::detail {

struct UnicodeListBody {
  int32_t refs = 0;
  size_t count = 0;                  // strings, or pairs
  size_t length = 0;                 // elements in the array
  UnicodeString *elements = nullptr;
  UnicodeString text;                // the joined text, or nil
  size_t textUnits = 0;              // the units of its block
};

} // namespace kyt::detail

using kyt::detail::UnicodeListBody;

namespace {

UnicodeListBody *newBody(size_t count, size_t length) {
  UnicodeListBody *b = kyt::detail::newObject<UnicodeListBody>();
  if (b && length && !(b->elements = kyt::detail::newArray<UnicodeString>(length))) {
    delete b;
    return nullptr;
  }
  if (b) {
    b->count = count;
    b->length = length;
  }
  return b;
}

void destroyBody(UnicodeListBody *b) {
  if (!b) return;
  delete[] b->elements; // views first: they never free the joined text
  delete b;
}

void release(UnicodeListBody *b) {
  if (b && --b->refs == 0) destroyBody(b);
}

// A string of its own for an element that is a view into the joined text.
UnicodeString handOut(const UnicodeListBody *b, const UnicodeString &e) {
  const UCChar *u = e.units(), *text = b->text.units();
  if (u && text && u >= text && u < text + b->textUnits) return UnicodeString(u);
  return e;
}

// The zero unit ending the text at units[pos], looking no further than
// units[size - 1]; null when there is none.
const UCChar *endOf(const UCChar *units, size_t pos, size_t size) {
  for (; pos < size; pos++)
    if (!units[pos]) return units + pos;
  return nullptr;
}

// Element slot of the k-th text of a joined text.
size_t slotOf(size_t k, size_t count, bool pairs) {
  if (!pairs) return k;
  return k % 2 == 0 ? count + k / 2 : k / 2;
}

// A body of the first t texts of a stream's text (units units in its block,
// the last the zero unit added when it was taken, which ends a text but
// starts none): names and values by turns for pairs. The texts there are
// (whole pairs) make the count, however many t says. Null for none, or
// without memory.
UnicodeListBody *parse(const UnicodeString &text, size_t units, size_t t, bool pairs) {
  const UCChar *u = text.units();
  if (!u || !t) return nullptr;
  size_t found = 0;
  for (size_t pos = 0; found < t && pos + 1 < units; found++) {
    const UCChar *end = endOf(u, pos, units);
    if (!end) break;
    pos = (size_t)(end - u) + 1;
  }
  size_t count = pairs ? found / 2 : found, length = pairs ? 2 * count : count;
  if (!count) return nullptr;
  UnicodeListBody *b = newBody(count, length);
  if (!b) return nullptr;
  b->text = text;
  b->textUnits = units;
  for (size_t k = 0, pos = 0; k < length; k++) {
    UnicodeString &e = b->elements[slotOf(k, count, pairs)];
    if ((e = UnicodeString::borrow(u + pos)).isNil()) {
      destroyBody(b);
      return nullptr;
    }
    pos += e.length() + 1;
  }
  return b;
}

// A body of its own with the same elements: one joined text of copies, and
// views into it (nil elements stay nil).
UnicodeListBody *cloneBody(const UnicodeListBody *from) {
  UnicodeListBody *b = newBody(from->count, from->length);
  if (!b) return nullptr;
  size_t total = 0;
  for (size_t i = 0; i < from->length; i++)
    if (!from->elements[i].isNil()) total += from->elements[i].length() + 1;
  UCChar *room = nullptr;
  if (total && (b->text = UnicodeString::withRoom(total, &room)).isNil()) {
    destroyBody(b);
    return nullptr;
  }
  b->textUnits = total;
  for (size_t i = 0, pos = 0; i < from->length; i++) {
    const UnicodeString &e = from->elements[i];
    if (e.isNil()) continue;
    e.copyTo(room + pos, (int)(e.length() + 1));
    if ((b->elements[i] = UnicodeString::borrow(room + pos)).isNil()) {
      destroyBody(b);
      return nullptr;
    }
    pos += e.length() + 1;
  }
  return b;
}

// Adds one string (value) or one pair (value and name) at the end of the
// list, making its body when there is none. The body changes in place.
bool appendTo(UnicodeListBody *&body, bool pairs, const UnicodeString &value,
              const UnicodeString &name) {
  size_t count = body ? body->count : 0, per = pairs ? 2 : 1;
  UnicodeString *elements = kyt::detail::newArray<UnicodeString>(per * (count + 1));
  if (!elements) return false;
  UnicodeListBody *b = body ? body : newBody(0, 0);
  if (!b) {
    delete[] elements;
    return false;
  }
  for (size_t i = 0; i < count; i++) {
    elements[i] = std::move(b->elements[i]);
    if (pairs) elements[count + 1 + i] = std::move(b->elements[count + i]);
  }
  elements[count] = value;
  if (pairs) elements[2 * count + 1] = name;
  delete[] b->elements;
  b->elements = elements;
  b->length = per * (count + 1);
  b->count = count + 1;
  if (!body) {
    b->refs = 1;
    body = b;
  }
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The shared handle

namespace kyt::detail {

UnicodeListHandle::UnicodeListHandle(UnicodeListBody *body) noexcept : body_(body) {
  if (body_) body_->refs++;
}

UnicodeListHandle::UnicodeListHandle(const UnicodeListHandle &other) noexcept
    : body_(other.body_) {
  if (body_) body_->refs++;
}

UnicodeListHandle &UnicodeListHandle::operator=(const UnicodeListHandle &other) noexcept {
  if (body_ != other.body_) {
    UnicodeListBody *old = body_;
    if ((body_ = other.body_) != nullptr) body_->refs++;
    release(old);
  }
  return *this;
}

UnicodeListHandle &UnicodeListHandle::operator=(UnicodeListHandle &&other) noexcept {
  if (this != &other) {
    UnicodeListBody *old = body_;
    body_ = other.body_;
    other.body_ = nullptr;
    release(old);
  }
  return *this;
}

UnicodeListHandle::~UnicodeListHandle() { release(body_); }

size_t UnicodeListHandle::count() const { return body_ ? body_->count : 0; }

} // namespace kyt::detail

// ---------------------------------------------------------------------------
// UnicodeStringList

UnicodeStringList UnicodeStringList::fromStream(UnicodeBufferStream &stream, size_t n) {
  size_t units;
  UnicodeString text = kyt::detail::takeStreamText(stream, &units);
  return UnicodeStringList(parse(text, units, n, false));
}

UnicodeStringList UnicodeStringList::clone() const {
  return UnicodeStringList(body_ ? cloneBody(body_) : nullptr);
}

bool UnicodeStringList::append(const UnicodeString &s) { return appendTo(body_, false, s, s); }

UnicodeString UnicodeStringList::find(const UCChar *text) const {
  for (size_t i = 0; i < count(); i++)
    if (body_->elements[i].compare(text) == 0) return handOut(body_, body_->elements[i]);
  return UnicodeString::Nil;
}

UnicodeString UnicodeStringList::at(size_t i) const {
  return i < count() ? handOut(body_, body_->elements[i]) : UnicodeString::Nil;
}

bool UnicodeStringList::equals(const UnicodeStringList &other) const {
  if (body_ == other.body_) return true;
  if (!count() || count() != other.count()) return false;
  // The same strings, each as many times in both.
  auto times = [](const UnicodeListBody *b, const UnicodeString &s) {
    size_t n = 0;
    for (size_t i = 0; i < b->count; i++) n += b->elements[i].compare(s) == 0;
    return n;
  };
  for (size_t i = 0; i < count(); i++) {
    const UnicodeString &e = body_->elements[i];
    if (times(body_, e) != times(other.body_, e)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// NamedArgList

NamedArgList NamedArgList::fromStream(UnicodeBufferStream &stream, size_t n) {
  size_t units;
  UnicodeString text = kyt::detail::takeStreamText(stream, &units);
  return NamedArgList(parse(text, units, n, true));
}

NamedArgList NamedArgList::clone() const {
  return NamedArgList(body_ ? cloneBody(body_) : nullptr);
}

bool NamedArgList::append(const NamedArg &arg) {
  return appendTo(body_, true, arg.value, arg.name);
}

namespace {

// e is exactly the n units of name (nil only for a null name and n = 0).
bool isNameN(const UnicodeString &e, const UCChar *name, size_t n) {
  const UCChar *u = e.units();
  if (!u || !name) return !u && !name && n == 0;
  for (size_t i = 0; i < n; i++)
    if (!u[i] || u[i] != name[i]) return false;
  return !u[n];
}

} // namespace

long NamedArgList::indexOfN(const UCChar *name, size_t n) const {
  for (size_t i = 0; i < count(); i++)
    if (isNameN(body_->elements[body_->count + i], name, n)) return (long)i;
  return -1;
}

UnicodeString NamedArgList::findValue(const UCChar *name) const {
  return name ? findValueN(name, UCSTRlen(name)) : UnicodeString::Nil;
}

UnicodeString NamedArgList::findValueN(const UCChar *name, size_t n) const {
  long i = indexOfN(name, n);
  return i < 0 ? UnicodeString::Nil : handOut(body_, body_->elements[i]);
}

const UCChar *NamedArgList::findUnitsN(const UCChar *name, size_t n) const {
  long i = indexOfN(name, n);
  return i < 0 ? nullptr : body_->elements[i].units();
}

NamedArg NamedArgList::at(size_t i) const {
  if (i >= count()) return NamedArg::Nil;
  return NamedArg(handOut(body_, body_->elements[count() + i]),
                  handOut(body_, body_->elements[i]));
}

// Every name of other has here the value its first pair has there.
bool NamedArgList::holdsValuesOf(const NamedArgList &other) const {
  for (size_t i = 0; i < other.count(); i++) {
    const UnicodeString &name = other.body_->elements[other.count() + i];
    long mine = indexOfN(name.units(), name.length());
    long theirs = other.indexOfN(name.units(), name.length());
    if (mine < 0 || body_->elements[mine].compare(other.body_->elements[theirs]) != 0)
      return false;
  }
  return true;
}

bool NamedArgList::equals(const NamedArgList &other) const {
  if (body_ == other.body_) return true;
  if (!count() || count() != other.count()) return false;
  return holdsValuesOf(other) && other.holdsValuesOf(*this);
}
