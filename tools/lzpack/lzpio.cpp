// lzpack's input and output files: spooling, temporary files beside the
// output, the same-file check, and removing temporary files when a signal
// ends the program.
#include "lzpio.h"

#include "lzpmeter.h"

#include <kyt/os.h>

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

namespace lzpack {
namespace {

const size_t kChunk = 65536;
const char kTempStem[] = "lzpack-XXXXXX";

// The temporary files of the run (a spool and an output at most), removed
// by the handler of the signals that end a program.
const int kSlots = 2;
const size_t kSlotPath = 4096;
char slotPaths[kSlots][kSlotPath];
volatile sig_atomic_t slotUsed[kSlots];

extern "C" void removeTemporaries(int sig) {
  for (int i = 0; i < kSlots; i++)
    if (slotUsed[i]) remove(slotPaths[i]);
  signal(sig, SIG_DFL);
  raise(sig);
}

// Catches sig, unless it was ignored when the program started (nohup, a
// background job of a shell): what the caller chose to ignore must not end
// the run.
void catchSignal(int sig) {
  if (signal(sig, removeTemporaries) == SIG_IGN) signal(sig, SIG_IGN);
}

int remember(const std::string &path) {
  static bool installed = false;
  if (!installed) {
    installed = true;
    for (int sig : {SIGINT, SIGTERM}) catchSignal(sig);
#ifdef SIGHUP
    catchSignal(SIGHUP);
#endif
#ifdef SIGPIPE
    catchSignal(SIGPIPE);
#endif
#ifdef SIGXFSZ
    catchSignal(SIGXFSZ); // the file-size limit, met while writing
#endif
  }
  for (int i = 0; i < kSlots; i++) {
    if (slotUsed[i] || path.size() >= kSlotPath) continue;
    memcpy(slotPaths[i], path.c_str(), path.size() + 1);
    slotUsed[i] = 1;
    return i;
  }
  return -1;
}

// Removes the temporary file path (remembered in slot) and forgets it.
void discard(std::string &path, int &slot) {
  if (slot >= 0) slotUsed[slot] = 0;
  slot = -1;
  if (!path.empty()) remove(path.c_str());
  path.clear();
}

int readSome(int fd, void *buffer, size_t n) {
  unsigned step = n > (size_t)INT_MAX ? (unsigned)INT_MAX : (unsigned)n;
  int got;
  while ((got = PLATread(fd, buffer, step)) < 0 && errno == EINTR) {
  }
  return got;
}

bool writeAll(int fd, const void *data, size_t n) {
  const char *p = (const char *)data;
  while (n > 0) {
    unsigned step = n > (size_t)INT_MAX ? (unsigned)INT_MAX : (unsigned)n;
    int put = PLATwrite(fd, p, step);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = EIO;
      return false;
    }
    p += put;
    n -= (size_t)put;
  }
  return true;
}

// Copies the rest of from to to; the count in *copied. On failure false,
// with *readError or *writeError set to errno.
bool copyAll(int from, int to, uint64_t *copied, int *readError, int *writeError) {
  static char chunk[kChunk];
  *copied = 0;
  int got;
  while ((got = readSome(from, chunk, sizeof chunk)) > 0) {
    if (!writeAll(to, chunk, (size_t)got)) {
      *writeError = errno;
      return false;
    }
    *copied += (uint64_t)got;
  }
  if (got < 0) *readError = errno;
  return got == 0;
}

bool isSeparator(char c) { return c == '/' || c == PLAThostSeparator(); }

// The directory part of path, with its separator ("" for a bare name; a
// drive "c:" on win32 counts as a directory).
std::string directoryOf(const std::string &path) {
  size_t cut = path.size();
  while (cut > 0 && !isSeparator(path[cut - 1])) cut--;
  if (cut == 0 && PLAThostSeparator() == '\\' && path.size() > 1 && path[1] == ':') cut = 2;
  return path.substr(0, cut);
}

// The temporary directory with a separator (TMP, TEMP, TMPDIR, the system's).
std::string temporaryDirectory() {
  char dir[OS_PATH_MAX];
  if (!OSgetTempDir(dir, sizeof dir)) return "";
  std::string d = dir;
  while (d.size() > 1 && (d.back() == '/' || d.back() == '\\')) d.pop_back();
  return d + PLAThostSeparator();
}

// Creates a temporary file from templ (ending in XXXXXX), remembered for
// removal: its descriptor, with path and slot set; -1 (errno) on failure.
int createTemporary(const std::string &templ, int perm, std::string &path, int &slot) {
  std::string name = templ;
  int fd = PLATcreateTempFile(&name[0], perm);
  if (fd < 0) return -1;
  path = name;
  slot = remember(path);
  return fd;
}

} // namespace

void report(const char *name, const char *text) {
  meterEnd();
  if (name) fprintf(stderr, "lzpack: %s: %s\n", name, text);
  else fprintf(stderr, "lzpack: %s\n", text);
}

void reportError(const char *name, int error) { report(name, strerror(error)); }

// ---- input ------------------------------------------------------------------

Input::~Input() {
  if (owned_ && fd_ >= 0) PLATclose(fd_);
  discard(spoolPath_, spoolSlot_);
}

bool Input::open(const char *arg) {
  if (strcmp(arg, "-") == 0) {
    name_ = "standard input";
    fd_ = 0;
    PLATsetBinaryMode(fd_);
  } else {
    name_ = arg;
    fd_ = PLATopen(arg, OS_O_RDONLY | OS_O_BINARY, 0);
    if (fd_ < 0) {
      // Win32 refuses to open a directory with "permission denied".
      int error = errno;
      PlatFileInfo what;
      if (PLATpathInfo(arg, &what) == 0 && what.kind == PLAT_DIR) error = EISDIR;
      reportError(name(), error);
      return false;
    }
    owned_ = true;
  }
  if (PLATfileInfo(fd_, &info_) != 0) {
    reportError(name(), errno);
    return false;
  }
  if (info_.kind == PLAT_DIR) {
    reportError(name(), EISDIR);
    return false;
  }
  if (info_.kind == PLAT_FILE && PLATlseek(fd_, 0, SEEK_CUR) == 0) {
    size_ = info_.size;
    return true;
  }
  return spool();
}

