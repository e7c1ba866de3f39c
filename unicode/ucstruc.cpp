// The UCSTR library on caller-owned texts (length, comparison, copying,
// mapping, classes, Latin-1, numbers, byte order) and the shared string
// values UnicodeString, NamedArg and UnicodeSubString.
#include <kyt/unicode.h>

#include <kyt/os.h>
#include <kyt/base.h>
#include <kyt/status.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <new>

extern "C" {

size_t UCSTRlen(const UCChar *s) {
  const UCChar *p = s;
  while (*p) p++;
  return (size_t)(p - s);
}

// Both pointers advance together while the units match and are not zero, so the loop stops at the
// first difference or at the common end. A text that is a prefix of the other stops on its zero
// unit and sorts first.
int UCSTRcmp(const UCChar *a, const UCChar *b) {
  while (*a && *a == *b) a++, b++;
  if (*a == *b) return 0;
  return *a < *b ? -1 : 1;
}

int UCSTRrcmp(const UCChar *a, const UCChar *b) { return UCSTRcmp(b, a); }

int UCSTRncmp(const UCChar *a, const UCChar *b, size_t n) {
  for (; n > 0; n--, a++, b++) {
    // The units are compared before the end test, so a text that ends early differs here: its zero
    // unit is set against a unit of the other. The end test then only has to look at one side.
    if (*a != *b) return *a > *b ? 1 : -1;
    if (!*a) break;
  }
  return 0;
}

UCChar *UCSTRcpy(UCChar *dst, const UCChar *src) {
  UCChar *d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

// Returns the units written, counting the terminator if one was copied. For "ab", n = 5 gives 3,
// while n = 2 gives 2 and leaves dst without a terminator.
size_t UCSTRncpyCount(UCChar *dst, const UCChar *src, size_t n) {
  size_t i = 0;
  while (i < n) {
    UCChar c = src[i];
    dst[i++] = c;
    if (!c) break;
  }
  return i;
}

// Text of n or more units leaves dst unterminated, and shorter text is not padded with zeros.
UCChar *UCSTRncpy(UCChar *dst, const UCChar *src, size_t n) {
  UCSTRncpyCount(dst, src, n);
  return dst;
}

// dst needs room for both texts and one terminator. src must not be dst itself: the first unit
// copied would overwrite the terminator that the copy is waiting for.
UCChar *UCSTRcat(UCChar *dst, const UCChar *src) {
  UCSTRcpy(dst + UCSTRlen(dst), src);
  return dst;
}

UCChar *UCSTRncat(UCChar *dst, const UCChar *src, size_t n) {
  UCChar *end = dst + UCSTRlen(dst);
  // The bounded copy may stop before the end of src. With "abc" and n = 2 it returns 2, and this
  // store ends the text after "ab".
  end[UCSTRncpyCount(end, src, n)] = 0;
  return dst;
}

// dst needs room for both texts and a terminator. text must not lie inside dst, because it is read
// only after dst has been moved.
UCChar *UCSTRprepend(UCChar *dst, const UCChar *text) {
  size_t shift = UCSTRlen(text);
  // memmove is needed because the old and new places overlap. The extra unit carries the
  // terminator along: putting "ab" before "cd" moves three units up by two.
  memmove(dst + shift, dst, (UCSTRlen(dst) + 1) * sizeof(UCChar));
  memcpy(dst, text, shift * sizeof(UCChar));
  return dst;
}

UCChar *UCSTRappendChar(UCChar *dst, UCChar c) {
  UCChar *end = dst + UCSTRlen(dst);
  end[0] = c;
  end[1] = 0;
  return dst;
}

UCChar *UCSTRprependChar(UCChar *dst, UCChar c) {
  memmove(dst + 1, dst, (UCSTRlen(dst) + 1) * sizeof(UCChar));
  dst[0] = c;
  return dst;
}

UCChar *UCSTRchr(const UCChar *s, UCChar c) {
  // A search for zero finds nothing here, whereas UCSTRrchr returns the terminator for it.
  if (!c) return nullptr;
  for (; *s; s++)
    if (*s == c) return (UCChar *)s;
  return nullptr;
}

UCChar *UCSTRrchr(const UCChar *s, UCChar c) {
  // The scan starts on the terminator and tests for the start before stepping back, so p never
  // goes below s, even for an empty text.
  const UCChar *p = s + UCSTRlen(s);
  for (;; p--) {
    if (*p == c) return (UCChar *)p;
    if (p == s) return nullptr;
  }
}

UCChar *UCSTRdup(const UCChar *s) { return UCSTRdupMapped(s, nullptr); }

// A null table means a plain copy. The result comes from OSalloc, belongs to the caller, and is
// null for a null s or when memory runs out.
UCChar *UCSTRdupMapped(const UCChar *s, const unsigned char *table) {
  if (!s) return nullptr;
  size_t n = UCSTRlen(s) + 1;
  UCChar *copy = (UCChar *)OSalloc(n * sizeof(UCChar));
  if (!copy) return nullptr;
  if (table)
    UCSTRcpyMapped(copy, s, table);
  else
    memcpy(copy, s, n * sizeof(UCChar));
  return copy;
}

UCChar *UCSTRdupLatin1(const char *s) {
  if (!s) return nullptr;
  UCChar *copy = (UCChar *)OSalloc((strlen(s) + 1) * sizeof(UCChar));
  return copy ? UCSTRfromLatin1(s, copy) : nullptr;
}

// The table needs 256 entries, one for each unit up to 0xFF. Larger units pass unchanged and never
// index it, so 0x0141 stays 0x0141.
UCChar UCSTRmapChar(UCChar c, const unsigned char *table) {
  return c > 0xFF ? c : (UCChar)table[c];
}

// Units above 0xFF belong to no class. For the others the result is the bits shared by the table
// entry and mask, so nonzero means at least one requested class matches.
unsigned UCSTRclassOf(UCChar c, const unsigned char *table, unsigned mask) {
  return c > 0xFF ? 0 : table[c] & mask;
}

UCChar *UCSTRmap(UCChar *s, const unsigned char *table) {
  // The end is tested before a unit is mapped. A table entry of zero therefore shortens the text,
  // yet the units after it are still mapped; UCSTRcpyMapped stops at such a unit instead.
  for (UCChar *p = s; *p; p++) *p = UCSTRmapChar(*p, table);
  return s;
}

UCChar *UCSTRnmap(UCChar *s, size_t n, const unsigned char *table) {
  for (UCChar *p = s; n > 0 && *p; p++, n--) *p = UCSTRmapChar(*p, table);
  return s;
}

UCChar *UCSTRcpyMapped(UCChar *dst, const UCChar *src, const unsigned char *table) {
  UCChar *d = dst;
  while ((*d++ = UCSTRmapChar(*src++, table)) != 0) {
  }
  return dst;
}

UCChar *UCSTRncpyMapped(UCChar *dst, const UCChar *src, size_t n,
                        const unsigned char *table) {
  for (size_t i = 0; i < n; i++)
    if ((dst[i] = UCSTRmapChar(src[i], table)) == 0) break;
  return dst;
}

UCChar *UCSTRcatMapped(UCChar *dst, const UCChar *src, const unsigned char *table) {
  UCSTRcpyMapped(dst + UCSTRlen(dst), src, table);
  return dst;
}

UCChar *UCSTRncatMapped(UCChar *dst, const UCChar *src, size_t n,
                        const unsigned char *table) {
  UCSTRncpyMapped(dst + UCSTRlen(dst), src, n, table);
  return dst;
}

// Returns the difference of the first mapped units that differ, so only the sign should be relied
// on. When one text runs out within n units, the shorter sorts first: "ab" against "abc" gives -1.
int UCSTRncmpMapped(const UCChar *a, const UCChar *b, size_t n,
                    const unsigned char *table) {
  for (; n > 0 && *a && *b; n--, a++, b++) {
    int d = (int)UCSTRmapChar(*a, table) - (int)UCSTRmapChar(*b, table);
    if (d) return d;
  }
  if (n == 0) return 0;
  if (*a) return 1;
  return *b ? -1 : 0;
}

int UCSTRcmpMapped(const UCChar *a, const UCChar *b, const unsigned char *table) {
  // The largest size_t serves as no limit, so the terminators end the comparison.
  return UCSTRncmpMapped(a, b, (size_t)-1, table);
}

bool UCSTRisspace(UCChar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 ||
         (c >= 0x2000 && c <= 0x200B) || c == 0x3000 || c == 0x303F || c == 0xFEFF;
}

bool UCSTRisprint(UCChar c) {
  if (c > 0xFF) {
    printf("UCSTRisprint() called with 0x%X\n", (unsigned)c);
    return true;
  }
  // c is at most 0xFF here, which keeps it in the range the ctype functions accept. For 0x80 to
  // 0xFF the answer depends on the current C locale.
  return isupper(c) || islower(c) || isdigit(c) || ispunct(c) || isblank(c) ||
         isalpha(c);
}

UCChar *UCSTRfromLatin1(const char *src, UCChar *dst) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  UCChar *d = dst;
  // The cast to unsigned char prevents sign extension where char is signed: byte 0xE9 must become
  // 0x00E9, not 0xFFE9.
  while ((*d++ = (unsigned char)*src++) != 0) {
  }
  return dst;
}

// n counts the units of room in dst, terminator included. Longer text is cut to n - 1 units and
// still terminated; with n = 0 nothing is written.
UCChar *UCSTRnfromLatin1(const char *src, UCChar *dst, size_t n) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  // Must come before the loop, where n - 1 would wrap round to the largest size_t.
  if (n == 0) return dst;
  size_t i = 0;
  for (; i < n - 1 && src[i]; i++) dst[i] = (unsigned char)src[i];
  dst[i] = 0;
  return dst;
}

