// The private-profile reader, the settings file read through a settings
// table, and the configuration text files: any file, any section and key.
// Oracle: the string read stays within its room and says how much it wrote;
// a table read leaves each destination at its default or a text of its own.
#include <kyt/os.h>

#include "fuzz/fuzzutil.h"
#include "platform/platform.h"

#include <memory>

namespace {

std::string iniPath, configPath;

const char kDefault[] = "default";

// Reads table, checks and frees what it stored.
template <class Read> void readTable(const std::string &key, Read read) {
  intptr_t number = 0, character = 0, string = 0, list = 0, keyed = 0;
  SettingDescriptor table[] = {
      {"number", OS_SETTING_INT, &number, 5},
      {"char", OS_SETTING_CHAR, &character, 'x'},
      {"string", OS_SETTING_STRING, &string, (intptr_t)kDefault},
      {"list", OS_SETTING_LIST, &list, (intptr_t)kDefault},
      {key.c_str(), OS_SETTING_STRING, &keyed, 0},
      {nullptr, 0, nullptr, 0},
  };
  for (SettingDescriptor *d = table; d->key; d++) *d->destination = d->def;
  read(table);
  for (SettingDescriptor *d = table; d->key; d++) {
    if (d->kind < OS_SETTING_STRING || *d->destination == d->def || !*d->destination) continue;
    FUZZ_CHECK(strlen((const char *)*d->destination) < 1u << 20);
    OSfree((void *)*d->destination);
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzutil::quietAssertions();
  iniPath = fuzzutil::scratchPath("settings.ini");
  configPath = fuzzutil::scratchPath("config.txt");
  fuzzutil::writeScratch(iniPath, nullptr, 0);
  FUZZ_CHECK(OSsetIniFilePath(iniPath.c_str()) != 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzutil::Input in{data, size};
  size_t room = in.byte() + 1u;
  std::string section = in.piece(), key = in.piece();
  fuzzutil::writeScratch(iniPath, in.data, in.size);
  fuzzutil::writeScratch(configPath, in.data, in.size);

  std::unique_ptr<char[]> buf(new char[room]);
  size_t n = PLATprofileString(section.c_str(), key.c_str(), "DEF  ", buf.get(), room, iniPath.c_str());
  FUZZ_CHECK(n < room && buf[n] == 0);
  PLATprofileInt(section.c_str(), key.c_str(), 7, iniPath.c_str());

  readTable(key, [&](SettingDescriptor *t) {
    OSreadIniSettings(t, "settings.ini", section.c_str(), "fuzz");
  });
  readTable(key, [&](SettingDescriptor *t) {
    OSreadConfigFile(t, configPath.c_str(), section.empty() ? nullptr : section.c_str(), 0);
  });
  char value[64];
  OSgetConfigValue("fuzz", section.c_str(), key.c_str(), room & 1, value, (int)sizeof value);
  FUZZ_CHECK(strlen(value) < sizeof value);
  return 0;
}
