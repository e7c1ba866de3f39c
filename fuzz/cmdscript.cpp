// The command loop on a script of outside lines: aliases, splitting with #n
// selection and substitution, IF_ARCH sections, comments, the built-ins and
// their prompts, journals, transcripts and macros. The input may hold no
// "/", "\" or ":", so a file name is one name in the working directory, or
// (THREAD joins two names) one below its parent: the working directory is
// a directory inside a scratch directory of the process, and both are
// emptied after each run. The temporary directory is the working one. A
// script may read as a macro the transcript it writes (which then grows as
// fast as it is read): files are limited to 256 KiB, so such a run meets
// the end of its file. Oracle: every argument a command
// gets is terminated inside its buffer, the count is within the limit, and
// the run ends.
#include <kyt/cmd.h>
#include <kyt/os.h>
#include <kyt/stp.h>

#include "fuzz/fuzzutil.h"

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>

namespace {

int check(CmdArgs *a) {
  CmdInstance *in = a->instance;
  FUZZ_CHECK(a->count >= 0 && a->count < in->argLimit);
  for (int i = 0; i < a->count; i++) {
    FUZZ_CHECK(strlen(a->arguments[i]) < in->argumentSizes[i]);
    size_t units = 0;
    while (a->wideArguments[i][units]) units++;
    FUZZ_CHECK(units < in->wideSizes[i]);
  }
  return 1;
}

int store(CmdArgs *a) {
  check(a);
  CMDstoreResult(a->instance, a);
  return 1;
}

int stop(CmdArgs *a) { return 0; }

int ask(CmdArgs *a) {
  CMDgetInt(a->instance, 1, 0, 9, "Number");
  CMDgetString(a->instance, 2, "Text");
  CMDgetChar(a->instance, 3, "Character");
  return check(a);
}

void registerCommands(CmdInstance *in) {
  CMDaddCommand(in, "rec", check);
  CMDaddCommand(in, "store", store);
  CMDaddCommand(in, "stop", stop);
  CMDaddCommand(in, "ask", ask);
}

// The scratch directory; the working directory is its "w".
std::filesystem::path scratch() {
  static std::filesystem::path dir = [] {
    std::filesystem::path d = fuzzutil::scratchPath("cmd");
    std::filesystem::create_directories(d / "w");
    std::filesystem::current_path(d / "w");
    for (const char *name : {"TMP", "TEMP", "TMPDIR"}) setenv(name, (d / "w").c_str(), 1);
    struct rlimit size = {256 * 1024, 256 * 1024};
    setrlimit(RLIMIT_FSIZE, &size);
    signal(SIGXFSZ, SIG_IGN);
    fuzzutil::quietAssertions();
    fuzzutil::silenceReports();
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(fuzzutil::scratchPath("cmd"), ec);
    });
    return d;
  }();
  return dir;
}

void empty(const std::filesystem::path &dir, const std::filesystem::path &keep) {
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
    if (entry.path() != keep) std::filesystem::remove_all(entry.path(), ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string script = fuzzutil::text(data, size);
  if (script.find_first_of("/\\:") != std::string::npos) return 0;
  std::filesystem::path dir = scratch(), work = dir / "w";
  std::string path = (work / "script.txt").string();
  fuzzutil::writeScratch(path, (const uint8_t *)script.data(), script.size());
  FILE *input = OSfopen(path.c_str(), "r");
  if (!input) abort();
  CmdInstance *in =
      CMDnew(6, 1024, registerCommands, nullptr, "", input, STPcreate(1), STPcreate(4));
  if (!in) abort();
  in->ownsBaseInput = 1;
  in->quiet = 1;
  CMDloop(in);
  CMDloop(in);
  CMDwaitThreads(in);
  CMDdestroy(in);
  empty(work, {});
  empty(dir, work);
  return 0;
}
