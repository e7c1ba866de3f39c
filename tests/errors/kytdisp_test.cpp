// The status display: names of known codes, the parts of any other.
#include "errtest.h"

#include <kyt/resources.h>

using namespace errtest;
using kyttest::Checks;
using kyttest::runChild;

namespace {

// Each display() call stands alone in the recorded lines, while the log keeps growing through the
// whole test.
class StatusDisplay : public ErrorsTest {
protected:
  // Returns the texts shown for one status, in the order they were shown, and checks on the way
  // that each line came with a null name and message severity.
  std::vector<std::string> display(KytStatus status) {
    // Without this the lines of the previous status would still be in the result.
    shown.clear();
    KytDisplayStatus(status);
    std::vector<std::string> texts;
    for (const Shown &s : shown) {
      EXPECT_FALSE(s.hasName);
      EXPECT_EQ(s.number, ERR_SEV_MESSAGE);
      texts.push_back(s.text);
    }
    return texts;
  }
};

using Lines = std::vector<std::string>;

TEST_F(StatusDisplay, NamedCodesShowEveryName) {
  struct Case {
    KytStatus status;
    Lines lines;
  } cases[] = {
      {0,
       {"KytStatus: KYT__CORE_S_SUCCESS", "KytStatus: KYT__CORE_S_OK",
        "KytStatus: KYT__CORE_S_TRUE", "KytStatus: KYT__OK"}},
      {(KytStatus)0x80004005, {"KytStatus: KYT__CORE_E_INTERNAL", "KytStatus: KYT__INTERNAL"}},
      {(KytStatus)0x80041001, {"KytStatus: KYT__CORE_E_MEMORY", "KytStatus: KYT__NO_MEMORY"}},
      {(KytStatus)0x80070057, {"KytStatus: KYT__CORE_E_INVALIDARG", "KytStatus: KYT__BAD_PARM"}},
      {KYT__CORE_S_NOSUCHLOCATION, {"KytStatus: KYT__CORE_S_NOSUCHLOCATION"}},
      {KYT__STATVALS_END, {"KytStatus: KYT__STATVALS_END"}},
  };
  // Whole vectors are compared, so a missing, extra or reordered name fails: status 0 must give
  // its four lines in just this order.
  for (const Case &c : cases) EXPECT_EQ(display(c.status), c.lines) << std::hex << c.status;
}

// Every name of the table has its text, in the table's order.
TEST_F(StatusDisplay, EveryNameHasItsText) {
  for (int i = 0; i < kytCodeNameCount; i++) {
    Lines lines = display(kytCodeNames[i].value);
    std::string want = std::string("KytStatus: ") + kytCodeNames[i].name;
    // One code can have several names, so the name is looked for among the lines rather than
    // compared with a single one.
    EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want;
  }
}

// The top bit picks EXCEPTION or SUCCESS, the bits above the low 16 the facility, and the low 12
// bits the number: 0x80081234 ends in 564, which is 0x234, without the 1. Under FACILITY_KYT that
// dropped digit names the inner facility: 0x80041005 gives 1, CORE, and then 5.
TEST_F(StatusDisplay, UnnamedCodesShowTheirParts) {
  struct Case {
    uint32_t status;
    const char *line;
  } cases[] = {
      {0x80041005, "KytStatus: EXCEPTION:FACILITY_KYT:KYT_FACILITY__CORE:5"},
      {0x8007000E, "KytStatus: EXCEPTION:Unknown Facility:14"},
      {0x00000002, "KytStatus: SUCCESS:FACILITY_NULL:2"},
      {0x80049001, "KytStatus: EXCEPTION:FACILITY_KYT:Unknown KYT facility:1"},
      {0x80081234, "KytStatus: EXCEPTION:FACILITY_WINDOWS:564"},
      {0x00010FFF, "KytStatus: SUCCESS:FACILITY_RPC:4095"},
      {0x80020001, "KytStatus: EXCEPTION:FACILITY_DISPATCH:1"},
      {0x80030002, "KytStatus: EXCEPTION:FACILITY_STORAGE:2"},
      {0x800A0003, "KytStatus: EXCEPTION:FACILITY_CONTROL:3"},
      {0x80040004, "KytStatus: EXCEPTION:FACILITY_KYT:KYT_FACILITY__OLE:4"},
      {0x80042004, "KytStatus: EXCEPTION:FACILITY_KYT:KYT_FACILITY__LEGACY:4"},
      {0x80043000, "KytStatus: EXCEPTION:FACILITY_KYT:KYT_FACILITY__ADI:0"},
      {0x00044007, "KytStatus: SUCCESS:FACILITY_KYT:KYT_FACILITY__PRIVATE:7"},
      {0xFFFF0001, "KytStatus: EXCEPTION:Unknown Facility:1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(display((KytStatus)c.status), Lines{c.line}) << std::hex << c.status;
  // The log starts empty for each test, so its first line belongs to the first case. Unlike the
  // shown text, the logged line ends in a period and a newline.
  EXPECT_EQ(logText().rfind("KytStatus: EXCEPTION:FACILITY_KYT:KYT_FACILITY__CORE:5.\n", 0), 0u);
}

// Without the texts of group kyt the display ends with its warning. The
// language library of "kytgone" (kytgoC, for locale C) binds the group to
// texts it does not have.
TEST(StatusDisplayWithoutTexts, ReportsItsWarning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process
  EXPECT_EXIT(runChild([](Checks &check) {
                OSinitialize(KYT_TEST_DATA);
                std::vector<Shown> v;
                ERRsetThreadDisplay(nullptr, record, &v);
                // The load has to come before the display call, which then finds no texts for its
                // parts.
                check(RMGRloadLanguageLibrary("kytgone") == 0, "library loaded");
                KytDisplayStatus((KytStatus)0x80041005);
                check(v.size() == 1, "one line");
                // The name here is empty but not null, unlike the status lines above, and the
                // status is printed as a signed decimal: 0x80041005 is -2147217403.
                check(!v.empty() && v.back() == named("",
                                                      "Warning: KytDisplayStatus: Exception while "
                                                      "attempting to display status -2147217403",
                                                      2000),
                      "the warning");
              }),
              testing::ExitedWithCode(0), "");
}

} // namespace
