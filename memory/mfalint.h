// What the modules of the memory layer share among themselves.
#ifndef KYT_MEMORY_MFALINT_H
#define KYT_MEMORY_MFALINT_H

#include <kyt/memory.h>
#include <kyt/threads.h>

#include <atomic>

// SH21W32 pool and block flags the pools use.
enum {
  MFAL_SH_SERIALIZE = 0x8000, // a pool many threads may use at once
  MFAL_SH_BLOCK = 4,          // blocks may move when resized
  MFAL_SH_ZERO = 1            // zero-filled
};

// The mode as MFALprobe decided it.
int _MFALmode(void);
// Bytes held by fallback pools; changed under the fallback mutex.
extern std::atomic<int32_t> _MFALfallbackTally;
// Guards every fallback list of every pool.
extern KytMutex _MFALfallbackMutex;
// For benchmarks that compare both modes in one run: sets the mode after
// the decision. Never call it while a pool exists.
void _MFALsetMode(int mode);

#endif
