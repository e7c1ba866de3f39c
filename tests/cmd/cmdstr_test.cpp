// $ variables: typed values, conversions, substitution with its recursion
// checks, SET and ECHO.
#include "cmdtest.h"

#include <kyt/base.h>

#include <string.h>

using cmdtest::has;
using cmdtest::lacks;
using cmdtest::Shell;

namespace {

// CMDsubstitute's result as a string ("(null)" when nothing was replaced).
std::string subst(CmdInstance *in, const char *text) {
  char *s = CMDsubstitute(in, text);
  std::string out = s ? s : "(null)";
  OSfree(s);
  return out;
}

} // namespace

TEST(CmdStr, TypedVariablesKeepTextAndNumber) {
  Shell sh("");
  CmdInstance *in = sh.in;
  CMDsetIntVar(in, "i", -12);
  CMDsetLongVar(in, "$l", 1234567L);
  CMDsetFloatVar(in, "f", 2.5f);
  CMDsetDoubleVar(in, "d", 0.125);
  CMDsetPointerVar(in, "p", &sh);
  CMDsetVar(in, "s", "text", "%s");
  struct Case {
    const char *name, *text;
  } cases[] = {{"$i", "-12"},     {"$l", "1234567"},  {"$f", "2.500000"},
               {"$d", "0.125000"}, {"$p", "Non-NULL ptr"}, {"$s", "text"}};
  for (const Case &c : cases) EXPECT_STREQ((const char *)CMDgetVar(in, c.name, "%s"), c.text);
  EXPECT_EQ(*(const int32_t *)CMDgetVar(in, "i", "%d"), -12);
  EXPECT_EQ(*(const long *)CMDgetVar(in, "l", "%ld"), 1234567L);
  EXPECT_EQ(*(const float *)CMDgetVar(in, "f", "%f"), 2.5f);
  EXPECT_EQ(*(const double *)CMDgetVar(in, "d", "%lf"), 0.125);
  EXPECT_EQ(*(void *const *)CMDgetVar(in, "p", "%lx"), (void *)&sh);
  EXPECT_TRUE(lacks(sh.transcript(), "Attempting"));
}

TEST(CmdStr, ConversionsReadTheTextIntoAScratchCell) {
  Shell sh("");
  CmdInstance *in = sh.in;
  CMDsetVar(in, "$n", "42 apples", "%s");
  CMDsetDoubleVar(in, "$d", 7.75);
  EXPECT_EQ(*(const int32_t *)CMDgetVar(in, "$n", "%d"), 42);
  EXPECT_EQ(*(const long *)CMDgetVar(in, "$n", "%ld"), 42L);
  EXPECT_EQ(*(const int32_t *)CMDgetVar(in, "$d", "%d"), 7);
  EXPECT_EQ(*(const float *)CMDgetVar(in, "$d", "%f"), 7.75f);
  // The value itself is untouched by the conversion.
  EXPECT_EQ(*(const double *)CMDgetVar(in, "$d", "%lf"), 7.75);
  std::string t = sh.transcript();
  EXPECT_TRUE(has(t, "Attempting conversion from %s to %d.\n"));
  EXPECT_TRUE(has(t, "Attempting conversion from %lf to %f.\n"));

  // Unknown names and formats point to zero bytes; other formats make nothing.
  for (const char *format : {"%s", "%d", "%lf", "%x", "%n"})
    EXPECT_EQ(*(const int32_t *)CMDgetVar(in, "$nosuch", format), 0) << format;
  EXPECT_EQ(*(const int32_t *)CMDgetVar(in, "$n", "%99s%n"), 0);
  CMDsetVar(in, "$bad", "x", "%s%s%n");
  EXPECT_STREQ((const char *)CMDgetVar(in, "$bad", "%s"), "");
  CMDsetVar(in, nullptr, "x", "%s");
  CMDsetVar(in, "$nul", nullptr, "%s");
  EXPECT_STREQ((const char *)CMDgetVar(in, "$nul", "%s"), "");
}

