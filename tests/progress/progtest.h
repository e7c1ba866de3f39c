// Helpers of the progress tests: the diagnostic lines an action writes with
// VERBOSE set, and measurement reps whose release is counted.
#ifndef KYT_TESTS_PROGRESS_PROGTEST_H
#define KYT_TESTS_PROGRESS_PROGTEST_H

#include <kyt/os.h>
#include <kyt/progress.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

namespace kyttest {

// The lines action reports with VERBOSE set, one string a line.
inline std::vector<std::string> verboseLines(const std::function<void()> &action) {
  OSputenv("VERBOSE", "1");
  testing::internal::CaptureStderr();
  action();
  fflush(stderr);
  std::string out = testing::internal::GetCapturedStderr();
  OSputenv("VERBOSE", "");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = out.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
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
