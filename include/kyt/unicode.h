// Unicode text: 16-bit units, the UCSTR function library on caller-owned
// terminated arrays, UTF-8, search and tokenizing, and the shared value
// classes UnicodeString, NamedArg and UnicodeSubString.
//
// A unit is one UCS-2 code unit; units are never paired, every unit is one
// character. A text is an array of units ended by the unit 0. Lengths and
// counts exclude the terminator; a parameter named n that is a size (the room
// in a destination) includes it, and a size of 0 writes nothing.
//
// A mapping table is a 256-byte table (strXtab_lower, ...): a unit up to 0xFF
// maps to the entry at its value, a unit above 0xFF to itself. A class table
// is a 256-byte table of class bits (strItab_global): a unit above 0xFF is in
// no class.
#ifndef KYT_UNICODE_H
#define KYT_UNICODE_H

#include <stddef.h>
#include <stdint.h>

// One unit: 16 bits unsigned on every target (u"..." literals are texts).
typedef char16_t UCChar;

// An opened encoding module (the language services, <kyt/pls.h>).
typedef struct EcmRecord EcmRecord;

extern "C" {

// ---- length, comparison, copying, one-unit search (ucstruc) ---------------
size_t UCSTRlen(const UCChar *s);
// -1, 0 or 1: units compared unsigned; a text that ends first is less.
int UCSTRcmp(const UCChar *a, const UCChar *b);
int UCSTRrcmp(const UCChar *a, const UCChar *b); // UCSTRcmp(b, a)
// At most n units, stopping after a common terminator; n = 0 gives 0.
int UCSTRncmp(const UCChar *a, const UCChar *b, size_t n);
UCChar *UCSTRcpy(UCChar *dst, const UCChar *src);
// Copies until n units are written or a terminator has been written (and
// counted); when n runs out first no terminator is added.
UCChar *UCSTRncpy(UCChar *dst, const UCChar *src, size_t n);
size_t UCSTRncpyCount(UCChar *dst, const UCChar *src, size_t n);
UCChar *UCSTRcat(UCChar *dst, const UCChar *src);
// Appends as UCSTRncpyCount, then a terminator: dst needs n + 1 more units.
UCChar *UCSTRncat(UCChar *dst, const UCChar *src, size_t n);
UCChar *UCSTRprepend(UCChar *dst, const UCChar *text);
UCChar *UCSTRappendChar(UCChar *dst, UCChar c);
UCChar *UCSTRprependChar(UCChar *dst, UCChar c);
// First position holding c; null for c = 0.
UCChar *UCSTRchr(const UCChar *s, UCChar c);
// Last position holding c; the terminator's position for c = 0.
UCChar *UCSTRrchr(const UCChar *s, UCChar c);

// New texts (OSalloc, free with OSfree); null for null input or no memory.
UCChar *UCSTRdup(const UCChar *s);
UCChar *UCSTRdupMapped(const UCChar *s, const unsigned char *table);
UCChar *UCSTRdupLatin1(const char *s);

// ---- mapping and classes ----------------------------------------------------
UCChar UCSTRmapChar(UCChar c, const unsigned char *table);
unsigned UCSTRclassOf(UCChar c, const unsigned char *table, unsigned mask);
UCChar *UCSTRmap(UCChar *s, const unsigned char *table);
UCChar *UCSTRnmap(UCChar *s, size_t n, const unsigned char *table);
UCChar *UCSTRcpyMapped(UCChar *dst, const UCChar *src, const unsigned char *table);
// Stops after n units without a terminator, or at the end of src with one.
UCChar *UCSTRncpyMapped(UCChar *dst, const UCChar *src, size_t n,
                        const unsigned char *table);
UCChar *UCSTRcatMapped(UCChar *dst, const UCChar *src, const unsigned char *table);
UCChar *UCSTRncatMapped(UCChar *dst, const UCChar *src, size_t n,
                        const unsigned char *table);
// mapped(a) - mapped(b) at the first difference; 1 when b ends first, -1
// when a ends first, 0 when both end (or, for the n form, after n units).
int UCSTRcmpMapped(const UCChar *a, const UCChar *b, const unsigned char *table);
int UCSTRncmpMapped(const UCChar *a, const UCChar *b, size_t n,
                    const unsigned char *table);
bool UCSTRisspace(UCChar c);
// Above 0xFF: writes "UCSTRisprint() called with 0x<hex>" on the standard
// output and answers true.
bool UCSTRisprint(UCChar c);

// ---- Latin-1 (units narrowed to Latin-1 must be below 0x100) ----------------
UCChar *UCSTRfromLatin1(const char *src, UCChar *dst);
UCChar *UCSTRnfromLatin1(const char *src, UCChar *dst, size_t n);
unsigned char UCSTRcharToLatin1(UCChar c, char *dst);
char *UCSTRtoLatin1(const UCChar *src, char *dst);
char *UCSTRntoLatin1(const UCChar *src, char *dst, size_t n);
UCChar UCSTRbyteToChar(char b, UCChar *dst); // dst may be null

// ---- numbers and byte order -------------------------------------------------
bool UCSTRfromInt(int32_t value, UCChar *dst, size_t n);   // "%d"
bool UCSTRfromDouble(double value, UCChar *dst, size_t n); // "%g"
// Swaps the bytes of each unit up to the first unit that reads 0; returns
// the terminator's position.
UCChar *UCSTRswapBytes(UCChar *s);
// Swaps n units whatever their values; returns the last one (s when n = 0).
UCChar *UCSTRnswapBytes(UCChar *s, size_t n);

// ---- UTF-8 (ucstrutf) -------------------------------------------------------
// Malformed input never stops a conversion: each bad sequence gives U+FFFD.
// Forms of 4 to 6 bytes keep the low 16 bits of their value.
UCChar *UCSTRnfromUTF8(const char *src, UCChar *dst, size_t n);
UCChar *UCSTRfromUTF8(const char *src, UCChar *dst);
// n counts bytes with the terminator; a unit that does not fit ends the text.
char *UCSTRntoUTF8(const UCChar *src, char *dst, size_t n);
void UCSTRtoUTF8(const UCChar *src, char *dst);
// One character; returns the bytes consumed (0 at the terminator).
size_t UCSTRcharFromUTF8(const char *src, UCChar *unit);
// One unit and a terminating zero byte; returns the bytes before it.
size_t UCSTRcharToUTF8(UCChar c, char *dst);
// The units UCSTRfromUTF8 produces for s; 0 for null.
size_t UCSTRutf8Count(const char *s);
int UCSTRutf8SeqLen(unsigned char lead);
int UCSTRutf8CharLen(UCChar c);
// Each bad sequence gives '?' (0x3F) here, as an encoding module writes a
// unit it cannot encode (not 0x1A, which readers take as the end of a
// text); a well-formed character above U+00FF, U+FFFD among them, goes to
// the assertion handler, and its low eight bits are stored if that returns.
char *UCSTRutf8ToLatin1(const char *src, char *dst);
char *UCSTRnutf8ToLatin1(const char *src, char *dst, size_t n);
char *UCSTRlatin1ToUTF8(const char *src, char *dst);
char *UCSTRnlatin1ToUTF8(const char *src, char *dst, size_t n);
// Maps UTF-8 text in place through a mapping table. The result never takes
// more bytes than the text had (a character that would not fit ends it);
// without memory the text is left unchanged.
char *UCSTRmapUTF8(char *s, const unsigned char *table);
// As UCSTRmapUTF8 for a buffer of n bytes: at most n - 2 bytes of text, and
// byte n - 1 is set to zero. n = 0 changes nothing.
char *UCSTRnmapUTF8(char *s, size_t n, const unsigned char *table);
// strtol / strtod on the first 63 bytes of the UTF-8 form of s; *end (when
// given) is the unit where the C library stopped. UCSTRtol clamps a value
// beyond 32 bits as a 32-bit strtol does; a base strtol rejects (1, or
// outside 0 to 36) gives 0 with *end at s.
int32_t UCSTRtol(const UCChar *s, UCChar **end, int base);
double UCSTRtod(const UCChar *s, UCChar **end);

// ---- search and tokenizing (ucstrstr) ---------------------------------------
UCChar *UCSTRstr(const UCChar *s, const UCChar *pattern);  // "" gives s
UCChar *UCSTRrstr(const UCChar *s, const UCChar *pattern); // "" gives the end
// Null for null or empty arguments.
UCChar *UCSTRfind(const UCChar *s, const UCChar *pattern);
// As UCSTRfind, for an occurrence bounded by the text's ends or by units whose
// low eight bits are one of the delimiter bytes.
UCChar *UCSTRfindWord(const UCChar *s, const UCChar *pattern, const char *delimiters);
UCChar *UCSTRpbrk(const UCChar *s, const UCChar *set);
// Tokenizers: a text starts a pass, null continues it. UCSTRtok and
// UCSTRtokClass keep one position for the whole process (one pass at a time);
// the r forms keep it in *pos (a null pos gives null).
UCChar *UCSTRtok(UCChar *s, const UCChar *delimiters);
UCChar *UCSTRtokr(UCChar *s, const UCChar *delimiters, UCChar **pos);
// Tokens are runs of units in the class (UCSTRclassOf(unit, table, mask) != 0).
UCChar *UCSTRtokClass(UCChar *s, const unsigned char *table, unsigned mask);
UCChar *UCSTRtokClassr(UCChar *s, const unsigned char *table, unsigned mask,
                       UCChar **pos);
// Quote-aware search: a section between two equal units of the quote set is
// skipped when it is closed; a null quote set searches plainly.
UCChar *UCSTRqchr(const UCChar *s, UCChar c, const UCChar *quotes);
UCChar *UCSTRqpbrk(const UCChar *s, const UCChar *set, const UCChar *quotes);
// Splits at delimiters outside quotes; leading and consecutive delimiters
// give empty tokens. *pos becomes null after the last token.
UCChar *UCSTRqtok(UCChar *s, const UCChar *delimiters, UCChar **pos,
                  const UCChar *quotes);
// Copies s without the quote units of each closed pair (an unclosed quote
// unit is copied): at most n units and a terminator, so out needs n + 1.
void UCSTRunquote(const UCChar *s, const UCChar *quotes, UCChar *out, size_t n);

} // extern "C"

