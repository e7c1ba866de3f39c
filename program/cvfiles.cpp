// Commands of the files: any file through FILEopen (plain or block-
// compressed) with read, write, seek and tell; packing and unpacking of
// block-compressed files with their progress; buffered reading; the Huffman
// coder.
#include "corvane.h"

#include <kyt/files.h>
#include <kyt/os.h>

#include "lzpack.h"

#include <string.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

const int kMaxRead = 4096;

void releaseFile(void *object, void *) {
  File *file = (File *)object;
  if (file->isOpen()) file->close();
  delete file;
}

void releaseBio(void *object, void *) { BIOclose((BioId *)object); }

// The open flags of a mode word: r, w (create or truncate), rw, a (append);
// a t asks for text mode, else no line ends are translated.
bool openFlags(const char *mode, int *flags) {
  std::string m(mode);
  bool text = !m.empty() && m.back() == 't';
  if (text) m.pop_back();
  int f;
  if (m == "r")
    f = OS_O_RDONLY;
  else if (m == "w")
    f = OS_O_WRONLY | OS_O_CREAT | OS_O_TRUNC;
  else if (m == "rw")
    f = OS_O_RDWR;
  else if (m == "a")
    f = OS_O_WRONLY | OS_O_APPEND | OS_O_CREAT;
  else
    return false;
  *flags = f | (text ? OS_O_TEXT : OS_O_BINARY);
  return true;
}

// fopen path [r|w|rw|a[t]]: the file, plain or compressed, left for #n.
int fopenCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  int flags;
  if (!openFlags(args->count > 2 ? arg(args, 2) : "r", &flags)) {
    CMDprintLine(args->instance, "fopen: the mode is r, w, rw or a, with t for text.");
    setRc(args, "usage");
    return 1;
  }
  File *file = FILEopen(arg(args, 1), flags);
  if (!file) {
    CMDprintLine(args->instance, "fopen: cannot open '%s'.", arg(args, 1));
    setRc(args, "failed");
    return 1;
  }
  CompressedFile *packed = dynamic_cast<CompressedFile *>(file);
  if (packed)
    CMDprintLine(args->instance, "Opened a compressed file: %lu bytes in %lu blocks of %u.",
                 (unsigned long)packed->totalSize(), (unsigned long)packed->blockCount(),
                 packed->blockSize());
  else
    CMDprintLine(args->instance, "Opened a plain file.");
  setRc(args, packed ? "compressed" : "plain");
  storeObject(args, KIND_FILE, file);
  return 1;
}

// fread count: up to count bytes at the position of the current file.
int freadCommand(CmdArgs *args) {
  File *file = (File *)currentObject(args, KIND_FILE);
  long count;
  if (!file || !need(args, 1) || !numberIn(args, 1, 0, kMaxRead, "count", &count)) return 1;
  std::vector<char> buffer((size_t)count + 1);
  int got = file->read(buffer.data(), 1, (size_t)count);
  if (got > 0)
    printEscaped(args, "Read: ", buffer.data(), (size_t)got);
  else
    CMDprintLine(args->instance, "Read: %d", got);
  setRcNumber(args, got);
  return 1;
}

// fwrite text... / fputline text...: writes the words (one blank between
// them), fputline with a line feed after them.
int writeWords(CmdArgs *args, bool line) {
  File *file = (File *)currentObject(args, KIND_FILE);
  if (!file || !need(args, 1)) return 1;
  char text[1024];
  rest(args, 1, text, sizeof text - 1);
  if (line) strcat(text, "\n");
  int put = dynamic_cast<CompressedFile *>(file) ? -1 : file->write(text, 1, strlen(text));
  if (put < 0) CMDprintLine(args->instance, "%s: the file cannot be written.", arg(args, 0));
  setRcNumber(args, put);
  return 1;
}
int fwriteCommand(CmdArgs *args) { return writeWords(args, false); }
int fputlineCommand(CmdArgs *args) { return writeWords(args, true); }

