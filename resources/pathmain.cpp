// Path templates: loaded once from the string table of the template module
// into a pool, formatted with the C library, then expanded and cleaned of
// doubled separators in a scratch buffer under a mutex.
#include <kyt/pathtmpl.h>

#include <kyt/memory.h>
#include <kyt/os.h>
#include "platform/platform.h"
#include <kyt/threads.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

const int kTemplateChars = 256; // a template of the string table: 255 characters
const int kAliasChars = 16;     // the first line of the alias file: 15 characters

struct PathTemplate {
  const char *text;
  int expand;
};

PathTemplate templates[PATH_TEMPLATE_COUNT];
bool loaded = false;
bool localeSettled = false; // since the templates were loaded
// Whether the exit handler is registered and the OS layer has not run it
// yet (a direct call of PATHterminate leaves the registration in place).
bool handlerRegistered = false;
void *templateModule = nullptr;
kyt::detail::FirstUseMutex<KytMutex> scratchMutex;
char scratch[PATH_BUFFER_SIZE];
MemPoolHandle templatePool = nullptr;

// Copies path into scratch without the backslashes that another backslash
// follows, except at the start (a leading pair names a network path).
void foldSeparators(char *path) {
  size_t out = 0;
  for (size_t i = 0; path[i] && out < sizeof scratch - 1; i++) {
    if (i > 0 && path[i] == OS_DIR_SEP && path[i + 1] == OS_DIR_SEP) continue;
    scratch[out++] = path[i];
  }
  scratch[out] = 0;
  memcpy(path, scratch, out + 1);
}

bool isDirectory(const char *path) { return OSfileKind(path) == OS_KIND_DIR; }

// The locale directory must exist; otherwise the alias file of the locale
// names the directory to use, and without one the locale becomes "C". That
// is settled once per load, as soon as the data directory is known: before
// it is, nothing can be found there, and "C" would stay for the process.
void settleLocaleDirectory(void) {
  char path[PATH_BUFFER_SIZE], alias[kAliasChars];
  const char *dataDir = OSgetDataDir();
  if (localeSettled || !dataDir || !*dataDir) return;
  localeSettled = true;
  if (isDirectory(PATHformat(path, PATH_LOCALE_DIR, dataDir))) return;
  const char *locale = "C";
  FILE *f = OSfopen(PATHformat(path, PATH_LOCALE_ALIAS_FILE, dataDir, OSgetLocale()), "r");
  if (f) {
    if (OSreadLine(f, alias, sizeof alias) > 0 &&
        isDirectory(PATHformat(path, PATH_ALIAS_LOCALE_DIR, dataDir, alias)))
      locale = alias;
    OSfclose(f);
  }
  OSsetLocale(locale);
}

void exitHandler(void) {
  handlerRegistered = false;
  PATHterminate();
}

} // namespace

extern "C" {

void *PATHsetInstance(void *module) {
  templateModule = module;
  return module;
}

void PATHinitialize(void) {
  if (loaded) {
    settleLocaleDirectory();
    return;
  }
  if (!scratchMutex.get()) {
    KytAssertFailed(__FILE__, __LINE__);
    return;
  }
  if (!handlerRegistered) {
    OSaddExitHandler(exitHandler);
    handlerRegistered = true;
  }
  loaded = true;

  void *module = templateModule ? templateModule : PLATprogramModule();
  if (!module) {
    loaded = false;
    kyt::detail::report(ERR_ERROR, "NULL value for theInstance");
    KytAssertFailed(__FILE__, __LINE__);
    return;
  }
  char text[kTemplateChars];
  templatePool = MFALcreatePool();
  if (templatePool) MFALsetPageSize(templatePool, 1024);
  for (int i = 0; i < PATH_TEMPLATE_COUNT; i++) {
    text[0] = 0;
    PLATloadString(module, (unsigned)(PATH_TEMPLATE_FIRST_ID + i), text, sizeof text);
    const char *copy = templatePool ? MFALstrdup(templatePool, text) : nullptr;
    templates[i].text = copy ? copy : "";
    templates[i].expand = 1;
  }
  settleLocaleDirectory();
}

void PATHterminate(void) {
  MFALdestroyPool(templatePool);
  templatePool = nullptr;
  for (PathTemplate &t : templates) t = PathTemplate{nullptr, 0};
  scratchMutex.reset();
  loaded = false;
  localeSettled = false;
}

const char *PATHgetTemplate(int index, int *outFlag) {
  PATHinitialize();
  if (outFlag) *outFlag = 0;
  if (index < 0 || index >= PATH_TEMPLATE_COUNT || !templates[index].text) return "";
  return templates[index].text;
}

char *PATHformat(char *buffer, int index, ...) {
  va_list args;
  KytStatus s;
  PATHinitialize();
  if (!buffer) {
    KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
    return nullptr;
  }
  if (index < 0 || index >= PATH_TEMPLATE_COUNT) {
    KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
    return (char *)"";
  }
  va_start(args, index);
  vsnprintf(buffer, PATH_BUFFER_SIZE, templates[index].text ? templates[index].text : "", args);
  va_end(args);

  if ((s = scratchMutex.lock()) < 0) {
    KytStatusTrace(s, __FILE__, __LINE__);
    return nullptr;
  }
  if (templates[index].expand) {
    memcpy(scratch, buffer, strlen(buffer) + 1);
    OSexpandVariables(scratch, buffer, PATH_BUFFER_SIZE - 1);
  }
  foldSeparators(buffer);
  scratchMutex.unlock();
  return buffer;
}

} // extern "C"