// ---------------------------------------------------------------------------
// UnicodeString: a handle of one pointer to a shared, immutable block of
// text. The nil string has no block; an empty string has a block holding only
// the terminator. Copying shares the block (one counter update); the text is
// freed with its last handle. Handles sharing one block must not be copied or
// released by two threads at once.
struct UnicodeStringBlock {
  UCChar *units;     // the terminated text
  int16_t refs;      // handles sharing the block
  uint16_t ownsBuffer; // 1: units is a separate buffer freed with the block
};

class UnicodeBufferStream;

class UnicodeString {
public:
  static const UnicodeString Nil;

  constexpr UnicodeString() noexcept : block_(nullptr) {}
  // Copies of a text: nil for null.
  UnicodeString(const UCChar *text);
  // count units and a terminator: nil for null or count 0.
  UnicodeString(const UCChar *units, size_t count);
  // One character (a unit 0 gives the empty string).
  explicit UnicodeString(UCChar unit);
  explicit UnicodeString(char c);
  // Latin-1 text; the counted form stops at the text's end.
  UnicodeString(const char *latin1);
  UnicodeString(const char *latin1, size_t count);
  // Native text through an encoding module (null: the default module of the
  // current locale): nil for null text; the counted form converts at most
  // count characters and gives nil for count 0. Defined by the language
  // services (kyt_pls, <kyt/pls.h>).
  UnicodeString(const char *native, EcmRecord *ecm);
  UnicodeString(const char *native, EcmRecord *ecm, size_t count);
  // Digits of value in radix 2 to 16, most significant first, with a leading
  // minus sign for a negative value. Another radix gives nil.
  explicit UnicodeString(int32_t value, int radix = 10);
  explicit UnicodeString(uint32_t value, int radix = 10);
  // What the stream collected (<kyt/ucstream.h>): ends it with a zero unit
  // and takes the text, which may hold several zero-ended texts, leaving the
  // stream empty and usable. Nil when the stream is not good, is not in
  // memory, or held nothing.
  explicit UnicodeString(UnicodeBufferStream &stream);