unsigned char UCSTRcharToLatin1(UCChar c, char *dst) {
  KYT_ASSERT(c < 0x100);
  unsigned char b = (unsigned char)c;
  if (dst)
    *dst = (char)b;
  else
    KYT_ASSERT_FAILED();
  return b;
}

char *UCSTRntoLatin1(const UCChar *src, char *dst, size_t n) {
  if (!src || !dst) {
    KYT_ASSERT_FAILED();
    return dst;
  }
  if (n == 0) return dst;
  size_t i = 0;
  for (; i < n - 1 && src[i]; i++) UCSTRcharToLatin1(src[i], dst + i);
  dst[i] = 0;
  return dst;
}

char *UCSTRtoLatin1(const UCChar *src, char *dst) {
  return UCSTRntoLatin1(src, dst, (size_t)-1);
}

UCChar UCSTRbyteToChar(char b, UCChar *dst) {
  UCChar c = (unsigned char)b;
  if (dst) *dst = c;
  return c;
}

bool UCSTRfromInt(int32_t value, UCChar *dst, size_t n) {
  char buf[64];
  // The longest result, "-2147483648", takes 12 bytes with its terminator, so buf never cuts it;
  // only n can.
  snprintf(buf, sizeof buf, "%d", (int)value);
  UCSTRnfromLatin1(buf, dst, n);
  return true;
}

