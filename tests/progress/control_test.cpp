// The Controller: state, callback, channels by id, deletion, a controller
// on another's rep, and the lines it reports.
#include "progtest.h"
#include "faults.h"
#include "testutil.h"
#include "threads/thrtest.h"

#include <kyt/base.h>

#include <vector>

using kyttest::CountedRep;
using kyttest::verboseLines;

namespace {

struct ControllerTest : testing::Test {
  void SetUp() override {
    CountedRep::released = 0;
    controller = new Controller(status, nullptr, nullptr);
    ASSERT_EQ(status, KYT__CORE_S_OK);
  }
  // Tests that delete the controller themselves set the pointer to null, which makes this delete
  // harmless.
  void TearDown() override { delete controller; }
  KytStatus status = 1;
  Controller *controller = nullptr;
};

TEST_F(ControllerTest, StateAndCallback) {
  int32_t s = 9;
  EXPECT_EQ(controller->inqState(s), KYT__CORE_S_OK);
  EXPECT_EQ(s, 0);
  EXPECT_FALSE(controller->isStateOne());
  EXPECT_EQ(controller->setStateOne(), KYT__CORE_S_OK);
  EXPECT_TRUE(controller->isStateOne());
  EXPECT_EQ(controller->setState(2), KYT__CORE_S_OK);
  EXPECT_EQ(controller->inqState(s), KYT__CORE_S_OK);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(controller->resetState(), KYT__CORE_S_OK);
  EXPECT_EQ(controller->inqState(s), KYT__CORE_S_OK);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(controller->invokeCallback(), KYT__CORE_E_EXCEPTION);
  int calls = 0;
  // The callback counts through its data pointer. The first call raises the count from 0 to 1 and
  // returns KYT__CORE_S_FALSE, so the check shows that invokeCallback passes on both the pointer
  // and the callback's own status.
  Controller withClient(
      status, [](void *data) -> KytStatus { return ++*(int *)data == 1 ? KYT__CORE_S_FALSE : 0; },
      &calls);
  EXPECT_EQ(withClient.invokeCallback(), KYT__CORE_S_FALSE);
  EXPECT_EQ(calls, 1);
}

TEST(ControllerDeathTest, StateOutsideTheRangeIsRefused) {
  // The unescaped dot in the pattern matches either path separator.
  KYT_EXPECT_ASSERTION(
      {
        KytStatus status;
        Controller c(status, nullptr, nullptr);
        c.setState(4);
      },
      "progress.control\\.cpp");
  // Answered "go on", the refused state is not stored.
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                // This runs in a child process, so the replaced question and the changed quiet
                // flag do not reach the other tests. The answer 1 lets the call return after the
                // failed assertion, which makes its status visible.
                kyt::detail::setAssertQuestion([](const char *, const char *, int) { return 1; });
                KytAssertSetQuiet(0);
                KytStatus status = 1;
                Controller c(status, nullptr, nullptr);
                int32_t s = 9;
                check(c.setState(-1) == KYT__CORE_E_INVALIDARG, "-1 refused");
                check(c.setState(4) == KYT__CORE_E_INVALIDARG, "4 refused");
                check(c.inqState(s) == KYT__CORE_S_OK && s == 0, "state stays 0");
              }),
              testing::ExitedWithCode(0), "");
}

TEST_F(ControllerTest, ChannelsByIdNewestFirst) {
  Channel *a = controller->getChannel(1);
  EXPECT_EQ(controller->getChannel(1), a) << "the same id gives the same channel";
  Channel *b = controller->getChannel(2);
  EXPECT_NE(b, a);
  int32_t id = 0;
  EXPECT_EQ(b->getId(id), KYT__CORE_S_OK);
  EXPECT_EQ(id, 2);
  // The search and the insertion work on the shared list, so the test holds the lock around them.
  // It is given back before deleteFirstChannel, which takes the lock itself.
  ASSERT_EQ(controller->lock(), KYT__CORE_S_OK);
  EXPECT_EQ(controller->findChannel(1), a);
  EXPECT_EQ(controller->findChannel(2), b);
  EXPECT_EQ(controller->findChannel(3), nullptr);
  KytStatus status = 1;
  // It repeats id 1 on purpose, to hide the first channel with that id. After addChannel the
  // controller owns it, so the test does not delete it.
  ContinuousChannel *newer = new ContinuousChannel(status, 1);
  EXPECT_EQ(controller->addChannel(newer), KYT__CORE_S_OK);
  EXPECT_EQ(controller->findChannel(1), newer) << "the newest with an id is found first";
  EXPECT_EQ(controller->addChannel(nullptr), KYT__CORE_E_INVALIDARG);
  // A channel without a rep cannot be linked into the list. The refusal also matters for
  // ownership, as this object lives on the stack.
  Channel bare;
  EXPECT_EQ(controller->addChannel(&bare), KYT__CORE_E_EXCEPTION);
  ASSERT_EQ(controller->unlock(), KYT__CORE_S_OK);
  EXPECT_EQ(controller->getRep()->channels, newer->getRep());
  EXPECT_EQ(controller->deleteFirstChannel(), KYT__CORE_S_OK); // newer goes
  // With the newer channel destroyed, the search for id 1 reaches the first one again. The pointer
  // named newer must not be used from here on.
  EXPECT_EQ(controller->getChannel(1), a);
}

