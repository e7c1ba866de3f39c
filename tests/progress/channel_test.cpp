// Channels: posting and snapshots, the NullChannel, handles on a channel,
// and a publisher and a reader in two threads.
#include "progtest.h"
#include "testutil.h"
#include "threads/thrtest.h"

#include <string.h>

using kyttest::CountedRep;

int CountedRep::released = 0;

namespace {

struct ContinuousChannelTest : testing::Test {
  void SetUp() override {
    CountedRep::released = 0;
    channel = new ContinuousChannel(status, 5);
    ASSERT_EQ(status, KYT__CORE_S_OK);
  }
  void TearDown() override { delete channel; }
  KytStatus status = 1;
  ContinuousChannel *channel = nullptr;
};

TEST_F(ContinuousChannelTest, RepValuesAndIds) {
  ChannelRep *r = channel->getRep();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->self, channel);
  EXPECT_EQ(r->next, nullptr);
  EXPECT_NE(r->lockData, nullptr);
  int32_t id = 0, second = 9;
  EXPECT_EQ(channel->getId(id), KYT__CORE_S_OK);
  EXPECT_EQ(id, 5);
  EXPECT_EQ(channel->getSecondValue(second), KYT__CORE_S_OK);
  EXPECT_EQ(second, 0);
}

TEST_F(ContinuousChannelTest, PostReplacesAndReleasesThePrevious) {
  CountedRep first(1), second(2);
  EXPECT_EQ(channel->setCurrent(&first.rep), KYT__CORE_S_OK);
  EXPECT_EQ(CountedRep::released, 0);
  EXPECT_EQ(channel->setCurrent(&second.rep), KYT__CORE_S_OK);
  EXPECT_EQ(CountedRep::released, 1) << "the first reading was let go";
  MeasurementRep copy{};
  EXPECT_EQ(channel->readCurrent(&copy), KYT__CORE_S_OK);
  EXPECT_EQ(copy.value.number, 2);
  EXPECT_EQ(copy.owner, second.rep.owner) << "it names the posting measurement";
  EXPECT_EQ(copy.release, nullptr) << "but owns nothing";
  delete channel; // lets the current reading go
  channel = nullptr;
  EXPECT_EQ(CountedRep::released, 2);
}

TEST_F(ContinuousChannelTest, PostTakesTheMeasurement) {
  Measurement *m = new Measurement(7);
  EXPECT_EQ(channel->post(m), KYT__CORE_S_OK);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(channel->post(m), KYT__CORE_S_OK); // null: nothing happens
  Measurement *seen = channel->snapshot();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->getRep()->kind, Measurement::Odometer);
  EXPECT_EQ(seen->getRep()->value.number, 7);
  delete seen; // frees nothing of the channel's reading
  seen = channel->snapshot();
  EXPECT_EQ(seen->getRep()->value.number, 7);
  delete seen;
}

TEST_F(ContinuousChannelTest, NothingPostedGivesAnEmptySnapshot) {
  MeasurementRep dest{};
  EXPECT_EQ(channel->readCurrent(&dest), KYT__CORE_E_MEMORY);
  EXPECT_EQ(channel->readCurrent(nullptr), KYT__CORE_E_MEMORY);
  Measurement *seen = channel->snapshot();
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(seen->getRep()->kind, Measurement::Empty);
  delete seen; // silently, also under the quiet assertion flag
}

// A snapshot of a String keeps a text of its own: the next post frees the
// text of the reading it was taken from.
TEST_F(ContinuousChannelTest, StringSnapshotSurvivesTheNextPost) {
  Measurement *m = new Measurement("chapter 1");
  channel->post(m);
  Measurement *seen = channel->snapshot();
  m = new Measurement("chapter 2");
  channel->post(m);
  ASSERT_EQ(seen->getRep()->kind, Measurement::String);
  EXPECT_STREQ(seen->getRep()->value.text, "chapter 1");
  delete seen;
  seen = channel->snapshot();
  EXPECT_STREQ(seen->getRep()->value.text, "chapter 2");
  delete seen;
}

