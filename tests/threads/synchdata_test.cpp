// Per-thread data: one value per thread and key, readiness on first use, and
// the cleanup callbacks through which a thread frees its value.
#include "thrtest.h"
#include "testutil.h"

#include <kyt/base.h>

#include <stdio.h>

#include <memory>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

using kyttest::TestThread;

namespace {

TEST(ThreadData, EachThreadSeesItsOwnValue) {
  KytThreadData d;
  void *v = &v;
  EXPECT_EQ(d.get(v), KYT__CORE_S_OK); // never set: null
  EXPECT_EQ(v, nullptr);
  int mine = 0, theirs = 0;
  EXPECT_EQ(d.set(&mine), KYT__CORE_S_OK);
  void *seenThere = &v, *seenLater = nullptr;
  TestThread([&] {
    d.get(seenThere);
    d.set(&theirs);
    d.get(seenLater);
  }).join();
  EXPECT_EQ(seenThere, nullptr);
  EXPECT_EQ(seenLater, &theirs);
  EXPECT_EQ(d.get(v), KYT__CORE_S_OK);
  EXPECT_EQ(v, &mine);
}

// Enough keys to pass the system's first 64 slots (on win32 those are read
// from the thread's environment block, the later ones through the system's
// call): each thread reads back only its own values, and a read keeps the
// thread's last error.
TEST(ThreadData, KeysBeyondTheFirstSixtyFourSlots) {
  const int kKeys = 80;
  std::vector<std::unique_ptr<KytThreadData>> keys;
  int values[kKeys];
  for (int i = 0; i < kKeys; i++) {
    keys.emplace_back(new KytThreadData);
    ASSERT_EQ(keys[i]->set(&values[i]), KYT__CORE_S_OK);
  }
  int wrong = 0, changedError = 0;
  for (int i = 0; i < kKeys; i++) {
#if defined(_WIN32)
    SetLastError(1000 + i);
#endif
    void *v = nullptr;
    if (keys[i]->get(v) != KYT__CORE_S_OK || v != &values[i]) wrong++;
#if defined(_WIN32)
    if (GetLastError() != (DWORD)(1000 + i)) changedError++;
#endif
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(changedError, 0);
  int seenThere = 0;
  TestThread([&] {
    for (int i = 0; i < kKeys; i++) {
      void *v = &v;
      if (keys[i]->get(v) != KYT__CORE_S_OK || v != nullptr) seenThere++;
    }
  }).join();
  EXPECT_EQ(seenThere, 0);
}

TEST(ThreadData, InterfaceCreatesOnceAndForwards) {
  KytThreadData *d = nullptr;
  int x = 0;
  void *v = nullptr;
  ASSERT_EQ(SYNCHnewThreadData(&d), KYT__CORE_S_OK);
  KytThreadData *first = d;
  long before = OSgetAllocCount();
  EXPECT_EQ(SYNCHnewThreadData(&d), KYT__CORE_S_OK);
  EXPECT_EQ(d, first);
  EXPECT_EQ(SYNCHsetThreadData(d, &x), KYT__CORE_S_OK);
  EXPECT_EQ(OSgetAllocCount(), before + 1); // the state record, made by the first use
  EXPECT_EQ(SYNCHgetThreadData(d, &v), KYT__CORE_S_OK);
  EXPECT_EQ(v, &x);
  EXPECT_EQ(SYNCHdeleteThreadData(d), KYT__CORE_S_OK);
  EXPECT_EQ(OSgetAllocCount(), before);
  EXPECT_EQ(SYNCHdeleteThreadData(nullptr), KYT__CORE_S_OK);
}

TEST(ThreadData, FreshKeysUsedTogetherMakeOneSlot) {
  for (int round = 0; round < 20; round++) {
    KytThreadData d;
    int values[2];
    std::atomic<int> go{0}, wrong{0};
    auto body = [&](int *mine) {
      while (!go) PLATyield();
      void *v = nullptr;
      d.set(mine);
      d.get(v);
      if (v != mine) wrong++;
    };
    {
      TestThread a([&] { body(&values[0]); });
      TestThread b([&] { body(&values[1]); });
      go = 1;
    }
    void *v = &v;
    EXPECT_EQ(d.get(v), KYT__CORE_S_OK);
    EXPECT_EQ(v, nullptr); // the main thread never set it in this key
    EXPECT_EQ(wrong.load(), 0);
  }
}

void say(void *text) { fputs((const char *)text, stderr); }

// The usual pattern of a module: its key's value is freed by a cleanup
// callback when the thread object goes. Callbacks run newest first: for an
// adopted thread when the registration scan reclaims its slot after it
// ended, for the first thread when the layer shuts down.
TEST(ThreadDataDeathTest, CleanupCallbacksRunNewestFirst) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(
      {
        TestThread([] {
          SYNCHatThreadCleanup(say, (void *)"A1 ");
          SYNCHatThreadCleanup(say, (void *)"B1 ");
        }).join();
        fputs("ended ", stderr);
        TestThread([] { KytThread::current(); }).join(); // reclaims the slot
        SYNCHatThreadCleanup(say, (void *)"A0 ");
        SYNCHatThreadCleanup(say, (void *)"B0 ");
        fputs("exit ", stderr);
        kyt::detail::shutdownThreads(); // as OSterminate does
        _Exit(0);
      },
      testing::ExitedWithCode(0), "^ended B1 A1 exit B0 A0 $");
  EXPECT_EQ(SYNCHatThreadCleanup(nullptr, nullptr), KYT__CORE_E_EXCEPTION);
}

} // namespace
