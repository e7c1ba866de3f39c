// Directory listings with the hidden-entry rule, entry counts and absolute
// paths.
#include <kyt/os.h>

#include "testutil.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using kyttest::native;
using kyttest::ScratchDir;

namespace {

// Gathers the names in a set, so that the tests compare listings without regard to the order of
// the entries. A directory that cannot be opened gives the same empty set as an empty one, so the
// tests of failure call OSopenDir directly.
std::set<std::string> list(const std::string &path, int skipFlags) {
  std::set<std::string> names;
  OSdir *dir = OSopenDir(path.c_str());
  if (!dir) return names;
  while (const char *name = OSreadDir(dir, skipFlags)) names.insert(name);
  OScloseDir(dir);
  return names;
}

// A hidden entry: named with a leading "." on posix, with the hidden
// attribute on win32.
void makeHidden(const std::string &path) {
#ifdef _WIN32
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_HIDDEN);
#else
  (void)path;
#endif
}

} // namespace

TEST(OsDir, EmptyDirectoryEndsAtOnce) {
  ScratchDir dir;
  OSdir *d = OSopenDir(dir.path().c_str());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(OSreadDir(d, 0), nullptr);
  // A read past the end gives null again: the end is a lasting state.
  EXPECT_EQ(OSreadDir(d, 0), nullptr);
  OScloseDir(d);
  // A count of 0 means that the directory's own "." and ".." are left out.
  EXPECT_EQ(OScountDirEntries(dir.path().c_str()), 0);
}

TEST(OsDir, HiddenEntriesFollowTheSkipFlags) {
  ScratchDir dir;
  dir.write("plain.txt", "x");
  makeHidden(dir.write(".hidden", "y"));
  ASSERT_EQ(OSmkdir(dir.path("sub").c_str()), 0);

  const std::set<std::string> all = {"plain.txt", ".hidden", "sub"};
  EXPECT_EQ(list(dir.path(), 0), all);
  // Flag 1 does not drop hidden entries; OS_DIR_HIDDEN does.
  EXPECT_EQ(list(dir.path(), 1), all);
  EXPECT_EQ(list(dir.path(), OS_DIR_HIDDEN), (std::set<std::string>{"plain.txt", "sub"}));
  // A trailing separator lists the same directory.
  EXPECT_EQ(list(dir.path() + "\\", 0), all);
  // The count takes no flags and includes the hidden entry: plain.txt, .hidden and sub make 3.
  EXPECT_EQ(OScountDirEntries(dir.path().c_str()), 3);
}

TEST(OsDir, FailuresGiveNullOrZero) {
  ScratchDir dir;
  EXPECT_EQ(OSopenDir(dir.path("missing").c_str()), nullptr);
  EXPECT_EQ(OScountDirEntries(dir.path("missing").c_str()), 0);
  // A null path counts as zero entries here, while OSopenDir treats null as an assertion failure.
  EXPECT_EQ(OScountDirEntries(nullptr), 0);
  EXPECT_EQ(OSreadDir(nullptr, 0), nullptr);
  OScloseDir(nullptr);
}

TEST(OsDir, AbsolutePaths) {
  // A leading backslash or a colon makes a path absolute, even after a longer name as in
  // "server:share"; a backslash further in does not.
  struct Row {
    const char *path;
    bool absolute;
  } rows[] = {{"\\data", true}, {"c:data", true}, {"c:\\x", true}, {"server:share", true},
              {"data\\x", false}, {"data", false}, {"", false}};
  for (const Row &r : rows) EXPECT_EQ(OSisAbsolutePath(r.path) != 0, r.absolute) << r.path;
  EXPECT_FALSE(OSisAbsolutePath(nullptr));
}

TEST(OsDirDeathTest, NullOrEmptyPathIsAnAssertionFailure) {
  KYT_EXPECT_ASSERTION(OSopenDir(nullptr), "os.osdir\\.cpp");
  KYT_EXPECT_ASSERTION(OSopenDir(""), "os.osdir\\.cpp");
}
