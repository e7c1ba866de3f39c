// The fault table of the platform calls (platfault.h), shared by both
// targets.
#include "platfault.h"

std::atomic<PlatFaultHook> platFaultHooks[PLAT_FAULT_COUNT];

extern "C" void PLATsetFaultHook(int point, PlatFaultHook hook) {
  if (point >= 0 && point < PLAT_FAULT_COUNT)
    platFaultHooks[point].store(hook, std::memory_order_relaxed);
}
