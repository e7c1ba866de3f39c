// Buffered file I/O: ids read their files through a pool of fixed-size pages
// (a hash table finds a page by owner and offset; a miss takes the least
// recently allocated page), and the layer keeps the open descriptors within a
// budget by closing the least recently used one and reopening on demand.
//
// Locks: the layer lock guards the descriptor list, the open and start
// counts, the budget and the default pool's life, and is held from making
// sure a file is open through the seek and read of a page; a pool's lock
// guards its pages and is always taken before the layer lock. Every hold is
// scoped, so a cancelled thread unwinds without keeping either.
#include <kyt/files.h>

#include <kyt/errors.h>
#include <kyt/memory.h>
#include <kyt/os.h>
#include <kyt/threads.h>

#include <errno.h>
#include <limits.h>
#include <string.h>

#include <new>

struct BioPage {
  BioPage *prev, *next;         // page list, most recently allocated first
  BioPage *hashPrev, *hashNext; // bucket chain
  uint32_t bucket;
  long device; // key: the owner's identity and the offset
  const BioId *owner;
  long offset;
  int length; // valid bytes
  bool valid;
  unsigned char *data() { return (unsigned char *)(this + 1); }
};

struct BioPool {
  BioPage *head = nullptr, *tail = nullptr; // most and least recently allocated
  int pageSize = 0, pageCount = 0;
  BioPage **buckets = nullptr;
  uint32_t bucketCount = 0;
  MemPoolHandle memory = nullptr;
  KytMutex mutex;
};

struct BioId {
  long device; // identity, with the id's own address
  File *file;  // null while closed to keep within the budget
  long position;
  long size;
  BioPool *pool;
  int flags;          // for reopening: create and truncate removed
  long filePosition;  // where the file stands, -1 when not known
  BioId *prev, *next; // descriptor list, most recently used first
  char path[1];       // absolute; the allocation holds all of it
};

