// Helpers of the resource-manager tests: a fresh manager per test, the test
// resource libraries, and the log read back.
#ifndef KYT_TESTS_RESOURCES_RMGRTEST_H
#define KYT_TESTS_RESOURCES_RMGRTEST_H

#include <kyt/os.h>
#include "platform/platform.h"
#include <kyt/resources.h>
#include "resources/rmgrint.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rmgrtest {

using kyttest::kLibrarySuffix;

// A test resource library in the runtime's form, named with ".dll" as the
// runtime names it.
inline std::string libraryPath(const std::string &name) {
  return kyttest::runtimeForm(std::string(KYT_RESLIB_DIR) + "/" + name + ".dll");
}

// The library's file as the host names it.
inline std::string libraryFile(const std::string &name) {
  return kyttest::native(std::string(KYT_RESLIB_DIR) + "/" + name + kLibrarySuffix);
}

inline std::vector<std::string> lines(const std::string &text) {
  std::vector<std::string> out;
  size_t start = 0, at;
  while ((at = text.find("\r\n", start)) != std::string::npos) {
    out.push_back(text.substr(start, at - start));
    start = at + 2;
  }
  return out;
}

// The lines of the log at the host path, without their "RMGR (0x...):"
// prefix.
inline std::vector<std::string> logMessages(const std::string &path) {
  std::vector<std::string> out;
  for (const std::string &l : lines(kyttest::readFile(path))) {
    size_t colon = l.find("):");
    out.push_back(colon == std::string::npos ? l : l.substr(colon + 2));
  }
  return out;
}

inline bool contains(const std::vector<std::string> &v, const std::string &s) {
  for (const std::string &x : v)
    if (x == s) return true;
  return false;
}

// Each test starts from no manager and leaves none behind; modules it adds
// by hand (not owned by the manager) are unloaded after the manager goes.
class RmgrTest : public testing::Test {
protected:
  void SetUp() override { _RMGRterminate(); }
  void TearDown() override {
    _RMGRterminate();
    _RMGRsetProgramModule(nullptr);
    for (PlatModule m : loaded_) PLATfreeLibrary(m);
  }
  // Loads a test library, unloaded at the end of the test.
  PlatModule load(const std::string &name) {
    PlatModule m = PLATloadLibrary(libraryPath(name).c_str());
    EXPECT_NE(m, nullptr) << name;
    if (m) loaded_.push_back(m);
    return m;
  }
  // Loads a test library and adds it as the newest module.
  PlatModule addLibrary(const std::string &name) {
    PlatModule m = load(name);
    if (m) {
      EXPECT_EQ(_RMGRaddModule(m), 0) << name;
    }
    return m;
  }
  RmgrGroup *group(const char *name) {
    RmgrGroup *g = nullptr;
    EXPECT_EQ(RMGRgetGroup(name, &g), 0) << name;
    return g;
  }
  // Message number of group g, or "failed" when the lookup fails.
  static std::string text(RmgrGroup *g, int number) {
    char buf[2048];
    return RMGRgetString(g, number, buf, sizeof buf) < 0 ? "failed" : std::string(buf);
  }

private:
  std::vector<PlatModule> loaded_;
};

} // namespace rmgrtest

#endif