// fseek offset [start|current|end]
int fseekCommand(CmdArgs *args) {
  File *file = (File *)currentObject(args, KIND_FILE);
  if (!file || !need(args, 1)) return 1;
  static const char *const origins[] = {"start", "current", "end"};
  int whence = 0;
  if (args->count > 2) {
    whence = -1;
    for (int i = 0; i < 3; i++)
      if (strcmp(arg(args, 2), origins[i]) == 0) whence = i;
    if (whence < 0) {
      CMDprintLine(args->instance, "fseek: from start, current or end.");
      setRc(args, "usage");
      return 1;
    }
  }
  long r = file->seek((long)args->numbers[1], whence);
  CMDprintLine(args->instance, "Seek: %ld", r);
  setRcNumber(args, r);
  return 1;
}

// ftell
int ftellCommand(CmdArgs *args) {
  File *file = (File *)currentObject(args, KIND_FILE);
  if (!file) return 1;
  long at = file->tell();
  CMDprintLine(args->instance, "Position: %ld", at);
  setRcNumber(args, at);
  return 1;
}

// fclose: closes and frees the current file.
int fcloseCommand(CmdArgs *args) {
  File *file = (File *)currentObject(args, KIND_FILE);
  if (!file) return 1;
  forgetObject(args, file);
  releaseFile(file, nullptr);
  setRc(args, "0");
  return 1;
}

// ---- packing ---------------------------------------------------------------------------

// Reports progress in quarters of the work, so that a transcript shows the
// same lines on every run.
class Progress {
public:
  Progress(CmdArgs *args, const char *what, uint64_t total)
      : args_(args), what_(what), total_(total) {}
  void advance(uint64_t bytes) {
    done_ += bytes;
    while (total_ && quarter_ < 4 && done_ * 4 >= total_ * (uint64_t)(quarter_ + 1)) {
      quarter_++;
      CMDprintLine(args_->instance, "%s: %d%% (%lu of %lu bytes)", what_, quarter_ * 25,
                   (unsigned long)(total_ * (uint64_t)quarter_ / 4), (unsigned long)total_);
    }
  }

private:
  CmdArgs *args_;
  const char *what_;
  uint64_t total_, done_ = 0;
  int quarter_ = 0;
};

class FileSource : public LZPsource {
public:
  FileSource(int fd, Progress &progress) : fd_(fd), progress_(progress) {}
  long read(void *buffer, size_t n) override {
    int got = OSread(fd_, buffer, (unsigned)n);
    if (got > 0) progress_.advance((uint64_t)got);
    return got;
  }

private:
  int fd_;
  Progress &progress_;
};

class FileSink : public LZPsink {
public:
  explicit FileSink(int fd) : fd_(fd) {}
  bool append(const void *data, size_t n) override {
    return OSlseek(fd_, 0, 2) >= 0 && OSwrite(fd_, data, (unsigned)n) == (int)n;
  }
  bool patch(uint64_t at, const void *data, size_t n) override {
    return OSlseek(fd_, (long)at, 0) == (long)at && OSwrite(fd_, data, (unsigned)n) == (int)n;
  }

private:
  int fd_;
};

// The output of lzpack and lzunpack is written into a new file beside it,
// made exclusively, and moved to its name only when it is complete: a
// failure leaves the old file, and an output that is the input itself is
// read whole before it is replaced.
class Output {
public:
  Output(CmdArgs *args, const char *path) : args_(args), path_(path) {
    std::string dir(path);
    size_t cut = dir.find_last_of("\\/");
    dir = cut == std::string::npos ? "." : dir.substr(0, cut ? cut : 1);
    std::vector<char> temp(dir.size() + 8);
    if (OSmakeTempName(dir.c_str(), temp.data(), (int)temp.size())) {
      temp_ = temp.data();
      fd_ = OSopen(temp_.c_str(), OS_O_WRONLY | OS_O_TRUNC | OS_O_BINARY);
    }
    if (fd_ < 0) CMDprintLine(args->instance, "%s: cannot write beside '%s'.", arg(args, 0), path);
  }
  ~Output() {
    if (fd_ >= 0) OSclose(fd_);
    if (!temp_.empty()) OSremove(temp_.c_str());
  }
  int fd() const { return fd_; }
  // Moves the finished file to its name; false when it cannot.
  bool commit() {
    OSclose(fd_);
    fd_ = -1;
    if (OSmoveFile(temp_.c_str(), path_) != 0) {
      CMDprintLine(args_->instance, "%s: cannot replace '%s'.", arg(args_, 0), path_);
      return false;
    }
    temp_.clear();
    return true;
  }

private:
  CmdArgs *args_;
  const char *path_;
  std::string temp_;
  int fd_ = -1;
};

