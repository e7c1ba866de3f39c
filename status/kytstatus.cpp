// The status-trace hook, the table of named codes and the exported constants.
#include <kyt/status.h>

#include <kyt/base.h>
#include "platform/platform.h"

extern "C" {
const unsigned char KytEliminateWarnings = 0;
const unsigned char _KYTASSRT__BOMB_ALWAYS_FALSE = 0;

KytStatus KytStatusTrace(KytStatus status, const char *file, int line) {
  // One place that sees every failure where it is raised: a breakpoint here
  // stops at each level a failure passes through. It keeps no state.
  (void)file;
  (void)line;
  return status;
}

// The name is upper case already: the environment is asked without the
// upper-cased copy getEnv makes, since progress objects ask at every step.
int KytVerbose(void) { return PLATgetenv("VERBOSE") != nullptr; }
}

const KytCodeName kytCodeNames[] = {
#define KYT_CODE(name, value) {#name, (KytStatus)(value)},
#include <kyt/kytcodes.inc>
#undef KYT_CODE
};
const int kytCodeNameCount = (int)(sizeof kytCodeNames / sizeof kytCodeNames[0]);
