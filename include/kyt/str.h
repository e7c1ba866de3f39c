// Byte strings in the ANSI code page: table-driven comparison and search,
// case and class tables, tokenizers; multibyte and Shift-JIS text.
//
// A translation table holds 256 bytes; entry c is the byte that character c
// stands for in comparisons and copies. Comparisons look both characters up
// through the table and compare the looked-up bytes as signed 8-bit values.
// A null table stands for the identity. Every function accepts null
// arguments and answers them with a null result or a fixed comparison value.
#ifndef KYT_STR_H
#define KYT_STR_H

#include <stddef.h>

// Bits of the class table strItab_global.
enum {
  STR_CLASS_UPPER = 0x01,
  STR_CLASS_LOWER = 0x02,
  STR_CLASS_PUNCT = 0x04,
  STR_CLASS_SPACE = 0x08,
  STR_CLASS_DIGIT = 0x10,
  STR_CLASS_CONTROL = 0x20,
  STR_CLASS_NBSP = 0x40,
};

// Multibyte text: the kind that means "the kind last asked for".
enum { MBC_KIND_REMEMBERED = 16 };

// Flags of MBCsjisToSingleByte.
enum {
  MBC_FOLD_SYMBOLS = 0x01,   // full-width symbols to ASCII or half-width forms
  MBC_FOLD_DIGITS = 0x02,    // full-width digits to ASCII
  MBC_FOLD_LETTERS = 0x04,   // full-width Latin letters to ASCII
  MBC_FOLD_KATAKANA = 0x08,  // katakana and the sound marks to half-width kana
  MBC_FOLD_HIRAGANA = 0x10,  // hiragana to half-width kana
  MBC_REPORT = 0x20,         // report every double-byte character left unfolded
  MBC_TO_UPPER = 0x40,       // ASCII letters, and folded small letters, to capitals
  MBC_WIDE_TO_UPPER = 0x80,  // full-width small letters to capitals (full-width
                             // ones without MBC_FOLD_LETTERS)
  MBC_TO_LOWER = 0x100,      // ASCII letters, and folded capitals, to small letters
  MBC_WIDE_TO_LOWER = 0x200, // full-width capitals to small letters (full-width
                             // ones without MBC_FOLD_LETTERS)
  MBC_NORMALIZE = 0x30F,     // what MBCnormalize folds Shift-JIS text with
};

// Class bits of a multibyte character.
enum {
  MBC_CLASS_IGNORE = 0x80,
  MBC_CLASS_SEPARATOR = 0x40,
  MBC_CLASS_PUNCT = 0x20, // punctuation or symbol
  MBC_CLASS_WORD = 0x10,
  MBC_CLASS_NO_BREAK_BEFORE = 0x08,
  MBC_CLASS_NO_BREAK_AFTER = 0x04,
  MBC_CLASS_DOUBLE = 0x02, // a lead byte, or part of a double-byte script
  MBC_CLASS_HALF_KANA = 0x01,
};

// Script kinds of a multibyte character.
enum {
  MBC_SCRIPT_LATIN = 1,
  MBC_SCRIPT_HALF_KANA = 2,
  MBC_SCRIPT_WIDE_LATIN = 3, // full-width digits and Latin letters
  MBC_SCRIPT_HIRAGANA = 4,
  MBC_SCRIPT_KATAKANA = 5,   // with the prolonged sound mark
  MBC_SCRIPT_GREEK = 6,
  MBC_SCRIPT_CYRILLIC = 7,
  MBC_SCRIPT_KANJI = 8,
  MBC_SCRIPT_OTHER = 9,
};

// One named translation table read from the locale directory.
typedef struct NamedXlateTable {
  char name[64];
  unsigned char table[256];
} NamedXlateTable;

