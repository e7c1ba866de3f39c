// Helpers of the progress tests: the diagnostic lines an action writes with
// VERBOSE set, and measurement reps whose release is counted.
#ifndef KYT_TESTS_PROGRESS_PROGTEST_H
#define KYT_TESTS_PROGRESS_PROGTEST_H

#include <kyt/errscope.h>
#include <kyt/os.h>
#include <kyt/progress.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kyttest {

// The texts of the entries action adds to the calling thread's current
// error scope with VERBOSE set.
inline std::vector<std::string> verboseLines(const std::function<void()> &action) {
  std::vector<std::string> lines;
  KytStatus status = 1;
  KytErrorScope scope(&status, KytErrorScope::open, 1); // quiet: shows nothing
  EXPECT_EQ(status, KYT__CORE_S_OK);
  OSputenv("VERBOSE", "1");
  action();
  OSputenv("VERBOSE", "");
  for (KytStatus s = scope.first(); s == KYT__CORE_S_OK; s = scope.next()) {
    KytErrorEntry *entry = nullptr;
    scope.currentEntry(&entry);
    std::string line;
    for (const UCChar *u = entry->text; u && *u; u++) line += (char)*u;
    lines.push_back(line);
  }
  return lines;
}

// A reading handed to a channel as a bare rep: its release counts.
struct CountedRep {
  static int released;
  MeasurementRep rep;
  explicit CountedRep(int32_t count)
      : rep{Measurement::Odometer, {count}, 0, (Measurement *)this, count_} {}
  static void count_(Measurement *) { released++; }
};

} // namespace kyttest

#endif
