// Interim stream functions for the settings lookup until the file-system
// layer (osfsys, osfileio) lands; they follow its contract: runtime paths,
// the C library's streams, text lines with CR LF and a trailing Ctrl-Z.
#include "os.h"

#include <stdio.h>
#include <string.h>

extern "C" {

FILE *OSfopen(const char *path, const char *mode) {
  if (!path || !mode) return nullptr;
  char host[256];
  size_t n = strlen(path);
  if (n >= sizeof host) n = sizeof host - 1;
  memcpy(host, path, n);
  host[n] = 0;
#ifndef _WIN32
  for (char *c = host; *c; c++)
    if (*c == '\\') *c = '/';
#endif
  return fopen(host, mode);
}

int OSfclose(FILE *stream) { return stream ? fclose(stream) : -1; }

static bool onlyLineEndsLeft(FILE *stream) {
  long pos = ftell(stream);
  int c;
  bool only = true;
  while ((c = getc(stream)) != EOF)
    if (c != '\r' && c != '\n' && c != 26) {
      only = false;
      break;
    }
  fseek(stream, pos, SEEK_SET);
  return only;
}

int OSreadLine(FILE *stream, char *buffer, int size) {
  if (!stream || !buffer || size < 0) return -1;
  int n = 0;
  bool eof = false;
  while (n < size - 1) {
    int c = getc(stream);
    if (c == EOF) {
      eof = true;
      break;
    }
    if (c == '\r') {
      int d = getc(stream);
      if (d != '\n' && d != EOF) ungetc(d, stream);
      break;
    }
    if (c == '\n') break;
    if (c == 26 && onlyLineEndsLeft(stream)) {
      fseek(stream, 0, SEEK_END);
      eof = true;
      break;
    }
    buffer[n++] = (char)c;
  }
  if (size > 0) buffer[n] = 0;
  return eof && n == 0 ? -1 : n;
}
}