bool Input::spool() {
  std::string dir = temporaryDirectory();
  int spool = createTemporary(dir + kTempStem, 0600, spoolPath_, spoolSlot_);
  if (spool < 0) {
    reportError(("temporary file in " + dir).c_str(), errno);
    return false;
  }
  uint64_t copied;
  int readError = 0, writeError = 0;
  bool ok = copyAll(fd_, spool, &copied, &readError, &writeError);
  if (owned_) PLATclose(fd_);
  fd_ = spool;
  owned_ = true;
  if (!ok || PLATlseek(fd_, 0, SEEK_SET) != 0) {
    if (readError) reportError(name(), readError);
    else reportError(spoolPath_.c_str(), writeError ? writeError : errno);
    return false;
  }
  size_ = (int64_t)copied;
  return true;
}

long Input::read(void *buffer, size_t n) {
  int got = readSome(fd_, buffer, n);
  if (got < 0) {
    error_ = errno;
    return -1;
  }
  meterAdvance((uint64_t)got);
  return got;
}

int Input::release() {
  owned_ = false;
  return fd_;
}

// ---- output -----------------------------------------------------------------

Output::~Output() { abandon(); }

bool Output::open(const char *arg, const Input &input, bool seekable) {
  PlatFileInfo there;
  bool exists;
  if (strcmp(arg, "-") == 0) {
    name_ = "standard output";
    destination_ = 1;
    PLATsetBinaryMode(destination_);
    exists = PLATfileInfo(destination_, &there) == 0;
  } else {
    name_ = arg;
    exists = PLATpathInfo(arg, &there) == 0;
  }
  if (exists && PLATsameIdentity(&there, &input.info())) {
    report(nullptr, (std::string(input.name()) + " and " + name_ + " are the same file").c_str());
    return false;
  }
  if (destination_ < 0 && exists && there.kind == PLAT_DIR) {
    reportError(name(), EISDIR);
    return false;
  }
  if (destination_ < 0 && exists && there.kind == PLAT_OTHER) {
    // A device or a named pipe is written, not replaced.
    destination_ = PLATopen(arg, OS_O_WRONLY | OS_O_BINARY, 0);
    if (destination_ < 0) {
      reportError(name(), errno);
      return false;
    }
    ownsDestination_ = true;
  }
  if (destination_ >= 0) {
    if (!seekable) {
      fd_ = destination_;
      return true;
    }
    std::string dir = temporaryDirectory();
    fd_ = createTemporary(dir + kTempStem, 0600, tempPath_, tempSlot_);
    if (fd_ < 0) reportError(("temporary file in " + dir).c_str(), errno);
    return fd_ >= 0;
  }
  // Beside the output, so that the rename stays on its file system; a new
  // file gets the permission any new file gets, a replaced one keeps its own.
  path_ = arg;
  fd_ = createTemporary(directoryOf(path_) + "." + kTempStem, 0666, tempPath_, tempSlot_);
  if (fd_ < 0) {
    reportError(name(), errno);
    return false;
  }
  if (exists) PLATsetFileMode(fd_, there.mode);
  return true;
}

bool Output::fail(int error) {
  error_ = error;
  return false;
}

bool Output::append(const void *data, size_t n) {
  if (!writeAll(fd_, data, n)) return fail(errno);
  size_ += n;
  return true;
}

bool Output::patch(uint64_t at, const void *data, size_t n) {
  if (at > (uint64_t)LONG_MAX || size_ > (uint64_t)LONG_MAX) return fail(EFBIG);
  if (PLATlseek(fd_, (long)at, SEEK_SET) != (long)at || !writeAll(fd_, data, n) ||
      PLATlseek(fd_, (long)size_, SEEK_SET) != (long)size_)
    return fail(errno);
  return true;
}

void Output::closeAll() {
  if (fd_ >= 0 && fd_ != destination_) PLATclose(fd_);
  if (ownsDestination_) PLATclose(destination_);
  fd_ = destination_ = -1;
  ownsDestination_ = false;
}

bool Output::commit() {
  bool ok = true;
  if (!tempPath_.empty() && destination_ >= 0) {
    uint64_t copied;
    int readError = 0, writeError = 0;
    if (PLATlseek(fd_, 0, SEEK_SET) != 0 ||
        !copyAll(fd_, destination_, &copied, &readError, &writeError)) {
      if (writeError) reportError(name(), writeError);
      else reportError(tempPath_.c_str(), readError ? readError : errno);
      ok = false;
    }
  }
  if (fd_ >= 0 && fd_ != destination_ && PLATclose(fd_) != 0) {
    reportError(name(), errno);
    ok = false;
  }
  fd_ = -1;
  if (ownsDestination_ && PLATclose(destination_) != 0 && ok) {
    reportError(name(), errno);
    ok = false;
  }
  ownsDestination_ = false;
  if (ok && !path_.empty()) {
    if (PLATreplaceFile(tempPath_.c_str(), path_.c_str()) == 0) {
      tempPath_.clear(); // it has the output's name now
    } else {
      reportError(name(), errno);
      ok = false;
    }
  }
  closeAll();
  discard(tempPath_, tempSlot_);
  return ok;
}

void Output::abandon() {
  closeAll();
  discard(tempPath_, tempSlot_);
}

} // namespace lzpack