bool UCSTRfromDouble(double value, UCChar *dst, size_t n) {
  char buf[64];
  // %g keeps six significant digits, so 1234567.0 becomes "1.23457e+06".
  snprintf(buf, sizeof buf, "%g", value);
  UCSTRnfromLatin1(buf, dst, n);
  return true;
}

static inline UCChar swapped(UCChar c) { return (UCChar)((c << 8) | (c >> 8)); }

UCChar *UCSTRswapBytes(UCChar *s) {
  // Swapping a nonzero unit never gives zero, so the text keeps its length and the loop still ends
  // at the original terminator.
  for (; *s; s++) *s = swapped(*s);
  return s;
}

UCChar *UCSTRnswapBytes(UCChar *s, size_t n) {
  for (size_t i = 0; i < n; i++) s[i] = swapped(s[i]);
  return n ? s + n - 1 : s;
}

} // extern "C"

// ---------------------------------------------------------------------------
// UnicodeString

namespace {

// The reference count is 16 bits wide; a block shared this many times is
// copied instead of shared once more, so the count never wraps.
const int16_t kMaxRefs = INT16_MAX;

// A block whose units are the room of n units that follows it (outside
// null), or the outside buffer; null without memory.
UnicodeStringBlock *allocBlock(size_t n, UCChar *outside, uint16_t owns) {
  // Header and units share one allocation, so a single operator delete frees both. For an outside
  // buffer n is 0 and only the header is allocated.
  void *mem = kyt::detail::allocFails()
                  ? nullptr
                  : ::operator new(sizeof(UnicodeStringBlock) + n * sizeof(UCChar), std::nothrow);
  if (!mem) return nullptr;
  UnicodeStringBlock *b = static_cast<UnicodeStringBlock *>(mem);
  b->units = outside ? outside : reinterpret_cast<UCChar *>(b + 1);
  // The count starts at one for the handle that receives the block.
  b->refs = 1;
  b->ownsBuffer = owns;
  return b;
}

UnicodeStringBlock *newBlock(size_t n) { return allocBlock(n, nullptr, 0); }

// A block holding count units of text and a terminator.
UnicodeStringBlock *copyBlock(const UCChar *text, size_t count) {
  UnicodeStringBlock *b = newBlock(count + 1);
  if (b) {
    memcpy(b->units, text, count * sizeof(UCChar));
    b->units[count] = 0;
  }
  return b;
}

// A second handle on b: shares it, or copies it once the count is full.
UnicodeStringBlock *share(UnicodeStringBlock *b) {
  if (!b) return nullptr;
  if (b->refs < kMaxRefs) {
    b->refs++;
    return b;
  }
  // The copy is measured by UCSTRlen, so it holds the text up to its first zero unit and not the
  // rest of the original room.
  return copyBlock(b->units, UCSTRlen(b->units));
}

} // namespace

