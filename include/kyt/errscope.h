// Error scopes: a scope collects the error entries that code raises while a
// piece of work runs, so that the code that started the work decides what
// the user sees. Scopes nest per thread: each thread has a current scope; a
// nested scope's unhandled entries move to the enclosing scope when it ends,
// and an outermost scope shows them on the standard error stream (text and
// CR LF, through the default encoding module) unless it was opened quiet.
//
//   KytStatus status;
//   {
//     KytErrorScope scope(&status);          // a new scope, current
//     ... work that reports ...
//     for (KytStatus s = scope.first(); s == 0; s = scope.next()) ...
//   }                                         // unhandled entries move out
//
// A scope is a message builder: what is written and committed into it
// becomes an entry of its list.
//
//   KytErrorScope here(&status, KytErrorScope::reuse);  // the current one
//   here << KytErrorMessage("Skipping channel &channel;")
//        << NamedArg(UnicodeString("channel"), UnicodeString(7)) << commit;
//
// A created thread's start routine opens a quiet outermost scope for the
// thread (KytErrorScope::newThreadScope); its entries stay for the thread's
// owner and are discarded unseen when the thread's record goes.
#ifndef KYT_ERRSCOPE_H
#define KYT_ERRSCOPE_H

#include <kyt/errbuild.h>
#include <kyt/errors.h>
#include <kyt/status.h>

#include <stdint.h>

class KytErrorScope;

// The list shared by every scope object that works on it. Allocated zeroed;
// tail is null exactly when head is null.
struct KytErrorScopeRecord {
  KytErrorScopeRecord *parent; // current when this one was made; null: outermost
  KytErrorEntry *head;
  KytErrorEntry *tail;
  int32_t value; // given to the constructor (callers pass 0)
  // The scope objects working on the record, so that a removal moves every
  // cursor off the entries it removes, and the record's end detaches them.
  KytErrorScope *objects;
};

class KytErrorScope : public KytErrorStream {
public:
  enum Mode {
    open = 0,     // a new scope under the current one (or outermost), made current
    reuse = 1,    // the current scope (a new one as for open when there is none)
    privately = 2 // a private outermost scope, never current
  };

  // statusOut (may be null) receives 0 or the failure. A failed scope has no
  // record (except for a quiet value other than 0 and 1, refused with
  // KYT__CORE_E_INVALIDARG while the record stays).
  explicit KytErrorScope(KytStatus *statusOut, int mode = open, int quiet = 0, int32_t value = 0);
  // Works on record as a scope of mode reuse; a null record or a quiet value
  // other than 0 and 1 gives KYT__CORE_E_INVALIDARG.
  KytErrorScope(KytStatus *statusOut, KytErrorScopeRecord *record, int quiet);
  // Ends the scope. Scopes end in the reverse order of their making; one
  // whose record is not the caller's current one is an assertion failure
  // that leaves the current record as it is (see errscope.cpp).
  ~KytErrorScope() override;

  // A quiet outermost scope on the heap for a created thread's start
  // routine (delete it, or let the thread layer do so with the record);
  // null when it cannot be made (statusOut, may be null, says why).
  static KytErrorScope *newThreadScope(KytStatus *statusOut);

  // The builder's emission: committed entries go to addEntry.
  KytStatus emitEntry(KytErrorEntry *entry) override;

  // Appends entry (taking it) at the tail, makes it the cursor, calls
  // entryAdded; 0. A scope without a record keeps nothing: the entry goes to
  // the builder's output stream instead (KYT__CORE_E_DETACHED).
  virtual KytStatus addEntry(KytErrorEntry *entry);
  // Shows entry when the scope has a cursor (else KYT__CORE_E_OUTOFBOUNDS).
  virtual KytStatus reportEntry(KytErrorEntry *entry);
  // Marks handled and shows every unhandled entry.
  virtual KytStatus handleAll();
  // Shows every entry.
  virtual KytStatus showAll();
  // The same as reportEntry.
  virtual KytStatus showEntry(KytErrorEntry *entry);
  // Hooks for derived scopes; they do nothing here.
  virtual void entryAdded(KytErrorEntry *entry);
  virtual void entryHandled(KytErrorEntry *entry);
  virtual void entryUnhandled(KytErrorEntry *entry);

  KytStatus getRecord(KytErrorScopeRecord **recordOut) const;
  KytErrorScopeRecord *record() const { return record_; }
  int mode() const { return mode_; }
  int quiet() const { return quiet_; }

  // The list and this object's cursor. "No entry" is
  // KYT__CORE_S_NOSUCHLOCATION.
  KytStatus first();
  KytStatus next();
  KytStatus currentEntry(KytErrorEntry **entryOut) const;
  // Unlinks and removes the cursor entry; the cursor moves to the entry
  // after it, or before it when it was the last. KYT__CORE_E_NOT_FOUND when
  // the cursor is not in the list.
  KytStatus removeCurrent();
  KytStatus markHandled();
  KytStatus markUnhandled();
  // KYT__CORE_E_OUTOFBOUNDS when the entry's handled field is neither 0 nor 1.
  KytStatus isHandled(bool *flagOut) const;
  // markHandled, then reportEntry (KYT__CORE_E_OUTOFBOUNDS without cursor).
  KytStatus handleCurrent();
  // showEntry of the cursor (KYT__CORE_E_OUTOFBOUNDS without cursor).
  KytStatus showCurrent();
  KytStatus removeAll();
  // Removes every handled entry; the cursor stays, or becomes null if its
  // entry went. An entry whose mark is neither 0 nor 1 stops the walk there
  // (KYT__CORE_E_OUTOFBOUNDS).
  KytStatus removeHandled();

private:
  void attach(KytErrorScopeRecord *record);
  void detach();
  void end();
  void moveCursors(KytErrorEntry *gone, KytErrorEntry *to);
  void freeRecord();
  bool holds(const KytErrorEntry *entry) const;

  KytErrorScopeRecord *record_ = nullptr;
  KytErrorEntry *cursor_ = nullptr;
  int quiet_ = 0;
  int mode_ = open;
  bool threadScope_ = false; // made by newThreadScope: its owner may end it
  KytErrorScope *nextObject_ = nullptr; // on the record's list of objects
  KytErrorScope *previousObject_ = nullptr;
};

// The calling thread's current record, or null (a failed read is traced).
KytErrorScopeRecord *KytErrorScopeCurrent();

extern "C" {

// Adds text (native) as an entry of the calling thread's current scope; a
// thread without one gets it on the standard error stream at once. type:
// ERR_MESSAGE, ERR_WARNING, ERR_ERROR or ERR_SEVERE. 0 or the failure (the
// text is still shown then).
KytStatus KytErrorScopeReport(int type, const char *text);

// The default display of every thread, and a stock context callback: both
// add the text to the current scope as an entry built from the literal
// message "&msg" with the argument msg. The callback adds nothing for an
// empty text.
void ERRscopeDisplay(void *data, const char *name, const char *text, int number);
void ERRscopeCallback(ErrContext *context, void *data, int number, char *text, int length);

} // extern "C"

#endif
