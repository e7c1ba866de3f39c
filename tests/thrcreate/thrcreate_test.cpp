// Thread creation: joinable and detached threads, the limit, the tree of
// threads, cleanup callbacks, a thread destroying its own object, and the
// controllers.
#include "crtest.h"
#include "faults.h"
#include "testutil.h"

#include <kyt/errscope.h>
#include <kyt/os.h>

#include <memory>
#include <string>
#include <vector>

using kyttest::Body;
using kyttest::Checks;
using kyttest::create;
using kyttest::CreationTest;
using kyttest::runChild;

namespace {

// Right after start-up the limit is 1: creation fails and leaves nothing.
TEST(CreationDeathTest, LimitOneRefusesAndLeavesNothing) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                static std::atomic<int> ran{0};
                KytStatus status = 1;
                KytThread *t = new KytThread(
                    status, &kyttest::testController(), [](void *) -> int32_t { return ran = 1; },
                    nullptr);
                check(status == KYT__CORE_E_OUTOFBOUNDS, "KYT__CORE_E_OUTOFBOUNDS");
                check(t->getIndex() == -1 && t->getState() == 0, "no record");
                delete t; // the caller still owns it
                check(KytThread::getThreadLimit() == 1, "limit still 1");
                check(KytThread::spawnDetached(
                          &kyttest::testController(), [](void *) -> int32_t { return 0; },
                          nullptr) == KYT__CORE_E_OUTOFBOUNDS,
                      "detached too");
                check(KytThread::setThreadLimit(2) == KYT__CORE_S_OK, "limit 2");
                Body body = [] { return 5; };
                KytThread *ok = create(body);
                check(ok && ok->getIndex() == 1, "slot 1 was left free");
                check(ok && ok->join() == KYT__CORE_S_OK && ok->getExitValue() == 5, "runs");
                // Its start routine made it the thread's own object before
                // anything took a lock: the thread was not adopted as well.
                check(KytThread::getThreadLimit() == 2, "no slot beyond the limit was taken");
                delete ok;
                check(ran.load() == 0, "the failed thread never ran");
              }),
              testing::ExitedWithCode(0), "");
}

TEST_F(CreationTest, JoinableThreadRunsAndKeepsItsResult) {
  std::atomic<int> go{0};
  std::atomic<KytThread *> seen{nullptr};
  Body body = [&]() -> int32_t {
    seen = KytThread::current();
    while (!go) KytThread::yield();
    return 42;
  };
  KytThread *t = create(body);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(kyttest::eventually([&] { return seen.load() != nullptr; }));
  EXPECT_EQ(seen.load(), t) << "the thread's own object is current, not an adopted one";
  EXPECT_EQ(t->getState(), KytThread::Running);
  KytErrorScope *scope = (KytErrorScope *)1;
  EXPECT_EQ(t->getErrorScope(scope), KYT__CORE_E_NOCONTENT);
  EXPECT_EQ(scope, nullptr);
  EXPECT_EQ(t->getController(), &kyttest::testController());
  go = 1;
  EXPECT_EQ(t->join(), KYT__CORE_S_OK);
  EXPECT_EQ(t->getState(), KytThread::Finished);
  EXPECT_EQ(t->getExitValue(), 42);
  EXPECT_EQ(t->getErrorScope(scope), KYT__CORE_S_OK);
  EXPECT_NE(scope, nullptr);
  delete t;
}

// A created thread has a quiet outermost scope of its own: what it reports,
// the progress objects' lines among them, stays there for its owner and is
// never shown.
TEST_F(CreationTest, ReportsStayInTheThreadsQuietScope) {
  Body body = [] {
    KytErrorScopeReport(ERR_WARNING, "kept for the owner");
    delete new Measurement(1);
    return 0;
  };
  testing::internal::CaptureStderr();
  OSputenv("VERBOSE", "1");
  KytThread *t = create(body);
  t->join();
  OSputenv("VERBOSE", "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  KytErrorScope *scope = nullptr;
  ASSERT_EQ(t->getErrorScope(scope), KYT__CORE_S_OK);
  ASSERT_NE(scope, nullptr);
  EXPECT_EQ(scope->quiet(), 1);
  std::vector<std::string> texts;
  for (KytStatus s = scope->first(); s == KYT__CORE_S_OK; s = scope->next()) {
    KytErrorEntry *e = nullptr;
    scope->currentEntry(&e);
    std::string text;
    for (const UCChar *u = e->text; u && *u; u++) text += (char)*u;
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"kept for the owner", "Measurement(Odometer=1)",
                                             "Measurement::~Measurement(): deleting...",
                                             "<< Odometer=1 >> "}));
  delete t; // the scope goes with the record, unseen
}