// A null text gives no block, but an empty text gets a block holding just a terminator. The
// comparisons below treat the two differently.
UnicodeString::UnicodeString(const UCChar *text)
    : block_(text ? copyBlock(text, UCSTRlen(text)) : nullptr) {}

// Exactly count units are copied without looking for a terminator, so units need not have one. A
// zero count gives no block, even when units is not null.
UnicodeString::UnicodeString(const UCChar *units, size_t count)
    : block_(units && count ? copyBlock(units, count) : nullptr) {}

UnicodeString::UnicodeString(UCChar unit) : block_(copyBlock(&unit, 1)) {}

UnicodeString::UnicodeString(char c) : UnicodeString(UCSTRbyteToChar(c, nullptr)) {}

UnicodeString::UnicodeString(const char *latin1) : block_(nullptr) {
  if (latin1 && (block_ = newBlock(strlen(latin1) + 1)) != nullptr)
    UCSTRfromLatin1(latin1, block_->units);
}

UnicodeString::UnicodeString(const char *latin1, size_t count) : block_(nullptr) {
  // The room is sized from count, but the copy also stops at a zero byte, so the text may be
  // shorter than its block.
  if (latin1 && count && (block_ = newBlock(count + 1)) != nullptr)
    UCSTRnfromLatin1(latin1, block_->units, count + 1);
}

// Negating in unsigned arithmetic keeps the smallest value valid: -2147483648 becomes magnitude
// 2147483648, which int32_t cannot hold.
UnicodeString::UnicodeString(int32_t value, int radix)
    : UnicodeString(fromInteger(value < 0 ? 0u - (uint32_t)value : (uint32_t)value,
                                value < 0, radix)) {}

UnicodeString::UnicodeString(uint32_t value, int radix)
    : UnicodeString(fromInteger(value, false, radix)) {}

UnicodeString::UnicodeString(const UnicodeString &other) noexcept
    : block_(share(other.block_)) {}

// Handles that already share a block, self-assignment included, need no work. If share has to copy
// and finds no memory, this string ends up without a block.
UnicodeString &UnicodeString::operator=(const UnicodeString &other) noexcept {
  if (block_ != other.block_) {
    UnicodeStringBlock *b = share(other.block_);
    release();
    block_ = b;
  }
  return *this;
}

UnicodeString &UnicodeString::operator=(UnicodeString &&other) noexcept {
  if (this != &other) {
    if (block_ == other.block_) {
      // Both handles count on the same block, so dropping the other's reference leaves this one's
      // and cannot free it.
      other.release();
    } else {
      release();
      block_ = other.block_;
      other.block_ = nullptr;
    }
  }
  return *this;
}

void UnicodeString::release() noexcept {
  UnicodeStringBlock *b = block_;
  block_ = nullptr;
  if (b && --b->refs == 0) {
    // Only adopted units are a separate allocation; borrowed ones stay with their owner, and units
    // that follow the header go with the block.
    if (b->ownsBuffer) delete[] b->units;
    ::operator delete(b);
  }
}

// The units are not copied. They must stay in place and unchanged for as long as any handle shares
// this block.
UnicodeString UnicodeString::borrow(const UCChar *units) {
  return UnicodeString(units ? allocBlock(0, const_cast<UCChar *>(units), 0) : nullptr);
}

// Takes ownership of units, which must come from new[] because release frees them with delete[].
UnicodeString UnicodeString::adopt(UCChar *units) {
  if (!units) return UnicodeString();
  UnicodeStringBlock *b = allocBlock(0, units, 1);
  // The units were given away: without a block they go at once.
  if (!b) delete[] units;
  return UnicodeString(b);
}

// room must include the terminator. The units are not initialised, so the caller has to write a
// terminated text through *units before the string is read.
UnicodeString UnicodeString::withRoom(size_t room, UCChar **units) {
  UnicodeStringBlock *b = room ? newBlock(room) : nullptr;
  if (units) *units = b ? b->units : nullptr;
  return UnicodeString(b);
}

