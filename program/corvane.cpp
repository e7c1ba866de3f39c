// corvane: the runtime's console program.
#include <kyt/os.h>
#include <kyt/str.h>
#include <kyt/version.h>

#include <stdio.h>

int main(int argc, char **argv) {
  OSinitialize(nullptr);
  // The byte-string and Shift-JIS tables; nothing in the runtime makes them.
  strInitTables();
  printf("%s %s #%ld, %s, %s\n", "corvane", KYT_VERSION_STRING, OSgetBuildNumber(0), OSgetBuildDate(),
         OSgetSystemFamily());
  OSexit(0);
  return 0;
}
