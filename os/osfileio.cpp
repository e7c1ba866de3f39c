// Streams and descriptors on converted paths, formatted output, and text
// lines with the CR LF convention and a tolerated trailing Ctrl-Z.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

const int kCtrlZ = 26;

// What the last look-ahead of this thread found: in stream, the bytes from
// position `from` up to `to` are all CR, LF or Ctrl-Z and a byte of text
// follows them, so every Ctrl-Z among them is an ordinary character. The
// later Ctrl-Z bytes of the same run are answered from it instead of
// looking ahead again, which would cost the square of the run's length. It
// holds while the reads of the stream go on where the last one stopped
// (`resume`).
struct RunAhead {
  FILE *stream;
  long from, to, resume;
};
thread_local RunAhead runAhead = {nullptr, 0, 0, 0};

// True when only CR, LF and Ctrl-Z follow up to the end of the stream. They
// belong to the end marker then, and the stream is left at its end, so later
// reads meet the end too instead of an empty line; otherwise the position is
// restored. A stream that cannot tell its position has no look-ahead, and the
// Ctrl-Z is then an ordinary character.
bool onlyLineEndsRemain(FILE *stream) {
  long here = ftell(stream);
  if (here < 0) return false;
  RunAhead &run = runAhead;
  if (run.stream == stream && here > run.from && here <= run.to) return false;
  int c;
  while ((c = PLATfgetc(stream)) != EOF)
    if (c != '\r' && c != '\n' && c != kCtrlZ) break;
  if (c == EOF) return true;
  run = {stream, here - 1, ftell(stream) - 1, here};
  clearerr(stream);
  PLATfseek(stream, here, SEEK_SET);
  return false;
}

} // namespace

extern "C" {

FILE *OSfopen(const char *path, const char *mode) {
  char native[OS_PATH_MAX];
  if (!mode || !_OSconvertPath(path, native)) return nullptr;
  return PLATfopen(native, mode);
}

int OSfclose(FILE *stream) { return PLATfclose(stream); }
int OSfflush(FILE *stream) { return fflush(stream); }

size_t OSfread(FILE *stream, void *buffer, size_t n) { return PLATfread(stream, buffer, n); }

size_t OSfwrite(FILE *stream, const void *data, size_t n) {
  return PLATfwrite(stream, data, n);
}

long OSfseek(FILE *stream, long offset, int origin) {
  if (PLATfseek(stream, offset, origin) != 0) return -1;
  return ftell(stream);
}

// The runtime's open flags are the platform's.
static_assert(+OS_O_RDONLY == PLAT_O_RDONLY && +OS_O_WRONLY == PLAT_O_WRONLY &&
                  +OS_O_RDWR == PLAT_O_RDWR && +OS_O_APPEND == PLAT_O_APPEND &&
                  +OS_O_CREAT == PLAT_O_CREAT && +OS_O_TRUNC == PLAT_O_TRUNC &&
                  +OS_O_EXCL == PLAT_O_EXCL && +OS_O_TEXT == PLAT_O_TEXT &&
                  +OS_O_BINARY == PLAT_O_BINARY,
              "OS_O_* and PLAT_O_* differ");

int OSopen(const char *path, int flags) { return OSopenMode(path, flags, 0600); }

int OSopenMode(const char *path, int flags, unsigned mode) {
  char native[OS_PATH_MAX];
  if (!_OSconvertPath(path, native)) return -1;
  return PLATopen(native, flags, (int)mode);
}

int OSclose(int fd) { return PLATclose(fd); }
int OSread(int fd, void *buffer, unsigned n) { return PLATread(fd, buffer, n); }
int OSwrite(int fd, const void *data, unsigned n) { return PLATwrite(fd, data, n); }
long OSlseek(int fd, long offset, int origin) { return PLATlseek(fd, offset, origin); }

int OSfprintf(FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

int OSfprintfLine(FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stream, format, ap);
  va_end(ap);
  return OSwriteLine(stream, "") < 0 ? -1 : n;
}

int OSwriteLine(FILE *stream, const char *text) {
  if (!stream || !text) return -1;
  for (const char *p = text; *p; p++)
    if (fputc((unsigned char)*p, stream) == EOF) return -1;
  if (fputc('\r', stream) == EOF || fputc('\n', stream) == EOF) return -1;
  return (int)strlen(text);
}

int OSreadLine(FILE *stream, char *buffer, int size) {
  // A buffer without room for the terminator cannot take a line.
  if (!stream || !buffer || size < 1) return -1;
  RunAhead &run = runAhead;
  if (run.stream == stream && ftell(stream) != run.resume) run.stream = nullptr;
  int stored = 0;
  bool atEnd = false;
  while (stored < size - 1) {
    int c = PLATfgetc(stream);
    if (c == EOF) {
      atEnd = true;
      break;
    }
    if (c == '\r') {
      int next = PLATfgetc(stream);
      if (next != '\n' && next != EOF) ungetc(next, stream);
      break;
    }
    if (c == '\n') break;
    if (c == kCtrlZ && onlyLineEndsRemain(stream)) {
      atEnd = true;
      break;
    }
    buffer[stored++] = (char)c;
  }
  buffer[stored] = 0;
  if (run.stream == stream) run.resume = ftell(stream);
  return atEnd && stored == 0 ? -1 : stored;
}

} // extern "C"
