// The settings the fault tests read: a table with each kind of setting and
// a file that gives every one of them.
#ifndef KYT_TESTS_FAULTS_FAULTSETTINGS_H
#define KYT_TESTS_FAULTS_FAULTSETTINGS_H

#include <kyt/os.h>

#include <stdint.h>

#include <string>

namespace kyttest {

struct Settings {
  intptr_t number = -1, character = '?', text = 0, list = 0;
  SettingDescriptor table[5] = {{"NUMBER", OS_SETTING_INT, &number, -1},
                                {"CHAR", OS_SETTING_CHAR, &character, '?'},
                                {"TEXT", OS_SETTING_STRING, &text, 0},
                                {"LIST", OS_SETTING_LIST, &list, 0},
                                {nullptr, 0, nullptr, 0}};
  std::string textValue() const { return text ? (const char *)text : "<none>"; }
  std::string listValue() const { return list ? (const char *)list : "<none>"; }
  void reset() {
    OSfree((void *)text);
    OSfree((void *)list);
    number = -1;
    character = '?';
    text = list = 0;
  }
  Settings() = default;
  Settings(const Settings &) = delete;
  ~Settings() { reset(); }
};

const char kSettings[] = "[ldoc]\nNUMBER=12\nCHAR=x\nTEXT=some text\nLIST=one\nLIST=two\n";

} // namespace kyttest

#endif