// lzpack input output [block-size [level]]
int lzpackCommand(CmdArgs *args) {
  if (!need(args, 2)) return 1;
  LZPoptions options;
  long blockSize = options.blockSize, level = options.level;
  if ((args->count > 3 && !numberIn(args, 3, 1, LZP_MAX_BLOCK, "block size", &blockSize)) ||
      (args->count > 4 && !numberIn(args, 4, 0, LZP_MAX_LEVEL, "level", &level)))
    return 1;
  options.blockSize = (unsigned)blockSize;
  options.level = (int)level;
  OSfileStatus st;
  if (OSstat(arg(args, 1), &st) != 0 || st.kind != OS_KIND_FILE) {
    CMDprintLine(args->instance, "lzpack: '%s' is not a file.", arg(args, 1));
    setRc(args, "failed");
    return 1;
  }
  int in = OSopen(arg(args, 1), OS_O_RDONLY | OS_O_BINARY);
  Output out(args, arg(args, 2));
  LZPresult result = LZP_READ_FAILED;
  if (in >= 0 && out.fd() >= 0) {
    Progress progress(args, "lzpack", (uint64_t)st.size);
    FileSource source(in, progress);
    FileSink sink(out.fd());
    result = LZPpackStream(source, (uint64_t)st.size, options, sink);
  }
  if (in >= 0) OSclose(in);
  if (result != LZP_OK) {
    CMDprintLine(args->instance, "lzpack: failed: %s", *LZPresultText(result)
                                                           ? LZPresultText(result)
                                                           : "cannot read or write");
    setRc(args, "failed");
    return 1;
  }
  if (!out.commit()) {
    setRc(args, "failed");
    return 1;
  }
  OSfileStatus packed;
  long size = OSstat(arg(args, 2), &packed) == 0 ? (long)packed.size : -1;
  CMDprintLine(args->instance, "Packed %ld bytes into %ld.", (long)st.size, size);
  setRcNumber(args, size);
  return 1;
}

// lzunpack input output: the contents of a block-compressed file.
int lzunpackCommand(CmdArgs *args) {
  if (!need(args, 2)) return 1;
  File *file = FILEopen(arg(args, 1), OS_O_RDONLY | OS_O_BINARY);
  CompressedFile *packed = dynamic_cast<CompressedFile *>(file);
  if (!packed) {
    CMDprintLine(args->instance, file ? "lzunpack: '%s' is not a block-compressed file."
                                      : "lzunpack: cannot open '%s'.", arg(args, 1));
    if (file) releaseFile(file, nullptr);
    setRc(args, "failed");
    return 1;
  }
  Output out(args, arg(args, 2));
  long total = 0;
  bool ok = out.fd() >= 0;
  if (ok) {
    Progress progress(args, "lzunpack", packed->totalSize());
    std::vector<char> buffer(65536);
    int got;
    while ((got = packed->read(buffer.data(), 1, buffer.size())) > 0) {
      if (OSwrite(out.fd(), buffer.data(), (unsigned)got) != got) {
        ok = false;
        break;
      }
      total += got;
      progress.advance((uint64_t)got);
    }
    ok = ok && got == 0 && total == (long)packed->totalSize();
  }
  releaseFile(file, nullptr);
  if (!ok) CMDprintLine(args->instance, "lzunpack: failed after %ld bytes.", total);
  if (!ok || !out.commit()) {
    setRc(args, "failed");
    return 1;
  }
  CMDprintLine(args->instance, "Unpacked %ld bytes.", total);
  setRcNumber(args, total);
  return 1;
}

// ---- buffered reading ------------------------------------------------------------------

// bioopen path: the file for buffered reading (the default pool), for #n.
int bioopenCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  BioId *id = BIOopen(nullptr, arg(args, 1), OS_O_RDONLY);
  if (!id) {
    CMDprintLine(args->instance, "bioopen: cannot open '%s' (error %d).", arg(args, 1),
                 BIOgetError());
    setRcNumber(args, BIOgetError());
    return 1;
  }
  setRc(args, "0");
  storeObject(args, KIND_BIO, id);
  return 1;
}

