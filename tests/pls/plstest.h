// Fixture of the language-services tests. The program's data directory is a
// scratch directory whose pls.map each test may write anew; the library path
// comes from the settings lookup (the named value pool) and names the
// shipped modules. Every test starts with PLS uninitialized, so the next
// query reads the settings and the mapping file again.
#ifndef KYT_TESTS_PLS_PLSTEST_H
#define KYT_TESTS_PLS_PLSTEST_H

#include <kyt/envpool.h>
#include <kyt/os.h>
#include <kyt/pls.h>

#include "../testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plstest {

// The directories of the shipped modules and of the test-only modules (the
// test program's own directory, as the runtime names it), in the runtime's
// form.
inline std::string shippedDir() { return kyttest::runtimeForm(KYT_MODULE_DIR); }
std::string programDir();
inline std::string testModuleFile(const std::string &name) {
  return kyttest::native(programDir() + "\\ecm\\" + name + kyttest::kLibrarySuffix);
}

// The data directory of the program (made once, at the first call).
const kyttest::ScratchDir &dataDir();

// The mapping file every test starts with: tests/data/pls/pls.map ("enu"
// maps to windows-1252, module cp1252, "jpn" to shift_jis, module sjis, and
// so on) after a line that maps the current locale to windows-1252.
std::string standardMap();
inline std::string mapPath() { return dataDir().path("pls.map"); }

// The library path the settings give (the shipped modules).
const char *settingsLibraryPath();

// The lines a piece of work writes on the standard error stream, where
// reports show without error scopes.
template <class F> std::vector<std::string> reportsOf(F work) {
  testing::internal::CaptureStderr();
  work();
  std::string text = testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The search path a could-not-load warning shows: the library path and PATH.
std::string searchText(const std::string &libraryPath);

// Each test starts from the standard mapping and settings, PLS
// uninitialized.
class PlsTest : public testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  // Writes pls.map and makes the next query read it.
  void useMap(const std::string &content);
  // Removes pls.map and makes the next query find none.
  void useNoMap();
};

// Bytes as a readable text for failure messages.
std::string showBytes(const std::string &bytes);
std::string showUnits(const std::u16string &units);

} // namespace plstest

#endif
