// Counting semaphores: counts kept across releases and acquires, no owner.
#include "thrtest.h"

using kyttest::TestThread;

namespace {

TEST(Semaphore, CountsReleasesAndTakes) {
  KytSemaphore s; // count 0
  bool b = true;
  EXPECT_EQ(s.tryAcquire(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(s.release(), KYT__CORE_S_OK);
  EXPECT_EQ(s.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(s.isAvailable(b), KYT__CORE_S_OK); // looking takes nothing
  EXPECT_TRUE(b);
  EXPECT_EQ(s.tryAcquire(b), KYT__CORE_S_OK);
  EXPECT_TRUE(b);
  EXPECT_EQ(s.tryAcquire(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
}

// Released before it is acquired: two releases let two acquires through at
// once, from another thread (no owner).
TEST(Semaphore, ReleasedBeforeAcquired) {
  KytSemaphore s;
  bool b = true;
  EXPECT_EQ(s.release(), KYT__CORE_S_OK);
  EXPECT_EQ(s.release(), KYT__CORE_S_OK);
  TestThread([&] {
    EXPECT_EQ(s.acquire(), KYT__CORE_S_OK);
    EXPECT_EQ(s.acquire(), KYT__CORE_S_OK);
  }).join();
  EXPECT_EQ(s.isAvailable(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
}

TEST(Semaphore, WaiterWakesOnRelease) {
  KytSemaphore s;
  std::atomic<int> got{0};
  TestThread waiter([&] { got = s.acquire() >= 0 ? 1 : -1; });
  kyttest::settle();
  EXPECT_EQ(got.load(), 0);
  EXPECT_EQ(s.release(), KYT__CORE_S_OK);
  waiter.join();
  EXPECT_EQ(got.load(), 1);
}

TEST(Semaphore, InitialCountAndItsBound) {
  KytSemaphore *s = nullptr;
  bool b = false;
  ASSERT_EQ(SYNCHnewSemaphore(&s, 65534), KYT__CORE_S_OK);
  KytSemaphore *first = s;
  EXPECT_EQ(SYNCHnewSemaphore(&s, 1), KYT__CORE_S_OK);
  EXPECT_EQ(s, first);
  EXPECT_EQ(s->release(), KYT__CORE_S_OK);
  EXPECT_EQ(s->release(), KYT__CORE_E_OUTOFBOUNDS); // the count stays at 65535
  for (int i = 0; i < 65535; i++) ASSERT_EQ(s->acquire(), KYT__CORE_S_OK);
  EXPECT_EQ(s->isAvailable(b), KYT__CORE_S_OK);
  EXPECT_FALSE(b);
  EXPECT_EQ(SYNCHdeleteSemaphore(s), KYT__CORE_S_OK);
}

} // namespace