// bioread offset count: bytes at an offset of the current buffered file.
int bioreadCommand(CmdArgs *args) {
  BioId *id = (BioId *)currentObject(args, KIND_BIO);
  long count;
  if (!id || !need(args, 2) || !numberIn(args, 2, 0, kMaxRead, "count", &count)) return 1;
  std::vector<char> buffer((size_t)count + 1);
  int got = BIOreadAt(id, buffer.data(), (int)count, (long)args->numbers[1]);
  if (got > 0)
    printEscaped(args, "Read: ", buffer.data(), (size_t)got);
  else
    CMDprintLine(args->instance, "Read: %d (error %d)", got, BIOgetError());
  setRcNumber(args, got);
  return 1;
}

// bioline: the next line of the current buffered file.
int biolineCommand(CmdArgs *args) {
  BioId *id = (BioId *)currentObject(args, KIND_BIO);
  if (!id) return 1;
  char line[1024];
  int got = BIOreadLine(id, line, sizeof line);
  if (got >= 0)
    printEscaped(args, "Line: ", line, (size_t)got);
  else
    CMDprintLine(args->instance, "Line: end of file");
  setRcNumber(args, got);
  return 1;
}

// bioclose
int biocloseCommand(CmdArgs *args) {
  BioId *id = (BioId *)currentObject(args, KIND_BIO);
  if (!id) return 1;
  forgetObject(args, id);
  BIOclose(id);
  setRc(args, "0");
  return 1;
}

// ---- Huffman -----------------------------------------------------------------------------

// huffenc text...: the code of the text (and its terminator); $rc holds it
// as one hexadecimal word.
int huffencCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  char text[1024];
  rest(args, 1, text, sizeof text);
  std::vector<unsigned char> out(strlen(text) * 4 + 16);
  int n = HUFFencode(text, out.data(), (int)out.size());
  printHex(args, "Coded: ", out.data(), n > 0 ? (size_t)n : 0);
  // $rc holds the code as one word, for huffdec.
  std::string code;
  char pair[3];
  for (int i = 0; i < n; i++) {
    snprintf(pair, sizeof pair, "%02X", out[i]);
    code += pair;
  }
  setRc(args, code.empty() ? "none" : code.c_str());
  return 1;
}

// huffdec hex...: the text of coded bytes.
int huffdecCommand(CmdArgs *args) {
  if (!need(args, 1)) return 1;
  unsigned char bits[1024];
  char words[1024];
  int n = parseHex(rest(args, 1, words, sizeof words), bits, (int)sizeof bits);
  if (n < 0) {
    CMDprintLine(args->instance, "huffdec: '%s' is not hexadecimal bytes.", words);
    setRc(args, "usage");
    return 1;
  }
  char *text = nullptr;
  int capacity = 0;
  int got = HUFFdecodeN(bits, n, &text, &capacity);
  if (got > 0)
    printEscaped(args, "Text: ", text, strlen(text));
  else
    CMDprintLine(args->instance, "Text: none (the input ends before its terminator).");
  OSfree(text);
  setRcNumber(args, got);
  return 1;
}

struct Registration {
  Registration() {
    setRelease(KIND_FILE, releaseFile);
    setRelease(KIND_BIO, releaseBio);
  }
} registration;

} // namespace

const Command fileCommands[] = {
    {"fopen", fopenCommand, "fopen path [r|w|rw|a, t for text]"},
    {"fread", freadCommand, "fread count (of the current file)"},
    {"fwrite", fwriteCommand, "fwrite text..."},
    {"fputline", fputlineCommand, "fputline text... (then a line feed)"},
    {"fseek", fseekCommand, "fseek offset [start|current|end]"},
    {"ftell", ftellCommand, "ftell"},
    {"fclose", fcloseCommand, "fclose"},
    {"lzpack", lzpackCommand, "lzpack input output [block-size [level]]"},
    {"lzunpack", lzunpackCommand, "lzunpack input output"},
    {"bioopen", bioopenCommand, "bioopen path"},
    {"bioread", bioreadCommand, "bioread offset count"},
    {"bioline", biolineCommand, "bioline"},
    {"bioclose", biocloseCommand, "bioclose"},
    {"huffenc", huffencCommand, "huffenc text..."},
    {"huffdec", huffdecCommand, "huffdec hex-bytes..."},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
