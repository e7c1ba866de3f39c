// Time: the C library's calendar time and conversions, and a local-to-UTC
// shift of a broken-down time.
#include <kyt/os.h>

#include <string.h>
#include <time.h>

extern "C" {

time_t OStime(void) { return time(nullptr); }

double OStimeReal(void) { return (double)time(nullptr); }

const char *OSctime(time_t t) {
  static char text[64];
  const char *s = ctime(&t);
  if (!s) return ""; // a time the C library cannot show
  size_t n = strcspn(s, "\n");
  if (n >= sizeof text) n = sizeof text - 1;
  memcpy(text, s, n);
  text[n] = 0;
  return text;
}

time_t OSmktime(struct tm *tm) { return mktime(tm); }

struct tm *OSlocaltime(time_t t) { return localtime(&t); }

size_t OSstrftime(char *buffer, size_t size, const char *format, const struct tm *tm) {
  return strftime(buffer, size, format, tm);
}

time_t OSlocalToGmt(struct tm *tm) {
  time_t local = mktime(tm);
  if (local == (time_t)-1) return (time_t)-1;
  struct tm *utc = gmtime(&local);
  if (!utc) return (time_t)-1;
  struct tm copy = *utc;
  return mktime(&copy);
}

} // extern "C"
