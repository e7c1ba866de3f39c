// Whole files and trees: make, copy, append, touch, move, remove, measure.
#include <kyt/os.h>

#include "platform/platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using kyttest::native;
using kyttest::readFile;
using kyttest::ScratchDir;
using kyttest::writeFile;

namespace {

const std::string kBig = [] {
  std::string s;
  for (int i = 0; i < 3000; i++) s += (char)('a' + i % 26);
  return s;
}();

// root\x.txt, root\.hidden, root\sub\y.txt, root\sub\deep\z (empty)
void makeTree(const std::string &root) {
  ASSERT_EQ(OSmakePath((root + "\\sub\\deep").c_str()), 0);
  writeFile(root + "\\x.txt", kBig);
  writeFile(root + "\\.hidden", "h");
  writeFile(root + "\\sub\\y.txt", "yy");
  writeFile(root + "\\sub\\deep\\z", "");
}

void expectTree(const std::string &root) {
  EXPECT_EQ(readFile(root + "\\x.txt"), kBig);
  EXPECT_EQ(readFile(root + "\\.hidden"), "h");
  EXPECT_EQ(readFile(root + "\\sub\\y.txt"), "yy");
  EXPECT_EQ(OSfileKind((root + "\\sub\\deep\\z").c_str()), OS_KIND_FILE);
}

} // namespace

TEST(OsFile, MakePathCreatesEveryLevel) {
  ScratchDir dir;
  std::string p = dir.path("a\\b\\c");
  EXPECT_EQ(OSmakePath(p.c_str()), 0);
  EXPECT_EQ(OSfileKind(dir.path("a").c_str()), OS_KIND_DIR);
  EXPECT_EQ(OSfileKind(dir.path("a\\b").c_str()), OS_KIND_DIR);
  EXPECT_EQ(OSfileKind(p.c_str()), OS_KIND_DIR);
  EXPECT_EQ(OSmakePath(p.c_str()), -1); // exists already
  EXPECT_EQ(OSmakePath(""), -1);
  EXPECT_EQ(OSmakePath(nullptr), -1);
}

TEST(OsFile, TreeCopyMoveMeasureRemove) {
  ScratchDir dir;
  std::string a = dir.path("a"), b = dir.path("b"), c = dir.path("new\\c");
  makeTree(a);

  const int64_t files = (int64_t)kBig.size() + 1 + 2;
  int64_t usage = OSdiskUsage(a.c_str());
  EXPECT_GE(usage, files);
  EXPECT_EQ(OSdiskUsage((a + "\\x.txt").c_str()), (int64_t)kBig.size());
  EXPECT_EQ(OSdiskUsage(dir.path("missing").c_str()), -1);

  ASSERT_EQ(OScopyDir(a.c_str(), b.c_str()), 0);
  expectTree(b);
  expectTree(a);
  EXPECT_EQ(OScopyDir(dir.path("missing").c_str(), b.c_str()), -1);

  ASSERT_EQ(OSmoveDir(b.c_str(), c.c_str()), 0);
  expectTree(c);
  EXPECT_EQ(OSfileKind(b.c_str()), OS_KIND_NONE);
  EXPECT_EQ(OSmoveDir(b.c_str(), c.c_str()), -1);

  EXPECT_EQ(OSremoveDir(c.c_str(), 0), -1); // not empty
  EXPECT_EQ(OSremoveDir(c.c_str(), 1), 0);
  EXPECT_EQ(OSfileKind(c.c_str()), OS_KIND_NONE);
  EXPECT_EQ(OSfileKind(dir.path("new").c_str()), OS_KIND_DIR);
  expectTree(a);
}

// A tree operation never follows a link out of the tree.
TEST(OsFile, RemoveAndMeasureStayInsideTheTree) {
#ifdef _WIN32
  GTEST_SKIP() << "no directory link to test with: Windows makes them only with a privilege, Wine not at all";
#else
  ScratchDir dir;
  std::string tree = dir.path("tree"), outside = dir.path("outside");
  makeTree(tree);
  makeTree(outside);
  std::filesystem::create_directory_symlink(native(outside), native(tree + "\\link"));
  EXPECT_LT(OSdiskUsage(tree.c_str()), OSdiskUsage(outside.c_str()) * 2);
  EXPECT_EQ(OSremoveDir(tree.c_str(), 1), 0);
  EXPECT_EQ(OSfileKind(tree.c_str()), OS_KIND_NONE);
  expectTree(outside);
#endif
}

TEST(OsFile, CopyFileChecks) {
  ScratchDir dir;
  std::string from = dir.write("from", kBig), to = dir.path("to");
  EXPECT_EQ(OScopyFile(from.c_str(), to.c_str()), 0);
  EXPECT_EQ(readFile(to), kBig);
  writeFile(to, "much longer previous contents than the source has in it");
  EXPECT_EQ(OScopyFile(dir.write("short", "s").c_str(), to.c_str()), 0);
  EXPECT_EQ(readFile(to), "s");

  EXPECT_EQ(OScopyFile(from.c_str(), dir.path().c_str()), -1);         // to a directory
  EXPECT_EQ(OScopyFile(dir.path("missing").c_str(), to.c_str()), -1);  // no source
  EXPECT_EQ(OScopyFile(dir.path().c_str(), dir.path("d").c_str()), -1); // source a directory
  EXPECT_EQ(OScopyFile(from.c_str(), dir.path("no\\such\\dir").c_str()), -1);
  // Onto itself (under another name): refused, the contents stay.
  EXPECT_EQ(OScopyFile(from.c_str(), (dir.path() + "\\.\\from").c_str()), -1);
  EXPECT_EQ(readFile(from), kBig);
}

