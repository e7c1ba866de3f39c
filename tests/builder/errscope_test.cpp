// Error scopes: what reaches the standard error stream and when, nesting,
// the list and its cursors, modes and quiet values, scopes ended out of
// order, and reports after the current-scope key is gone at exit.
#include "buildtest.h"
#include "faults.h"

#include <kyt/errscope.h>
#include <kyt/os.h>

#include "status/kytassert.h"
#include "threads/thrint.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

using namespace buildtest;

namespace {

typedef std::vector<std::u16string> Texts;

std::u16string textOf(const KytErrorEntry *e) { return e && e->text ? e->text : u""; }

// The texts of a record's list, in order.
Texts listOf(const KytErrorScopeRecord *r) {
  Texts out;
  for (const KytErrorEntry *e = r ? r->head : nullptr; e; e = e->next) out.push_back(textOf(e));
  return out;
}

void add(KytErrorScope &s, const char *text) { s << KytErrorMessage(text) << commit; }

// Runs body with the standard error stream captured; returns what it got.
template <class F> std::string stderrOf(F body) {
  testing::internal::CaptureStderr();
  body();
  return testing::internal::GetCapturedStderr();
}

int answerYes(const char *, const char *, int) { return 1; }

// In a death test's child, whose standard error stream the test framework
// holds: the stream goes to a file for body's run; returns what it got.
template <class F> std::string childStderrOf(F body) {
  kyttest::ScratchDir dir;
  std::string path = dir.path("stderr.txt");
  fflush(stderr);
  if (!freopen(kyttest::native(path).c_str(), "wb", stderr)) return "(no capture)";
  body();
  fflush(stderr);
  return kyttest::readFile(path);
}

} // namespace

