// Small helpers shared by the test programs.
#ifndef KYT_TESTS_TESTUTIL_H
#define KYT_TESTS_TESTUTIL_H

#include <kyt/status.h>
#include "status/kytassert.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kyttest {

// A library's file suffix on this target (the runtime names ".dll", which
// is looked up as ".so" on posix).
#ifdef _WIN32
const char kLibrarySuffix[] = ".dll";
#else
const char kLibrarySuffix[] = ".so";
#endif

// A runtime path (backslashes) in the host's form.
inline std::string native(std::string path) {
#ifndef _WIN32
  for (char &c : path)
    if (c == '\\') c = '/';
#endif
  return path;
}

// A host path in the runtime's form (backslashes).
inline std::string runtimeForm(std::string path) {
  for (char &c : path)
    if (c == '/') c = '\\';
  return path;
}

// A fresh directory of the test's own, removed with its contents at the end.
class ScratchDir {
public:
  ScratchDir() {
    std::random_device rd;
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("kyt-test-" + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  // The directory (or a name inside it) in the runtime's form.
  std::string path(const std::string &name = "") const {
    std::string p = runtimeForm(path_.string());
    return name.empty() ? p : p + "\\" + name;
  }
  // Writes a file inside the directory; returns its runtime path.
  std::string write(const std::string &name, const std::string &content) const {
    std::ofstream(native(path(name)), std::ios::binary) << content;
    return path(name);
  }

private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string &runtimePath, const std::string &content) {
  std::ofstream(native(runtimePath), std::ios::binary) << content;
}

inline std::string readFile(const std::string &runtimePath) {
  std::ifstream in(native(runtimePath), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For a death test's child: a check that records its failure on the
// standard error stream, and a runner that destroys the body's scratch
// objects before the child ends (with 0, or 3 when a check failed).
//   EXPECT_EXIT(runChild([](Checks &check) { ...; check(cond, "what"); }),
//               testing::ExitedWithCode(0), "");
// Reports a failed check of a child process; the child exits with 3.
struct Checks {
  bool ok = true;
  void operator()(bool cond, const char *what) {
    if (!cond) {
      fprintf(stderr, "FAILED: %s\n", what);
      ok = false;
    }
  }
};

// Runs body in the current (child) process with its scratch objects, which
// are destroyed before the child ends.
template <class F> void runChild(F body) {
  bool ok;
  {
    Checks check;
    body(check);
    ok = check.ok;
  }
  _Exit(ok ? 0 : 3);
}

// How OSabort ends the process (a failed assertion answered No, or asked
// nothing under the quiet flag): SIGABRT on posix; on win32 the C run-time's
// abort, which ends with status 3.
inline bool endedByAbort(int status) {
#ifdef _WIN32
  return testing::ExitedWithCode(3)(status);
#else
  return testing::KilledBySignal(SIGABRT)(status);
#endif
}

// For a death test's child: a failed assertion asks its question on the
// standard error stream and is answered No, so the test sees which source
// file raised it. (Under the quiet flag it would end the process silently.)
inline int answerNo(const char *text, const char *caption, int) {
  fprintf(stderr, "%s: %s\n", caption, text);
  return 0;
}
inline void assertionsAnswerNo() {
  kyt::detail::setAssertQuestion(answerNo);
  KytAssertSetQuiet(0);
}

#ifndef _WIN32
// Two pages, the second unreadable: a text put at the end of the first
// makes a reader that looks past its terminator fault.
class PageEnd {
public:
  PageEnd() : page_((size_t)sysconf(_SC_PAGESIZE)) {
    void *map = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    map_ = static_cast<char *>(map);
    if (mprotect(map_ + page_, page_, PROT_NONE) != 0) {
      munmap(map_, 2 * page_);
      map_ = nullptr;
    }
  }
  ~PageEnd() {
    if (map_) munmap(map_, 2 * page_);
  }
  PageEnd(const PageEnd &) = delete;
  PageEnd &operator=(const PageEnd &) = delete;

  bool ok() const { return map_ != nullptr; }
  // The readable page.
  char *page() const { return map_; }
  size_t size() const { return page_; }
  // A copy of the n bytes of text whose terminator is the readable page's
  // last byte.
  char *atEnd(const char *text, size_t n) {
    char *at = map_ + page_ - n - 1;
    memcpy(at, text, n);
    at[n] = '\0';
    return at;
  }

private:
  size_t page_;
  char *map_ = nullptr;
};
#endif

} // namespace kyttest

// Expects statement to fail an assertion raised in the runtime's source file
// file (a regular expression such as "osfile\\.cpp"), which ends the process
// as OSabort does.
#define KYT_EXPECT_ASSERTION(statement, file)                                   \
  EXPECT_EXIT(                                                                 \
      {                                                                        \
        kyttest::assertionsAnswerNo();                                         \
        statement;                                                             \
      },                                                                       \
      kyttest::endedByAbort, "Assertion failure: Assertion failed: file .*" file ", line ")

#endif