TEST(OsFile, AppendTouchMove) {
  ScratchDir dir;
  std::string a = dir.write("a", "head-"), b = dir.write("b", "tail");
  EXPECT_EQ(OSappendFile(b.c_str(), a.c_str()), 0);
  EXPECT_EQ(readFile(a), "head-tail");
  EXPECT_EQ(OSappendFile(a.c_str(), a.c_str()), -1);
  EXPECT_EQ(readFile(a), "head-tail");
  EXPECT_EQ(OSappendFile(b.c_str(), dir.path().c_str()), -1);

  std::string t = dir.path("t");
  EXPECT_EQ(OStouchFile(t.c_str()), 0);
  EXPECT_EQ(OSfileKind(t.c_str()), OS_KIND_FILE);
  EXPECT_EQ(OStouchFile(a.c_str()), 0);
  EXPECT_EQ(readFile(a), "head-tail");
  EXPECT_EQ(OStouchFile(dir.path("no\\such").c_str()), -1);

  std::string m = dir.path("moved");
  EXPECT_EQ(OSmoveFile(a.c_str(), m.c_str()), 0);
  EXPECT_EQ(readFile(m), "head-tail");
  EXPECT_EQ(OSfileKind(a.c_str()), OS_KIND_NONE);
  // Onto itself: a rename that does nothing (posix) or a refused copy
  // (win32); either way the contents stay.
  OSmoveFile(m.c_str(), m.c_str());
  EXPECT_EQ(readFile(m), "head-tail");
  EXPECT_EQ(OSmoveFile(dir.path("missing").c_str(), m.c_str()), -1);

  EXPECT_EQ(OSrename(m.c_str(), a.c_str()), 0);
  EXPECT_NE(OSrename(m.c_str(), a.c_str()), 0);
  EXPECT_EQ(OSremove(a.c_str()), 0);
  EXPECT_NE(OSremove(a.c_str()), 0);
}

TEST(OsFileDeathTest, RemoveDirWithoutPathIsAnAssertionFailure) {
  KYT_EXPECT_ASSERTION(OSremoveDir(nullptr, 1), "os.osfile\\.cpp");
  KYT_EXPECT_ASSERTION(OSremoveDir("", 0), "os.osfile\\.cpp");
}

