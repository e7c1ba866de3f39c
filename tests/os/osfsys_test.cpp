// Path conversion, file status, access, 8.3 names, the temporary directory
// and temporary names.
#include <kyt/os.h>

#include "platform/platform.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

using kyttest::native;
using kyttest::ScratchDir;

namespace {

// Sets (or, with null, removes) a variable for the life of the object.
class EnvVar {
public:
  // The old value is copied into old_ before PLATsetenv runs, because the pointer from OSgetenv
  // may not survive a change to the environment. had_ keeps an unset variable apart from one set
  // to an empty string.
  EnvVar(const char *name, const char *value) : name_(name) {
    const char *old = OSgetenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    PLATsetenv(name, value);
  }
  // A variable that was unset before is removed again through the null value, not left behind as
  // empty.
  ~EnvVar() { PLATsetenv(name_, had_ ? old_.c_str() : nullptr); }

private:
  // Only the pointer is kept, so the name must outlive the object; the tests here pass string
  // literals.
  const char *name_;
  bool had_;
  std::string old_;
};

// The buffer is filled with 0x7f first, so the returned string ends in the right place only if
// OSnativePath writes its own terminator. capacity must not exceed the 300 bytes of out.
std::string nativePath(const char *path, int capacity = 256) {
  char out[300];
  memset(out, 0x7f, sizeof out);
  OSnativePath(path, out, capacity);
  return out;
}

} // namespace

TEST(OsFsys, NativePath) {
  // The server form is recognised by a colon that is not a drive's: "c:\dir" stays as it is, while
  // the second colon in "c:\dir:x" brings the leading double separator and becomes a separator
  // itself.
  struct Row {
    const char *path, *expected;
  } rows[] = {
      {"server:share\\dir", "\\\\server\\share\\dir"},
      {"server:\\share", "\\\\server\\share"},
      {"c:\\dir", "c:\\dir"},
      {"c:\\dir:x", "\\\\c:\\dir\\x"},
      {"a\\b", "a\\b"},
      {"", ""},
  };
  for (const Row &r : rows) EXPECT_EQ(nativePath(r.path), native(r.expected)) << r.path;
  // The capacity counts the terminator: 4 leaves room for three characters, so "abcdef" is cut to
  // "abc".
  EXPECT_EQ(nativePath("abcdef", 4), "abc");
  EXPECT_EQ(nativePath(nullptr), "");
}

TEST(OsFsys, StatusAndKind) {
  ScratchDir dir;
  std::string file = dir.write("f.txt", "hello");
  OSfileStatus st;
  ASSERT_EQ(OSstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.size, 5);
  EXPECT_EQ(st.kind, OS_KIND_FILE);
  EXPECT_EQ(OSfileKind(file.c_str()), OS_KIND_FILE);
  EXPECT_EQ(OSfileKind(dir.path().c_str()), OS_KIND_DIR);
  // A trailing separator (as the system's temporary path has) names the
  // same directory on both targets; after a file name it names nothing.
  EXPECT_EQ(OSfileKind((dir.path() + "\\").c_str()), OS_KIND_DIR);
  EXPECT_EQ(OSfileKind((dir.path() + "\\\\").c_str()), OS_KIND_DIR);
  // Unlike a directory, a file with a separator after its name must not be found.
  EXPECT_EQ(OSfileKind((file + "\\").c_str()), OS_KIND_NONE);
  EXPECT_EQ(OSfileKind(dir.path("missing").c_str()), OS_KIND_NONE);
  EXPECT_EQ(OSgetFileTime(file.c_str()), st.modified);
  EXPECT_EQ(OSgetFileDevice(file.c_str()), st.device);
  EXPECT_EQ(OSgetFileTime(dir.path("missing").c_str()), (time_t)-1);
  EXPECT_EQ(OSgetFileDevice(dir.path("missing").c_str()), -1);
  int record;
  // On success the result is the address of the caller's record as an integer; a missing file
  // gives -1 instead.
  EXPECT_EQ(OSgetFileId(file.c_str(), &record), (intptr_t)&record);
  EXPECT_EQ(OSgetFileId(dir.path("missing").c_str(), &record), -1);

  EXPECT_EQ(OSaccess(file.c_str(), OS_ACCESS_READ), 0);
  EXPECT_EQ(OSaccess(file.c_str(), OS_ACCESS_READ | OS_ACCESS_WRITE), 0);
  EXPECT_EQ(OSaccess(dir.path("missing").c_str(), OS_ACCESS_READ), -1);
  EXPECT_TRUE(OSstrEqual("a", "a"));
  EXPECT_FALSE(OSstrEqual("a", "b"));
}