  UnicodeString(const UnicodeString &other) noexcept;
  UnicodeString(UnicodeString &&other) noexcept : block_(other.block_) {
    other.block_ = nullptr;
  }
  ~UnicodeString() { release(); }
  UnicodeString &operator=(const UnicodeString &other) noexcept;
  UnicodeString &operator=(UnicodeString &&other) noexcept;

  // A view of the caller's units, which must stay alive and unchanged while
  // any handle shares it; nil for null.
  static UnicodeString borrow(const UCChar *units);
  // As borrow, taking the units (allocated with new UCChar[]): they are
  // deleted with the block, or at once when no block can be made.
  static UnicodeString adopt(UCChar *units);
  // A new block with room for `room` units (the terminator included) for
  // constructors of other modules: *units receives the room, which must be
  // filled and terminated before the handle is shared. Nil (and *units null)
  // for room 0 or no memory.
  static UnicodeString withRoom(size_t room, UCChar **units);

  const UCChar *units() const { return block_ ? block_->units : nullptr; }
  size_t length() const { return block_ ? UCSTRlen(block_->units) : 0; }
  bool isNil() const { return block_ == nullptr; }
  // Handles sharing the block (0 for nil).
  int shareCount() const { return block_ ? block_->refs : 0; }

  // Difference of the first differing units (this minus text). Nil with a
  // null text is 0, nil with a text -1, a string with a null text 1.
  int compare(const UCChar *text) const;
  int compareN(const UCChar *text, size_t n) const;
  // Nil equals nothing, not even a null text.
  bool equals(const UCChar *text) const;
  bool greaterThan(const UCChar *text) const;
  bool lessThan(const UCChar *text) const;
  int compare(const UnicodeString &s) const { return compare(s.units()); }
  int compareN(const UnicodeString &s, size_t n) const { return compareN(s.units(), n); }
  bool equals(const UnicodeString &s) const { return equals(s.units()); }
  bool greaterThan(const UnicodeString &s) const { return greaterThan(s.units()); }
  bool lessThan(const UnicodeString &s) const { return lessThan(s.units()); }

