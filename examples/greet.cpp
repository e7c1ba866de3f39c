// greet: starts the runtime, reads the setting "name" of the section [greet]
// from a settings file, and reports message 1 of the runtime's catalogue
// ("running '%s'...") with it.
//
//   greet <settings file>
#include <kyt/errors.h>
#include <kyt/os.h>

#include <stdio.h>

int main(int argc, char **argv) {
  OSinitialize(nullptr);
  if (argc != 2) {
    fputs("usage: greet <settings file>\n", stderr);
    OSexit(2);
  }
  const char *fallback = "nobody";
  intptr_t name = (intptr_t)fallback;
  SettingDescriptor settings[] = {{"name", OS_SETTING_STRING, &name, (intptr_t)fallback},
                                  {nullptr, 0, nullptr, 0}};
  if (!OSreadConfigFile(settings, argv[1], "greet", 0)) {
    ERRprintf(nullptr, 4000, "cannot read the settings file %s", argv[1]);
    OSexit(1);
  }
  ERRmessage(nullptr, 1, (const char *)name);
  if ((const char *)name != fallback) OSfree((void *)name);
  OSexit(0);
}
