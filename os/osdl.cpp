// Dynamic libraries: loading with the system's search order and looking up
// entry points by name.
#include <kyt/os.h>

#include "platform/platform.h"

extern "C" {

void *OSdlOpen(const char *fileName) {
  if (!fileName) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  return PLATdlOpen(fileName);
}

void *OSdlSym(void *handle, const char *name) {
  if (!handle || !name) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  return PLATdlSym(handle, name);
}

int OSdlClose(void *handle) {
  if (!handle) {
    KYT_ASSERT_FAILED();
    return -1;
  }
  return PLATdlClose(handle);
}

// The loader's own message is not kept; callers print this (empty) text in
// their failure messages.
const char *OSdlError(void) { return ""; }

} // extern "C"
