// lzpack: packs a file into the block-compressed format, or unpacks one.
//
//   lzpack [-b blocksize] [-l level] input output   pack (default 32768, 6)
//   lzpack -d input output                          unpack
//
// Exit status 0 on success, 1 when a file cannot be read or written, 2 for
// a usage error.
#include "lzpack.h"
#include "lzpio.h"
#include "lzpmeter.h"

#include <kyt/files.h>
#include <kyt/version.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Turns the command line into one run of packing or unpacking and maps the result to the exit
// status. parse fills a Command or ends the program early, and main then hands that Command to
// pack or unpack. Both open the input before the output, stream the data through, and call commit
// only after everything succeeded. An early return leaves the output uncommitted, so its
// destructor discards the temporary file.
const char kUsage[] =
    "usage: lzpack [-d] [-b blocksize] [-l level] input output (lzpack --help tells more)\n";

const char kHelp[] =
    "usage: lzpack [-b blocksize] [-l level] input output\n"
    "       lzpack -d input output\n"
    "Packs input into the block-compressed format that the runtime's FILEopen\n"
    "reads, or with -d unpacks such a file. \"-\" as input or output means\n"
    "standard input or output. The output is written under a temporary name\n"
    "beside it and takes its name only when all of it was written. On a\n"
    "terminal, work over 4 MiB shows its progress.\n"
    "\n"
    "  -b blocksize  uncompressed bytes per block, 1 to 65535 (default 32768)\n"
    "  -l level      zlib compression level, 0 to 9 (default 6)\n"
    "  -d            unpack\n"
    "  --            ends the options (for a file whose name starts with '-')\n"
    "  --help        shows this text\n"
    "  --version     shows the version\n"
    "\n"
    "Exit status: 0 on success, 1 when a file cannot be read or written,\n"
    "2 for a usage error.\n";

// Returns 2 so that a caller can report and leave in one statement; number drops that result, and
// parse returns 2 itself.
int usageError(const std::string &problem) {
  fprintf(stderr, "lzpack: %s\n%s", problem.c_str(), kUsage);
  return 2;
}

// The entries of files point into argv. Once parse returns -1 there are exactly two, the input
// first and the output second, so pack and unpack index them unchecked.
struct Command {
  LZPoptions options;
  bool unpack = false;
  bool optionsGiven = false; // -b or -l
  std::vector<const char *> files;
};

// The value of an option that takes a number in lo..hi; false when it is
// not one (after a usage message).
bool number(const char *option, const char *what, const char *text, long lo, long hi,
            long &value) {
  char *end = nullptr;
  // strtol would accept leading blanks and a sign, so the first character must be a digit; this
  // also turns away an empty text.
  bool digits = text && *text >= '0' && *text <= '9';
  value = digits ? strtol(text, &end, 10) : 0;
  // The test of *end rejects trailing characters, as in "32k". A number too large for long comes
  // back from strtol as LONG_MAX, which the upper bound refuses.
  if (digits && !*end && value >= lo && value <= hi) return true;
  usageError(std::string(option) + " (" + what + ") must be a number from " + std::to_string(lo) +
             " to " + std::to_string(hi) + ", not '" + (text ? text : "") + "'");
  return false;
}

// The exit status after text for standard output: 1, reported, when it
// could not be written.
int flushed() {
  // Printed text may still sit in the buffer, so a full disk can show up only at the flush; ferror
  // catches a write that failed earlier.
  if (fflush(stdout) == 0 && !ferror(stdout)) return 0;
  lzpack::reportError("standard output", errno ? errno : EIO);
  return 1;
}