TEST(NullChannel, AcceptsEverythingAndKeepsNothing) {
  NullChannel null;
  CountedRep::released = 0;
  CountedRep given(3);
  int32_t id = 9, second = 9;
  EXPECT_EQ(null.setCurrent(&given.rep), KYT__CORE_S_OK);
  EXPECT_EQ(CountedRep::released, 1) << "a post is let go at once";
  Measurement *m = new Measurement(4); // freed by the post (ASan sees a leak)
  EXPECT_EQ(null.post(m), KYT__CORE_S_OK);
  MeasurementRep dest{Measurement::Ratio, {1}, 2, nullptr, nullptr};
  EXPECT_EQ(null.readCurrent(&dest), KYT__CORE_S_OK);
  EXPECT_EQ(dest.kind, Measurement::Ratio) << "left as it was";
  EXPECT_EQ(null.getId(id), KYT__CORE_S_OK);
  EXPECT_EQ(null.getSecondValue(second), KYT__CORE_S_OK);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(second, 0);
  Measurement *seen = null.snapshot();
  EXPECT_EQ(seen->getRep()->kind, Measurement::Empty);
  delete seen;
}

// A base Channel made on another channel (or its rep) forwards to it.
TEST(Channel, HandlesForwardThroughTheRep) {
  KytStatus status = 1;
  ContinuousChannel real(status, 8);
  Channel handle(real), onRep(real.getRep());
  Measurement *m = new Measurement(11);
  EXPECT_EQ(handle.post(m), KYT__CORE_S_OK);
  Measurement *seen = onRep.snapshot();
  EXPECT_EQ(seen->getRep()->value.number, 11);
  delete seen;
  int32_t id = 0;
  EXPECT_EQ(onRep.getId(id), KYT__CORE_S_OK);
  EXPECT_EQ(id, 8);
  Channel bare;
  EXPECT_EQ(bare.getId(id), KYT__CORE_E_EXCEPTION);
}

TEST(ChannelDeathTest, ForwardingWithoutRepIsReported) {
  KYT_EXPECT_ASSERTION(
      {
        Channel bare;
        MeasurementRep r{};
        bare.readCurrent(&r);
      },
      "progress.channel\\.cpp");
}

// The typical use, in two threads: the publisher asks its controller for
// the channel of its id and posts rising counts now and then; the reader
// asks for the same id and takes snapshots. Each snapshot is a whole
// reading, never older than the one before it.
TEST(Channel, PublisherAndReaderInTwoThreads) {
  KytStatus status = 1;
  Controller controller(status, nullptr, nullptr);
  const int32_t last = 2000;
  kyttest::TestThread publisher([&] {
    for (int32_t i = 1; i <= last; i++) {
      Measurement *m = i % 2 ? new Measurement(i) : new Measurement(i, last);
      controller.getChannel(1)->post(m);
    }
    Measurement *m = new Measurement("done");
    controller.getChannel(1)->post(m);
  });
  int32_t seenLast = 0;
  bool whole = true, ordered = true, sawText = false;
  while (!sawText) {
    Measurement *seen = controller.getChannel(1)->snapshot();
    const MeasurementRep *r = seen->getRep();
    if (r->kind == Measurement::String) {
      sawText = strcmp(r->value.text, "done") == 0;
    } else if (r->kind != Measurement::Empty) {
      int32_t v = r->value.number;
      whole = whole && (r->kind == Measurement::Odometer ? v % 2 == 1 && r->m == 0
                                                         : v % 2 == 0 && r->m == last);
      ordered = ordered && v >= seenLast;
      seenLast = v;
    }
    delete seen;
  }
  publisher.join();
  EXPECT_TRUE(whole);
  EXPECT_TRUE(ordered);
  EXPECT_LE(seenLast, last);
}

} // namespace
