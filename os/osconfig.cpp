// Settings lookup: named settings from the named value pool, the settings
// file (a private-profile file) and the configuration text files it names.
#include <kyt/os.h>

#include "osint.h"
#include "platform/platform.h"
#include <kyt/str.h>

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

const int kNameSize = 256;          // the settings-file name override
const int kProfileValueSize = 1025; // a string setting: 1024 characters
const int kExpandedSize = 3072;     // a string setting after expansion
const int kLineSize = 2049;         // a configuration line: 2048 characters
const int kSysconfigSize = 3073;    // the SYSCONFIG list of the settings file
const int kMaxDepth = 2;            // configuration files nested in SYSCONFIG

char configFileName[kNameSize];
bool configFileNameSet = false;
// Installed once by the value pool and read without a lock.
std::atomic<OSSettingsOverride> settingsOverride{nullptr};

bool sameNoCase(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
  return *a == *b;
}

using kyt::detail::isSpace;

// Appends value to the allocated text *text, after a ";" when *text is
// not empty; a null *text starts a new text.
KytStatus appendJoined(char **text, const char *value) {
  KYT_BEGIN;
  size_t have = *text ? strlen(*text) : 0, add = strlen(value);
  size_t size = have + (have ? 1 : 0) + add + 1;
  char *grown = *text ? (char *)OSrealloc(*text, size) : (char *)OSalloc(size);
  if (!grown) KYT_FAIL(KYT__CORE_E_MEMORY);
  if (have) grown[have++] = ';';
  memcpy(grown + have, value, add + 1);
  *text = grown;
KYT_CLEANUP:
  KYT_END;
}

// Stores value for the first entry of table that takes key: one whose
// destination still holds its default, or a list.
KytStatus storeValue(SettingDescriptor *table, const char *key, const char *value) {
  KYT_BEGIN;
  SettingDescriptor *entry = nullptr;
  char *copy = nullptr;
  for (SettingDescriptor *e = table; e->key; e++) {
    if (!sameNoCase(e->key, key)) continue;
    if (e->kind == OS_SETTING_LIST || *e->destination == e->def) {
      entry = e;
      break;
    }
  }
  if (!entry) KYT_FAIL(0);
  switch (entry->kind) {
  case OS_SETTING_INT:
    *entry->destination = (intptr_t)atol(value);
    break;
  case OS_SETTING_CHAR:
    *entry->destination = (intptr_t)(unsigned char)value[0];
    break;
  case OS_SETTING_STRING:
    copy = kyt::detail::dupString(value);
    if (!copy) KYT_FAIL(KYT__CORE_E_MEMORY);
    *entry->destination = (intptr_t)copy;
    break;
  case OS_SETTING_LIST: {
    // A list still holding its default starts anew.
    char *list = *entry->destination == entry->def ? nullptr : (char *)*entry->destination;
    KYT_CHECK(appendJoined(&list, value));
    *entry->destination = (intptr_t)list;
    break;
  }
  }
KYT_CLEANUP:
  KYT_END;
}

// Reads one line of at most kLineSize-1 characters into line. The rest of a
// longer line is read and dropped, so that it never counts as a line of its
// own. Returns the length, -1 at the end of the file, or -2 when reading
// fails (the line read so far may be cut short, so it is not used).
int readConfigLine(FILE *f, char *line, char *spill) {
  int n = OSreadLine(f, line, kLineSize);
  int rest = n;
  while (rest == kLineSize - 1) rest = OSreadLine(f, spill, kLineSize);
  return PLATferror(f) ? -2 : n;
}