// Having no block ranks below any text, even an empty one, and equals a null text. Otherwise the
// result is the difference of the first units that differ.
int UnicodeString::compare(const UCChar *text) const {
  if (!block_) return text ? -1 : 0;
  if (!text) return 1;
  const UCChar *p = block_->units;
  while (*p && *p == *text) p++, text++;
  return (int)*p - (int)*text;
}

int UnicodeString::compareN(const UCChar *text, size_t n) const {
  if (!block_) return text ? -1 : 0;
  if (!text) return 1;
  for (const UCChar *p = block_->units; n > 0; n--, p++, text++) {
    if (*p != *text) return (int)*p - (int)*text;
    if (!*p) break;
  }
  return 0;
}

// Stricter than compare: a string without a block equals nothing, not even a null text for which
// compare returns 0.
bool UnicodeString::equals(const UCChar *text) const {
  return block_ && text && compare(text) == 0;
}

bool UnicodeString::greaterThan(const UCChar *text) const {
  return block_ && (!text || compare(text) > 0);
}

bool UnicodeString::lessThan(const UCChar *text) const {
  return text && (!block_ || compare(text) < 0);
}

// size counts the terminator: "hello" with size 4 stores "hel" and a zero. A size of zero or less
// leaves dst untouched.
UCChar *UnicodeString::copyTo(UCChar *dst, int size) const {
  if (!dst || size <= 0) return dst;
  size_t n = length();
  if (n > (size_t)size - 1) n = (size_t)size - 1;
  if (n) memcpy(dst, block_->units, n * sizeof(UCChar));
  dst[n] = 0;
  return dst;
}

UnicodeString UnicodeString::concat(const UCChar *text) const {
  size_t a = length(), b = text ? UCSTRlen(text) : 0;
  // Two empty sides give a string without a block, even if this string had a block holding an
  // empty text.
  if (a + b == 0) return UnicodeString();
  UnicodeStringBlock *blk = newBlock(a + b + 1);
  if (blk) {
    if (a) memcpy(blk->units, block_->units, a * sizeof(UCChar));
    if (b) memcpy(blk->units + a, text, b * sizeof(UCChar));
    blk->units[a + b] = 0;
  }
  return UnicodeString(blk);
}

// Reads an optional minus sign and then decimal digits up to the first other unit. Leading spaces
// or a plus sign therefore give 0.
int32_t UnicodeString::toInteger() const {
  if (!block_) return 0;
  const UCChar *p = block_->units;
  bool negative = *p == u'-';
  if (negative) p++;
  int32_t value = 0;
  for (; *p >= u'0' && *p <= u'9'; p++) {
    int digit = *p - u'0';
    // Checked before multiplying, so the value never overflows: 214748364 may still take a digit
    // up to 7, which gives 2147483647.
    if (value > 214748364 || (value == 214748364 && digit > 7)) break;
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

// Always makes a separate block, unlike the copy constructor. This also turns borrowed units into
// a copy that no longer depends on their owner.
UnicodeString UnicodeString::clone() const {
  return UnicodeString(block_ ? copyBlock(block_->units, UCSTRlen(block_->units)) : nullptr);
}

// ---------------------------------------------------------------------------
// The exported constants and the digit string, in their start-up order; each
// is released at process exit in the reverse order.

const UnicodeString UnicodeString::Nil;
const UnicodeSubString UnicodeSubString::Nil = {{0, 0}};
static const UnicodeString digitString("0123456789ABCDEF");
const NamedArg NamedArg::Nil(UnicodeString::Nil, UnicodeString::Nil);

UnicodeString UnicodeString::fromInteger(uint32_t magnitude, bool negative, int radix) {
  if (radix < 2 || radix > 16) return UnicodeString();
  // Before start-up has built the digit string (a static constructor of
  // another module) or after exit has released it, the same digits serve.
  const UCChar *digits = digitString.isNil() ? u"0123456789ABCDEF" : digitString.units();
  // Radix 2 needs the most digits, 32 for a full 32-bit magnitude.
  UCChar scratch[32];
  size_t count = 0;
  // Digits come out lowest first and are copied back in reverse: 26 in radix 16 yields "A", then
  // "1", and reads "1A". Testing at the end of the loop gives zero its single digit.
  do {
    scratch[count++] = digits[magnitude % (uint32_t)radix];
    magnitude /= (uint32_t)radix;
  } while (magnitude);
  // One unit more than the digits for the terminator, and another for the minus sign.
  UnicodeStringBlock *b = newBlock(count + (negative ? 2 : 1));
  if (b) {
    UCChar *d = b->units;
    if (negative) *d++ = u'-';
    while (count) *d++ = scratch[--count];
    *d = 0;
  }
  return UnicodeString(b);
}
