// Two pages of memory, the second unreadable, on both targets: data placed
// to end at the first page's end makes code that reads past its end fault.
#ifndef KYT_TESTS_GUARDEDPAGE_H
#define KYT_TESTS_GUARDEDPAGE_H

#include <stddef.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kyttest {

class PageEnd {
public:
  PageEnd() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    map_ = (char *)VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    if (map_ && !VirtualProtect(map_ + page_, page_, PAGE_NOACCESS, &old)) release();
#else
    page_ = (size_t)sysconf(_SC_PAGESIZE);
    void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    map_ = map == MAP_FAILED ? nullptr : (char *)map;
    if (map_ && mprotect(map_ + page_, page_, PROT_NONE) != 0) release();
#endif
  }
  ~PageEnd() { release(); }
  PageEnd(const PageEnd &) = delete;
  PageEnd &operator=(const PageEnd &) = delete;

  bool ok() const { return map_ != nullptr; }
  // The readable page, and its end: the first byte that faults.
  char *page() const { return map_; }
  size_t size() const { return page_; }
  char *end() const { return map_ + page_; }
  // A copy of the n bytes of text whose terminator is the readable page's
  // last byte.
  char *atEnd(const char *text, size_t n) {
    char *at = end() - n - 1;
    memcpy(at, text, n);
    at[n] = '\0';
    return at;
  }

private:
  void release() {
    if (!map_) return;
#if defined(_WIN32)
    VirtualFree(map_, 0, MEM_RELEASE);
#else
    munmap(map_, 2 * page_);
#endif
    map_ = nullptr;
  }

  size_t page_ = 0;
  char *map_ = nullptr;
};

} // namespace kyttest

#endif