// A path cut to 255 characters would name another file: it fails instead.
TEST(OsFsys, PathTooLongFailsInsteadOfNamingAnother) {
  ScratchDir dir;
  std::string base = dir.path() + "\\";
  // Pads the name so the whole path is exactly 255 characters: a base of 40 gets 215 letters. The
  // scratch path must be shorter than that, or the unsigned subtraction wraps.
  std::string exact = base + std::string(255 - base.size(), 'a');
  ASSERT_EQ(exact.size(), 255u);
  kyttest::writeFile(exact, "keep");
  ASSERT_EQ(OSfileKind(exact.c_str()), OS_KIND_FILE);
  // At 257 characters, its first 255 are the existing file's path, so a cut would make the calls
  // below find, remove or empty that file.
  std::string longer = exact + "bc";
  EXPECT_EQ(OSfileKind(longer.c_str()), OS_KIND_NONE);
  EXPECT_EQ(OSremove(longer.c_str()), -1);
  EXPECT_EQ(OSfopen(longer.c_str(), "wb"), nullptr);
  // The untouched content shows that neither the remove nor the "wb" open reached the shorter
  // name.
  EXPECT_EQ(kyttest::readFile(exact), "keep");
}

TEST(OsFsys, Is83Name) {
  struct Row {
    const char *name;
    bool ok;
  } rows[] = {{"README.TXT", true}, {"readme", true},      {"A1.B", true},
              {"ABCDEFGH.XYZ", true}, {"readme.text", false}, {"read.me.txt", false},
              {"ABCDEFGHI", false}, {".txt", false},       {"a-b.txt", false},
              {"a.t_t", false},     {"", false}};
  // Accepted names have one to eight letters or digits, then optionally one dot and an extension
  // of up to three; nine characters, a second dot, a hyphen or an underscore is refused.
  for (const Row &r : rows) EXPECT_EQ(OSis83Name(r.name) != 0, r.ok) << r.name;
  EXPECT_FALSE(OSis83Name(nullptr));
}

TEST(OsFsys, TempDirTakesTmpThenTempThenTmpdir) {
  char buf[256];
  {
    EnvVar tmp("TMP", "c:\\one"), temp("TEMP", "c:\\two"), tmpdir("TMPDIR", "c:\\three");
    ASSERT_TRUE(OSgetTempDir(buf, sizeof buf));
    EXPECT_STREQ(buf, "c:\\one");
    // A short buffer is no failure here: the call still succeeds and cuts "c:\one" to three
    // characters and the terminator.
    ASSERT_TRUE(OSgetTempDir(buf, 4));
    EXPECT_STREQ(buf, "c:\\");
  }
  {
    EnvVar tmp("TMP", nullptr), temp("TEMP", "c:\\two"), tmpdir("TMPDIR", "c:\\three");
    ASSERT_TRUE(OSgetTempDir(buf, sizeof buf));
    EXPECT_STREQ(buf, "c:\\two");
  }
  {
    EnvVar tmp("TMP", nullptr), temp("TEMP", nullptr), tmpdir("TMPDIR", "c:\\three");
    ASSERT_TRUE(OSgetTempDir(buf, sizeof buf));
    EXPECT_STREQ(buf, "c:\\three");
  }
  {
    // With none of the three variables set there must still be some non-empty answer, whose text
    // depends on the system.
    EnvVar tmp("TMP", nullptr), temp("TEMP", nullptr), tmpdir("TMPDIR", nullptr);
    ASSERT_TRUE(OSgetTempDir(buf, sizeof buf));
    EXPECT_NE(buf[0], 0);
  }
}

