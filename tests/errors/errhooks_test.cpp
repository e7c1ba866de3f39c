// The lower layers' reports once the error manager is linked: they take the
// error manager's paths (a numbered report through the thread's display, a
// scope report to the error scopes).
#include <kyt/errors.h>
#include <kyt/str.h>

#include "../testutil.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <utility>
#include <vector>

TEST(ErrLowerLayers, TokenizerDeprecationIsANumberedReport) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                kyttest::ScratchDir dir;
                std::string log = dir.path("stderr.txt");
                check(freopen(kyttest::native(log).c_str(), "w", stderr) != nullptr, "redirect");
                // The report is a numbered message (number 0) through the thread's
                // display, not an entry of an error scope.
                std::vector<std::pair<int, std::string>> shown;
                ERRsetThreadDisplay(
                    nullptr,
                    [](void *data, const char *, const char *text, int number) {
                      static_cast<std::vector<std::pair<int, std::string>> *>(data)->emplace_back(
                          number, text);
                    },
                    &shown);
                char text[] = "12ab34";
                check(strcmp(strtokof(text, "0123456789"), "12") == 0, "12");
                check(strcmp(strtokof(nullptr, "0123456789"), "34") == 0, "34");
                check(strtokof(nullptr, "0123456789") == nullptr, "end");
                char again[] = "5";
                check(strcmp(strtokof(again, "0123456789"), "5") == 0, "5");
                const std::string report =
                    "Deprecated interface not safe in threaded code: strtokof in file str_std";
                check(shown.size() == 1 && shown[0].first == 0 && shown[0].second == report,
                      "reported once through the display");
                ERRsetThreadDisplay(nullptr, nullptr, nullptr);
                fflush(stderr);
                std::string err = kyttest::readFile(log);
                check(err.find("strtokof") == std::string::npos, "no scope entry left to show");
              }),
              testing::ExitedWithCode(0), "");
}

