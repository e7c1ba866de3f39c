// SH21W32: the pool memory manager the runtime's memory pools stand on.
//
// A pool is a private heap. Its memory comes from the system heap in pages
// (64 KiB unless MemPoolSetPageSize says otherwise); small blocks are carved
// from the current page and, once freed, kept on one free list per size
// class for reuse; blocks too big for a page get a chunk of their own.
// MemPoolFree gives every page back in one pass, so a pool whose blocks all
// die together costs nothing per block to empty. Pages of the default size
// go to a process-wide page cache, from which the pools made next take
// their pages (a pool emptied and made again finds its memory already
// there); pages left unused there for two seconds, beyond a 4 MiB floor,
// go back to the system heap when the next pool is made or freed.
//
// Layout. Every block has a 16-byte header in front of it:
//   {requested size (32 bits), size class (16 bits), state (16 bits),
//    owning chunk}
// The state is a magic value for "in use" or "free", so a pointer that is
// not a live block (freed already, never ours, or with a trampled header) is
// refused with an error report instead of being linked into a free list.
// A pointer given back without its pool (MemFreePtr, MemSizePtr,
// MemReAllocPtr, MemPoolInfo with a null pool) is first looked up in a
// process-wide index of the pages and chunks of the live pools, at a cost
// that does not grow with the number of pools, pages or blocks; one that no
// live pool holds where a block can start (a big block freed already, a
// block of a freed pool, memory that was never ours) is refused before
// anything near it is read. Big blocks get chunks of at least 4 KiB.
// Size classes are 16..256 bytes in steps of 16, then four classes per
// doubling up to 4096 bytes. A page holds blocks of any class one after the
// other, so a page can be walked from its start: each header tells its
// block's stride. Payloads are 16-byte aligned.
//
// Threads. A pool made with SH_POOL_SERIALIZE (0x8000) takes its own lock
// around every operation and may be used by many threads at once; a pool
// made without it is for one thread at a time. The list of all pools has a
// lock of its own; the index is read without one. A block given back by two
// threads at once, or while its pool is freed, is not defended against.
// The process's malloc/free/new/delete are not replaced.
//
// Errors. Misuse (a bad pool, a wild or freed pointer, a corrupt pool) and
// running out of memory go to the error handler (MemSetErrorHandler); the
// default one, MemDefaultErrorHandler, writes one line to stderr. A handler
// returning non-zero for SH_ERR_NO_MEMORY asks for one more attempt.
//
// Setting. While the environment variable SH21W32_NOPOOLS has a non-empty
// value other than "0", MemPoolInit refuses (returns null), so that callers
// with a fallback for missing pools can run it.
#ifndef KYT_SH21W32_H
#define KYT_SH21W32_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(SH21W32_BUILD)
#define SH_API __declspec(dllexport)
#else
#define SH_API __declspec(dllimport)
#endif
#else
#define SH_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShPool ShPool;

// Pool flags (MemPoolInit).
enum { SH_POOL_SERIALIZE = 0x8000 };

// Block flags (MemAllocPtr, MemReAllocPtr).
enum {
  SH_ZEROINIT = 0x0001,  // new bytes are zero
  SH_RESIZEABLE = 0x0004 // MemReAllocPtr may move the block
};

// Results of MemCheckPtr.
enum { SH_PTR_WILD = 0, SH_PTR_OK = 1, SH_PTR_FREE = 2 };

// Error codes passed to the error handler.
enum {
  SH_ERR_NO_MEMORY = 1,
  SH_ERR_BAD_POOL = 2,
  SH_ERR_BAD_POINTER = 3,
  SH_ERR_DOUBLE_FREE = 4,
  SH_ERR_CORRUPT = 5,
  SH_ERR_BAD_ARGUMENT = 6
};

typedef struct ShErrorInfo {
  int code;             // SH_ERR_...
  const char *function; // the entry point that found it
  ShPool *pool;         // the pool concerned, or null
  void *pointer;        // the block concerned, or null
  size_t size;          // the size asked for (SH_ERR_NO_MEMORY)
} ShErrorInfo;
typedef int (*ShErrorFn)(ShErrorInfo *info);