extern "C" {

// ---- the process-wide tables ----------------------------------------------
// Each points at a statically initialised 256-byte table that the loaders
// below may overwrite in place.
extern unsigned char *strXtab_lower;
extern unsigned char *strXtab_upper;
extern unsigned char *strXtab_same;
extern unsigned char *strItab_global;

unsigned char *strXgetUpper(void);
unsigned char *strXgetLower(void);
unsigned char *strXgetSame(void);
unsigned char *strIgetGlobal(void);

// ---- table-driven functions ---------------------------------------------------
// A null a gives -1, else a null b gives 1; when one string ends first the
// longer one is greater.
int strxcmp(const unsigned char *table, const char *a, const char *b);
// At most n characters; n <= 0 gives 0. A null argument is also reported on
// the standard error stream.
int strxncmp(const unsigned char *table, const char *a, const char *b, int n);
// Compares the common tail of both strings (the longer one's leading excess
// is skipped).
int strxrcmp(const unsigned char *table, const char *a, const char *b);

// Searches: null when any string argument is null or empty.
char *strxchr(const unsigned char *table, const char *s, int c);
char *strxrchr(const unsigned char *table, const char *s, int c);
char *strxstr(const unsigned char *table, const char *s, const char *pattern);
char *strxrstr(const unsigned char *table, const char *s, const char *pattern);
// Whole-word forms: the occurrence starts at the beginning of s or after a
// character of delimiters and ends at the end of s or before one.
char *strxstrw(const unsigned char *table, const char *s, const char *pattern,
               const char *delimiters);
char *strxrstrw(const unsigned char *table, const char *s, const char *pattern,
                const char *delimiters);

// Translation in place; return s.
char *strxlate(const unsigned char *table, char *s);
char *strxnlate(const unsigned char *table, char *s, int n);
// Translated copies; return dst. strxncpy writes at most n (at least 1)
// characters and adds no terminator when it wrote n of them.
char *strxcpy(const unsigned char *table, char *dst, const char *src);
char *strxncpy(const unsigned char *table, char *dst, const char *src, int n);
char *strxcat(const unsigned char *table, char *dst, const char *src);
// Appends at most n (at least 1) translated characters and always terminates
// dst, which must hold strlen(dst) + n + 1 bytes.
char *strxncat(const unsigned char *table, char *dst, const char *src, int n);
// Newly allocated (OSalloc) translated copy; a null table gives a plain copy.
char *strxdup(const unsigned char *table, const char *s);

// ---- plain functions ----------------------------------------------------------
// Newly allocated (OSalloc) copy; null for a null s or no memory.
char *strsave(const char *s);
char *strrev(char *s);
char *strsearch(const char *s, const char *pattern);
char *strrsearch(const char *s, const char *pattern);
char *strsearchw(const char *s, const char *pattern, const char *delimiters);
char *strrsearchw(const char *s, const char *pattern, const char *delimiters);

// Copies src into dst, replacing the occurrences of pattern numbered first to
// last (from 1; a negative last means no upper limit) by replacement. Null
// when any argument is null or src or pattern is empty. dst must be large
// enough: the runtime's own callers use strnsubst.
char *strsubst(char *dst, const char *src, const char *replacement,
               const char *pattern, int first, int last);
// The same into a buffer of size bytes: the result is cut to size - 1
// characters and terminated, and null is returned when it did not fit.
char *strnsubst(char *dst, size_t size, const char *src, const char *replacement,
                const char *pattern, int first, int last);

// Splits text at delimiters into count fields of size bytes each, laid out
// one after another in fields (field i at fields + i * size). Returns the
// number of fields filled.
int strsplit(const char *text, char *fields, int count, int size,
             const char *delimiters, int skipEmpty);

// Re-entrant tokenizer: a null s continues at *state.
char *strnexttok(char *s, const char *delimiters, char **state);
// Returns the next run of characters that belong to set.
char *strtokof_r(char *s, const char *set, char **state);
// The same with one process-wide state; not safe when two threads use it.
char *strtokof(char *s, const char *set);

// Copy min(len, n) characters (n < 0: len) with strncpy; strncpyz then
// terminates after them. Nothing for null arguments or a negative len.
char *strncpymin(char *dst, const char *src, int len, int n);
char *strncpyz(char *dst, const char *src, int len, int n);

// Copies src into dst dropping every pair of quote characters (a character
// of quotes closed by the same character); writes at most capacity
// characters and a terminator.
char *strunquote(const char *src, const char *quotes, char *dst, int capacity);
// Searches outside quoted sections (a section runs from a quote character to
// the next identical one).
char *strqchr(const char *s, int c, const char *quotes);
char *strqpbrk(const char *s, const char *set, const char *quotes);
// Re-entrant tokenizer splitting at delimiters outside quoted sections.
char *strqtok(char *s, const char *delimiters, char **state, const char *quotes);

// ---- tables from files ----------------------------------------------------------
// Once per process: reads the tables of the locale directory below the data
// directory and builds the multibyte tables; frees them at exit.
void strInitTables(void);
void strReadTables(const char *dataDir);
// Both return 1 when the file was read and 0 when it cannot be opened.
int strReadXlateFile(unsigned char *table, const char *path, NamedXlateTable *namedOut);
int strReadClassFile(unsigned char *table, int bit, const char *path,
                     NamedXlateTable *namedOut);
// The last named table whose name equals name without regard to case.
unsigned char *strFindXlateTable(const char *name);
void strFreeTables(void);
// Rebuilds the four tables from the C library's current locale.
void strResetTables(void);

// ---- multibyte text -----------------------------------------------------------
// Shift-JIS is encoding kind 8, Japanese EUC kind 10 (OS_ENC_SJIS, OS_ENC_EUCJP).
// Kind MBC_KIND_REMEMBERED asks MBCisLeadByte for the kind it was last
// asked with.
//
// Lead bytes: Shift-JIS 0x81-0x9F and 0xE0-0xFC, EUC 0x8E-0x8F and 0xA1-0xF4;
// other kinds have none. Remembers every kind but MBC_KIND_REMEMBERED.
int MBCisLeadByte(int kind, int byte);
// Enables the folding of the symbols of row 0x81 (flags MBC_FOLD_SYMBOLS and,
// for the sound marks, MBC_FOLD_KATAKANA); strInitTables calls it.
void MBCinitTables(void);
// Folds Shift-JIS text into single-byte forms as flags ask (MBC_*) and
// terminates destination, which may be source (the output is never longer).
// A lead byte just before the end is copied alone. Returns destination.
char *MBCsjisToSingleByte(const char *source, char *destination, int flags);
// Folds text in place for comparison: kinds 0 and 1 through strXtab_lower,
// kind 8 with MBC_NORMALIZE; other kinds (and negative ones) leave it.
char *MBCnormalize(char *text, int kind);

// Character classes (MBC_CLASS_* bits); kindOut (may be null) receives the
// script kind (MBC_SCRIPT_*).
int MBCsingleClass(int byte, int *kindOut);
// code is a 16-bit Shift-JIS code (first byte high).
int MBCdoubleClass(int code, int *kindOut);
// The single-byte class for kind 8 and for ASCII bytes; any other byte is a
// Latin word character.
int MBCcharClass(int kind, int byte, int *kindOut);
// The double-byte class for kind 8; otherwise a word character of script
// MBC_SCRIPT_OTHER.
int MBCwideCharClass(int kind, int code, int *kindOut);
// Whether a line may break before the next character.
int MBCcanBreak(int nextClass, int nextKind, int previousClass, int previousKind);
// The next word of text from byte position: its start (or the end of the
// text when there is none), and in *endOut (may be null) where the scan
// stopped. A word is a run of characters of one script kind; ignorable
// characters are skipped, punctuation and separators end it.
int MBCnextWord(int kind, const char *text, int position, int *endOut);
}

#endif