KytStatus readConfigFile(SettingDescriptor *table, const char *filePath,
                         const char *section, int depth) {
  KYT_BEGIN;
  FILE *f = nullptr;
  char *line = nullptr, *spill = nullptr, *current = nullptr, *expanded = nullptr;
  bool wanted = false, seen = false;
  bool filtered = section && *section;
  int n;
  if (depth >= kMaxDepth) KYT_FAIL(KYT_E_FAIL);
  if (!filePath || OSfileKind(filePath) != OS_KIND_FILE) KYT_FAIL(KYT__CORE_E_FILE_NOT_FOUND);
  f = OSfopen(filePath, "rb");
  if (!f) KYT_FAIL(KYT_E_FAIL);
  line = (char *)OSalloc(kLineSize);
  spill = (char *)OSalloc(kLineSize);
  current = (char *)OSalloc(kLineSize);
  expanded = (char *)OSalloc(kLineSize);
  if (!line || !spill || !current || !expanded) KYT_FAIL(KYT_E_UNEXPECTED);
  current[0] = 0;

  while ((n = readConfigLine(f, line, spill)) >= 0) {
    if (n == 0 || line[0] == '#' || line[0] == ';') continue;
    // The key as written; the value (in spill) without surrounding white
    // space. A line without "=" is its own key and value.
    char *key = line, *value = line;
    char *eq = strchr(line, '=');
    if (eq) {
      *eq = 0;
      value = eq + 1;
    }
    while (isSpace(*value)) value++;
    size_t vlen = strlen(value);
    while (vlen > 0 && isSpace(value[vlen - 1])) vlen--;
    memcpy(spill, value, vlen);
    spill[vlen] = 0;
    value = spill;

    if (key[0] == '[') {
      // "[name]": the rest of the key without trailing white space and
      // without its last character, the closing bracket.
      size_t len = strlen(key + 1);
      while (len > 0 && isSpace(key[len])) len--;
      if (len > 0) len--;
      memcpy(current, key + 1, len);
      current[len] = 0;
      if (filtered) {
        if (seen) break; // the first section change after the wanted one
        wanted = sameNoCase(current, section);
        seen = wanted;
      }
      continue;
    }
    if (filtered && !wanted) continue;

    if (sameNoCase(key, "SYSCONFIG")) {
      char *state = nullptr;
      for (char *name = strnexttok(value, ";", &state); name;
           name = strnexttok(nullptr, ";", &state)) {
        OSexpandVariables(name, expanded, kLineSize - 1);
        KytStatus s = readConfigFile(table, expanded, "Windows", depth + 1);
        // A nested file that is missing or too deep is traced where it
        // fails and skipped; running out of memory ends the reading.
        if (s == KYT__CORE_E_MEMORY) KYT_FAIL(s);
      }
      continue;
    }
    OSexpandVariables(value, expanded, kLineSize - 1);
    KYT_CHECK(storeValue(table, key, expanded));
  }
  if (n == -2) KYT_FAIL(KYT_E_FAIL);
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (f) OSfclose(f);
    OSfree(line);
    OSfree(spill);
    OSfree(current);
    OSfree(expanded);
  }
  KYT_END;
}

// One entry of OSreadIniSettings.
KytStatus readIniEntry(SettingDescriptor *e, const char *path, const char *section,
                       char *value, char *expanded) {
  KYT_BEGIN;
  SettingDescriptor one[2];
  char *copy = nullptr;
  switch (e->kind) {
  case OS_SETTING_INT:
    *e->destination = (intptr_t)PLATprofileInt(section, e->key, (int)e->def, path);
    break;
  case OS_SETTING_CHAR: {
    char def[2] = {(char)e->def, 0}, got[2] = {0, 0};
    PLATprofileString(section, e->key, def, got, sizeof got, path);
    *e->destination = (intptr_t)(unsigned char)got[0];
    break;
  }
  case OS_SETTING_STRING:
    PLATprofileString(section, e->key, e->def ? (const char *)e->def : "", value,
                      kProfileValueSize, path);
    if (!value[0]) break;
    OSexpandVariables(value, expanded, kExpandedSize);
    copy = kyt::detail::dupString(expanded);
    if (!copy) KYT_FAIL(KYT__CORE_E_MEMORY);
    *e->destination = (intptr_t)copy;
    break;
  case OS_SETTING_LIST: {
    one[0] = *e;
    one[1] = SettingDescriptor{nullptr, 0, nullptr, 0};
    KytStatus s = readConfigFile(one, path, section, 0);
    if (s == KYT__CORE_E_MEMORY) KYT_FAIL(s);
    break;
  }
  }
KYT_CLEANUP:
  KYT_END;
}

} // namespace

