// The counting allocation wrappers and the block functions.
#include <kyt/base.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>

namespace {
std::atomic<int32_t> allocCount{0};
} // namespace

extern "C" {

void *OSalloc(size_t size) {
  allocCount.fetch_add(1, std::memory_order_relaxed);
  return malloc(size);
}

void *OScalloc(size_t size) {
  allocCount.fetch_add(1, std::memory_order_relaxed);
  return calloc(1, size);
}

void *OSrealloc(void *block, size_t size) { return realloc(block, size); }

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
