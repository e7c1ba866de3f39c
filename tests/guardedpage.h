// Two pages of memory, the second unreadable: data placed to end at the
// first page's end shows whether code reads past its end (a read there
// faults), on both targets.
#ifndef KYT_TESTS_GUARDEDPAGE_H
#define KYT_TESTS_GUARDEDPAGE_H

#include <stddef.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kyttest {

class GuardedPage {
public:
  GuardedPage() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    map_ = (char *)VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    DWORD old;
    if (map_ && !VirtualProtect(map_ + page_, page_, PAGE_NOACCESS, &old)) map_ = nullptr;
#else
    page_ = (size_t)sysconf(_SC_PAGESIZE);
    void *m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    map_ = m == MAP_FAILED ? nullptr : (char *)m;
    if (map_ && mprotect(map_ + page_, page_, PROT_NONE) != 0) map_ = nullptr;
#endif
  }
  ~GuardedPage() {
#if defined(_WIN32)
    if (map_) VirtualFree(map_, 0, MEM_RELEASE);
#else
    if (map_) munmap(map_, 2 * page_);
#endif
  }
  GuardedPage(const GuardedPage &) = delete;
  GuardedPage &operator=(const GuardedPage &) = delete;

  // The end of the readable page: the first byte that faults.
  char *end() const { return map_ + page_; }
  bool ok() const { return map_ != nullptr; }

private:
  size_t page_ = 0;
  char *map_ = nullptr;
};

} // namespace kyttest

#endif