TEST(OsFsysDeathTest, TempDirNullBufferIsAnAssertionFailure) {
  // The unescaped dot after "os" in the pattern matches either path separator.
  KYT_EXPECT_ASSERTION(OSgetTempDir(nullptr, 10), "os.osfsys\\.cpp");
}

// Temporary names are those of files already made, exclusively and for the
// owner only, so nobody can take the name in between.
TEST(OsFsys, MakeTempNameCreatesAUniqueOwnerOnlyFile) {
  ScratchDir dir;
  std::string d = dir.path();
  char a[300], b[300];
  ASSERT_EQ(OSmakeTempName(d.c_str(), a, sizeof a), a);
  ASSERT_EQ(OSmakeTempName(d.c_str(), b, sizeof b), b);
  // Seven more than the directory: one separator and six characters.
  EXPECT_EQ(strlen(a), d.size() + 7);
  EXPECT_EQ(std::string(a, d.size() + 1), d + "\\");
  EXPECT_STRNE(a, b);
  OSfileStatus st;
  ASSERT_EQ(OSstat(a, &st), 0);
  EXPECT_EQ(st.size, 0);
#ifndef _WIN32
  EXPECT_EQ(st.mode, 0600u);
#endif
  // Each of the two calls left one file behind.
  EXPECT_EQ(OScountDirEntries(d.c_str()), 2);

  // The buffer must hold the directory, a separator, six characters and the
  // terminator.
  char small[300];
  // Old content in the buffer makes it visible that a failing call empties it.
  strcpy(small, "junk");
  // One byte short: the directory plus 1 + 6 + 1 is size + 8, which the call two lines down
  // accepts.
  EXPECT_EQ(OSmakeTempName(d.c_str(), small, (int)d.size() + 7), nullptr);
  EXPECT_STREQ(small, "");
  EXPECT_NE(OSmakeTempName(d.c_str(), small, (int)d.size() + 8), nullptr);
  EXPECT_EQ(OSmakeTempName(dir.path("missing").c_str(), small, sizeof small), nullptr);
  EXPECT_STREQ(small, "");
}

TEST(OsFsys, TempNameIsAFileInTheTemporaryDirectory) {
  ScratchDir dir;
  // TMP is the first variable consulted, so the temporary directory becomes the scratch directory,
  // where entries can be counted.
  EnvVar tmp("TMP", dir.path().c_str());
  char name[300], other[300];
  ASSERT_EQ(OStempName(name, sizeof name), name);
  OSmakeTempName(nullptr, other, sizeof other);
  EXPECT_EQ(std::string(name, dir.path().size()), dir.path());
  EXPECT_EQ(OSfileKind(name), OS_KIND_FILE);
  EXPECT_EQ(OSfileKind(other), OS_KIND_FILE);
  EXPECT_STRNE(name, other);
  // Below OS_TEMP_NAME_SIZE: empty on every target, though the name would
  // fit here; nothing written past the size, and no file left behind.
  for (int size : {0, 1, 16, OS_TEMP_NAME_SIZE - 1}) {
    std::string buf(OS_TEMP_NAME_SIZE + 1, '\x7f');
    EXPECT_EQ(OStempName(&buf[0], size), &buf[0]);
    // With size 0 there is no room even for a terminator, so nothing is asked of the first byte.
    if (size > 0) {
      EXPECT_EQ(buf[0], '\0') << size;
    }
    // From index 1 on, each byte must still hold the fill value, so at most the terminator was
    // written.
    EXPECT_EQ(buf.find_first_not_of('\x7f', 1), std::string::npos) << size;
  }
  char exact[OS_TEMP_NAME_SIZE];
  EXPECT_STRNE(OStempName(exact, sizeof exact), "");
  // The three are name, other and exact. The count also proves that the null directory above meant
  // the temporary one, and that the refused sizes made no file.
  EXPECT_EQ(OScountDirEntries(dir.path().c_str()), 3);
}