extern "C" {

void _OSsetSettingsOverride(OSSettingsOverride lookup) { settingsOverride = lookup; }

void OSsetConfigFileName(const char *name) {
  if (!name || !*name || strlen(name) >= (size_t)kNameSize) return;
  memcpy(configFileName, name, strlen(name) + 1);
  configFileNameSet = true;
}

int OSreadConfigFile(SettingDescriptor *table, const char *filePath,
                     const char *section, int depth) {
  KYT_ASSERT(table);
  if (!table) return 0;
  return readConfigFile(table, filePath, section, depth) >= 0;
}

KytStatus OSreadIniSettings(SettingDescriptor *table, const char *fileName,
                            const char *section, const char *product) {
  (void)product; // the file name already says which product's file it is
  KYT_BEGIN;
  const char *path;
  char *value = nullptr, *expanded = nullptr;
  SettingDescriptor *e = table;
  KYT_ASSERT(table);
  if (!table) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  path = OSgetIniFilePath(fileName);
  if (!path) KYT_FAIL(KYT__CORE_E_FILE_NOT_FOUND);
  for (SettingDescriptor *d = table; d->key; d++) *d->destination = d->def;
  value = (char *)OSalloc(kProfileValueSize);
  expanded = (char *)OSalloc(kExpandedSize + 1);
  if (!value || !expanded) KYT_FAIL(KYT__CORE_E_MEMORY);
  for (; e->key; e++) KYT_CHECK(readIniEntry(e, path, section, value, expanded));
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    if (KYT_RESULT == KYT__CORE_E_MEMORY && e->key) {
      // A list may hold the part read before memory ran out.
      if (e->kind == OS_SETTING_LIST && *e->destination != e->def) OSfree((void *)*e->destination);
      *e->destination = 0;
    }
    OSfree(value);
    OSfree(expanded);
  }
  KYT_END;
}

char *OSgetConfigValue(const char *product, const char *section, const char *key,
                       int asList, char *dst, int dstLen) {
  intptr_t got = 0;
  SettingDescriptor table[2] = {
      {key, asList ? OS_SETTING_LIST : OS_SETTING_STRING, &got, 0},
      {nullptr, 0, nullptr, 0},
  };
  char fileName[kNameSize];
  if (!dst || dstLen <= 0) return nullptr;
  dst[0] = 0;
  if (!key) return nullptr;

  if (OSSettingsOverride lookup = settingsOverride.load()) {
    const char *held = nullptr;
    KytStatus s = lookup(key, &held);
    if (s < 0) {
      KytStatusTrace(s, __FILE__, __LINE__);
      return nullptr;
    }
    if (held) {
      kyt::detail::copyCut(dst, held, (size_t)dstLen);
      return dst;
    }
  }

  if (configFileNameSet) {
    memcpy(fileName, configFileName, sizeof fileName);
  } else {
    if (!product || strlen(product) + 5 > sizeof fileName) return nullptr;
    snprintf(fileName, sizeof fileName, "%s.ini", product);
  }
  if (OSreadIniSettings(table, fileName, section, product) < 0 || !got) return nullptr;
  char *text = (char *)got;
  char *result = nullptr;
  if (text[0]) {
    kyt::detail::copyCut(dst, text, (size_t)dstLen);
    result = dst;
  }
  OSfree(text);
  return result;
}

KytStatus OSgetCollectionList(char **out, const char *section, const char *iniPath) {
  KYT_BEGIN;
  char *list = nullptr, *value = nullptr, *state = nullptr;
  if (!out) KYT_FAIL(KYT__CORE_E_INVALIDARG);
  list = (char *)OSalloc(kSysconfigSize);
  value = (char *)OSalloc(kProfileValueSize);
  if (!list || !value) KYT_FAIL(KYT__CORE_E_MEMORY);
  if (!iniPath || !section) KYT_FAIL(0);
  PLATprofileString(section, "SYSCONFIG", "", list, kSysconfigSize, iniPath);
  for (char *name = strnexttok(list, ";", &state); name;
       name = strnexttok(nullptr, ";", &state)) {
    PLATprofileString("Windows", "COLLECTION", "", value, kProfileValueSize, name);
    if (value[0]) KYT_CHECK(appendJoined(out, value));
  }
KYT_CLEANUP:
  KYT_CLEANUP_BODY {
    OSfree(list);
    OSfree(value);
  }
  KYT_END;
}

} // extern "C"
