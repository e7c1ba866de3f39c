// Helpers of the thread-creation tests: a controller for created threads,
// start functions made from lambdas, and the table's pending cancels.
#ifndef KYT_TESTS_THRCREATE_CRTEST_H
#define KYT_TESTS_THRCREATE_CRTEST_H

#include "threads/thrtest.h"
#include "threads/thrint.h"

#include <kyt/progress.h>

#include <functional>

namespace kyttest {

inline Controller &testController() {
  static KytStatus status;
  static Controller c(status, nullptr, nullptr);
  return c;
}

// A start function that runs body and returns its result; body must outlive
// the thread.
typedef std::function<int32_t()> Body;
inline int32_t runBody(void *p) { return (*(Body *)p)(); }

// Creates a joinable thread running body; null when creation failed (the
// status says why).
inline KytThread *create(Body &body, KytStatus *status = nullptr) {
  KytStatus s = 1;
  KytThread *t = new KytThread(s, &testController(), runBody, &body);
  if (status) *status = s;
  if (s < 0) {
    delete t;
    return nullptr;
  }
  return t;
}

inline unsigned pendingCancels() {
  KytThreadTable *t = _THRtablePtr.load();
  return t ? t->pendingCancels.load() : 0;
}

// Raises the thread limit for the tests of this program.
struct CreationTest : testing::Test {
  void SetUp() override { ASSERT_GE(KytThread::setThreadLimit(100), 0); }
};

} // namespace kyttest

#endif
