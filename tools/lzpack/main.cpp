// lzpack: packs a file into the block-compressed format, or unpacks one.
//
//   lzpack [-b blocksize] [-l level] input output   pack (default 32768, 6)
//   lzpack -d input output                          unpack
#include <kyt/files.h>
#include "lzpack.h"
#include <kyt/os.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

int usage() {
  fprintf(stderr, "usage: lzpack [-b blocksize] [-l level] input output\n"
                  "       lzpack -d input output\n"
                  "  -b  uncompressed bytes per block, 1 to 65535 (default 32768)\n"
                  "  -l  zlib compression level, 0 to 9 (default 6)\n"
                  "  -d  unpack a block-compressed file\n");
  return 2;
}

bool number(const char *text, long lo, long hi, long &value) {
  char *end;
  value = strtol(text, &end, 10);
  return *text && !*end && value >= lo && value <= hi;
}

int unpack(const char *input, const char *output) {
  File *file = FILEopen(input, OS_O_RDONLY | OS_O_BINARY);
  if (!file) {
    fprintf(stderr, "lzpack: %s: cannot open, or not a readable compressed file\n", input);
    return 1;
  }
  int rc = 0;
  CompressedFile *packed = dynamic_cast<CompressedFile *>(file);
  FILE *out = nullptr;
  if (!packed) {
    fprintf(stderr, "lzpack: %s: not a block-compressed file\n", input);
    rc = 1;
  } else if (!(out = fopen(output, "wb"))) {
    fprintf(stderr, "lzpack: %s: cannot create\n", output);
    rc = 1;
  } else {
    static char chunk[65536];
    int got;
    while ((got = packed->read(chunk, 1, sizeof chunk)) > 0)
      if (fwrite(chunk, 1, (size_t)got, out) != (size_t)got) break;
    if (got < 0) {
      fprintf(stderr, "lzpack: %s: corrupt block at offset %ld\n", input, packed->tell());
      rc = 1;
    } else if (got > 0 || fflush(out) != 0) {
      fprintf(stderr, "lzpack: %s: write failed\n", output);
      rc = 1;
    }
  }
  if (out && fclose(out) != 0) rc = 1;
  file->close();
  delete file;
  return rc;
}

} // namespace

int main(int argc, char **argv) {
  LZPoptions options;
  bool unpacking = false;
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1]; i++) {
    long v;
    if (strcmp(argv[i], "-d") == 0) {
      unpacking = true;
    } else if (strcmp(argv[i], "-b") == 0 && i + 1 < argc && number(argv[i + 1], 1, 65535, v)) {
      options.blockSize = (unsigned)v;
      i++;
    } else if (strcmp(argv[i], "-l") == 0 && i + 1 < argc && number(argv[i + 1], 0, 9, v)) {
      options.level = (int)v;
      i++;
    } else {
      return usage();
    }
  }
  if (argc - i != 2) return usage();
  if (unpacking) return unpack(argv[i], argv[i + 1]);
  if (!LZPpackFile(argv[i], argv[i + 1], options)) {
    fprintf(stderr, "lzpack: cannot pack %s into %s\n", argv[i], argv[i + 1]);
    return 1;
  }
  return 0;
}
