#!/bin/sh
# Remakes the Shift-JIS fixtures of the Unicode reader tests and their
# expected units. Run once on a posix machine with glibc's iconv; the files
# it writes are kept, so no test needs iconv. CP932 is the reference: glibc's
# SHIFT_JIS and SJIS read 0x5C, 0x7E and 0x8160 as U+00A5, U+203E and U+301C
# and refuse 0x8740.
set -e
cd "$(dirname "$0")"
# Kanji, kana, a backslash (0x5C), a tilde (0x7E), a wave dash (0x8160), a
# circled one (0x8740, NEC row 13), half-width katakana, CR LF line ends.
printf '\223\372\226\173\214\352 text\r\n\203p\203X C:\\dir ~ \201\140 \207\100\r\n\261\262\263 end\r\n' > sjis-crlf.txt
# The same text with a Ctrl-Z as its last byte.
{ cat sjis-crlf.txt; printf '\032'; } > sjis-ctrlz.txt
iconv -f CP932 -t UTF-16LE sjis-crlf.txt > sjis-crlf.utf16le
