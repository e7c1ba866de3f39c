// A publisher posting readings while a reader takes snapshots, in two
// threads: a controller's channel beside a struct behind a std::mutex, in
// the same run (items/s per thread; thread 0 posts, thread 1 reads).
#include <kyt/progress.h>

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

KytStatus status;
Controller controller(status, nullptr, nullptr);

void channelPostSnapshot(benchmark::State &state) {
  Channel *ch = controller.getChannel(1);
  int32_t n = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      Measurement *m = new Measurement(++n, 1000);
      ch->post(m);
    } else {
      Measurement *seen = ch->snapshot();
      benchmark::DoNotOptimize(seen->getRep()->value.number);
      delete seen;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(channelPostSnapshot)->Name("post+snapshot Channel")->Threads(2)->UseRealTime();

struct Reading {
  int32_t kind, value, m;
};
std::mutex readingLock;
Reading current;

void mutexPostSnapshot(benchmark::State &state) {
  int32_t n = 0;
  for (auto _ : state) {
    if (state.thread_index() == 0) {
      std::lock_guard<std::mutex> l(readingLock);
      current = Reading{2, ++n, 1000};
    } else {
      Reading seen;
      {
        std::lock_guard<std::mutex> l(readingLock);
        seen = current;
      }
      benchmark::DoNotOptimize(seen.value);
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(mutexPostSnapshot)
    ->Name("post+snapshot struct behind std::mutex")
    ->Threads(2)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
