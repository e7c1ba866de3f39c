// Measurements: their reps, the copy a String keeps, and their lines.
#include "progtest.h"
#include "testutil.h"

#include <string.h>

using kyttest::verboseLines;

namespace {

// Builds measurements of each kind and reads them back through getRep, or compares the lines that
// verboseLines collects while one is made and deleted. Heap measurements end in
// Measurement::release or in delete; those on the stack end with their scope. The last test spoils
// a rep on purpose and expects the assertion that follows.
TEST(Measurement, KindsAndReps) {
  struct Case {
    const char *name;
    Measurement *m;
    // Expected rep fields; m2 stands against rep->m, which holds the 4 of ratio 3/4 and is 0 for
    // the other two kinds.
    int32_t kind, number, m2;
  } cases[] = {
      {"empty", new Measurement(), Measurement::Empty, 0, 0},
      {"odometer", new Measurement(17), Measurement::Odometer, 17, 0},
      {"ratio", new Measurement(3, 4), Measurement::Ratio, 3, 4},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    const MeasurementRep *r = c.m->getRep();
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->value.number, c.number);
    EXPECT_EQ(r->m, c.m2);
    EXPECT_EQ(r->owner, c.m);
    EXPECT_EQ(r->release, &Measurement::release);
    Measurement::release(c.m);
  }
  Measurement::release(nullptr); // allowed
}

TEST(Measurement, StringKeepsItsOwnCopy) {
  char text[] = "page 1";
  Measurement m(text);
  // Six characters and a terminator, as in "page 1", so the overwrite fits the array exactly.
  strcpy(text, "gone!!");
  ASSERT_EQ(m.getRep()->kind, Measurement::String);
  EXPECT_STREQ(m.getRep()->value.text, "page 1");
  EXPECT_NE(m.getRep()->value.text, text);
  Measurement none(nullptr); // no text: none is read, nothing is copied
  EXPECT_EQ(none.getRep()->kind, Measurement::String);
  EXPECT_EQ(none.getRep()->value.text, nullptr);
}

TEST(Measurement, LinesWordForWord) {
  EXPECT_EQ(
      verboseLines([] { delete new Measurement(3, 4); }),
      (std::vector<std::string>{"Measurement(Ratio 3/4)",
                                "Measurement::~Measurement(): deleting...", "<< Ratio 3/4 >>"}));
  // The closing line of an odometer ends in a space after ">>", unlike the ratio and string lines.
  EXPECT_EQ(
      verboseLines([] { delete new Measurement(-5); }),
      (std::vector<std::string>{"Measurement(Odometer=-5)",
                                "Measurement::~Measurement(): deleting...", "<< Odometer=-5 >> "}));
  EXPECT_EQ(
      verboseLines([] { delete new Measurement("abc"); }),
      (std::vector<std::string>{"Measurement(String=abc)",
                                "Measurement::~Measurement(): deleting...", "<< String=abc >>"}));
  // An empty measurement (an empty snapshot) goes silently: no assertion.
  EXPECT_EQ(
      verboseLines([] { delete new Measurement(); }),
      (std::vector<std::string>{"Measurement()", "Measurement::~Measurement(): deleting..."}));
  // verboseLines sets VERBOSE to "1" just before the action, so it has to be emptied inside the
  // action to take effect.
  EXPECT_TRUE(verboseLines([] {
                OSputenv("VERBOSE", "");
                delete new Measurement(1, 2);
              }).empty());
}

TEST(MeasurementDeathTest, RepOfNoKnownKindIsReported) {
  KYT_EXPECT_ASSERTION(
      {
        Measurement m(1);
        m.getRep()->kind = 7;
      },
      "progress.measure\\.cpp");
}

} // namespace