// A finished detached thread's slot is taken by the next creation without
// anyone destroying it; a finished joinable one stays busy until its owner
// destroys it.
TEST(CreationDeathTest, DetachedSlotsAreReusedJoinableOnesKept) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                static std::atomic<int> finished{0};
                KytThread::current();
                check(KytThread::setThreadLimit(2) == KYT__CORE_S_OK, "one slot to create in");
                for (int i = 0; i < 5; i++) {
                  KytStatus s = KytThread::spawnDetached(
                      &kyttest::testController(), [](void *) -> int32_t { return ++finished; },
                      nullptr);
                  check(s == KYT__CORE_S_OK, "each detached thread finds the slot again");
                  kyttest::eventually([&] { return finished.load() == i + 1; });
                }
                Body body = [] { return 0; };
                KytThread *t = create(body);
                check(t != nullptr, "a joinable thread takes it");
                t->join();
                KytStatus s = 1;
                check(!create(body, &s) && s == KYT__CORE_E_OUTOFBOUNDS,
                      "its finished thread keeps the slot");
                delete t;
                t = create(body);
                check(t != nullptr, "until its object is destroyed");
                delete t;
              }),
              testing::ExitedWithCode(0), "");
}

// A parent's start routine waits for the threads it created, without
// holding anything they need: here a child asks for its parent's state and
// index while the parent waits.
TEST_F(CreationTest, ParentWaitsForItsChildrenWithoutDeadlock) {
  struct Shared {
    std::atomic<KytThread *> parent{nullptr};
    std::atomic<int> parentReturned{0}, release{0}, childSaw{0};
  } sh;
  Body parentBody = [&]() -> int32_t {
    sh.parent = KytThread::current();
    KytThread::spawnDetached(
        &kyttest::testController(),
        [](void *p) -> int32_t {
          Shared &sh = *(Shared *)p;
          while (!sh.release) KytThread::yield();
          // The parent waits for this thread now.
          sh.childSaw = sh.parent.load()->getState() == KytThread::Running &&
                        sh.parent.load()->getIndex() >= 0;
          return 0;
        },
        &sh);
    sh.parentReturned = 1;
    return 3;
  };
  KytThread *parent = create(parentBody);
  ASSERT_NE(parent, nullptr);
  ASSERT_TRUE(kyttest::eventually([&] { return sh.parentReturned.load() == 1; }));
  kyttest::settle();
  bool ended = true;
  EXPECT_EQ(parent->hasEnded(ended), KYT__CORE_S_OK);
  EXPECT_FALSE(ended) << "the parent waits for its child";
  EXPECT_NE(parent->getState(), KytThread::Finished);
  sh.release = 1;
  EXPECT_EQ(parent->join(), KYT__CORE_S_OK);
  EXPECT_EQ(sh.childSaw.load(), 1);
  EXPECT_EQ(parent->getExitValue(), 3);
  delete parent;
}

// A child that its owner destroys while the parent waits for it: the parent
// waits on a reference of its own to the child's handle.
TEST_F(CreationTest, ChildDestroyedWhileItsParentWaits) {
  struct Shared {
    std::atomic<KytThread *> child{nullptr};
    std::atomic<int> release{0};
    Body childBody;
  } sh;
  sh.childBody = [&]() -> int32_t {
    while (!sh.release) KytThread::yield();
    return 0;
  };
  Body parentBody = [&]() -> int32_t {
    sh.child = create(sh.childBody); // handed to the test thread
    return 0;
  };
  KytThread *parent = create(parentBody);
  ASSERT_TRUE(kyttest::eventually([&] { return sh.child.load() != nullptr; }));
  kyttest::settle(); // the parent is waiting
  sh.release = 1;
  delete sh.child.load(); // waits for the child and closes its handle
  EXPECT_EQ(parent->join(), KYT__CORE_S_OK);
  delete parent;
}

// A detached child can be wanted by the registration scan and by its
// parent's destructor at once: one of them destroys it.
TEST_F(CreationTest, DetachedChildHasOneDestroyer) {
  Body parentBody = [] {
    KytThread::spawnDetached(
        &kyttest::testController(), [](void *) -> int32_t { return 0; }, nullptr);
    return 0;
  };
  std::atomic<int> stop{0};
  kyttest::TestThread scanner([&] {
    // Every creation scans the table and reclaims finished detached threads.
    while (!stop)
      KytThread::spawnDetached(
          &kyttest::testController(), [](void *) -> int32_t { return 0; }, nullptr);
  });
  for (int i = 0; i < 200; i++) {
    KytThread *parent = create(parentBody);
    if (parent) {
      parent->join();
      delete parent;
    }
  }
  stop = 1;
}

TEST_F(CreationTest, CleanupsRunInReverseOrderInTheDestroyingThread) {
  static std::vector<std::pair<char, KytThread *>> calls;
  calls.clear();
  Body body = [] {
    KytThread::atCleanup([](void *) { calls.push_back({'A', KytThread::current()}); }, nullptr);
    SYNCHatThreadCleanup([](void *) { calls.push_back({'B', KytThread::current()}); }, nullptr);
    return 0;
  };
  KytThread *t = create(body);
  t->join();
  EXPECT_TRUE(calls.empty()) << "not when the thread ends";
  delete t;
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].first, 'B');
  EXPECT_EQ(calls[1].first, 'A');
  EXPECT_EQ(calls[0].second, KytThread::current()) << "in the destroying thread";
  EXPECT_EQ(KytThread::atCleanup(nullptr, nullptr), KYT__CORE_E_EXCEPTION);
}

