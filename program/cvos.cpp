// Commands of the OS layer: environment, settings and the named value pool,
// locale, data directory, temporary names, files and directories, dynamic
// libraries.
#include "corvane.h"

#include <kyt/envpool.h>
#include <kyt/os.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace corvane {
namespace {

// Stores text into the variable named by argument index when one is given.
void intoVariable(CmdArgs *args, int index, const char *text) {
  if (args->count > index) CMDsetVar(args->instance, arg(args, index), text, "%s");
}

// getenv name [$var]
int getenvCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  const char *value = OSgetenv(arg(args, 1));
  if (value)
    CMDprintLine(args->instance, "%s=%s", arg(args, 1), value);
  else
    CMDprintLine(args->instance, "%s is not set.", arg(args, 1));
  intoVariable(args, 2, value ? value : "");
  setRc(args, value ? "set" : "unset");
  return 1;
}

// putenv name [value]: an absent value removes name.
int putenvCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  char value[1024];
  setRcNumber(args, OSputenv(arg(args, 1), rest(args, 2, value, sizeof value)));
  return 1;
}

// setting key [section [product]]: the settings lookup.
int settingCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  const char *section = args->count > 2 ? arg(args, 2) : "ldoc";
  const char *product = args->count > 3 ? arg(args, 3) : "lumadoc";
  char value[1024];
  if (OSgetConfigValue(product, section, arg(args, 1), 0, value, sizeof value)) {
    CMDprintLine(args->instance, "[%s] %s=%s", section, arg(args, 1), value);
    setRc(args, value);
  } else {
    CMDprintLine(args->instance, "[%s] %s is not set.", section, arg(args, 1));
    setRc(args, "unset");
  }
  return 1;
}

// envset name [value]: a text of the named value pool, which the settings
// lookup asks first; without a value the name is dropped.
int envsetCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  char value[1024];
  KytStatus s = args->count > 2 ? EnvPool::setTextCopy(arg(args, 1), rest(args, 2, value,
                                                                            sizeof value))
                                : EnvPool::setTextRef(arg(args, 1), nullptr);
  setRcStatus(args, s);
  return 1;
}

// locale [name]: shows (or sets) the locale, with the system language and
// the locale's encoding kind.
int localeCommand(CmdArgs *args) {
  if (args->count > 1) OSsetLocale(arg(args, 1));
  int kind = OSgetLocaleEncoding();
  CMDprintLine(args->instance, "Locale '%s', system language '%s', encoding %d (%s).",
               OSgetLocale(), OSgetSystemLanguage(), kind, OSencodingName(kind));
  setRc(args, OSgetLocale());
  return 1;
}

// datadir: the data directory the runtime started with.
int datadirCommand(CmdArgs *args) {
  const char *dir = OSgetDataDir();
  CMDprintLine(args->instance, "Data directory: '%s'", dir ? dir : "");
  setRc(args, dir ? dir : "");
  return 1;
}

// tempname [$var]: a fresh temporary file (made, empty) and its name.
int tempnameCommand(CmdArgs *args) {
  char name[OS_TEMP_NAME_SIZE];
  OStempName(name, sizeof name);
  CMDprintLine(args->instance, "Temporary file: '%s'", name);
  intoVariable(args, 1, name);
  setRc(args, name[0] ? "0" : "failed");
  return 1;
}

// tempdir: the temporary directory.
int tempdirCommand(CmdArgs *args) {
  char dir[OS_PATH_MAX];
  int n = OSgetTempDir(dir, sizeof dir);
  CMDprintLine(args->instance, "Temporary directory: '%s'", n > 0 ? dir : "");
  setRcNumber(args, n > 0 ? 0 : -1);
  return 1;
}

// cwd: the current directory.
int cwdCommand(CmdArgs *args) {
  char dir[OS_PATH_MAX];
  const char *d = OSgetCurrentDir(dir, sizeof dir);
  CMDprintLine(args->instance, "Current directory: '%s'", d ? d : "");
  setRc(args, d ? d : "");
  return 1;
}

// filestat path: kind and size.
int filestatCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  OSfileStatus st;
  if (OSstat(arg(args, 1), &st) != 0) {
    CMDprintLine(args->instance, "'%s' does not exist.", arg(args, 1));
    setRc(args, "none");
    return 1;
  }
  const char *kind = st.kind == OS_KIND_DIR ? "directory" : "file";
  CMDprintLine(args->instance, "'%s': %s, %ld bytes.", arg(args, 1), kind,
               st.kind == OS_KIND_DIR ? 0L : (long)st.size);
  setRc(args, kind);
  return 1;
}

// The one- and two-path operations of the file system, by command name.
struct PathOperation {
  const char *name;
  int (*one)(const char *);
  int (*two)(const char *, const char *);
};

int removeTree(const char *path) { return OSremoveDir(path, 1); }

const PathOperation kPathOperations[] = {
    {"mkdir", OSmkdir, nullptr},          {"rmdir", OSrmdir, nullptr},
    {"makepath", OSmakePath, nullptr},    {"removetree", removeTree, nullptr},
    {"removefile", OSremove, nullptr},    {"touchfile", OStouchFile, nullptr},
    {"renamefile", nullptr, OSrename},    {"copyfile", nullptr, OScopyFile},
    {"appendfile", nullptr, OSappendFile}, {"movefile", nullptr, OSmoveFile},
    {"copydir", nullptr, OScopyDir},      {"movedir", nullptr, OSmoveDir},
};

