// The command loop running a 10,000-line macro with the transcript on,
// beside sh reading as many echo lines: lines per second of each.
#include <kyt/cmd.h>
#include <kyt/os.h>
#include <kyt/stp.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The static fixture writes a macro, a shell script and a one-line base input into a temporary
// directory named by process id, and removes them at exit. Both benchmarks take it before their
// timed loop, so writing the files is not measured. Each iteration builds its state anew: a fresh
// command instance in one, a fresh sh process in the other.
const int kLines = 10000;

struct Files {
  std::filesystem::path dir;
  std::string macro, base, transcript, shell;

  Files() {
    dir = std::filesystem::temp_directory_path() / ("kyt-bench-cmd-" + std::to_string(OSgetProcessId()));
    std::filesystem::create_directories(dir);
    macro = (dir / "macro.txt").string();
    base = (dir / "base.txt").string();
    transcript = (dir / "transcript.txt").string();
    shell = (dir / "lines.sh").string();
    std::ofstream m(macro), s(shell);
    m << "SET x = hello world\n";
    // Starts at 1 because the SET line is the first of the kLines: 1 + 9,999 ECHO lines. The
    // script gets its 10,000th echo after the loop. The MACRO line of the base file is not
    // counted.
    for (int i = 1; i < kLines; i++) {
      m << "ECHO $x\n";
      s << "echo hello world\n";
    }
    s << "echo hello world\n";
    std::ofstream(base) << "MACRO " << macro << "\n";
  }
  ~Files() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Files &files() {
  static Files f;
  return f;
}

void BM_CmdLoopMacro(benchmark::State &state) {
  Files &f = files();
  for (auto _ : state) {
    FILE *input = OSfopen(f.base.c_str(), "r");
    CmdInstance *in = CMDnew(16, 1024, nullptr, nullptr, "", input, STPcreate(1), STPcreate(4));
    in->ownsBaseInput = 1;
    in->quiet = 1;
    in->transcript = OSfopen(f.transcript.c_str(), "w");
    CMDloop(in);
    CMDdestroy(in);
  }
  state.counters["lines/s"] =
      benchmark::Counter((double)kLines * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CmdLoopMacro)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: sh reads the same number of lines, each an echo, to /dev/null.
void BM_ShEchoLines(benchmark::State &state) {
  Files &f = files();
  std::string command = "sh " + f.shell + " > /dev/null";
  for (auto _ : state)
    if (system(command.c_str()) != 0) state.SkipWithError("sh failed");
  state.counters["lines/s"] =
      benchmark::Counter((double)kLines * state.iterations(), benchmark::Counter::kIsRate);
}
// The work happens in a child process, so the rate needs wall time; this process's own CPU time
// would leave it out.
BENCHMARK(BM_ShEchoLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
