// Commands of the memory pools: pools and their blocks (left for #n), the
// pool's information and checks, and the usage of all pools.
#include "corvane.h"

#include <kyt/memory.h>

#include <string.h>

namespace corvane {
namespace {

void releaseBlock(void *block, void *pool) { MFALfree((MemPoolHandle)pool, block); }
void releasePool(void *pool, void *) { MFALdestroyPool((MemPoolHandle)pool); }

// poolnew: a new pool.
int poolnewCommand(CmdArgs *args) {
  MemPoolHandle pool = MFALcreatePool();
  if (!pool) {
    CMDprintLine(args->instance, "poolnew: no pool could be made.");
    setRc(args, "failed");
    return 1;
  }
  CMDprintLine(args->instance, "Pool made (mode %d).", MFALprobe());
  setRc(args, "0");
  storeObject(args, KIND_POOL, pool);
  return 1;
}

// poolalloc size [zero]: a block of the current pool, left for #n.
int poolallocCommand(CmdArgs *args) {
  MemPoolHandle pool = (MemPoolHandle)currentObject(args, KIND_POOL);
  long size;
  if (!pool || !need(args, 1) || !numberIn(args, 1, 0, 64L << 20, "size", &size)) return 1;
  bool zeroed = strcmp(arg(args, 2), "zero") == 0;
  void *block = MFALalloc(pool, (size_t)size, zeroed);
  if (!block) {
    CMDprintLine(args->instance, "poolalloc: no block of %ld bytes.", size);
    setRc(args, "failed");
    return 1;
  }
  CMDprintLine(args->instance, "Block of %ld bytes (pool says %lu).", size,
               (unsigned long)MFALsizeOf(pool, block));
  setRc(args, "0");
  storeObject(args, KIND_BLOCK, block, pool);
  return 1;
}

// poolfill byte: fills the current block with a byte value.
int poolfillCommand(CmdArgs *args) {
  void *pool = nullptr;
  void *block = currentObject(args, KIND_BLOCK, &pool);
  if (!block || !need(args, 1)) return 1;
  size_t size = MFALsizeOf((MemPoolHandle)pool, block);
  memset(block, (int)args->numbers[1], size);
  setRcNumber(args, (long)size);
  return 1;
}

// poolfree: returns the current block to its pool.
int poolfreeCommand(CmdArgs *args) {
  void *pool = nullptr;
  void *block = currentObject(args, KIND_BLOCK, &pool);
  if (!block) return 1;
  forgetObject(args, block);
  MFALfree((MemPoolHandle)pool, block);
  setRc(args, "0");
  return 1;
}

// poolinfo: bytes in use and page size of the current pool, with its check.
int poolinfoCommand(CmdArgs *args) {
  MemPoolHandle pool = (MemPoolHandle)currentObject(args, KIND_POOL);
  if (!pool) return 1;
  PoolInfo info = {};
  MFALgetInfo(pool, &info);
  bool sound = MFALcheckPool(pool);
  CMDprintLine(args->instance, "Pool: %lu bytes in use, pages of %lu bytes, %s.",
               (unsigned long)info.totalBytes, (unsigned long)info.pageSize,
               sound ? "sound" : "damaged");
  setRcNumber(args, (long)info.totalBytes);
  return 1;
}

// poolclear: frees every block of the current pool at once.
int poolclearCommand(CmdArgs *args) {
  MemPoolHandle pool = (MemPoolHandle)currentObject(args, KIND_POOL);
  if (!pool) return 1;
  // The blocks go with the pool's own call, not one by one.
  forgetOwnedBy(args, pool, false);
  setRcStatus(args, MFALfreeAll(pool));
  return 1;
}

// pooldestroy: destroys the current pool with its blocks.
int pooldestroyCommand(CmdArgs *args) {
  MemPoolHandle pool = (MemPoolHandle)currentObject(args, KIND_POOL);
  if (!pool) return 1;
  forgetOwnedBy(args, pool, false);
  forgetObject(args, pool);
  MFALdestroyPool(pool);
  setRc(args, "0");
  return 1;
}

// memusage: the bytes in use in all pools, and the pool mode.
int memusageCommand(CmdArgs *args) {
  size_t total = MFALtotalUsage();
  CMDprintLine(args->instance, "Pools: %lu bytes in use (mode %d).", (unsigned long)total,
               MFALprobe());
  setRcNumber(args, (long)total);
  return 1;
}

struct Registration {
  Registration() {
    setRelease(KIND_BLOCK, releaseBlock);
    setRelease(KIND_POOL, releasePool);
  }
} registration;

} // namespace

const Command memoryCommands[] = {
    {"poolnew", poolnewCommand, "poolnew"},
    {"poolalloc", poolallocCommand, "poolalloc size [zero] (in the current pool)"},
    {"poolfill", poolfillCommand, "poolfill byte (the current block)"},
    {"poolfree", poolfreeCommand, "poolfree (the current block)"},
    {"poolinfo", poolinfoCommand, "poolinfo (the current pool)"},
    {"poolclear", poolclearCommand, "poolclear (the current pool)"},
    {"pooldestroy", pooldestroyCommand, "pooldestroy (the current pool)"},
    {"memusage", memusageCommand, "memusage"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
