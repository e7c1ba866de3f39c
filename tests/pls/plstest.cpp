// The language-services fixture: data directory, settings, mapping file.
#include "plstest.h"

#include <stdio.h>
#include <stdlib.h>

namespace plstest {

const kyttest::ScratchDir &dataDir() {
  // Built at the first call and kept until the process ends, so every caller gets the same
  // directory.
  static kyttest::ScratchDir dir;
  return dir;
}

std::string standardMap() {
  return std::string("locale ") + OSgetSystemLanguage() + " english windows-1252\n" +
         kyttest::readFile(KYT_TEST_DATA "/pls/pls.map");
}

std::string programDir() {
  char *dir = OSgetProgramDir();
  // The text is copied before OSfree lets the buffer go; a null directory gives an empty string.
  std::string d = dir ? dir : "";
  OSfree(dir);
  return d;
}

const char *settingsLibraryPath() {
  // The static string owns the characters, so the returned pointer stays valid after the call.
  static const std::string path = shippedDir();
  return path.c_str();
}

std::string searchText(const std::string &libraryPath) {
  const char *host = OSgetSearchPath();
  std::string h = host ? host : "";
  if (libraryPath.empty()) return h;
  return h.empty() ? libraryPath : libraryPath + ";" + h;
}

void PlsTest::SetUp() {
  PLSterminate();
  kyttest::writeFile(mapPath(), standardMap());
}

void PlsTest::TearDown() { PLSterminate(); }

void PlsTest::useMap(const std::string &content) {
  PLSterminate();
  kyttest::writeFile(mapPath(), content);
}

void PlsTest::useNoMap() {
  PLSterminate();
  remove(kyttest::native(mapPath()).c_str());
}

std::string showBytes(const std::string &bytes) {
  std::string out;
  char buf[8];
  for (unsigned char c : bytes) {
    // Byte 0x82 shows as \x82 and 0x4B as K. The longest form is four characters, well within the
    // buffer.
    snprintf(buf, sizeof buf, c >= 0x20 && c < 0x7F ? "%c" : "\\x%02X", c);
    out += buf;
  }
  return out;
}

std::string showUnits(const std::u16string &units) {
  std::string out;
  char buf[16];
  for (char16_t u : units) {
    snprintf(buf, sizeof buf, u >= 0x20 && u < 0x7F ? "%c" : "\\x{%X}", (unsigned)u);
    out += buf;
  }
  return out;
}

namespace {

// The program's settings and data directory, and the default module of the
// conversions, which opens once for the life of the process (windows-1252).
class Environment : public testing::Environment {
public:
  void SetUp() override {
    OSinitialize(dataDir().path().c_str());
    EnvPool::setTextRef("LIBRARY_PATH", settingsLibraryPath());
    // The mapping file has to stand before UCSTRensureDefaultEcm, which picks the module once and
    // keeps it. PLSterminate then leaves PLS uninitialized for the first test.
    kyttest::writeFile(mapPath(), standardMap());
    UCSTRensureDefaultEcm();
    PLSterminate();
  }
};

// The initializer registers the environment before main runs. GoogleTest owns the object and
// deletes it.
const testing::Environment *const environment =
    testing::AddGlobalTestEnvironment(new Environment);

} // namespace

} // namespace plstest
