// Byte strings in the ANSI code page: table-driven comparison and search,
// case and class tables, tokenizers.
#ifndef KYT_STR_H
#define KYT_STR_H

#include <stddef.h>

extern "C" {
// Newly allocated copy (OSalloc); null for a null s or no memory.
char *strsave(const char *s);
// Re-entrant tokenizer: a null s continues at *state.
char *strnexttok(char *s, const char *delimiters, char **state);
}

#endif