TEST(ControllerDeathTest, ChannelAddedTwiceIsReported) {
  KYT_EXPECT_ASSERTION(
      {
        KytStatus status;
        Controller c(status, nullptr, nullptr);
        Channel *ch = c.getChannel(1);
        c.getChannel(2);
        c.addChannel(ch);
      },
      "progress.control\\.cpp");
}

// Destroying the controller (or deleting its channels) destroys the
// channels and with them their readings.
TEST_F(ControllerTest, DeletionReleasesTheReadings) {
  // The counted readings live on the stack while the channels point to them, so the controller has
  // to be deleted inside the test. Left to TearDown, it would release readings that are already
  // gone.
  CountedRep r1(1), r2(2), r3(3);
  controller->getChannel(1)->setCurrent(&r1.rep);
  controller->getChannel(2)->setCurrent(&r2.rep);
  EXPECT_EQ(controller->deleteAllChannels(), KYT__CORE_S_OK);
  EXPECT_EQ(CountedRep::released, 2);
  EXPECT_EQ(controller->getRep()->channels, nullptr);
  controller->getChannel(3)->setCurrent(&r3.rep);
  delete controller;
  controller = nullptr;
  EXPECT_EQ(CountedRep::released, 3);
}

// The public delete functions take the controller's lock.
TEST_F(ControllerTest, DeleteWaitsForTheLock) {
  controller->getChannel(1);
  std::atomic<int> deleted{0};
  ASSERT_EQ(controller->lock(), KYT__CORE_S_OK);
  kyttest::TestThread t([&] {
    controller->deleteAllChannels();
    deleted = 1;
  });
  // Gives the thread time to reach the lock, so that the checks below see it waiting there.
  kyttest::settle();
  EXPECT_EQ(deleted.load(), 0);
  EXPECT_NE(controller->getRep()->channels, nullptr);
  ASSERT_EQ(controller->unlock(), KYT__CORE_S_OK);
  // The join comes before the last checks, so the list is read without the lock only once the
  // other thread has finished.
  t.join();
  EXPECT_EQ(deleted.load(), 1);
  EXPECT_EQ(controller->getRep()->channels, nullptr);
}

// When no channel can be made, getChannel hands out the NullChannel, which
// takes posts and reads as 0.
TEST_F(ControllerTest, NoChannelGivesTheNullChannel) {
  int32_t s;
  ASSERT_EQ(controller->inqState(s), KYT__CORE_S_OK); // the lock is ready
  // While the hook is set, every allocation it governs fails, so it surrounds getChannel alone and
  // is removed before the checks.
  kyt::detail::setAllocFaultHook([] { return true; });
  Channel *ch = controller->getChannel(4);
  kyt::detail::setAllocFaultHook(nullptr);
  ASSERT_NE(ch, nullptr);
  int32_t id = 9;
  EXPECT_EQ(ch->getId(id), KYT__CORE_S_OK);
  // A channel made for the request would answer 4. The 0 tells that this is the NullChannel, and
  // the starting 9 shows that the value was written.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(controller->getRep()->channels, nullptr) << "nothing left behind";
  Measurement *m = new Measurement(1);
  EXPECT_EQ(ch->post(m), KYT__CORE_S_OK);
  EXPECT_NE(controller->getChannel(4), ch) << "a later request makes the channel";
}

TEST_F(ControllerTest, StateCannotBeReadWithoutLock) {
  // The lock function is replaced in a copy of the rep, so the fixture's controller keeps a
  // working one for TearDown.
  ControllerRep rep = *controller->getRep();
  rep.lock = [](void *) -> KytStatus { return KYT__CORE_E_INTERNAL; };
  Controller failing(rep);
  EXPECT_FALSE(failing.isStateOne());
  int32_t s = 7;
  // The caller gets the status of the lock function itself, not a general error.
  EXPECT_EQ(failing.inqState(s), KYT__CORE_E_INTERNAL);
}

// A controller on another's rep shares its channels and borrows them: it
// destroys neither them nor the lock.
TEST_F(ControllerTest, ControllerOnARepBorrows) {
  CountedRep r(1);
  Channel *ch = controller->getChannel(1);
  ch->setCurrent(&r.rep);
  {
    // The inner block destroys the borrower before the checks. It works on the owner's rep, not on
    // a copy, which is why the owner later reads state 2 and finds the second channel in its list.
    Controller borrower(*controller->getRep());
    EXPECT_EQ(borrower.getChannel(1), ch);
    EXPECT_EQ(borrower.setState(2), KYT__CORE_S_OK);
    borrower.getChannel(2); // joins the owner's list
  }
  EXPECT_EQ(CountedRep::released, 0);
  int32_t s = 0;
  EXPECT_EQ(controller->inqState(s), KYT__CORE_S_OK);
  EXPECT_EQ(s, 2);
  // Channel 2 was added last and heads the list, so a next entry means that both channels outlived
  // the borrower.
  EXPECT_NE(controller->getRep()->channels->next, nullptr);
  delete controller; // the owner lets the reading go
  controller = nullptr;
  EXPECT_EQ(CountedRep::released, 1);
}

