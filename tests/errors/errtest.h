// Fixture of the error manager's tests: the thread's display is recorded and
// the log goes to a fully buffered file of a scratch directory.
#ifndef KYT_TESTS_ERRORS_ERRTEST_H
#define KYT_TESTS_ERRORS_ERRTEST_H

#include <kyt/errors.h>
#include <kyt/os.h>

#include "../testutil.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <stdio.h>

#include <string>
#include <vector>

namespace errtest {

// One call of a display function.
struct Shown {
  bool hasName;
  std::string name;
  std::string text;
  int number;
  bool operator==(const Shown &o) const {
    return hasName == o.hasName && name == o.name && text == o.text && number == o.number;
  }
};

inline std::ostream &operator<<(std::ostream &os, const Shown &s) {
  return os << "{" << (s.hasName ? "\"" + s.name + "\"" : std::string("null")) << ", \""
            << s.text << "\", " << s.number << "}";
}

inline void record(void *data, const char *name, const char *text, int number) {
  static_cast<std::vector<Shown> *>(data)->push_back(
      {name != nullptr, name ? name : "", text ? text : "", number});
}

// A shown line with a name (named) or without (null name).
inline Shown named(const std::string &name, const std::string &text, int number) {
  return {true, name, text, number};
}
inline Shown unnamed(const std::string &text, int number) { return {false, "", text, number}; }

class ErrorsTest : public testing::Test {
protected:
  void SetUp() override {
    OSinitialize(KYT_TEST_DATA); // the class prefixes load once it is set
    ERRgetThreadDisplay(nullptr, &savedFunction_, &savedData_);
    ERRsetThreadDisplay(nullptr, record, &shown);
    logPath_ = scratch_.path("errors.log");
    log_ = fopen(kyttest::native(logPath_).c_str(), "wb");
    ASSERT_NE(log_, nullptr);
    setvbuf(log_, logBuffer_, _IOFBF, sizeof logBuffer_); // only a flush shows lines
    ERRsetLogFile(nullptr, log_);
  }
  void TearDown() override {
    ERRsetLogFile(nullptr, nullptr);
    ERRsetThreadDisplay(nullptr, savedFunction_, savedData_);
    if (log_) fclose(log_);
  }
  // The log as another reader of the file sees it now.
  std::string logOnDisk() const { return kyttest::readFile(logPath_); }
  // The log with everything written so far.
  std::string logText() {
    fflush(log_);
    return logOnDisk();
  }

  std::vector<Shown> shown;
  kyttest::ScratchDir scratch_;

private:
  ErrDisplayFunction savedFunction_ = nullptr;
  void *savedData_ = nullptr;
  std::string logPath_;
  FILE *log_ = nullptr;
  char logBuffer_[16384];
};

} // namespace errtest

#endif
