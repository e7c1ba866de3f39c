// The status-trace hook, the table of named codes and the exported constants.
#include <kyt/status.h>

#include <kyt/base.h>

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

int KytVerbose(void) { return kyt::detail::getEnv("VERBOSE") != nullptr; }
}

const KytCodeName kytCodeNames[] = {
#define KYT_CODE(name, value) {#name, (KytStatus)(value)},
#include <kyt/kytcodes.inc>
#undef KYT_CODE
};
const int kytCodeNameCount = (int)(sizeof kytCodeNames / sizeof kytCodeNames[0]);
