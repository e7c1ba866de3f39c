// The runtime's locks beside their standard peers, in the same run:
// uncontended acquire and release, and several threads contending on one
// lock around a tiny critical section (items/s is the throughput; the CPU
// column shows what the waiters burn while they spin and block).
//
// The paired rows: mutex (uncontended), mutex_contended (four threads on one
// lock, run on two cores, wall time per lock) and mutex_contended_cpu (the
// same, the process's CPU time per lock), each KytMutex against std::mutex.
#include <kyt/threads.h>

#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

namespace {

struct KytExclusive {
  template <class L> static void lock(L &l) { l.acquire(); }
  template <class L> static void unlock(L &l) { l.release(); }
};
struct KytShared {
  static void lock(KytRWLock &l) { l.acquire(KytRWLock::Shared); }
  static void unlock(KytRWLock &l) { l.release(KytRWLock::Shared); }
};
struct StdExclusive {
  template <class L> static void lock(L &l) { l.lock(); }
  template <class L> static void unlock(L &l) { l.unlock(); }
};
struct StdShared {
  static void lock(std::shared_mutex &l) { l.lock_shared(); }
  static void unlock(std::shared_mutex &l) { l.unlock_shared(); }
};

template <class Lock, class Op> void lockRelease(benchmark::State &state) {
  // Each on a cache line of its own, so that the counter's writes do not
  // slow down the reads of the lock object.
  alignas(64) static Lock lock;
  alignas(64) static long counter = 0;
  for (auto _ : state) {
    Op::lock(lock);
    counter++;
    benchmark::DoNotOptimize(counter);
    Op::unlock(lock);
  }
  state.SetItemsProcessed(state.iterations());
}

const int kCores = (int)std::thread::hardware_concurrency();

// One: uncontended. 4: four threads on one lock. 2x cores: more threads than
// the machine has cores.
#define KYT_LOCK_BENCH(name, Lock, Op)                                                \
  BENCHMARK_TEMPLATE(lockRelease, Lock, Op)->Name(name)->UseRealTime();                \
  BENCHMARK_TEMPLATE(lockRelease, Lock, Op)->Name(name)->Threads(4)->UseRealTime();     \
  BENCHMARK_TEMPLATE(lockRelease, Lock, Op)                                            \
      ->Name(name)                                                                     \
      ->Threads(kCores * 2 > 4 ? (kCores * 2 > 64 ? 64 : kCores * 2) : 8)             \
      ->UseRealTime();

KYT_LOCK_BENCH("KytMutex", KytMutex, KytExclusive)
KYT_LOCK_BENCH("std::mutex", std::mutex, StdExclusive)
KYT_LOCK_BENCH("KytRecursiveMutex", KytRecursiveMutex, KytExclusive)
KYT_LOCK_BENCH("std::recursive_mutex", std::recursive_mutex, StdExclusive)
KYT_LOCK_BENCH("KytRWLock/exclusive", KytRWLock, KytExclusive)
KYT_LOCK_BENCH("std::shared_mutex/exclusive", std::shared_mutex, StdExclusive)
KYT_LOCK_BENCH("KytRWLock/shared", KytRWLock, KytShared)
KYT_LOCK_BENCH("std::shared_mutex/shared", std::shared_mutex, StdShared)

BENCHMARK_TEMPLATE(lockRelease, KytMutex, KytExclusive)->Name("mutex/project");
BENCHMARK_TEMPLATE(lockRelease, std::mutex, StdExclusive)->Name("mutex/peer");
BENCHMARK_TEMPLATE(lockRelease, KytMutex, KytExclusive)
    ->Name("mutex_contended/project")
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_TEMPLATE(lockRelease, std::mutex, StdExclusive)
    ->Name("mutex_contended/peer")
    ->Threads(4)
    ->UseRealTime();
BENCHMARK_TEMPLATE(lockRelease, KytMutex, KytExclusive)
    ->Name("mutex_contended_cpu/project")
    ->Threads(4)
    ->MeasureProcessCPUTime();
BENCHMARK_TEMPLATE(lockRelease, std::mutex, StdExclusive)
    ->Name("mutex_contended_cpu/peer")
    ->Threads(4)
    ->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
