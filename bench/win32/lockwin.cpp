// The plain mutex on win32, timed by itself (Debian has no Google Benchmark
// for MinGW): an uncontended acquire and release of a KytMutex beside the
// lock a win32 program would pick, a slim reader/writer lock taken
// exclusively, and the classic critical section. Prints
//   win32_mutex/project <ns per acquire and release>
//   win32_mutex/peer <ns>                       (SRWLOCK)
//   win32_mutex/peer_critical_section <ns>
// the best of several timed rounds each, which scripts/bench pairs. With an
// argument (the rounds) it runs shorter: the test only checks that it runs.
#include <kyt/threads.h>

#include <windows.h>

#include <chrono>
#include <stdio.h>
#include <stdlib.h>

namespace {

constexpr int kPairs = 1 << 20;

// A counter bumped inside the lock, so that the section is not empty.
volatile long counter = 0;

KytMutex mutex;
SRWLOCK srw = SRWLOCK_INIT;
CRITICAL_SECTION section;

// The best time of rounds, in nanoseconds per acquire and release; false
// when an acquire or release of the mutex failed.
template <class Pair> bool best(int rounds, double &ns, Pair pair) {
  double fastest = 1e30;
  for (int i = 0; i < rounds; i++) {
    auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < kPairs; n++)
      if (!pair()) return false;
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    if (took.count() < fastest) fastest = took.count();
  }
  ns = fastest / kPairs;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  int rounds = argc > 1 ? atoi(argv[1]) : 20;
  if (rounds < 1) rounds = 1;
  double project = 0, peer = 0, critical = 0;
  InitializeCriticalSection(&section);
  bool ok = best(rounds, project, [] {
    if (mutex.acquire() < 0) return false;
    counter = counter + 1;
    return mutex.release() >= 0;
  });
  best(rounds, peer, [] {
    AcquireSRWLockExclusive(&srw);
    counter = counter + 1;
    ReleaseSRWLockExclusive(&srw);
    return true;
  });
  best(rounds, critical, [] {
    EnterCriticalSection(&section);
    counter = counter + 1;
    LeaveCriticalSection(&section);
    return true;
  });
  DeleteCriticalSection(&section);
  if (!ok) {
    fprintf(stderr, "lockwin: the mutex failed\n");
    return 1;
  }
  printf("win32_mutex/project %.2f\n", project);
  printf("win32_mutex/peer %.2f\n", peer);
  printf("win32_mutex/peer_critical_section %.2f\n", critical);
  return 0;
}
