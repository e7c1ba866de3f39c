// The C library's stream calls, the same on both targets, through the fault
// table. A stream on which a call was failed stays failed, as a stream on a
// broken device does: its later reads, writes and seeks fail too, and its
// error indicator is set until it is closed.
#include "platform.h"
#include "platfault.h"

namespace {

// The stream a fault was injected on (one at a time is enough for tests).
std::atomic<FILE *> brokenStream{nullptr};

bool fails(FILE *stream, PlatFaultPoint point) {
  if (brokenStream.load(std::memory_order_relaxed) == stream) {
    errno = EIO;
    return true;
  }
  if (!platFails(point)) return false;
  brokenStream.store(stream, std::memory_order_relaxed);
  return true;
}

} // namespace

// Only that stream's mark is cleared: a load and a store could clear the
// mark another thread has just put on another stream.
void platForgetStream(FILE *stream) {
  if (!stream) return;
  FILE *expected = stream;
  brokenStream.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
}

extern "C" {

size_t PLATfread(FILE *stream, void *buffer, size_t n) {
  return fails(stream, PLAT_FAULT_READ) ? 0 : fread(buffer, 1, n, stream);
}

size_t PLATfwrite(FILE *stream, const void *data, size_t n) {
  return fails(stream, PLAT_FAULT_WRITE) ? 0 : fwrite(data, 1, n, stream);
}

int PLATfgetc(FILE *stream) { return fails(stream, PLAT_FAULT_READ) ? EOF : fgetc(stream); }

int PLATfseek(FILE *stream, long offset, int origin) {
  return fails(stream, PLAT_FAULT_SEEK) ? -1 : fseek(stream, offset, origin);
}

int PLATferror(FILE *stream) {
  return ferror(stream) || brokenStream.load(std::memory_order_relaxed) == stream;
}

int PLATfclose(FILE *stream) {
  platForgetStream(stream);
  return fclose(stream);
}

} // extern "C"