namespace {

const int kDefaultPageSize = 4096;
const int kDefaultPageCount = 4;
const size_t kMemoryPageSize = 18000;

// ---- per-thread error codes -------------------------------------------------

KytThreadData errorSlot, errnoSlot;

// Stores code and savedErrno as the thread's last error; errno stays.
void setError(int code, int savedErrno) {
  kyt::detail::CancelHoldOff holdOff; // the caller's own points see a cancel
  int current = errno;
  errorSlot.set((void *)(intptr_t)code);
  errnoSlot.set((void *)(intptr_t)savedErrno);
  errno = current;
}
void setError(int code) { setError(code, errno); }

int slotValue(KytThreadData &slot) {
  kyt::detail::CancelHoldOff holdOff;
  void *value = nullptr;
  return slot.get(value) < 0 ? 0 : (int)(intptr_t)value;
}

// ---- the layer: default pool, start count, descriptors ------------------------

KytMutex layerMutex;
BioPool *defaultPool = nullptr;
int starts = 0;
int defaultPins = 0; // BIOsetPool calls configuring the default pool
int openCount = 0;
int budget = 0;
BioId *mostRecent = nullptr, *leastRecent = nullptr;

void destroyPool(BioPool *pool) {
  if (!pool) return;
  MFALdestroyPool(pool->memory);
  OSfree(pool->buckets);
  delete pool;
}

BioPool *makePool() {
  BioPool *pool = kyt::detail::newObject<BioPool>();
  if (pool) pool->memory = MFALcreatePool();
  if (!pool || !pool->memory) {
    delete pool;
    ERRmessage(nullptr, 8000, "new buffer pool");
    return nullptr;
  }
  MFALsetPageSize(pool->memory, kMemoryPageSize);
  return pool;
}

// The default pool, made if there is none (layer lock held).
BioPool *defaultPoolLocked() {
  if (!defaultPool) defaultPool = makePool();
  return defaultPool;
}

// Counts one more user of the layer; the default pool, or null on failure.
BioPool *start() {
  kyt::detail::RuntimeLockHold hold(layerMutex);
  if (hold.status() < 0 || !defaultPoolLocked()) return nullptr;
  if (starts == 0) {
    // Three quarters of the limit (10 when that comes to nothing), at most 40.
    long long quarters = (long long)OSgetMaxOpenFiles() * 3 / 4;
    budget = quarters <= 0 ? 10 : quarters > 40 ? 40 : (int)quarters;
  }
  starts++;
  return defaultPool;
}

// The other half of start (layer lock held): the last user frees the default
// pool unless a BIOsetPool is configuring it.
void stopLocked() {
  if (--starts == 0 && defaultPins == 0) {
    destroyPool(defaultPool);
    defaultPool = nullptr;
  }
}

// Should the lock fail (the thread is being cancelled), the count stays up
// and the default pool is only kept longer.
void stop() {
  kyt::detail::RuntimeLockHold hold(layerMutex);
  if (hold.status() >= 0) stopLocked();
}

void unlinkId(BioId *id) {
  (id->prev ? id->prev->next : mostRecent) = id->next;
  (id->next ? id->next->prev : leastRecent) = id->prev;
  id->prev = id->next = nullptr;
}

void linkMostRecent(BioId *id) {
  id->prev = nullptr;
  id->next = mostRecent;
  (mostRecent ? mostRecent->prev : leastRecent) = id;
  mostRecent = id;
}

void closeFile(BioId *id) {
  id->file->close();
  delete id->file;
  id->file = nullptr;
  openCount--;
}

// Closes the descriptor of the least recently used id that has one.
bool closeLeastRecent() {
  for (BioId *id = leastRecent; id; id = id->prev) {
    if (id->file) {
      closeFile(id);
      return true;
    }
  }
  return false;
}

bool tooManyFiles() { return errno == EMFILE || errno == ENFILE; }

// Opens the id's file within the budget (layer lock held), once more after
// freeing a descriptor when the process has too many open files. On failure
// the layer error is failCode, or BIO_E_BUDGET when the budget is used up
// and no descriptor can be closed.
bool openFile(BioId *id, int flags, int failCode) {
  if (openCount >= budget && !closeLeastRecent()) {
    setError(BIO_E_BUDGET);
    return false;
  }
  id->file = FILEopen(id->path, flags);
  if (!id->file && tooManyFiles() && closeLeastRecent()) id->file = FILEopen(id->path, flags);
  if (!id->file) {
    setError(failCode);
    return false;
  }
  id->filePosition = -1;
  openCount++;
  return true;
}

// Makes sure the id's file is open (layer lock held).
bool ensureOpen(BioId *id) {
  unlinkId(id);
  linkMostRecent(id);
  return id->file || openFile(id, id->flags, BIO_E_REOPEN);
}

// Positions the id's file at offset (layer lock held). A seek worked only
// when tell then gives the offset: a compressed file refuses a seek past its
// end, and a page there holds no bytes (*pastEnd).
bool seekTo(BioId *id, long offset, bool *pastEnd) {
  *pastEnd = false;
  if (id->filePosition == offset) return true; // reading on from the last page
  id->filePosition = -1;
  if (id->file->seek(offset, 0) >= 0 && id->file->tell() == offset) return true;
  if (offset > id->size) {
    *pastEnd = true;
    return true;
  }
  setError(BIO_E_SEEK);
  return false;
}

// Fills buffer from the id's file at offset, under the layer lock; the bytes
// read, or -1.
int readFile(BioId *id, long offset, unsigned char *buffer, int size) {
  kyt::detail::RuntimeLockHold hold(layerMutex);
  bool pastEnd;
  if (hold.status() < 0) {
    setError(BIO_E_READ);
    return -1;
  }
  if (!ensureOpen(id) || !seekTo(id, offset, &pastEnd)) return -1;
  if (pastEnd) return 0;
  int got = 0;
  id->filePosition = -1;
  while (got < size) {
    int n = id->file->read(buffer + got, 1, (size_t)(size - got));
    if (n < 0) {
      setError(BIO_E_READ);
      return -1;
    }
    if (n == 0) break;
    got += n;
  }
  id->filePosition = offset + got;
  return got;
}

// ---- pages (pool lock held) ----------------------------------------------------

uint32_t bucketOf(const BioPool *pool, long device, const BioId *owner, long offset) {
  uint32_t h = ((uint32_t)device ^ (uint32_t)(uintptr_t)owner ^ (uint32_t)offset) * 31415821u + 1u;
  return (uint32_t)((int32_t)h >> 16) % pool->bucketCount;
}

void hashInsert(BioPool *pool, BioPage *page) {
  page->bucket = bucketOf(pool, page->device, page->owner, page->offset);
  BioPage *&first = pool->buckets[page->bucket];
  page->hashPrev = nullptr;
  page->hashNext = first;
  if (first) first->hashPrev = page;
  first = page;
}

void hashRemove(BioPool *pool, BioPage *page) {
  (page->hashPrev ? page->hashPrev->hashNext : pool->buckets[page->bucket]) = page->hashNext;
  if (page->hashNext) page->hashNext->hashPrev = page->hashPrev;
}

void invalidate(BioPool *pool, BioPage *page) {
  if (page->valid) hashRemove(pool, page);
  page->valid = false;
}

void unlinkPage(BioPool *pool, BioPage *page) {
  (page->prev ? page->prev->next : pool->head) = page->next;
  (page->next ? page->next->prev : pool->tail) = page->prev;
  pool->pageCount--;
}

void linkPage(BioPool *pool, BioPage *page, bool mostRecentEnd) {
  if (mostRecentEnd) {
    page->prev = nullptr;
    page->next = pool->head;
    (pool->head ? pool->head->prev : pool->tail) = page;
    pool->head = page;
  } else {
    page->next = nullptr;
    page->prev = pool->tail;
    (pool->tail ? pool->tail->next : pool->head) = page;
    pool->tail = page;
  }
  pool->pageCount++;
}

// The page of id at offset (a multiple of the page size), read on a miss
// into the least recently allocated page; null on failure.
BioPage *getPage(BioId *id, long offset) {
  BioPool *pool = id->pool;
  uint32_t bucket = bucketOf(pool, id->device, id, offset);
  for (BioPage *p = pool->buckets[bucket]; p; p = p->hashNext)
    if (p->owner == id && p->offset == offset && p->device == id->device) return p;

  BioPage *page = pool->tail;
  if (!page) {
    setError(BIO_E_READ);
    return nullptr;
  }
  invalidate(pool, page);
  unlinkPage(pool, page);
  linkPage(pool, page, true);
  page->owner = id;
  page->device = id->device;
  page->offset = offset;
  page->length = readFile(id, offset, page->data(), pool->pageSize);
  if (page->length < 0) return nullptr;
  page->valid = true;
  hashInsert(pool, page);
  return page;
}

// Bytes of an id from a position onwards, a page at a time (pool lock held).
class Cursor {
public:
  enum { End = -1, Failed = -2 };
  Cursor(BioId *id, long position) : id_(id), position_(position) {}
  long position() const { return position_; }
  // The bytes from the position to the end of its page: their count, or
  // End or Failed.
  int available(const unsigned char **bytes) {
    if (!page_ || at_ >= page_->length) {
      long pageSize = id_->pool->pageSize;
      if (page_ && page_->length < pageSize) return End;
      page_ = getPage(id_, position_ - position_ % pageSize);
      if (!page_) return Failed;
      at_ = (int)(position_ % pageSize);
      if (at_ >= page_->length) return End;
    }
    *bytes = page_->data() + at_;
    return page_->length - at_;
  }
  // Moves past n of the bytes available.
  void skip(int n) {
    position_ += n;
    at_ += n;
  }
  // The next byte, End or Failed.
  int next() {
    const unsigned char *bytes;
    int n = available(&bytes);
    if (n < 0) return n;
    skip(1);
    return *bytes;
  }
  // Gives back the last n bytes that next returned.
  void unread(int n) {
    position_ -= n;
    if (at_ >= n)
      at_ -= n;
    else
      page_ = nullptr; // they began on the page before
  }

private:
  BioId *id_;
  long position_;
  BioPage *page_ = nullptr;
  int at_ = 0;
};

// ---- pools -----------------------------------------------------------------------

// Resizes pool; with onlyIfEmpty only a pool without pages.
int configure(BioPool *pool, int pageSize, int pageCount, bool onlyIfEmpty) {
  if (pageSize <= 0 || pageCount <= 0) {
    setError(BIO_E_POOL_SIZE);
    return -1;
  }
  kyt::detail::RuntimeLockHold hold(pool->mutex);
  if (hold.status() < 0) return -1;
  if (onlyIfEmpty && pool->pageCount > 0) return 0;
  if (pageSize == pool->pageSize && pageCount == pool->pageCount) return 0;

  size_t bucketCount = 2 * (size_t)pageCount;
  BioPage **buckets = bucketCount <= SIZE_MAX / sizeof *buckets
                          ? (BioPage **)OScalloc(bucketCount * sizeof *buckets)
                          : nullptr;
  if (!buckets) {
    ERRmessage(nullptr, 8000, "a string");
    return -1;
  }
  int result = 0;
  if (pageSize != pool->pageSize) {
    pool->head = pool->tail = nullptr;
    pool->pageCount = 0;
    MFALfreeAll(pool->memory);
    pool->pageSize = pageSize;
  }
  while (pool->pageCount < pageCount) {
    BioPage *page = (BioPage *)MFALalloc(pool->memory, sizeof(BioPage) + (size_t)pageSize, 0);
    if (!page) {
      ERRmessage(nullptr, 8000, "new buffer pool");
      result = -1;
      break;
    }
    page->valid = false;
    linkPage(pool, page, false);
  }
  while (pool->pageCount > pageCount) {
    BioPage *page = pool->tail;
    unlinkPage(pool, page);
    MFALfree(pool->memory, page);
  }
  OSfree(pool->buckets);
  pool->buckets = buckets;
  pool->bucketCount = (uint32_t)bucketCount;
  for (BioPage *page = pool->head; page; page = page->next)
    if (page->valid) hashInsert(pool, page);
  return result;
}

// The absolute form of path in out (OS_PATH_MAX bytes): as given when it is
// absolute or names a drive or server, else under the current directory.
bool absolutePath(const char *path, char *out) {
  size_t n = strlen(path);
  size_t dir = 0;
  if (!strchr(path, ':') && !OSisAbsolutePath(path)) {
    if (!OSgetCurrentDir(out, OS_PATH_MAX)) return false;
    dir = strlen(out);
    if (dir == 0 || out[dir - 1] != OS_DIR_SEP) out[dir++] = OS_DIR_SEP;
  }
  if (dir + n >= OS_PATH_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  memcpy(out + dir, path, n + 1);
  return true;
}

int openFlags(int flags) {
  int access = flags & (OS_O_WRONLY | OS_O_RDWR);
  if (access == OS_O_WRONLY || (flags & OS_O_APPEND)) access = OS_O_RDWR;
  return (flags & ~(OS_O_WRONLY | OS_O_RDWR | OS_O_TEXT)) | access | OS_O_BINARY;
}

// Opens the id's file and fills in what it tells (layer lock held).
bool openId(BioId *id, int flags) {
  OSfileStatus status;
  if (!openFile(id, flags, BIO_E_OPEN)) return false;
  if (OSstat(id->path, &status) != 0) {
    setError(BIO_E_STATUS);
    closeFile(id);
    return false;
  }
  id->device = status.device;
  id->file->seek(0, 2);
  id->size = id->file->tell();
  id->file->seek(0, 0);
  id->position = (flags & OS_O_APPEND) ? id->size : 0;
  id->flags = flags & ~(OS_O_CREAT | OS_O_TRUNC);
  linkMostRecent(id);
  return true;
}

// A new id for path reading through pool; null on failure.
BioId *newId(BioPool *pool, const char *path) {
  char absolute[OS_PATH_MAX];
  if (configure(pool, kDefaultPageSize, kDefaultPageCount, true) < 0) return nullptr;
  if (!absolutePath(path, absolute)) {
    setError(BIO_E_OPEN);
    return nullptr;
  }
  size_t n = strlen(absolute) + 1;
  BioId *id = (BioId *)OScalloc(offsetof(BioId, path) + n);
  if (!id) {
    ERRmessage(nullptr, 8000, "new BioId");
    return nullptr;
  }
  memcpy(id->path, absolute, n);
  id->pool = pool;
  return id;
}

// Runs body(cursor) on the id's bytes from its position under the pool lock,
// then moves the position to where the cursor stopped; body's result, or -1
// (BIO_E_READ) when the lock cannot be taken.
template <class Body> int withCursor(BioId *id, Body body) {
  kyt::detail::RuntimeLockHold hold(id->pool->mutex);
  if (hold.status() < 0) {
    setError(BIO_E_READ);
    return -1;
  }
  Cursor cursor(id, id->position);
  int result = body(cursor);
  id->position = cursor.position();
  return result;
}

bool usable(BioId *id, const void *buffer) {
  if (id && buffer) return true;
  KYT_ASSERT_FAILED();
  return false;
}

// A line needs room for one character and the terminator: a shorter buffer
// would never move the position.
bool lineArguments(BioId *id, const void *buffer, int length) {
  if (!usable(id, buffer)) return false;
  if (length >= 2) return true;
  setError(BIO_E_ARGUMENT);
  return false;
}

} // namespace

extern "C" {

BioId *BIOopen(BioPool *pool, const char *path, int flags) {
  if (!path) {
    KYT_ASSERT_FAILED();
    return nullptr;
  }
  BioPool *fallback = start();
  if (!fallback) return nullptr;
  BioId *id = newId(pool ? pool : fallback, path);
  if (id) {
    kyt::detail::RuntimeLockHold hold(layerMutex);
    if (hold.status() >= 0 && openId(id, openFlags(flags))) {
      setError(0, 0);
      return id;
    }
    if (hold.status() < 0) setError(BIO_E_OPEN);
  }
  OSfree(id);
  stop();
  return nullptr;
}

void BIOclose(BioId *id) {
  if (!id) return;
  BioPool *pool = id->pool;
  // Without the locks (the thread is being cancelled) the id stays as it is.
  {
    // The pages go first: an id opened later at the same address must not
    // find them.
    kyt::detail::RuntimeLockHold hold(pool->mutex);
    if (hold.status() < 0) return;
    for (BioPage *page = pool->head; page; page = page->next)
      if (page->owner == id) invalidate(pool, page);
  }
  {
    // Stopping may free the default pool, so its lock is not held here.
    kyt::detail::RuntimeLockHold hold(layerMutex);
    if (hold.status() < 0) return;
    unlinkId(id);
    if (id->file) closeFile(id);
    stopLocked();
  }
  OSfree(id);
}

int BIOreadAt(BioId *id, void *buffer, int count, long offset) {
  if (!usable(id, buffer)) return -1;
  if (offset < 0 || count < 0 || count > LONG_MAX - offset) {
    setError(BIO_E_ARGUMENT);
    return -1;
  }
  if (count == 0) return 0;
  kyt::detail::RuntimeLockHold hold(id->pool->mutex);
  if (hold.status() < 0) {
    setError(BIO_E_READ);
    return -1;
  }
  unsigned char *out = (unsigned char *)buffer;
  Cursor cursor(id, offset);
  int copied = 0;
  while (copied < count) {
    const unsigned char *bytes;
    int n = cursor.available(&bytes);
    if (n == Cursor::Failed) return -1;
    if (n == Cursor::End) break;
    if (n > count - copied) n = count - copied;
    memcpy(out + copied, bytes, (size_t)n);
    cursor.skip(n);
    copied += n;
  }
  return copied;
}

int BIOread(BioId *id, void *buffer, int count) {
  if (!usable(id, buffer)) return -1;
  int n = BIOreadAt(id, buffer, count, id->position);
  if (n > 0) id->position += n;
  return n;
}

int BIOreadUnitsKeyed(BioId *id, UCChar *buffer, int count, uint32_t key) {
  if (count < 0 || count > INT_MAX / 2) {
    setError(BIO_E_ARGUMENT);
    return -1;
  }
  int n = BIOread(id, buffer, 2 * count);
  if (n < 0) return -1;
  unsigned char *bytes = (unsigned char *)buffer;
  uint32_t running = key;
  for (int i = 0; key && i < n; i++) {
    bytes[i] ^= (unsigned char)running;
    running = running ? running >> 8 : key;
  }
  UCSTRnswapBytes(buffer, (size_t)(n / 2));
  return n / 2;
}

int BIOreadUnits(BioId *id, UCChar *buffer, int count) {
  return BIOreadUnitsKeyed(id, buffer, count, 0);
}

int BIOreadLine(BioId *id, char *buffer, int length) {
  if (!lineArguments(id, buffer, length)) return -1;
  return withCursor(id, [&](Cursor &cursor) {
    // The text up to the line end is found and copied a page at a time; a
    // CR then looks at the next byte, as in BIOreadUnitLine.
    int stored = 0, status = 0;
    for (;;) {
      const unsigned char *bytes;
      int n = cursor.available(&bytes);
      if (n < 0) {
        status = n;
        break;
      }
      if (n > length - 1 - stored) n = length - 1 - stored;
      const void *lf = memchr(bytes, '\n', (size_t)n);
      int text = lf ? (int)((const unsigned char *)lf - bytes) : n;
      const void *cr = memchr(bytes, '\r', (size_t)text);
      if (cr) text = (int)((const unsigned char *)cr - bytes);
      memcpy(buffer + stored, bytes, (size_t)text);
      stored += text;
      cursor.skip(text);
      if (text < n) { // a line end
        cursor.skip(1);
        if (bytes[text] == '\r') {
          status = cursor.next();
          if (status >= 0 && status != '\n') cursor.unread(1);
        }
        break;
      }
      if (stored == length - 1) break;
    }
    buffer[stored] = '\0';
    return stored == 0 && status < 0 ? -1 : stored;
  });
}

int BIOreadUnitLine(BioId *id, UCChar *buffer, int length) {
  if (!lineArguments(id, buffer, length)) return -1;
  return withCursor(id, [&](Cursor &cursor) {
    // A unit is two bytes, the first the high one; an odd last byte is
    // consumed as the end of the file.
    auto next = [&] {
      int high = cursor.next();
      if (high < 0) return high;
      int low = cursor.next();
      return low < 0 ? low : high << 8 | low;
    };
    int stored = 0, c;
    for (;;) {
      c = next();
      if (c < 0 || c == '\n') break;
      if (c == '\r') {
        c = next();
        if (c >= 0 && c != '\n') cursor.unread(2);
        break;
      }
      buffer[stored++] = (UCChar)c;
      if (stored == length - 1) break;
    }
    buffer[stored] = 0;
    return stored == 0 && c < 0 ? -1 : stored;
  });
}

BioPool *BIOnewPool(int pageSize, int pageCount) {
  if (pageSize <= 0 || pageCount <= 0) {
    setError(BIO_E_POOL_SIZE);
    return nullptr;
  }
  BioPool *pool = makePool();
  if (pool && configure(pool, pageSize, pageCount, false) < 0) {
    destroyPool(pool);
    pool = nullptr;
  }
  return pool;
}

int BIOsetPool(BioPool *pool, int pageSize, int pageCount) {
  if (pool) return configure(pool, pageSize, pageCount, false);
  // The default pool is pinned while it is configured, so that the last
  // BIOclose of another thread does not free it meanwhile.
  {
    kyt::detail::RuntimeLockHold hold(layerMutex);
    if (hold.status() < 0 || !(pool = defaultPoolLocked())) return -1;
    defaultPins++;
  }
  int result = configure(pool, pageSize, pageCount, false);
  kyt::detail::RuntimeLockHold hold(layerMutex);
  if (hold.status() >= 0) defaultPins--;
  return result;
}

int BIOgetError(void) { return slotValue(errorSlot); }

int BIOgetErrno(void) { return slotValue(errnoSlot); }

} // extern "C"
