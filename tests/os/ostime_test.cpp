// Time functions.
#include <kyt/os.h>

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <string.h>
#include <time.h>

#include <string>

TEST(OsTime, CurrentTimeAndText) {
  time_t before = time(nullptr);
  time_t now = OStime();
  EXPECT_GE(now, before);
  EXPECT_LE(now - before, 2);
  EXPECT_NEAR(OStimeReal(), (double)now, 2.0);

  std::string expected = ctime(&now);
  expected.erase(expected.find('\n'));
  EXPECT_EQ(OSctime(now), expected);
  EXPECT_EQ(strchr(OSctime(now), '\n'), nullptr);

  char buf[32];
  struct tm *tm = OSlocaltime(now);
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(OSmktime(tm), now);
  EXPECT_EQ(OSstrftime(buf, sizeof buf, "%Y", tm), 4u);
}

// In a zone five hours behind UTC without summer time, the local wall clock
// read as UTC is five hours later.
TEST(OsTime, LocalToGmtShiftsByTheZoneOffset) {
  const char *old = getenv("TZ");
  std::string saved = old ? old : "";
  PLATsetenv("TZ", "EST5");
  tzset();
  time_t t = 1000000000;
  struct tm local = *OSlocaltime(t);
  EXPECT_EQ(OSlocalToGmt(&local), t + 5 * 3600);
  PLATsetenv("TZ", old ? saved.c_str() : nullptr);
  tzset();
}
