// Commands of the resources: groups and their texts, byte blocks, language
// libraries, path templates and the manager's character tables.
#include "corvane.h"

#include <kyt/pathtmpl.h>
#include <kyt/resources.h>

#include <string.h>

#include <string>

namespace corvane {
namespace {

// group name: binds the group and leaves it for #n.
int groupCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  RmgrGroup *group = nullptr;
  KytStatus s = RMGRgetGroup(arg(args, 1), &group);
  setRcStatus(args, s);
  if (s < 0 || !group) {
    CMDprintLine(args->instance, "group: no group '%s'.", arg(args, 1));
    return 1;
  }
  if (group->firstId) {
    uint16_t first = 0, last = 0;
    RMGRgetFirstIndex(group, &first);
    RMGRgetLastIndex(group, &last);
    CMDprintLine(args->instance, "Group '%s': string table, messages %u to %u.", group->name,
                 (unsigned)first, (unsigned)last);
  } else {
    CMDprintLine(args->instance, "Group '%s': catalogue.", group->name);
  }
  storeObject(args, KIND_GROUP, group);
  return 1;
}

// rstring number [size]: a text of the current group, copied (RMGRdupString)
// or into a buffer of size bytes (RMGRgetString).
int stringCommand(CmdArgs *args) {
  RmgrGroup *group = (RmgrGroup *)currentObject(args, KIND_GROUP);
  if (!group || !need(args, 1)) return 1;
  int number = (int)args->numbers[1];
  if (args->count > 2) {
    long size;
    if (!numberIn(args, 2, 0, 4096, "size", &size)) return 1;
    char buffer[4096 + 1] = "";
    KytStatus s = RMGRgetString(group, number, buffer, (int)size);
    setRcStatus(args, s);
    CMDprintLine(args->instance, "%s %d [%ld]: '%s'", group->name, number, size, buffer);
    return 1;
  }
  char *text = nullptr;
  KytStatus s = RMGRdupString(group, number, &text);
  setRcStatus(args, s);
  CMDprintLine(args->instance, "%s %d: '%s'", group->name, number, text ? text : "");
  RMGRfreeString(text);
  return 1;
}

// blob name: the byte block of a USER resource; its length and first bytes.
int blobCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  RmgrBlob *blob = nullptr;
  KytStatus s = RMGRgetBlobResource(arg(args, 1), &blob);
  setRcStatus(args, s);
  if (s < 0 || !blob) {
    CMDprintLine(args->instance, "blob: no block '%s'.", arg(args, 1));
    return 1;
  }
  CMDprintLine(args->instance, "Block '%s': %u bytes.", arg(args, 1), (unsigned)blob->length);
  printHex(args, "First bytes: ", blob->data, blob->length < 16 ? blob->length : 16);
  _RMGRfreeBlob(blob);
  return 1;
}

// langlib name: the resource library of name for the current locale.
int langlibCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  KytStatus s = RMGRloadLanguageLibrary(arg(args, 1));
  char text[64];
  CMDprintLine(args->instance, "Language library '%s': %s.", arg(args, 1),
               statusText(s, text, sizeof text));
  setRcStatus(args, s);
  return 1;
}

// The texts a path template takes: each conversion a plain %s.
int templateTexts(const char *format) {
  int count = 0;
  for (const char *p = format; (p = strchr(p, '%')) != nullptr; p++) {
    if (p[1] == '%') {
      p++;
      continue;
    }
    if (p[1] != 's') return -1;
    count++;
  }
  return count;
}

// The template index of argument 1; false (after a message) when there is
// none or it lies outside the templates.
bool templateIndex(CmdArgs *args, int *index) {
  long value;
  if (!need(args, 1) || !numberIn(args, 1, 0, PATH_TEMPLATE_COUNT - 1, "template", &value))
    return false;
  *index = (int)value;
  return true;
}

// pathtmpl index: the raw template.
int pathTemplateCommand(CmdArgs *args) {
  int index;
  if (!templateIndex(args, &index)) return 1;
  const char *text = PATHgetTemplate(index, nullptr);
  CMDprintLine(args->instance, "Template %d: '%s'", index, text);
  setRcNumber(args, templateTexts(text));
  return 1;
}

// pathfmt index [text...]: the template filled with the texts, variables
// expanded and separators folded.
int pathFormatCommand(CmdArgs *args) {
  int index;
  if (!templateIndex(args, &index)) return 1;
  int wanted = templateTexts(PATHgetTemplate(index, nullptr));
  if (wanted < 0 || wanted > 3) {
    CMDprintLine(args->instance, "pathfmt: template %d takes other conversions than %%s.", index);
    setRc(args, "usage");
    return 1;
  }
  char buffer[PATH_BUFFER_SIZE];
  PATHformat(buffer, index, arg(args, 2), arg(args, 3), arg(args, 4));
  CMDprintLine(args->instance, "Path: '%s'", buffer);
  setRc(args, buffer);
  return 1;
}

// rtable xlate|class index [text]: a character table of the manager; with a
// text, the text mapped through it (a class table gives the class bits).
int tableCommand(CmdArgs *args) {
  if (!need(args, 2)) return 1;
  bool xlate = strcmp(arg(args, 1), "xlate") == 0;
  if (!xlate && strcmp(arg(args, 1), "class") != 0) {
    CMDprintLine(args->instance, "rtable: the kind is xlate or class.");
    setRc(args, "usage");
    return 1;
  }
  RmgrCharTable *table = nullptr;
  int index = (int)args->numbers[2];
  KytStatus s = xlate ? RMGRgetXlateTable(index, &table) : RMGRgetClassTable(index, &table);
  setRcStatus(args, s);
  if (s < 0 || !table) {
    char text[64];
    CMDprintLine(args->instance, "rtable: no %s table %d (%s).", arg(args, 1), index,
                 statusText(s, text, sizeof text));
    return 1;
  }
  CMDprintLine(args->instance, "Table %s %d: '%s', %d bytes.", arg(args, 1), index,
               table->name ? table->name : "", table->length);
  if (args->count > 3 && table->length >= 256) {
    const char *text = arg(args, 3);
    size_t n = strlen(text);
    if (xlate) {
      std::string mapped(n, 0);
      for (size_t i = 0; i < n; i++) mapped[i] = (char)table->data[(unsigned char)text[i]];
      printEscaped(args, "Mapped: ", mapped.data(), n);
    } else {
      unsigned char classes[256];
      size_t m = n < sizeof classes ? n : sizeof classes;
      for (size_t i = 0; i < m; i++) classes[i] = table->data[(unsigned char)text[i]];
      printHex(args, "Classes: ", classes, m);
    }
  }
  return 1;
}

} // namespace

const Command resourceCommands[] = {
    {"group", groupCommand, "group name"},
    {"rstring", stringCommand, "rstring number [buffer-size] (of the current group)"},
    {"blob", blobCommand, "blob resource-name"},
    {"langlib", langlibCommand, "langlib name"},
    {"pathtmpl", pathTemplateCommand, "pathtmpl index"},
    {"pathfmt", pathFormatCommand, "pathfmt index [text...]"},
    {"rtable", tableCommand, "rtable xlate|class index [text]"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