// A thread without a scope sees a report at once, one line with CR LF; with
// a scope open the entry waits in its list (Latin-1 kind, unhandled) and the
// scope shows it as it ends.
TEST(KytErrorScope, ReportsGoToTheCurrentScope) {
  ASSERT_EQ(KytErrorScopeCurrent(), nullptr);
  EXPECT_EQ(stderrOf([] { EXPECT_EQ(KytErrorScopeReport(ERR_ERROR, "at once \xE9"), 0); }),
            "at once \xE9\r\n");
  EXPECT_EQ(KytErrorScopeCurrent(), nullptr);
  std::string err = stderrOf([] {
    KytStatus status = 1;
    KytErrorScope scope(&status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(KytErrorScopeCurrent(), scope.record());
    EXPECT_EQ(KytErrorScopeReport(ERR_ERROR, "kept"), 0);
    ERRreport(nullptr, ERR_WARNING, "%d kept", 2);
    EXPECT_EQ(listOf(scope.record()), (Texts{u"kept", u"2 kept"}));
    KytErrorEntry *e = scope.record()->head;
    EXPECT_EQ(e->textKind, (int32_t)KytErrorEntry::latin1Text);
    EXPECT_EQ(e->handled, 0);
    EXPECT_EQ(e->severity, 3);
    EXPECT_EQ(e->next->severity, 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
  });
  EXPECT_EQ(err, "kept\r\n2 kept\r\n");
  EXPECT_EQ(KytErrorScopeCurrent(), nullptr);
}

// A nested scope's unhandled entries follow the parent's last one, in order;
// handled ones go. A quiet outermost scope shows nothing.
TEST(KytErrorScope, NestedScopesMoveUnhandledEntriesOutward) {
  std::string err = stderrOf([] {
    KytStatus status;
    KytErrorScope outer(&status, KytErrorScope::open, 1);
    add(outer, "p");
    {
      KytErrorScope inner(&status);
      EXPECT_EQ(inner.record()->parent, outer.record());
      add(inner, "a");
      inner.markHandled();
      add(inner, "b");
      add(inner, "c");
    }
    EXPECT_EQ(KytErrorScopeCurrent(), outer.record());
    EXPECT_EQ(listOf(outer.record()), (Texts{u"p", u"b", u"c"}));
    EXPECT_EQ(outer.record()->tail->next, nullptr);
    {
      KytErrorScope inner(&status);
      add(inner, "d");
      inner.markHandled();
    }
    EXPECT_EQ(listOf(outer.record()), (Texts{u"p", u"b", u"c"}));
  });
  EXPECT_EQ(err, "");
}

// removeCurrent moves the cursor to the next entry, to the one before at the
// end, to null on the only entry; the cursors of other objects on the record
// never stay on a removed entry.
TEST(KytErrorScope, ListAndCursors) {
  KytStatus status;
  KytErrorScope scope(&status, KytErrorScope::open, 1);
  KytErrorScope other(&status, KytErrorScope::reuse);
  KytErrorEntry *e = nullptr;
  EXPECT_EQ(scope.first(), KYT__CORE_S_NOSUCHLOCATION);
  EXPECT_EQ(scope.removeCurrent(), KYT__CORE_S_NOSUCHLOCATION);
  EXPECT_EQ(scope.handleCurrent(), KYT__CORE_E_OUTOFBOUNDS);
  add(scope, "a");
  add(scope, "b");
  add(scope, "c");
  EXPECT_EQ(other.first(), 0); // other stands on a
  scope.first();
  EXPECT_EQ(scope.removeCurrent(), 0);
  scope.currentEntry(&e);
  EXPECT_EQ(textOf(e), u"b");
  other.currentEntry(&e);
  EXPECT_EQ(textOf(e), u"b");
  scope.next();
  EXPECT_EQ(scope.removeCurrent(), 0); // c, the last: back to b
  scope.currentEntry(&e);
  EXPECT_EQ(textOf(e), u"b");
  EXPECT_EQ(textOf(scope.record()->tail), u"b");
  EXPECT_EQ(scope.removeCurrent(), 0);
  EXPECT_EQ(scope.record()->head, nullptr);
  EXPECT_EQ(scope.record()->tail, nullptr);
  EXPECT_EQ(scope.currentEntry(&e), KYT__CORE_S_NOSUCHLOCATION);
  EXPECT_EQ(other.currentEntry(&e), KYT__CORE_S_NOSUCHLOCATION);

  // removeHandled keeps the others in order; a cursor on a removed entry
  // becomes null; an unreadable mark is an error that stops the walk there,
  // keeping it and what follows.
  add(scope, "x");
  scope.markHandled();
  add(scope, "y");
  add(scope, "z");
  scope.markHandled();
  scope.record()->head->next->handled = 7;
  other.first();
  bool handled;
  scope.first();
  scope.next();
  EXPECT_EQ(scope.isHandled(&handled), KYT__CORE_E_OUTOFBOUNDS);
  EXPECT_EQ(scope.removeHandled(), KYT__CORE_E_OUTOFBOUNDS);
  EXPECT_EQ(listOf(scope.record()), (Texts{u"y", u"z"}));
  EXPECT_EQ(other.currentEntry(&e), KYT__CORE_S_NOSUCHLOCATION);
  scope.currentEntry(&e);
  EXPECT_EQ(textOf(e), u"y");
  scope.removeAll();
  EXPECT_EQ(scope.record()->head, nullptr);
}

// handleAll marks every entry it shows handled; an entry whose mark cannot
// be read is shown too and does not hide the entries after it.
TEST(KytErrorScope, HandleAllShowsEveryUnhandledEntry) {
  std::string err = stderrOf([] {
    KytStatus status;
    KytErrorScope scope(&status, KytErrorScope::privately);
    add(scope, "one");
    add(scope, "two");
    scope.markHandled();
    add(scope, "three");
    add(scope, "four");
    scope.record()->head->next->next->handled = 2;
    EXPECT_EQ(scope.handleAll(), KYT__CORE_E_OUTOFBOUNDS);
    for (KytErrorEntry *e = scope.record()->head; e; e = e->next) EXPECT_EQ(e->handled, 1);
  });
  EXPECT_EQ(err, "one\r\nthree\r\nfour\r\n");
}

// Modes and quiet values; a private scope is never current, so code that
// reuses the current scope never sees it.
TEST(KytErrorScope, ModesAndQuietValues) {
  KytStatus status = 0;
  {
    KytErrorScope bad(&status, 3);
    EXPECT_EQ(status, KYT__CORE_E_INVALIDARG);
    EXPECT_EQ(bad.record(), nullptr);
  }
  {
    KytErrorScope loud(&status, KytErrorScope::open, 2);
    EXPECT_EQ(status, KYT__CORE_E_INVALIDARG);
    EXPECT_NE(loud.record(), nullptr); // the record stays, and ends as usual
  }
  EXPECT_EQ(KytErrorScopeCurrent(), nullptr);
  {
    KytErrorScope attached(&status, (KytErrorScopeRecord *)nullptr, 0);
    EXPECT_EQ(status, KYT__CORE_E_INVALIDARG);
  }
  std::string err = stderrOf([&] {
    KytErrorScope outer(&status, KytErrorScope::open, 1, 42);
    EXPECT_EQ(outer.record()->value, 42);
    {
      KytErrorScope mine(&status, KytErrorScope::privately, 1);
      EXPECT_EQ(mine.record()->parent, nullptr);
      EXPECT_EQ(KytErrorScopeCurrent(), outer.record());
      KytErrorScope reuse(&status, KytErrorScope::reuse);
      EXPECT_EQ(reuse.record(), outer.record());
      KytErrorScope same(&status, outer.record(), 0);
      EXPECT_EQ(status, 0);
      add(same, "to outer");
    }
    EXPECT_EQ(listOf(outer.record()), (Texts{u"to outer"}));
  });
  EXPECT_EQ(err, "");
}

// The stock display functions: a text becomes an entry built from "&msg";
// the callback adds nothing for the empty buffer of a numbered report, while
// the display keeps the blank line of ERRnewline.
TEST(KytErrorScope, DisplayAndCallback) {
  KytStatus status;
  KytErrorScope scope(&status, KytErrorScope::open, 1);
  ErrContext *context = ERRnew("ctx");
  ERRsetCallback(context, ERRscopeCallback, nullptr);
  ERRsetThreadDisplay(nullptr, ERRscopeDisplay, nullptr);
  ERRprintf(context, 1500, "plain %s", "text");
  ERRnewline(context);
  ERRdelete(context);
  EXPECT_EQ(listOf(scope.record()), (Texts{u"plain text", u""}));
  EXPECT_EQ(scope.record()->head->textKind, (int32_t)KytErrorEntry::unicodeText);
}

// Native text reaches a scope through the default encoding module and is
// shown as it came; a message still pending when a scope ends goes to the
// scope's output stream, not into any scope.
TEST(KytErrorScope, NativeTextAndPendingMessages) {
  KytStatus status;
  KytErrorScope outer(&status, KytErrorScope::open, 1);
  std::string err = stderrOf([&] {
    KytErrorScope shown(&status);
    ERRscopeDisplay(nullptr, nullptr, "\x80\xE9", 0);
    UnicodeString widened("\x80\xE9", (EcmRecord *)nullptr);
    EXPECT_EQ(textOf(shown.record()->head), std::u16string(widened.units()));
    EXPECT_EQ(shown.first(), 0); // the entry came through another object
    shown.markHandled();
    shown.showCurrent();
    shown << KytErrorMessage("pending");
  });
  EXPECT_EQ(err, "\x80\xE9\r\npending\n");
  EXPECT_EQ(outer.record()->head, nullptr);
}

// The owner deletes a finished thread's quiet scope: nothing is shown, and
// the owner's current scope stays.
TEST(KytErrorScope, ThreadScopeEndsOnItsOwner) {
  KytErrorScope *threadScope = nullptr;
  std::thread worker([&] {
    KytStatus status = 1;
    threadScope = KytErrorScope::newThreadScope(&status);
    EXPECT_EQ(status, 0);
    KytErrorScopeReport(ERR_ERROR, "for the owner");
  });
  worker.join();
  ASSERT_NE(threadScope, nullptr);
  EXPECT_EQ(listOf(threadScope->record()), (Texts{u"for the owner"}));
  KytStatus status;
  KytErrorScope mine(&status, KytErrorScope::open, 1);
  EXPECT_EQ(stderrOf([&] { delete threadScope; }), "");
  EXPECT_EQ(KytErrorScopeCurrent(), mine.record());
}

// A thread record's scope is deleted with the record, quietly: on the
// thread itself the thread is then left without a current scope.
TEST(KytErrorScope, ThreadRecordDeletesItsScope) {
  std::string err = stderrOf([] {
    std::thread([] {
      KytThread *self = KytThread::current();
      ASSERT_NE(self, nullptr);
      KytErrorScope *scope = KytErrorScope::newThreadScope(nullptr);
      ASSERT_NE(scope, nullptr);
      KytThreadAccess::record(self)->errorScope = scope;
      KytErrorScopeReport(ERR_ERROR, "discarded");
      delete self;
      EXPECT_EQ(KytErrorScopeCurrent(), nullptr);
    }).join();
  });
  EXPECT_EQ(err, "");
}

// With VERBOSE the scope says what it does on the standard output stream and
// shows entries with their handled word.
TEST(KytErrorScopeDeath, VerboseLines) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                OSputenv("VERBOSE", "1");
                testing::internal::CaptureStdout();
                std::string err = childStderrOf([] {
                  KytStatus status;
                  KytErrorScope outer(&status);
                  KytErrorScope reuse(&status, KytErrorScope::reuse);
                  add(reuse, "shown");
                });
                fflush(stdout);
                std::string out = testing::internal::GetCapturedStdout();
                check(err == "\thandled  \tshown\r\n", "the shown line");
                check(out.find("Creating new scope (nested or top-level, as necessary)\n"
                               "Parent scope: ") == 0,
                      "the creation lines");
                check(out.find("\nReusing the current scope\n") != std::string::npos, "reuse");
                check(out.find("\nType was current, so long and thanks for all the fish\n") !=
                          std::string::npos,
                      "end of reuse");
                check(out.find("In ~KytErrorScope.  Calling protected, non-virtual destroy "
                               "function\n") != std::string::npos,
                      "end");
              }),
              testing::ExitedWithCode(0), "");
}

