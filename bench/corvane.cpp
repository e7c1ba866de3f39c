// corvane as a tool: the program run on a 10,000-line macro file with its
// transcript on (start-up and shut-down of the runtime included), beside sh
// run on as many echo lines; lines per second of each.
#include <kyt/os.h>

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

const int kLines = 10000;

struct Files {
  std::filesystem::path dir;
  std::string macro, shell;

  Files() {
    dir = std::filesystem::temp_directory_path() /
          ("kyt-bench-corvane-" + std::to_string(OSgetProcessId()));
    std::filesystem::create_directories(dir);
    macro = (dir / "lines.cvs").string();
    shell = (dir / "lines.sh").string();
    std::ofstream m(macro), s(shell);
    m << "TRACE ON " << (dir / "transcript.log").string() << "\n";
    m << "SET x = hello world\n";
    for (int i = 2; i < kLines; i++) m << "ECHO $x\n";
    for (int i = 0; i < kLines; i++) s << "echo hello world\n";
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

void run(benchmark::State &state, const std::string &command) {
  for (auto _ : state)
    if (system(command.c_str()) != 0) state.SkipWithError(command.c_str());
  state.counters["lines/s"] =
      benchmark::Counter((double)kLines * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_CorvaneMacro(benchmark::State &state) {
  run(state, std::string(KYT_CORVANE) + " " + files().macro + " > /dev/null 2>&1");
}
BENCHMARK(BM_CorvaneMacro)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: sh reads the same number of lines, each an echo, to /dev/null.
void BM_ShEchoLines(benchmark::State &state) {
  run(state, "sh " + files().shell + " > /dev/null");
}
BENCHMARK(BM_ShEchoLines)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