// Threads that meet a controller rep without a lock make one between them.
TEST(Controller, LockMadeOnFirstUseByRacingThreads) {
  // Repeated because a single round may not bring the threads together in the moment when the lock
  // is made.
  for (int round = 0; round < 20; round++) {
    KytStatus status;
    Controller owner(status, nullptr, nullptr);
    // Clearing lockData in a copy leaves the owner's lock in place for its own destructor.
    ControllerRep rep = *owner.getRep(); // the default lock functions
    rep.lockData = nullptr;              // and no lock yet
    {
      Controller shared(rep);
      // The threads spin on this flag until all four exist, so that they call setState as close
      // together as possible.
      std::atomic<int> go{0};
      std::vector<std::unique_ptr<kyttest::TestThread>> threads;
      for (int i = 0; i < 4; i++)
        threads.emplace_back(new kyttest::TestThread([&] {
          while (!go) PLATyield();
          shared.setState(1);
        }));
      go = 1;
      // The threads refer to the flag and the shared controller, so they must end here, before the
      // block destroys both.
      threads.clear();
    }
    ASSERT_NE(rep.lockData, nullptr);
    // The borrowing controller leaves the lock alone, and the owner's rep never held it, so nobody
    // else would delete it.
    SYNCHdeleteMutex((KytMutex *)rep.lockData); // the rep's owner's, here the test's
  }
}

TEST(ControllerLines, WordForWord) {
  // The three requests cover an empty list, a miss and a hit. Id 6 passes over channel 5, and the
  // second request for 5 first passes over 6, the newer one. The channel that matches gets no
  // line.
  std::vector<std::string> lines = verboseLines([] {
    KytStatus status;
    Controller c(status, nullptr, nullptr);
    c.getChannel(5);
    c.getChannel(6);
    c.getChannel(5);
    int32_t s;
    c.inqState(s);
    Controller borrower(*c.getRep());
  });
  // The borrower is declared last and so destroyed first, but its destructor writes nothing. The
  // closing lines are the owner's, with one deleteFirstChannel line for each of its two channels.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Controller::getChannel(): starting",
                       "Controller::findChannel(): starting",
                       "Controller::findChannel(): done",
                       "ContinuousChannel::ContinuousChannel",
                       "Controller::addChannel(): starting",
                       "Controller::addChannel(): done",
                       "Controller::getChannel(): done",
                       "Controller::getChannel(): starting",
                       "Controller::findChannel(): starting",
                       "Skipping channel 5",
                       "Controller::findChannel(): done",
                       "ContinuousChannel::ContinuousChannel",
                       "Controller::addChannel(): starting",
                       "Controller::addChannel(): done",
                       "Controller::getChannel(): done",
                       "Controller::getChannel(): starting",
                       "Controller::findChannel(): starting",
                       "Skipping channel 6",
                       "Controller::findChannel(): done",
                       "Controller::getChannel(): done",
                       "Controller::inqState()",
                       "Controller::Controller(from rep)",
                       "Controller::~Controller(): starting...",
                       "Controller::deleteFirstChannel(): done",
                       "Controller::deleteFirstChannel(): done",
                       "Controller::deleteAllChannels(): done",
                       "Controller::~Controller(): done",
                   }));
}

} // namespace

namespace {

// Each allocation of a publisher's and a reader's steps failed in turn:
// nothing crashes or leaks, and every step gives a usable answer.
TEST(ProgressFaults, EachAllocationFailedInTurn) {
  long runs = kyttest::failEachInTurn(
      [](kyttest::FaultHook h) { kyt::detail::setAllocFaultHook(h); },
      [] {
        KytStatus status = 1;
        Controller c(status, nullptr, nullptr);
        Channel *ch = c.getChannel(3);
        ASSERT_NE(ch, nullptr);
        // The nothrow form gives null when the object cannot be allocated, and post accepts null.
        // The object may also exist without its text, if only the copy of the text failed.
        Measurement *m = new (std::nothrow) Measurement("text");
        ch->post(m);
        Measurement *seen = ch->snapshot();
        // Depending on which allocation failed, the snapshot can be null, empty or without text,
        // for instance when getChannel handed out the NullChannel. Only a text that did come
        // through is compared.
        if (seen && seen->getRep()->kind == Measurement::String && seen->getRep()->value.text) {
          EXPECT_STREQ(seen->getRep()->value.text, "text");
        }
        delete seen;
      },
      [](bool) {});
  // A count of 0 would mean that the steps never ran and the test proved nothing.
  EXPECT_GT(runs, 0);
  EXPECT_TRUE(kyttest::noLeaks());
}

} // namespace
