// Messages looked up in plain text files.
#include <kyt/errors.h>

#include "../testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

std::string lookup(const std::string &path, int number, const char *def = "default %d") {
  const char *text = nullptr;
  ERRlookupFile(nullptr, path.c_str(), def, number, &text);
  return text ? text : "<none>";
}

TEST(LookupFile, NumberedLinesCommentsAndContinuations) {
  kyttest::ScratchDir dir;
  std::string path = dir.write("messages.txt",
                               "# messages of the test\r\n"
                               "\r\n"
                               "1 first message\r\n"
                               "  2\t  indented number, blanks after it dropped \r\n"
                               "3 goes on\\\n"
                               "over two\\\n"
                               "and three lines\n"
                               "4 ends at a comment\\\n"
                               "# not part of it\n"
                               "5 ends at an empty line\\\n"
                               "\n"
                               "6 ends with the file\\");
  struct Case {
    int number;
    const char *text;
  } cases[] = {
      {1, "first message"},
      {2, "indented number, blanks after it dropped "},
      {3, "goes on\nover two\nand three lines"},
      {4, "ends at a comment"},
      {5, "ends at an empty line"},
      {6, "ends with the file"},
      {7, "default 7"},
  };
  for (const Case &c : cases) EXPECT_EQ(lookup(path, c.number), c.text) << c.number;
}

TEST(LookupFile, LongTextsAreBounded) {
  kyttest::ScratchDir dir;
  std::string line(600, 'x');
  std::string path = dir.write("long.txt", "1 " + line + "\n" + "2 " + std::string(500, 'y') +
                                               "\\\n" + std::string(100, 'z') + "\n");
  EXPECT_EQ(lookup(path, 1).size(), 509u); // the first 511 characters of the line
  EXPECT_EQ(lookup(path, 2), std::string(500, 'y')); // the next line does not fit
  std::string wide = "%600d";
  EXPECT_EQ(lookup(path, 3, wide.c_str()), "Message too long");
  EXPECT_EQ(lookup(path, 3, "%d is missing"), "3 is missing");
  EXPECT_EQ(lookup(path, 3, "%511d"), std::string(510, ' ') + "3"); // the most that fits
  EXPECT_EQ(lookup(path, 3, "%512d"), "Message too long");
  EXPECT_EQ(lookup(path, 3, nullptr), "");
}

// A line is at most 511 characters; the rest of a longer one is not a line
// of its own, neither a numbered line nor the line a message continues on.
TEST(LookupFile, RestOfALongLineIsNoLine) {
  kyttest::ScratchDir dir;
  std::string tail = "42 the tail of line 1";
  std::string exact = "3" + std::string(301, ' ') + std::string(208, 'c') + "\\"; // 511
  std::string path = dir.write("long.txt", "1 " + std::string(509, 'x') + tail + "\n" + exact +
                                               "\n" + "goes on\n");
  EXPECT_EQ(lookup(path, 42), "default 42");
  EXPECT_EQ(lookup(path, 1), std::string(509, 'x'));
  EXPECT_EQ(lookup(path, 3), std::string(208, 'c') + "\ngoes on");
}

TEST(LookupFile, MissingFileGivesTheDefault) {
  kyttest::ScratchDir dir;
  std::string missing = dir.path("none.txt");
  EXPECT_EQ(lookup(missing, 12, "Message %d"), "Message 12");
  EXPECT_EQ(lookup(missing, 12, "%1000d"), "Default message too long");
}

// A default text with a character that is no conversion is reported while
// it is formatted; the report's display may itself look a text up into the
// same buffer of the thread, and the default text still comes out whole.
TEST(LookupFile, DefaultTextOutlivesTheLookupsOfItsReport) {
  kyttest::ScratchDir dir;
  std::string missing = dir.path("none.txt");
  ErrDisplayFunction saved;
  void *savedData;
  ERRgetThreadDisplay(nullptr, &saved, &savedData);
  ERRsetThreadDisplay(
      nullptr,
      [](void *data, const char *, const char *, int) {
        const char *text = nullptr;
        ERRlookupFile(nullptr, static_cast<std::string *>(data)->c_str(), "nested %d", 7, &text);
      },
      &missing);
  std::string text = lookup(missing, 12, "Message %y %d");
  ERRsetThreadDisplay(nullptr, saved, savedData);
  EXPECT_EQ(text, "Message %y 12");
}

// The result is a buffer of the calling thread: another thread's lookups
// leave it alone.
TEST(LookupFile, ResultsArePerThread) {
  const char *mine = nullptr;
  ERRlookupFile(nullptr, nullptr, "main %d", 1, &mine);
  std::string other;
  std::thread worker([&] {
    const char *text = nullptr;
    ERRlookupFile(nullptr, nullptr, "worker %d", 2, &text);
    other = text;
  });
  worker.join();
  EXPECT_EQ(other, "worker 2");
  EXPECT_STREQ(mine, "main 1");
}

} // namespace