// Parses argv into command; the exit status when the program ends here
// (help, version, a usage error), else -1.
int parse(int argc, char **argv, Command &command) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    // A lone "-" counts as a file name here, before the option tests, because it stands for
    // standard input or output.
    if (optionsEnded || arg[0] != '-' || strcmp(arg, "-") == 0) {
      command.files.push_back(arg);
    } else if (strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      fputs(kHelp, stdout);
      return flushed();
    } else if (strcmp(arg, "--version") == 0) {
      printf("lzpack (corvane) %s\n", KYT_VERSION_STRING);
      return flushed();
    } else if (strcmp(arg, "-d") == 0) {
      command.unpack = true;
    } else if (strncmp(arg, "-b", 2) == 0 || strncmp(arg, "-l", 2) == 0) {
      // The value follows, in the same argument or the next.
      const char *value = arg[2] ? arg + 2 : i + 1 < argc ? argv[++i] : nullptr;
      // "-b4096" and "-b 4096" both give option "-b" and value "4096". In the second form the next
      // argument is consumed whatever it looks like, so "-b -d" fails in number.
      std::string option(arg, 2);
      if (!value) return usageError(option + " needs a value");
      long v;
      if (option == "-b") {
        if (!number("-b", "block size", value, 1, LZP_MAX_BLOCK, v)) return 2;
        command.options.blockSize = (unsigned)v;
      } else {
        if (!number("-l", "compression level", value, 0, LZP_MAX_LEVEL, v)) return 2;
        command.options.level = (int)v;
      }
      command.optionsGiven = true;
    } else {
      return usageError(std::string("unknown option ") + arg);
    }
  }
  // Checked after the loop, so the order of -d, -b and -l on the command line does not matter.
  if (command.unpack && command.optionsGiven)
    return usageError("-b and -l apply to packing, not to -d");
  if (command.files.size() != 2)
    return usageError(command.files.size() < 2 ? "an input and an output are needed"
                                               : "only one input and one output are taken");
  return -1;
}

int pack(const Command &command) {
  lzpack::Input input;
  lzpack::Output output;
  // The output is opened as seekable because packing goes back to patch what it wrote. It also
  // needs the opened input, to refuse writing over the same file.
  if (!input.open(command.files[0]) || !output.open(command.files[1], input, true)) return 1;
  lzpack::meterStart((uint64_t)input.size());
  LZPresult result = LZPpackStream(input, (uint64_t)input.size(), command.options, output);
  lzpack::meterEnd();
  // Read and write failures carry a system error kept by the object concerned; other results have
  // only their own text.
  if (result == LZP_READ_FAILED) lzpack::reportError(input.name(), input.error());
  else if (result == LZP_WRITE_FAILED) lzpack::reportError(output.name(), output.error());
  else if (result != LZP_OK) lzpack::report(input.name(), LZPresultText(result));
  if (result != LZP_OK) return 1;
  if (!output.commit()) return 1;
  // Growth is only a warning: the output is already committed and the status stays 0.
  if (output.size() > (uint64_t)input.size())
    fprintf(stderr, "lzpack: warning: %s (%llu bytes) is larger than %s (%llu bytes)\n",
            output.name(), (unsigned long long)output.size(), input.name(),
            (unsigned long long)input.size());
  return 0;
}

// Inflates every block of packed into output; false after a message.
bool unpackBlocks(CompressedFile &packed, const lzpack::Input &input, lzpack::Output &output) {
  // Static storage keeps these 64 KiB off the stack.
  static char chunk[65536];
  lzpack::meterStart(packed.totalSize());
  int got;
  // A positive count is data, 0 is the end and a negative value is damage, which is why got is
  // tested again after the loop.
  while ((got = packed.read(chunk, 1, sizeof chunk)) > 0) {
    if (!output.append(chunk, (size_t)got)) {
      lzpack::reportError(output.name(), output.error());
      return false;
    }
    lzpack::meterAdvance((uint64_t)got);
  }
  lzpack::meterEnd();
  if (got < 0) {
    lzpack::report(input.name(), ("damaged block at offset " + std::to_string(packed.tell()) +
                                  " of the unpacked contents").c_str());
    return false;
  }
  return true;
}

int unpack(const Command &command) {
  lzpack::Input input;
  if (!input.open(command.files[0])) return 1;
  unsigned char magic[4];
  long got = LZPreadFully(input, magic, sizeof magic);
  if (got < 0) {
    lzpack::reportError(input.name(), input.error());
    return 1;
  }
  // The length is tested first, so an empty or three-byte file is reported as the wrong format
  // without comparing bytes that were never read.
  if (got < 4 || memcmp(magic, FILE_COMPRESSED_MAGIC, 4) != 0) {
    lzpack::report(input.name(), "not a block-compressed file");
    return 1;
  }
  // From here packed owns the descriptor; input stays in use for its name and for the same-file
  // check in output.open.
  CompressedFile packed(input.name(), input.release());
  bool ok = packed.headerValid();
  if (!ok) lzpack::report(input.name(), "damaged header of a block-compressed file");
  lzpack::Output output;
  // The chain stops at the first failure, so a damaged header is reported before any output is
  // opened.
  ok = ok && output.open(command.files[1], input, false) && unpackBlocks(packed, input, output);
  packed.close();
  return ok && output.commit() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  Command command;
  int status = parse(argc, argv, command);
  // Zero also ends the program here, after --help or --version; only -1 goes on to the work.
  if (status >= 0) return status;
  return command.unpack ? unpack(command) : pack(command);
}