  // At most size - 1 units and a terminator (a nil string writes an empty
  // text); nothing for a null destination or a size of 0 or less.
  UCChar *copyTo(UCChar *dst, int size) const;
  // This text followed by text (nil and null count as empty); nil when both
  // are empty or without memory.
  UnicodeString concat(const UCChar *text) const;
  UnicodeString concat(const UnicodeString &s) const { return concat(s.units()); }
  // Optional minus sign and decimal digits; digits that would pass
  // 2147483647 are ignored (so 2147483648 gives 214748364). Nil gives 0.
  int32_t toInteger() const;
  // A new block with a copy of the text (nil stays nil).
  UnicodeString clone() const;
  // Releases the block; the handle becomes nil.
  void release() noexcept;

private:
  explicit UnicodeString(UnicodeStringBlock *block) : block_(block) {}
  static UnicodeString fromInteger(uint32_t magnitude, bool negative, int radix);
  UnicodeStringBlock *block_;
};

// A message argument: a name and a value, sharing the strings given.
class NamedArg {
public:
  static const NamedArg Nil;

  constexpr NamedArg() noexcept = default;
  NamedArg(const UnicodeString &name_, const UnicodeString &value_)
      : name(name_), value(value_) {}

  UnicodeString name;
  UnicodeString value;
};

// A value of two 32-bit words; only its zero constant is used.
struct UnicodeSubString {
  static const UnicodeSubString Nil;
  uint32_t words[2];
};

#endif
