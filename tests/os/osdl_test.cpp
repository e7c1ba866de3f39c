// Dynamic libraries: the test module beside the program, by full path and
// by bare name; missing libraries and entry points.
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

namespace {
typedef int (*AnswerFn)(int);

std::string besideProgram(const char *name) {
  char *dir = OSgetProgramDir();
  std::string path = std::string(dir ? dir : "") + "\\" + name;
  OSfree(dir);
  return path;
}
} // namespace

TEST(OsDl, LoadsTheTestModuleAndCallsItsExport) {
  // Module names ignore letter case, as on Win32.
  for (const std::string &name : {besideProgram("kyttestmod.dll"), std::string("kyttestmod.dll"),
                                  besideProgram("KytTestMod.DLL"), std::string("KYTTESTMOD.dll")}) {
    void *h = OSdlOpen(name.c_str());
    ASSERT_NE(h, nullptr) << name;
    AnswerFn answer = (AnswerFn)OSdlSym(h, "kyttestmod_answer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(5), 52);
    EXPECT_EQ(OSdlSym(h, "no_such_export"), nullptr);
    EXPECT_EQ(OSdlClose(h), 0);
  }
}

TEST(OsDl, MissingLibraryGivesNullAndAnEmptyError) {
  EXPECT_EQ(OSdlOpen(besideProgram("no_such_module.dll").c_str()), nullptr);
  EXPECT_EQ(OSdlOpen("no_such_module.dll"), nullptr);
  EXPECT_STREQ(OSdlError(), "");
}

TEST(OsDlDeathTest, NullArgumentsAreAssertionFailures) {
  KYT_EXPECT_ASSERTION(OSdlOpen(nullptr), "os.osdl\\.cpp");
  KYT_EXPECT_ASSERTION(OSdlSym(nullptr, "x"), "os.osdl\\.cpp");
  KYT_EXPECT_ASSERTION(OSdlClose(nullptr), "os.osdl\\.cpp");
}