// A created thread may destroy its own object: it keeps using the layer
// (its object stays its own until its start routine ends), and its slot is
// free afterwards.
TEST(CreationDeathTest, ThreadDestroysItsOwnObject) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                static std::atomic<int> done{0};
                static std::atomic<int> cleanups{0};
                static KytMutex lock;
                KytThread::current();
                KytThread::setThreadLimit(2);
                Body body = [] {
                  KytThread *self = KytThread::current();
                  KytThread::atCleanup([](void *) { cleanups++; }, nullptr);
                  delete self;
                  bool same = KytThread::current() == self;
                  lock.acquire();
                  lock.release();
                  done = same ? 1 : 2;
                  return 0;
                };
                create(body); // not destroyed here: the thread does it
                check(kyttest::eventually([] { return done.load() != 0; }), "it went on");
                check(done.load() == 1, "with its own object");
                Body next = [] { return 0; };
                KytThread *t = nullptr;
                check(kyttest::eventually([&] { return (t = create(next)) != nullptr; }),
                      "its slot is free once it has ended");
                delete t;
                check(cleanups.load() == 1, "its cleanup ran once");
              }),
              testing::ExitedWithCode(0), "");
}

TEST_F(CreationTest, ControllersOfCreatedAndAdoptedThreads) {
  Controller *dflt = KytThread::current()->getController(); // adopted: none of its own
  ASSERT_NE(dflt, nullptr);
  EXPECT_NE(dflt, &kyttest::testController());
  EXPECT_EQ(KytThread::current()->getController(), dflt) << "one default";
  std::atomic<Controller *> inside{nullptr};
  Body body = [&] {
    inside = KytThread::current()->getController();
    return 0;
  };
  KytThread *t = create(body);
  t->join();
  EXPECT_EQ(inside.load(), &kyttest::testController());
  delete t;
}

// The shutdown waits for the first thread's detached children; the default
// controller they were given stays until they have ended.
TEST(CreationDeathTest, DefaultControllerOutlivesTheThreadsAtShutdown) {
  kyttest::freshChildProcess();
  EXPECT_EXIT(runChild([](Checks &check) {
                static std::atomic<int> ending{0}, seen{0};
                KytThread::current();
                KytThread::setThreadLimit(4);
                // Registered before the default controller is made, so it
                // runs after every clean-up handler that comes with it.
                OSaddCleanupHandler([] { ending = 1; });
                Controller *dflt = KytThread::current()->getController();
                KytStatus s = KytThread::spawnDetached(
                    dflt,
                    [](void *) -> int32_t {
                      while (!ending) PLATyield();
                      Channel *ch = KytThread::current()->getController()->getChannel(3);
                      Measurement *m = new Measurement(7);
                      ch->post(m);
                      Measurement *got = ch->snapshot();
                      seen = got && got->getRep()->value.number == 7 ? 1 : 2;
                      delete got;
                      return 0;
                    },
                    nullptr);
                check(s == KYT__CORE_S_OK, "spawned");
                OSterminate();
                check(seen.load() == 1, "the thread read back its post at shutdown");
              }),
              testing::ExitedWithCode(0), "");
}

TEST(CreationDeathTest, NullStartFunctionIsReported) {
  KYT_EXPECT_ASSERTION(
      {
        KytThread::setThreadLimit(10);
        KytStatus s;
        KytThread t(s, &kyttest::testController(), nullptr, nullptr);
      },
      "threads.thrlife\\.cpp");
}

} // namespace

// Each allocation of a creation failed in turn: the creation fails with a
// status and leaves nothing behind, or the thread runs (its own start may
// fail an allocation too, which becomes its exit value).
namespace {

TEST_F(CreationTest, EachAllocationFailedInTurn) {
  KytThread *t = nullptr;
  KytStatus status = 1;
  Body body = [] { return 0; };
  unsigned limit = KytThread::getThreadLimit();
  long runs =
      kyttest::failEachInTurn([](kyttest::FaultHook h) { kyt::detail::setAllocFaultHook(h); },
                              [&] {
                                status = 1;
                                t = new (std::nothrow) KytThread(status, &kyttest::testController(),
                                                                 kyttest::runBody, &body);
                              },
                              [&](bool failed) {
                                if (!t) {
                                  EXPECT_TRUE(failed);
                                  return;
                                }
                                if (status < 0) {
                                  EXPECT_TRUE(failed);
                                  EXPECT_EQ(t->getIndex(), -1) << "no record";
                                } else {
                                  EXPECT_EQ(t->join(), KYT__CORE_S_OK);
                                  EXPECT_EQ(t->getState(), KytThread::Finished);
                                }
                                delete t;
                                t = nullptr;
                              });
  EXPECT_GT(runs, 0);
  EXPECT_EQ(KytThread::getThreadLimit(), limit);
  EXPECT_TRUE(kyttest::noLeaks());
}

} // namespace