// Scopes ended out of order (the assertion answered Yes to go on): the
// current record stays; a record above it on the chain is spliced out, its
// unhandled entries moving to its parent; a record not on the caller's
// chain is left alone.
TEST(KytErrorScopeDeath, OutOfOrderEnds) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                kyt::detail::setAssertQuestion(answerYes);
                KytAssertSetQuiet(0);
                KytStatus status;
                KytErrorScope top(&status, KytErrorScope::open, 1);
                auto *middle = new KytErrorScope(&status);
                add(*middle, "from middle");
                KytErrorScope inner(&status);
                KytErrorScopeRecord *innerRecord = inner.record();
                delete middle;
                check(KytErrorScopeCurrent() == innerRecord, "the current record stays");
                check(innerRecord->parent == top.record(), "spliced out");
                check(listOf(top.record()) == Texts{u"from middle"}, "entries moved");
                add(inner, "from inner");
                // Ended on another thread: not on that thread's chain.
                std::thread([&] {
                  inner.~KytErrorScope();
                  new (&inner) KytErrorScope(&status, 2);
                }).join();
                check(KytErrorScopeCurrent() == innerRecord, "left alone");
                check(listOf(innerRecord) == Texts{u"from inner"}, "entries kept");
                // An outermost scope ended on another thread: its record
                // stays current on its own thread, and reports land in it.
                std::thread([&] {
                  auto *outermost = new KytErrorScope(&status, KytErrorScope::open, 1);
                  KytErrorScopeRecord *record = outermost->record();
                  std::thread([&] { delete outermost; }).join();
                  check(KytErrorScopeCurrent() == record, "an outermost record left alone");
                  KytErrorScopeReport(ERR_ERROR, "into it");
                  check(listOf(record) == Texts{u"into it"}, "reports land in it");
                }).join();
              }),
              testing::ExitedWithCode(0), "");
}