// As on Win32, a path reaches an entry whatever the case of its letters: a
// call on another spelling finds, reads, replaces or removes the entry that
// is there, and a create in a directory of another spelling makes no second
// one.
TEST(OsFile, LetterCaseIsIgnored) {
  ScratchDir dir;
  ASSERT_EQ(OSmkdir(dir.path("Tree").c_str()), 0);
  std::string file = dir.write("Tree\\Data.TXT", "abc");
  std::string other = dir.path("tREE\\data.txt");
  const char *o = other.c_str();
  EXPECT_EQ(OSfileKind(o), OS_KIND_FILE);
  EXPECT_EQ(OSfileKind(dir.path("TREE").c_str()), OS_KIND_DIR);
  EXPECT_EQ(OSfileKind(dir.path("tree\\data.txt.not").c_str()), OS_KIND_NONE);
  EXPECT_EQ(OSgetFileTime(o), OSgetFileTime(file.c_str()));
  EXPECT_EQ(OSaccess(o, OS_ACCESS_READ), 0);
  EXPECT_EQ(OSdiskUsage(o), 3);
  EXPECT_TRUE(PLATsameFile(o, file.c_str()));
  EXPECT_EQ(OScopyFile(o, file.c_str()), -1) << "the same file";

  FILE *f = OSfopen(o, "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {0};
  EXPECT_EQ(OSfread(f, buf, sizeof buf), 3u);
  OSfclose(f);
  EXPECT_STREQ(buf, "abc");
  ASSERT_NE(f = OSfopen(o, "wb"), nullptr);
  OSfwrite(f, "xy", 2);
  OSfclose(f);
  ASSERT_NE(f = OSfopen(o, "ab"), nullptr);
  OSfwrite(f, "z", 1);
  OSfclose(f);
  EXPECT_EQ(readFile(file), "xyz") << "written through another spelling";
  EXPECT_EQ(OSopen(o, OS_O_WRONLY | OS_O_CREAT | OS_O_EXCL), -1) << "it exists";
  int fd = OSopen(o, OS_O_RDONLY);
  ASSERT_GE(fd, 0);
  OSclose(fd);
  char profile[8];
  writeFile(dir.path("Tree\\Set.INI"), "[s]\r\nk=v\r\n");
  PLATprofileString("s", "k", "none", profile, sizeof profile, dir.path("TREE\\set.ini").c_str());
  EXPECT_STREQ(profile, "v");

  // Made in the directory that is there.
  ASSERT_GE(fd = OSopen(dir.path("TREE\\New.txt").c_str(), OS_O_WRONLY | OS_O_CREAT), 0);
  OSclose(fd);
  ASSERT_NE(f = OSfopen(dir.path("tree\\Stream.txt").c_str(), "w"), nullptr);
  OSfclose(f);
  EXPECT_EQ(OSmkdir(dir.path("tree").c_str()), -1) << "it exists";
  EXPECT_EQ(OSmkdir(dir.path("TREE\\Sub").c_str()), 0);
  char temp[OS_PATH_MAX];
  EXPECT_NE(OSmakeTempName(dir.path("tRee").c_str(), temp, sizeof temp), nullptr);
  EXPECT_EQ(OScountDirEntries(dir.path().c_str()), 1);
  EXPECT_EQ(OScountDirEntries(dir.path("TREE").c_str()), 6);
  EXPECT_EQ(OSfileKind(dir.path("Tree\\New.txt").c_str()), OS_KIND_FILE);
  EXPECT_EQ(OSfileKind(dir.path("Tree\\Stream.txt").c_str()), OS_KIND_FILE);
  EXPECT_EQ(OSfileKind(dir.path("Tree\\Sub").c_str()), OS_KIND_DIR);

  EXPECT_EQ(OSrename(dir.path("TREE\\new.TXT").c_str(), dir.path("tree\\Renamed.txt").c_str()), 0);
  EXPECT_EQ(OSfileKind(dir.path("Tree\\Renamed.txt").c_str()), OS_KIND_FILE);
  EXPECT_EQ(OSremove(dir.path("TREE\\RENAMED.TXT").c_str()), 0);
  EXPECT_EQ(OSrmdir(dir.path("tree\\SUB").c_str()), 0);
  EXPECT_EQ(OScountDirEntries(dir.path("Tree").c_str()), 4);
  EXPECT_EQ(OSremoveDir(dir.path("TREE").c_str(), 1), 0);
  EXPECT_EQ(OScountDirEntries(dir.path().c_str()), 0);
}

TEST(OsFile, LetterCaseAmongSeveralSpellings) {
#ifdef _WIN32
  GTEST_SKIP() << "a Win32 file system holds one spelling of a name only";
#else
  // A name spelt as given wins; of several other spellings, the first in
  // byte order, whatever order the directory lists them in.
  ScratchDir dir;
  writeFile(dir.path("Data"), "Data");
  writeFile(dir.path("DATA"), "DATA");
  writeFile(dir.path("data"), "data");
  std::string sub = dir.path("Sub");
  ASSERT_EQ(OSmkdir(sub.c_str()), 0);
  FILE *f = OSfopen(dir.path("SUB\\..\\data").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[8] = {0};
  OSfread(f, buf, 4);
  OSfclose(f);
  EXPECT_STREQ(buf, "data");
  OSremove(dir.path("data").c_str());
  ASSERT_NE(f = OSfopen(dir.path("sub\\..\\daTa").c_str(), "rb"), nullptr);
  OSfread(f, buf, 4);
  OSfclose(f);
  EXPECT_STREQ(buf, "DATA");
#endif
}

// The entries of the directory path, in the order listed.
static std::vector<std::string> entriesOf(const std::string &path) {
  std::vector<std::string> names;
  OSdir *d = OSopenDir(path.c_str());
  while (const char *name = d ? OSreadDir(d, 1) : nullptr) names.push_back(name);
  OScloseDir(d);
  return names;
}

TEST(OsFile, LetterCaseOfAMoveTarget) {
  // A move onto another spelling of a file replaces that file, as on Win32
  // (no second entry of the name); a rename that changes only the letter
  // case of a name leaves the one entry.
  ScratchDir dir;
  writeFile(dir.path("target.txt"), "old");
  writeFile(dir.path("Source.txt"), "new");
  EXPECT_EQ(OSmoveFile(dir.path("Source.txt").c_str(), dir.path("TARGET.TXT").c_str()), 0);
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(readFile(dir.path("target.txt")), "new");
  EXPECT_EQ(OSrename(dir.path("target.txt").c_str(), dir.path("Target.TXT").c_str()), 0);
#ifdef _WIN32
  // Wine keeps the name's spelling; Windows takes the new one, as posix does.
  ASSERT_EQ(entriesOf(dir.path()).size(), 1u);
#else
  EXPECT_EQ(entriesOf(dir.path()), std::vector<std::string>{"Target.TXT"});
#endif
  // The directory of the target may be spelt otherwise too.
  ASSERT_EQ(OSmkdir(dir.path("Sub").c_str()), 0);
  writeFile(dir.path("Sub\\kept.txt"), "old");
  EXPECT_EQ(OSmoveFile(dir.path("target.txt").c_str(), dir.path("SUB\\KEPT.txt").c_str()), 0);
  EXPECT_EQ(entriesOf(dir.path("Sub")), std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(readFile(dir.path("Sub\\kept.txt")), "new");
}
