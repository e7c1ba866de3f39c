// Memory pools: private heaps from which many small blocks are allocated and
// which are emptied or destroyed in one call. A pool stands on an SH21W32
// pool (mode 0) when SH21W32's pools work, and otherwise (mode 1) on a
// tracked list of blocks from the allocation wrappers of base.h. C callers use
// the MFAL functions on an opaque handle; the classes are below them.
#ifndef KYT_MEMORY_H
#define KYT_MEMORY_H

#include <stddef.h>
#include <stdint.h>

#include <kyt/status.h>

struct ShPool;

// Filled by MFALgetInfo.
struct PoolInfo {
  uint32_t totalBytes; // bytes of the blocks in use
  uint32_t reserved1;  // 0
  uint32_t reserved2;  // 0
  uint32_t pageSize;   // bytes per page (64 in mode 1)
};

// One block of a fallback pool's list.
struct MemPoolNode {
  void *block;
  size_t size;
  MemPoolNode *next;
};

// The pool base: the mode-dependent work shared by every kind of pool.
class MemPool {
public:
  virtual ~MemPool();
  // Makes the underlying pool anew after it was emptied; the base has none.
  virtual KytStatus recreate();
  // A hook for derived pools; returns 0.
  virtual KytStatus hook();
  // Returns one block to the pool.
  virtual void freeBlock(void *block) = 0;

  KytStatus status() const { return status_; }
  // A block of size bytes (zero-filled when zeroed); null after tracing
  // KYT__CORE_E_MEMORY.
  void *alloc(size_t size, bool zeroed);
  // Resizes *block; on failure (KYT__CORE_E_MEMORY) *block is unchanged.
  KytStatus resize(void **block, size_t size);
  // Frees every block; the pool stays usable.
  KytStatus freeAll();
  void setPageSize(size_t size);
  PoolInfo *getInfo(PoolInfo *info);
  size_t sizeOf(void *block);
  bool checkPtr(void *block);
  bool checkPool();

protected:
  friend struct MemPoolAccess; // the memory layer's inline paths
  MemPool();
  void fallbackFree(void *block);
  void fallbackFreeAll();

  struct Holder {
    MemPoolNode *head;         // fallback blocks, newest first
    ShPool *pool;              // the SH21W32 pool (mode 0)
    class MemPoolIndex *index; // where each fallback block's node is linked, or null
    size_t bytes;              // sizes of the fallback blocks added up
  };
  Holder *holder_;
  uint16_t blockCount_; // blocks in the fallback list (wraps; informational)
  uint16_t allocFlags_; // SH21W32 block flags
  KytStatus status_;    // construction status
  uint8_t option_;

private:
  MemPoolNode *findNode(void *block, MemPoolNode ***link);
  void unlinkNode(MemPoolNode **link);
  void dropIndex();
};

// A pool of its own: an SH21W32 pool with flags 0x8000 in mode 0.
class PrivateMemPool : public MemPool {
public:
  PrivateMemPool();
  ~PrivateMemPool() override;
  KytStatus recreate() override;
  void freeBlock(void *block) override;
};

// The handle of the MFAL functions: a cell holding the pool object.
struct MemPoolCell {
  MemPool *pool;
};
typedef MemPoolCell *MemPoolHandle;

extern "C" {
// The pool mode, decided by the first pool operation of the process:
// 0 SH21W32 pools, 1 the fallback (2 before the decision).
int MFALprobe(void);

// A new pool; null after tracing KYT__CORE_E_MEMORY or the construction
// failure.
MemPoolHandle MFALcreatePool(void);
// Destroys the pool with every block still in it; null is ignored.
void MFALdestroyPool(MemPoolHandle pool);
void *MFALalloc(MemPoolHandle pool, size_t size, int zeroed);
// Returns one block to its pool (null does nothing).
void MFALfree(MemPoolHandle pool, void *block);
// 0, or KYT__CORE_E_MEMORY with *block unchanged.
KytStatus MFALrealloc(MemPoolHandle pool, void **block, size_t size);
char *MFALstrdup(MemPoolHandle pool, const char *s);
// Free every block at once; the pool stays usable.
KytStatus MFALfreeAll(MemPoolHandle pool);
KytStatus MFALclear(MemPoolHandle pool);
void MFALsetPageSize(MemPoolHandle pool, size_t size);
PoolInfo *MFALgetInfo(MemPoolHandle pool, PoolInfo *info);
// Size of a block of the pool (mode 1: 0 for a block it does not hold).
size_t MFALsizeOf(MemPoolHandle pool, void *block);
int MFALcheckPtr(MemPoolHandle pool, void *block);
int MFALcheckPool(MemPoolHandle pool);
// Bytes of the blocks in use in all pools of the process.
size_t MFALtotalUsage(void);
// 1: SH21W32 reports nothing; otherwise its default report (mode 0 only).
void MFALsetQuietErrors(int quiet);
}

#endif