// Once the current-scope key is gone at exit, reports are written to the
// standard error stream at once, never to a scope without a record.
TEST(KytErrorScopeDeath, ReportsAfterExit) {
  EXPECT_EXIT(kyttest::runChild([](kyttest::Checks &check) {
                { KytErrorScope used(nullptr); } // the key exists
                OSterminate();
                std::string err = childStderrOf([] {
                  KytErrorScopeReport(ERR_ERROR, "late report");
                  ERRscopeDisplay(nullptr, nullptr, "late display", 0);
                });
                check(err == "late report\r\nlate display\r\n", "shown at once");
              }),
              testing::ExitedWithCode(0), "");
}

// Without memory a report never goes missing: each text is in the current
// scope's list, whole, or on the standard error stream (where a thread
// without a scope gets it at once); nothing leaks.
TEST(KytErrorScope, AllocationFailuresLoseNoReport) {
  const kyttest::FaultPoint allocations = [](kyttest::FaultHook h) {
    kyt::detail::setAllocFaultHook(h);
  };
  const char *const reports[] = {"by report", "by display", "by callback"};
  UnicodeString warm("warm", (EcmRecord *)nullptr); // the default module is open
  for (bool withScope : {true, false}) {
    SCOPED_TRACE(withScope ? "with a scope" : "without a scope");
    KytStatus status;
    std::unique_ptr<KytErrorScope> scope;
    if (withScope) scope.reset(new KytErrorScope(&status, KytErrorScope::open, 1));
    std::string err;
    kyttest::failEachInTurn(
        allocations,
        [&] {
          err = stderrOf([] {
            KytErrorScopeReport(ERR_ERROR, "by report");
            ERRscopeDisplay(nullptr, nullptr, "by display", 0);
            char text[] = "by callback";
            ERRscopeCallback(nullptr, nullptr, 0, text, 0);
          });
        },
        [&](bool) {
          Texts kept = scope ? listOf(scope->record()) : Texts();
          for (const char *r : reports) {
            std::u16string units(r, r + strlen(r));
            bool inScope = std::find(kept.begin(), kept.end(), units) != kept.end();
            bool shown = err.find(std::string(r) + "\r\n") != std::string::npos;
            EXPECT_TRUE(inScope || shown) << r << ": " << err;
          }
          if (scope) scope->removeAll();
        });
  }
  EXPECT_TRUE(kyttest::noLeaks());
}
