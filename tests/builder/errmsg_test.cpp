// Messages and their templates: where a template comes from, its fallbacks,
// and how references expand.
#include "buildtest.h"

#include <kyt/resources.h>

using namespace buildtest;

namespace {

struct Arg {
  const char *name;
  const char *value;
};

// The text the builder makes of a message, its arguments and severity.
Emitted built(const KytErrorMessage &message, std::vector<Arg> args = {}, int severity = 0) {
  std::vector<Emitted> got;
  {
    Recorder r(got);
    r << setseverity(severity) << message;
    for (const Arg &a : args) r << arg(a.name, a.value);
    r << commit;
  }
  EXPECT_EQ(got.size(), 1u);
  return got.empty() ? Emitted{u"<none>", 0, 0} : got[0];
}

std::u16string expanded(const char *templ, std::vector<Arg> args = {}, int severity = 0) {
  return built(KytErrorMessage(templ), args, severity).text;
}

TEST(Templates, References) {
  struct Case {
    const char *templ;
    std::vector<Arg> args;
    std::u16string text;
  } cases[] = {
      {"Skipping channel &channel;", {{"channel", "7"}}, u"Skipping channel 7"},
      {"x &nope; y", {{"a", "1"}}, u"x &nope; y"}, // unknown: kept as written
      {"end &a", {{"a", "1"}}, u"end 1"},          // at the very end, no ";"
      {"&unknown", {}, u"&unknown"},
      {"&;&&a b", {{"a", "1"}}, u"&;&1 b"}, // empty names; a blank ends a name
      {"&a&a;", {{"a", "1"}}, u"11"},
      {"&ab; &a;", {{"a", "1"}, {"ab", "2"}}, u"2 1"},
      {"&a;", {{"a", "first"}, {"a", "second"}}, u"first"},
      {"&errcode;", {}, u"0"},
      {"&errcode;/&errsev;", {{"errcode", "mine"}}, u"mine/I"}, // arguments come first
      {"[&errargs;]", {}, u"[]"},
      {"&errargs;", {{"a", "1"}, {"b", "2"}}, u"a=1\nb=2"},
      {"x &errargs;", {{"a", "1"}, {"b", "2"}}, u"x \n\ta=1\n\tb=2"},
      {"&errargs;z", {{"a", "1"}}, u"a=1\nz"},
      {"", {}, u""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.templ);
    EXPECT_EQ(plstest::showUnits(expanded(c.templ, c.args)), plstest::showUnits(c.text));
  }
}

TEST(Templates, SeverityLetters) {
  const char16_t *letters[] = {u"I", u"W", u"E", u"S", u"F", u"D", u"?", u"?"};
  int severities[] = {0, 1, 2, 3, 4, 5, 6, -1};
  for (int i = 0; i < 8; i++) {
    Emitted e = built(KytErrorMessage("&errsev;"), {}, severities[i]);
    EXPECT_EQ(e.text, letters[i]);
    EXPECT_EQ(e.severity, severities[i]);
  }
}

// Catalogue and group messages; what cannot be had falls back to "errstr".
// (The resource manager reports the texts it lacks on the standard error
// stream, which these tests keep to themselves.)
TEST(Messages, TemplatesAndFallbacks) {
  std::vector<Arg> ab = {{"a", "1"}, {"b", "2"}};
  struct Case {
    const char *what;
    KytErrorMessage message;
    KytErrorMessage::Kind kind;
    Emitted result;
  };
  testing::internal::CaptureStderr();
  RmgrGroup *errstr = RMGRfindGroup("errstr");
  Case cases[] = {
      {"error catalogue", KytErrorMessage(6500, false), KytErrorMessage::error,
       {u"out of memory", 6500, 0}},
      {"message catalogue", KytErrorMessage(3, true), KytErrorMessage::message,
       {u"done.", 3, 0}},
      {"error number missing", KytErrorMessage(4321, false), KytErrorMessage::error,
       {u"Error 4321 (I) \n\ta=1\n\tb=2", 4321, 0}},
      {"message number missing", KytErrorMessage(4321, true), KytErrorMessage::message,
       {u"Message 4321 (I) \n\ta=1\n\tb=2", 4321, 0}},
      {"group by name", KytErrorMessage("errstr", 0), KytErrorMessage::groupText,
       {u"Error 0 (I) \n\ta=1\n\tb=2", 0, 0}},
      {"group", KytErrorMessage(errstr, 1), KytErrorMessage::groupText,
       {u"Message 1 (I) \n\ta=1\n\tb=2", 1, 0}},
      {"no group", KytErrorMessage((RmgrGroup *)nullptr, 3), KytErrorMessage::groupText,
       {u"Message 3 (I) \n\ta=1\n\tb=2", 3, 0}},
      {"unknown group", KytErrorMessage("nosuchgroup", 2), KytErrorMessage::groupText,
       {u"Message 2 (I) \n\ta=1\n\tb=2", 2, 0}},
      {"error fallback", KytErrorMessage(false), KytErrorMessage::error,
       {u"Error 0 (I) \n\ta=1\n\tb=2", 0, 0}},
      {"message fallback", KytErrorMessage(true), KytErrorMessage::message,
       {u"Message 0 (I) \n\ta=1\n\tb=2", 0, 0}},
  };
  RmgrGroup *missingGroup = KytErrorMessage(4321, false).group();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(missingGroup, errstr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.message.kind(), c.kind);
    Emitted e = built(c.message, ab);
    EXPECT_EQ(plstest::showUnits(e.text), plstest::showUnits(c.result.text));
    EXPECT_EQ(e.number, c.result.number);
  }
  EXPECT_EQ(KytErrorMessage("Lit").kind(), KytErrorMessage::literal);
  EXPECT_EQ(KytErrorMessage().kind(), KytErrorMessage::none);
}

// A language library that replaces "errstr" by a group without texts leaves
// the built-in fallbacks; templates are never cut at 255 units.
TEST(Messages, BuiltInFallbacksAndLongTemplates) {
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                check(RMGRloadLanguageLibrary("errbld") == 0, "library loaded");
                testing::internal::CaptureStderr();
                Emitted error = built(KytErrorMessage(4321, false), {{"a", "1"}});
                Emitted message = built(KytErrorMessage(true));
                Emitted longer = built(KytErrorMessage("bldtest", 0), {{"a", "end"}});
                testing::internal::GetCapturedStderr();
                check(error.text == u"Error 4321 (I) \n\ta=1", "error fallback");
                check(message.text == u"Message 0 (I) ", "message fallback");
                check(longer.text == std::u16string(290, u'L') + u" end", "long template");
              }),
              testing::ExitedWithCode(0), "");
}

} // namespace
