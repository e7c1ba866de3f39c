// The PLS state: initialization (settings, the mapping file, the default
// modules), termination, and the library-path and configuration settings.
#include "plsint.h"

#include <kyt/errors.h>
#include <kyt/os.h>
#include <kyt/pathtmpl.h>
#include <kyt/resources.h>
#include <kyt/str.h>

#include <string.h>

using namespace kyt::detail;

namespace {

enum { kUninitialized = 0, kInitializing = 1, kInitialized = 2 };

// Read without the lock first: published with release once everything
// initialization makes is in place.
std::atomic<int> plsState{kUninitialized};
// Set on the thread that initializes, for the calls initialization itself
// makes (module opening, queries), which must not wait for it.
thread_local bool initializingHere = false;

// The PLS lock: plain, made on first use, destroyed by PLSterminate.
FirstUseMutex<KytMutex> plsLock;

char *libraryPath = nullptr; // set under the PLS lock
char *configName = nullptr;  // set under the PLS lock
RmgrGroup *plsGroup = nullptr;
PlmHandle *defaultPlm = nullptr; // PLS's own handles
EcmRecord *defaultEcm = nullptr;
bool exitHandlerAdded = false;

const char kDefaultConfig[] = "lumadoc";
const int kConfigValueSize = 1024;

// The PLS lock for the life of a scope.
class Hold : public PlsHold<KytMutex> {
public:
  Hold() : PlsHold(plsLock) {}
};

// Marks the calling thread as the initializing one for the life of a scope.
class Initializing {
public:
  Initializing() { initializingHere = true; }
  ~Initializing() { initializingHere = false; }
};

void replace(char **slot, const char *text) {
  OSfree(*slot);
  *slot = text ? strsave(text) : nullptr;
}

// LIBRARY_PATH from the settings of the configuration.
void readLibraryPath() {
  const char *product = configName ? configName : kDefaultConfig;
  char *value = (char *)OSalloc(kConfigValueSize);
  if (!value) return;
  if (OSgetConfigValue(product, "ldoc", "LIBRARY_PATH", 0, value, kConfigValueSize)) {
    libraryPath = value;
    return;
  }
  ERRreport(nullptr, ERR_ERROR,
            "Error: The Lumadoc configuration file does not contain a LIBRARY_PATH entry in "
            "the %s section",
            "ldoc");
  OSfree(value);
}

// The work of initialization, with the PLS lock held.
void initialize() {
  plsInstallResourceConversion();
  RMGRgetGroup("pls", &plsGroup);
  if (!libraryPath) readLibraryPath();
  char mapPath[PATH_BUFFER_SIZE];
  PLSreadMappingFile(PATHformat(mapPath, PATH_PLS_MAP, OSgetDataDir()));
  if (!exitHandlerAdded) {
    OSaddExitHandler(PLSterminate);
    exitHandlerAdded = true;
  }
  // The default modules open once, before any other thread sees PLS
  // initialized.
  defaultPlm = PLSplmOpen(nullptr);
  defaultEcm = PLSecmOpen(nullptr);
}

} // namespace

namespace kyt {
namespace detail {

char *plsCopyLibraryPath(void) {
  // The initializing thread holds the lock already.
  if (initializingHere) return libraryPath ? strsave(libraryPath) : nullptr;
  Hold hold;
  return libraryPath ? strsave(libraryPath) : nullptr;
}

EcmRecord *plsTakeDefaultEcm(void) {
  EcmRecord *e = defaultEcm;
  defaultEcm = nullptr;
  return e;
}

PlmHandle *plsTakeDefaultPlm(void) {
  PlmHandle *p = defaultPlm;
  defaultPlm = nullptr;
  return p;
}

} // namespace detail
} // namespace kyt

extern "C" {

void PLSinitialize(void) {
  if (plsState.load(std::memory_order_acquire) == kInitialized || initializingHere) return;
  Hold hold;
  if (!hold.held() || plsState.load(std::memory_order_relaxed) != kUninitialized) return;
  Initializing mark;
  plsState.store(kInitializing, std::memory_order_relaxed);
  initialize();
  plsState.store(kInitialized, std::memory_order_release);
}

void PLSterminate(void) {
  {
    Hold hold;
    plsFreeTables();
    PLSecmCacheClear();
    PLSplmCacheClear();
    replace(&libraryPath, nullptr);
    replace(&configName, nullptr);
    plsState.store(kUninitialized, std::memory_order_release);
  }
  plsLock.reset();
}

void PLSsetLibraryPath(const char *path) {
  Hold hold;
  if (hold.held()) replace(&libraryPath, path);
}

const char *PLSgetLibraryPath(void) { return libraryPath; }

void PLSsetConfigName(const char *name) {
  if (plsState.load(std::memory_order_acquire) == kInitialized) return;
  Hold hold;
  if (hold.held() && plsState.load(std::memory_order_relaxed) == kUninitialized)
    replace(&configName, name);
}

const char *PLSgetConfigName(void) { return configName; }

} // extern "C"
