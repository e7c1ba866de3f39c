// The counting allocation wrappers and the block functions.
#include <kyt/base.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>

namespace {
std::atomic<int32_t> allocCount{0};
std::atomic<kyt::detail::AllocFaultHook> faultHook{nullptr};
} // namespace

void kyt::detail::setAllocFaultHook(AllocFaultHook hook) {
  faultHook.store(hook, std::memory_order_release);
}

bool kyt::detail::allocFails() {
  AllocFaultHook hook = faultHook.load(std::memory_order_acquire);
  return hook && hook();
}

extern "C" {

// A failed allocation is counted all the same, as a null from malloc is:
// callers free nothing for it, and the count keeps the described meaning.
void *OSalloc(size_t size) {
  allocCount.fetch_add(1, std::memory_order_relaxed);
  return kyt::detail::allocFails() ? nullptr : malloc(size);
}

void *OScalloc(size_t size) {
  allocCount.fetch_add(1, std::memory_order_relaxed);
  return kyt::detail::allocFails() ? nullptr : calloc(1, size);
}

void *OSrealloc(void *block, size_t size) {
  return kyt::detail::allocFails() ? nullptr : realloc(block, size);
}

void OSfree(void *block) {
  if (block) free(block);
  allocCount.fetch_sub(1, std::memory_order_relaxed);
}

long OSgetAllocCount(void) { return allocCount.load(std::memory_order_relaxed); }

void *OSmemmove(void *dst, const void *src, size_t n) {
  return n ? memmove(dst, src, n) : dst;
}

void *OSmemset(void *dst, int value, size_t n) { return n ? memset(dst, value, n) : dst; }

int OSmemcmp(const void *a, const void *b, size_t n) { return n ? memcmp(a, b, n) : 0; }

} // extern "C"
