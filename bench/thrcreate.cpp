// Created threads beside their standard peers, in the same run: create and
// join beside std::thread; a suspend/resume round trip beside a condition
// variable; and the processor time a suspended thread uses over one second
// (cpu_ms) beside a thread waiting on a condition variable and one polling
// a semaphore with yields (how a suspended thread used to wait).
#include <kyt/progress.h>
#include <kyt/threads.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

Controller &controller() {
  static KytStatus status;
  static Controller c(status, nullptr, nullptr);
  return c;
}

void raiseLimit() { KytThread::setThreadLimit(100); }

int32_t nothing(void *) { return 0; }

void kytCreateJoin(benchmark::State &state) {
  raiseLimit();
  for (auto _ : state) {
    KytStatus status;
    KytThread t(status, &controller(), nothing, nullptr);
    if (status < 0) state.SkipWithError("creation failed");
    t.join();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(kytCreateJoin)->Name("create+join KytThread")->UseRealTime();

void stdCreateJoin(benchmark::State &state) {
  for (auto _ : state) std::thread([] {}).join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(stdCreateJoin)->Name("create+join std::thread")->UseRealTime();

// Ping-pong: the benchmark thread resumes the partner and suspends; the
// partner, woken, resumes it back and suspends again.
struct PingPong {
  std::atomic<KytThread *> caller{nullptr};
  std::atomic<int> stop{0};
};

int32_t partner(void *p) {
  PingPong &pp = *(PingPong *)p;
  for (;;) {
    KytThread::suspendCurrent();
    if (pp.stop) return 0;
    pp.caller.load()->resume();
  }
}

void kytSuspendResume(benchmark::State &state) {
  raiseLimit();
  PingPong pp;
  pp.caller = KytThread::current();
  KytStatus status;
  KytThread t(status, &controller(), partner, &pp);
  for (auto _ : state) {
    t.resume();
    KytThread::suspendCurrent();
  }
  pp.stop = 1;
  t.resume();
  t.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(kytSuspendResume)->Name("suspend/resume round trip KytThread")->UseRealTime();

void cvRoundTrip(benchmark::State &state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0; // 1: the partner's, 0: the benchmark thread's
  bool stop = false;
  std::thread other([&] {
    std::unique_lock<std::mutex> l(m);
    for (;;) {
      cv.wait(l, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 0;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> l(m);
    turn = 1;
    cv.notify_all();
    cv.wait(l, [&] { return turn == 0; });
  }
  {
    std::lock_guard<std::mutex> l(m);
    stop = true;
  }
  cv.notify_all();
  other.join();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(cvRoundTrip)->Name("suspend/resume round trip condition variable")->UseRealTime();

double processCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The processor time the process uses over one second while the waiter
// waits (the benchmark thread sleeps meanwhile).
template <class Start, class Wake> void idleCost(benchmark::State &state, Start start, Wake wake) {
  for (auto _ : state) {
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // it is waiting
    double before = processCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["cpu_ms"] = processCpuMs() - before;
    wake();
  }
}

void kytSuspended(benchmark::State &state) {
  raiseLimit();
  KytThread *t = nullptr;
  idleCost(
      state,
      [&] {
        KytStatus status;
        t = new KytThread(
            status, &controller(), [](void *) { return (int32_t)KytThread::suspendCurrent(); },
            nullptr);
      },
      [&] {
        t->resume();
        delete t;
      });
}
BENCHMARK(kytSuspended)
    ->Name("1 s suspended KytThread")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void semaphorePolling(benchmark::State &state) {
  KytSemaphore sem;
  std::thread *t = nullptr;
  idleCost(
      state, [&] { t = new std::thread([&] { sem.acquire(); }); },
      [&] {
        sem.release();
        t->join();
        delete t;
      });
}
BENCHMARK(semaphorePolling)
    ->Name("1 s in KytSemaphore::acquire (yield polling)")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void cvWaiting(benchmark::State &state) {
  std::mutex m;
  std::condition_variable cv;
  bool woken = false;
  std::thread *t = nullptr;
  idleCost(
      state,
      [&] {
        t = new std::thread([&] {
          std::unique_lock<std::mutex> l(m);
          cv.wait(l, [&] { return woken; });
        });
      },
      [&] {
        {
          std::lock_guard<std::mutex> l(m);
          woken = true;
        }
        cv.notify_all();
        t->join();
        delete t;
      });
}
BENCHMARK(cvWaiting)
    ->Name("1 s waiting on a condition variable")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
