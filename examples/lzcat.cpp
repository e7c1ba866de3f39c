// lzcat: writes the contents of a file to standard output. FILEopen reads a
// block-compressed file (made with lzpack) as its uncompressed contents and
// any other file as it is.
//
//   lzcat <file>
#include <kyt/files.h>
#include <kyt/os.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char **argv) {
  OSinitialize(nullptr);
  if (argc != 2) {
    fputs("usage: lzcat <file>\n", stderr);
    OSexit(2);
  }
  File *file = FILEopen(argv[1], OS_O_RDONLY | OS_O_BINARY);
  if (!file) {
    fprintf(stderr, "lzcat: %s: %s\n", argv[1], strerror(errno));
    OSexit(1);
  }
  char buffer[16384];
  int n;
  while ((n = file->read(buffer, 1, sizeof buffer)) > 0) fwrite(buffer, 1, (size_t)n, stdout);
  file->close();
  delete file;
  if (n < 0) {
    fprintf(stderr, "lzcat: %s: the file is damaged\n", argv[1]);
    OSexit(1);
  }
  OSexit(0);
}