// Filled by MemPoolInfo. On 32-bit Windows the page size is the fourth
// 32-bit field.
typedef struct ShPoolInfo {
  ShPool *pool;
  uint32_t flags;          // as given to MemPoolInit
  uint32_t smallLimit;     // largest block kept in pages; bigger ones get a chunk
  uint32_t pageSize;       // bytes of each new page
  uint32_t pageCount;      // pages held (chunks of big blocks included)
  uint32_t blockCount;     // blocks in use
  size_t bytesInUse;       // requested bytes of the blocks in use
  size_t bytesHeld;        // bytes taken from the system heap
} ShPoolInfo;

// One step of MemPoolWalk. Start with entry null; each call moves to the
// next block of the pool, in use or free. The pool must not change during
// a walk.
typedef struct ShPoolEntry {
  void *entry;   // the block
  ShPool *pool;
  size_t size;   // requested size (in use) or capacity (free)
  int isInUse;   // 1 in use, 0 free
  void *cursor_; // private: the chunk of entry
} ShPoolEntry;

// Results of MemPoolWalk, MemPoolFirst and MemPoolNext.
enum { SH_WALK_END = 0, SH_WALK_OK = 1, SH_WALK_CORRUPT = -1 };

// A new pool (flags: SH_POOL_SERIALIZE or 0); null when memory runs out or
// SH21W32_NOPOOLS refuses.
SH_API ShPool *MemPoolInit(unsigned flags);
// Frees every block and page of the pool and the pool itself. 1, or 0 for a
// bad pool.
SH_API int MemPoolFree(ShPool *pool);
// Requested bytes of the blocks in use; (size_t)-1 for a bad pool, also for
// one freed by another thread since MemPoolFirst or MemPoolNext gave it out
// (the pool is looked for among the pools of the process, so this costs a
// pass over their list).
SH_API size_t MemPoolSize(ShPool *pool);
// Checks every page, header, free list and tally of the pool: 1 when all is
// sound, 0 (after an SH_ERR_CORRUPT or SH_ERR_BAD_POOL report) otherwise.
SH_API int MemPoolCheck(ShPool *pool);
// Sets the size of the pool's next pages (rounded up to 4 KiB, at most
// 16 MiB); returns the size now in effect, 0 for a bad pool.
SH_API unsigned MemPoolSetPageSize(ShPool *pool, size_t size);
// Fills info about pool (or, when pool is null, the pool of block). 1, or 0.
SH_API int MemPoolInfo(ShPool *pool, void *block, ShPoolInfo *info);
// Pools of the process: First stores the first in *pool, Next the one after
// *pool. SH_WALK_OK while there is one, SH_WALK_END after the last.
// allTasks is accepted for compatibility; every pool of the process counts.
SH_API int MemPoolFirst(ShPool **pool, int allTasks);
SH_API int MemPoolNext(ShPool **pool, int allTasks);
SH_API int MemPoolWalk(ShPool *pool, ShPoolEntry *entry);

// A block of size bytes (flags: SH_ZEROINIT, SH_RESIZEABLE); null when
// memory runs out.
SH_API void *MemAllocPtr(ShPool *pool, size_t size, unsigned flags);
// Resizes block. Without SH_RESIZEABLE only an in-place resize is made.
// Null on failure, with the block unchanged.
SH_API void *MemReAllocPtr(void *block, size_t size, unsigned flags);
// Returns block to its pool: 1, or 0 (reported) for a wild or freed pointer.
// Null is refused quietly.
SH_API int MemFreePtr(void *block);
// Requested size of a live block; (size_t)-1 (reported) otherwise.
SH_API size_t MemSizePtr(void *block);
// What block is to pool, found by searching the pool (the pointer itself is
// never read through): SH_PTR_OK, SH_PTR_FREE or SH_PTR_WILD.
SH_API int MemCheckPtr(ShPool *pool, void *block);

// Registers the calling task with the library; returns how many
// registrations the process has made.
SH_API int MemRegisterTask(void);
// Installs handler (null: the default one); returns the previous one.
SH_API ShErrorFn MemSetErrorHandler(ShErrorFn handler);
// Writes "SH21W32: <function>: <what>" to stderr; returns 0.
SH_API int MemDefaultErrorHandler(ShErrorInfo *info);

// Asked before each of the library's own allocations (pools, pages, big
// blocks, its address index): when it returns non-zero, that allocation
// fails as if memory had run out. Null (the default) fails nothing. Tests
// use it to fail chosen allocations. Returns the previous hook.
typedef int (*ShFaultFn)(void);
SH_API ShFaultFn MemSetFaultHook(ShFaultFn hook);

#ifdef __cplusplus
}
#endif

#endif