TEST(CmdStr, Substitution) {
  Shell sh("");
  CmdInstance *in = sh.in;
  CMDsetVar(in, "$x", "5", "%s");
  CMDsetVar(in, "$y", "$x and $x", "%s");
  CMDsetVar(in, "$empty", "", "%s");
  struct Case {
    const char *text, *result;
  } cases[] = {
      {"$x", "5"},
      {"a $x b $x", "a 5 b 5"},
      {"$y!", "(null)"},          // the name runs to the blank: "$y!" is unknown
      {"$y end", "5 and 5 end"},  // values are expanded too
      {"$nosuch $x", "$nosuch 5"},
      {"no variables", "(null)"},
      {"$x$x", "(null)"},
  };
  for (const Case &c : cases) EXPECT_EQ(subst(in, c.text), c.result) << c.text;

  // An empty value fails the recursion check.
  EXPECT_EQ(subst(in, "$empty $x"), "$empty 5");
  EXPECT_TRUE(has(sh.transcript(), "Error: Variable recursion. Can't substitute '' for '$empty'.\n"));
}

TEST(CmdStr, RecursionIsReportedAndBounded) {
  Shell sh("");
  CmdInstance *in = sh.in;
  // Its own reference followed by a blank: reported, left as it is.
  CMDsetVar(in, "$self", "again $self please", "%s");
  EXPECT_EQ(subst(in, "$self"), "(null)");
  EXPECT_TRUE(has(sh.transcript(),
                  "Error: Variable recursion. Can't substitute 'again $self please' for '$self'.\n"));
  // A reference at the end of its own value, and two variables that refer
  // to each other: the expansion stops with the same report.
  CMDsetVar(in, "$tail", "x $tail", "%s");
  CMDsetVar(in, "$a", "$b a", "%s");
  CMDsetVar(in, "$b", "$a b", "%s");
  for (const char *text : {"$tail", "$a"}) {
    std::string r = subst(in, text);
    EXPECT_LT(r.size(), 300u * 1024) << text;
    EXPECT_GT(r.size(), 100u) << text;
  }
  std::string t = sh.transcript();
  EXPECT_TRUE(has(t, "Can't substitute 'x $tail' for '$tail'."));
  EXPECT_TRUE(has(t, "Error: Variable recursion. Can't substitute '$"));
}

TEST(CmdStr, SetAndEcho) {
  Shell sh("SET x = 5\nECHO $x\nECHO $nosuch\nset $y   =  a $x b\nECHO $y\nSET z\nSET\n"
           "SET w = $w tail\nECHO $w\n");
  std::string t = sh.run();
  EXPECT_TRUE(has(t, "setting '$x' to '5'.\n"));
  EXPECT_TRUE(has(t, ">ECHO $x\n5\n"));
  EXPECT_TRUE(has(t, ">ECHO $nosuch\n\nCommand"));
  EXPECT_TRUE(has(t, "setting '$y' to 'a 5 b'.\n"));
  EXPECT_TRUE(has(t, ">ECHO $y\na 5 b\n"));
  // A line without "=" is ignored; SET alone lists, long values cut at 60.
  EXPECT_TRUE(has(t, ">SET z\n\nCommand"));
  EXPECT_TRUE(has(t, "$x = 5\n"));
  std::string huge = (const char *)CMDgetVar(sh.in, "$hugeString", "%s");
  EXPECT_TRUE(has(t, "$hugeString = " + huge.substr(0, 60) + "...\n"));
  EXPECT_TRUE(has(t, "$# = (#0) \n"));
  // Its own reference: stored as it was, reported when used.
  EXPECT_TRUE(has(t, "setting '$w' to '$w tail'."));
  EXPECT_TRUE(has(t, "Error: Variable recursion. Can't substitute '$w tail' for '$w'.\n$w tail\n"));
}

TEST(CmdStr, EchoOfInstances) {
  Shell sh("echo #1\nECHO $#\n#1 ECHO $#\n");
  CMDstoreResult(sh.in, &sh);
  std::string t = sh.run();
  char pointer[40];
  snprintf(pointer, sizeof pointer, "0x%lx", (unsigned long)(uintptr_t)&sh);
  EXPECT_TRUE(has(t, ">echo #1\n" + std::string(pointer) + "\n"));
  EXPECT_TRUE(has(t, "(#1) "));
  EXPECT_TRUE(has(t, "#0 "));
}