// Each operation has a handler of its own, so that the usage of a command
// is found by its handler.
template <int I> int pathCommand(CmdArgs *args) {
  const PathOperation &op = kPathOperations[I];
  if (!need(args, op.one ? 1 : 2)) return 1;
  int r = op.one ? op.one(arg(args, 1)) : op.two(arg(args, 1), arg(args, 2));
  CMDprintLine(args->instance, "%s: %d", op.name, r);
  setRcNumber(args, r);
  return 1;
}

// diskusage path: the bytes under path.
int diskusageCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  int64_t bytes = OSdiskUsage(arg(args, 1));
  if (bytes < 0) {
    // The path is not there, or a part of the tree cannot be read.
    CMDprintLine(args->instance, "'%s' cannot be measured.", arg(args, 1));
    setRc(args, "none");
    return 1;
  }
  // The driver's output takes no long long, and a long has 32 bits on
  // win32: the figure is made a text first.
  char text[32];
  snprintf(text, sizeof text, "%lld", (long long)bytes);
  CMDprintLine(args->instance, "'%s': %s bytes.", arg(args, 1), text);
  setRc(args, text);
  return 1;
}

// listdir path: the entries of a directory, sorted (the system's order
// differs between file systems).
int listdirCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  OSdir *dir = OSopenDir(arg(args, 1));
  if (!dir) {
    CMDprintLine(args->instance, "listdir: cannot read '%s'.", arg(args, 1));
    setRcNumber(args, -1);
    return 1;
  }
  std::vector<std::string> names;
  while (const char *name = OSreadDir(dir, 0))
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) names.push_back(name);
  OScloseDir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) CMDprintLine(args->instance, "  %s", name.c_str());
  CMDprintLine(args->instance, "%d entries.", (int)names.size());
  setRcNumber(args, (long)names.size());
  return 1;
}

// dlopen file: a dynamic library, left for #n.
int dlopenCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  void *library = OSdlOpen(arg(args, 1));
  if (!library) {
    CMDprintLine(args->instance, "dlopen: cannot load '%s'.", arg(args, 1));
    setRc(args, "failed");
    return 1;
  }
  setRc(args, "0");
  storeObject(args, KIND_LIBRARY, library);
  return 1;
}

// dlsym name: whether the current library has the entry point.
int dlsymCommand(CmdArgs *args) {
  void *library = currentObject(args, KIND_LIBRARY);
  if (!library || !need(args, 1)) return 1;
  bool found = OSdlSym(library, arg(args, 1)) != nullptr;
  CMDprintLine(args->instance, "Entry point '%s': %s.", arg(args, 1),
               found ? "found" : "not found");
  setRc(args, found ? "found" : "none");
  return 1;
}

void releaseLibrary(void *library, void *) { OSdlClose(library); }

// dlclose: unloads the current library.
int dlcloseCommand(CmdArgs *args) {
  void *library = currentObject(args, KIND_LIBRARY);
  if (!library) return 1;
  forgetObject(args, library);
  setRcNumber(args, OSdlClose(library));
  return 1;
}

struct Registration {
  Registration() { setRelease(KIND_LIBRARY, releaseLibrary); }
} registration;

} // namespace

const Command osCommands[] = {
    {"getenv", getenvCommand, "getenv name [$variable]"},
    {"putenv", putenvCommand, "putenv name [value] (no value removes it)"},
    {"setting", settingCommand, "setting key [section [product]]"},
    {"envset", envsetCommand, "envset name [value] (the named value pool)"},
    {"locale", localeCommand, "locale [name]"},
    {"datadir", datadirCommand, "datadir"},
    {"tempname", tempnameCommand, "tempname [$variable]"},
    {"tempdir", tempdirCommand, "tempdir"},
    {"cwd", cwdCommand, "cwd"},
    {"filestat", filestatCommand, "filestat path"},
    {"mkdir", pathCommand<0>, "mkdir path"},
    {"rmdir", pathCommand<1>, "rmdir path"},
    {"makepath", pathCommand<2>, "makepath path"},
    {"removetree", pathCommand<3>, "removetree path"},
    {"removefile", pathCommand<4>, "removefile path"},
    {"touchfile", pathCommand<5>, "touchfile path"},
    {"renamefile", pathCommand<6>, "renamefile from to"},
    {"copyfile", pathCommand<7>, "copyfile from to"},
    {"appendfile", pathCommand<8>, "appendfile from to"},
    {"movefile", pathCommand<9>, "movefile from to"},
    {"copydir", pathCommand<10>, "copydir from to"},
    {"movedir", pathCommand<11>, "movedir from to"},
    {"diskusage", diskusageCommand, "diskusage path"},
    {"listdir", listdirCommand, "listdir path"},
    {"dlopen", dlopenCommand, "dlopen file"},
    {"dlsym", dlsymCommand, "dlsym name (of the current library)"},
    {"dlclose", dlcloseCommand, "dlclose (the current library)"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
