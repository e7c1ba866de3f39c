// The builder: commits, pending messages and arguments, listeners, nested
// commits, outputs.
#include "buildtest.h"
#include "faults.h"

#include <kyt/base.h>

#include <sstream>
#include <stdexcept>

using namespace buildtest;

namespace {

typedef std::vector<std::u16string> Texts;

TEST(KytErrorStream, MessagesAndArguments) {
  std::vector<Emitted> got;
  {
    Recorder r(got);
    // Arguments before the first message go with it; a second message
    // commits the first.
    r << arg("x", "1") << KytErrorMessage("A &x;") << KytErrorMessage("B &x;") << arg("x", "2")
      << commit;
    EXPECT_FALSE(r.isPending());
    r << commit; // nothing pending: nothing built
    // An argument without a message takes the message fallback.
    r << arg("y", "3") << commit;
    // The severity applies to one entry.
    r << setseverity(3) << KytErrorMessage("&errsev;") << commit << KytErrorMessage("&errsev;")
      << commit;
  }
  EXPECT_EQ(texts(got), (Texts{u"A 1", u"B 2", u"Message 0 (I) \n\ty=3", u"S", u"I"}));
  EXPECT_EQ(got[3].severity, 3);
  EXPECT_EQ(got[4].severity, 0);
}

// What is pending at the end goes out through the builder's own emission,
// also for a derived builder.
TEST(KytErrorStream, PendingAtTheEndGoesToTheOutput) {
  std::vector<Emitted> got;
  std::stringstream out;
  {
    Recorder r(got, out, "cp1252");
    r << KytErrorMessage("pending &v;")
      << NamedArg(UnicodeString("v"), UnicodeString(u"\u20AC\u00E9"));
  }
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(out.str(), "pending \x80\xE9\n");
}

// The default output is the standard error stream, one Latin-1 byte per
// unit (a unit above 0xFF keeps its low eight bits, without an assertion);
// over another stream without a name, the default encoding module.
TEST(KytErrorStream, Outputs) {
  testing::internal::CaptureStderr();
  {
    KytErrorStream b;
    b << KytErrorMessage("caf\xE9 &v;") << NamedArg(UnicodeString("v"), UnicodeString(u"\u0141"))
      << commit;
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "caf\xE9 A\n");

  std::stringstream other;
  KytErrorStream b(other, nullptr);
  EXPECT_TRUE(b.output().usable());
  b << KytErrorMessage("&v;") << NamedArg(UnicodeString("v"), UnicodeString(u"\u20AC")) << commit;
  EXPECT_EQ(other.str(), "\x80\n");

  std::stringbuf sjisBytes;
  EncodedOStream sjis(&sjisBytes, Encoder::fromModuleName("sjis")), latin1;
  EXPECT_FALSE(b.setOutput(&latin1)); // no module
  EncodedOStream failed(&sjisBytes, Encoder::fromModuleName("sjis"));
  failed.setstate(std::ios::failbit);
  EXPECT_FALSE(b.setOutput(&failed));
  EXPECT_TRUE(b.setOutput(&sjis));
  b << KytErrorMessage("&v;") << NamedArg(UnicodeString("v"), UnicodeString(u"\u65E5")) << commit;
  EXPECT_EQ(sjisBytes.str(), "\x93\xFA\n");
  EXPECT_TRUE(b.setOutput(nullptr));
  b << KytErrorMessage("own") << commit;
  EXPECT_EQ(other.str(), "\x80\nown\n");
}

// An entry committed during an emission goes out right after the entry
// being emitted, before those that waited already; the nesting takes no
// stack.
TEST(KytErrorStream, NestedCommits) {
  std::vector<Emitted> got;
  Recorder r(got);
  auto commitText = [&r](const char *text) { r << KytErrorMessage(text) << commit; };
  r.onEmit = [&](KytErrorEntry *e) {
    std::u16string t = e->text;
    if (t == u"A") {
      commitText("A1");
      commitText("A2");
    } else if (t == u"A1") {
      commitText("A1x");
    }
  };
  r.addListener(
      [](KytErrorStream *s, KytErrorEntry *, void *) { *s << KytErrorMessage("L") << commit; },
      nullptr);
  commitText("A");
  EXPECT_EQ(texts(got), (Texts{u"A", u"A1", u"A1x", u"A2", u"L"}));

  got.clear();
  r.removeListener();
  int depth = 0;
  r.onEmit = [&](KytErrorEntry *) {
    if (++depth < 100000) commitText("again");
  };
  commitText("again");
  EXPECT_EQ(got.size(), 100000u);
}

struct Heard {
  std::vector<std::string> order;
  size_t arguments = 0;
};

void first(KytErrorStream *, KytErrorEntry *e, void *data) {
  static_cast<Heard *>(data)->order.push_back("first");
  static_cast<Heard *>(data)->arguments = e->arguments.count();
}
void second(KytErrorStream *, KytErrorEntry *, void *data) {
  static_cast<Heard *>(data)->order.push_back("second");
}
// Removes itself and the listener after it.
void leaving(KytErrorStream *s, KytErrorEntry *, void *data) {
  static_cast<Heard *>(data)->order.push_back("leaving");
  s->removeListener();
  s->removeListener();
}

TEST(KytErrorStream, Listeners) {
  std::vector<Emitted> got;
  Recorder r(got);
  Heard heard;
  EXPECT_FALSE(r.removeListener());
  r.addListener(first, &heard);
  r.addListener(second, &heard);
  r.addListener(leaving, &heard);
  r << KytErrorMessage("m") << arg("a", "1") << arg("b", "2") << commit;
  // Newest first; the entry still has its arguments; one removed during the
  // walk is not called.
  EXPECT_EQ(heard.order, (std::vector<std::string>{"leaving", "first"}));
  EXPECT_EQ(heard.arguments, 2u);
  heard.order.clear();
  r << KytErrorMessage("n") << commit;
  EXPECT_EQ(heard.order, (std::vector<std::string>{"first"}));
  EXPECT_EQ(texts(got), (Texts{u"m", u"n"}));
}

// A cancellation is thrown out of a listener or emitEntry: the builder
// comes out of its emission, and what waited goes out with the next commit.
TEST(KytErrorStream, AThrowLeavesTheBuilderWorking) {
  std::vector<Emitted> got;
  Recorder r(got);
  bool boom = true;
  r.addListener(
      [](KytErrorStream *s, KytErrorEntry *e, void *data) {
        bool &boom = *static_cast<bool *>(data);
        if (!boom || std::u16string(e->text) != u"A") return;
        boom = false;
        *s << KytErrorMessage("A1") << commit;
        throw std::runtime_error("cancelled");
      },
      &boom);
  EXPECT_THROW(r << KytErrorMessage("A") << commit, std::runtime_error);
  EXPECT_TRUE(got.empty());
  r << KytErrorMessage("B") << commit;
  EXPECT_EQ(texts(got), (Texts{u"A", u"A1", u"B"}));

  // With nothing committed after the throw, the end of the builder emits
  // what waited.
  std::stringstream other;
  {
    KytErrorStream b(other, "cp1252");
    b.addListener([](KytErrorStream *, KytErrorEntry *, void *) { throw std::runtime_error("x"); },
                  nullptr);
    EXPECT_THROW(b << KytErrorMessage("C") << commit, std::runtime_error);
    b.removeListener();
  }
  EXPECT_EQ(other.str(), "C\n");
}

} // namespace

// Without memory an entry is dropped, or goes out with its references as
// written when its arguments are lost; the builder goes on, nothing leaks.
TEST(KytErrorStream, AllocationFailures) {
  const kyttest::FaultPoint allocations = [](kyttest::FaultHook h) {
    kyt::detail::setAllocFaultHook(h);
  };
  std::vector<Emitted> got;
  const NamedArg x = arg("x", "1"), y = arg("y", "2");
  kyttest::failEachInTurn(
      allocations,
      [&] {
        Recorder r(got);
        r << KytErrorMessage("A &x;") << x << commit;
        r << KytErrorMessage("B &y;") << y << commit;
      },
      [&](bool failed) {
        Texts t = texts(got), whole{u"A 1", u"B 2"}, unexpanded{u"A &x;", u"B &y;"};
        if (!failed) {
          EXPECT_EQ(t, whole);
        }
        // In order, each whole, unexpanded or missing.
        size_t next = 0;
        for (const std::u16string &text : t) {
          while (next < 2 && text != whole[next] && text != unexpanded[next]) next++;
          EXPECT_LT(next, 2u) << plstest::showUnits(text);
          next++;
        }
        got.clear();
      });
  EXPECT_TRUE(kyttest::noLeaks());
}
