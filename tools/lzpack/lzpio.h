// lzpack's input and output files, and its messages.
//
// The input is a named file or standard input ("-"); one that cannot be
// read from its start and measured (a pipe, a terminal, a device) is first
// spooled into a temporary file, since the format puts the total size and
// the offset table before the blocks.
//
// The output is written to a temporary file created exclusively beside it
// and renamed over it only when everything was written, so a failed run
// leaves no partial output and never touches an existing file of that name.
// Standard output ("-") and an existing device or pipe are written directly,
// or, when the writer must go back (packing), through a temporary file in
// the temporary directory that is copied to them at the end.
//
// Failures are reported here as "lzpack: file: reason", the reason being
// the system's error text.
#ifndef KYT_TOOLS_LZPIO_H
#define KYT_TOOLS_LZPIO_H

#include "lzpack.h"

#include "platform/platform.h"

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace lzpack {

// "lzpack: name: text" on standard error (after the progress meter's line).
void report(const char *name, const char *text);
// The same with the system's text for errno value error.
void reportError(const char *name, int error);

class Input : public LZPsource {
public:
  Input() = default;
  ~Input() override;
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;

  // Opens arg ("-" for standard input); false, reported, when it cannot be
  // read (a directory, a missing file, a failed spool).
  bool open(const char *arg);
  // Up to n bytes; 0 at the end, -1 on failure (error() tells why). Counts
  // what it reads on the progress meter.
  long read(void *buffer, size_t n) override;

  const char *name() const { return name_.c_str(); }
  int64_t size() const { return size_; }
  // Hands the descriptor to a new owner, who closes it.
  int release();
  // What the argument named, before any spooling: for the same-file check.
  const PlatFileInfo &info() const { return info_; }
  int error() const { return error_; }

private:
  bool spool();

  std::string name_;
  int fd_ = -1;
  bool owned_ = false; // the descriptor is ours to close
  int64_t size_ = 0;
  PlatFileInfo info_{};
  int error_ = 0;
  std::string spoolPath_;
  int spoolSlot_ = -1;
};

class Output : public LZPsink {
public:
  Output() = default;
  ~Output() override; // abandons what was not committed
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;

  // Prepares arg ("-" for standard output) to receive what input gives;
  // seekable when the writer patches what it wrote. False, reported, for the
  // same file as the input, a directory, or a temporary file that cannot be
  // made.
  bool open(const char *arg, const Input &input, bool seekable);
  bool append(const void *data, size_t n) override;
  bool patch(uint64_t at, const void *data, size_t n) override;
  // Makes the output take its name (or copies it to its destination); false,
  // reported, when that fails, and the temporary file is gone either way.
  bool commit();
  // Removes the temporary file; the destination stays as it was.
  void abandon();

  const char *name() const { return name_.c_str(); }
  uint64_t size() const { return size_; }
  int error() const { return error_; }

private:
  bool fail(int error);
  void closeAll();

  std::string name_, path_; // path_: the named file that the temporary one replaces
  int fd_ = -1;             // where append writes
  int destination_ = -1;    // a descriptor that receives the temporary file at commit
  bool ownsDestination_ = false;
  std::string tempPath_;
  int tempSlot_ = -1;
  uint64_t size_ = 0;
  int error_ = 0;
};

} // namespace lzpack

#endif
