// Error scopes: the current record of each thread, the scope object with its
// list and cursor, the end of a scope, the display of an entry, and the C
// entry points through which the error manager reports into scopes.
#include <kyt/errscope.h>

#include <kyt/os.h>
#include <kyt/pls.h>
#include <kyt/threads.h>
#include <kyt/unicode.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <atomic>

namespace {

// ---------------------------------------------------------------------------
// The current record of each thread: one process-wide key, made on first
// need and deleted at exit. Reports made after that go to the standard error
// stream at once.

std::atomic<KytThreadData *> currentSlot{nullptr};
std::atomic<bool> slotEnded{false};

void deleteCurrentSlot() {
  slotEnded.store(true, std::memory_order_release);
  if (KytThreadData *key = currentSlot.exchange(nullptr)) SYNCHdeleteThreadData(key);
}

// The key; made (with the exit handler that deletes it) when make is set.
KytThreadData *slotKey(bool make) {
  KytThreadData *key = currentSlot.load(std::memory_order_acquire);
  if (key || !make) return key;
  KytThreadData *fresh = nullptr;
  if (SYNCHnewThreadData(&fresh) < 0 || !fresh) return nullptr;
  if (!currentSlot.compare_exchange_strong(key, fresh, std::memory_order_acq_rel)) {
    SYNCHdeleteThreadData(fresh);
    return key;
  }
  slotEnded.store(false, std::memory_order_release);
  OSaddExitHandler(deleteCurrentSlot);
  return fresh;
}

// The key is gone at exit: a report cannot reach a scope any more.
bool pastExit() {
  return slotEnded.load(std::memory_order_acquire) && !currentSlot.load(std::memory_order_acquire);
}

KytStatus readCurrent(KytErrorScopeRecord **recordOut) {
  kyt::detail::CancelHoldOff holdOff; // the runtime's own use of thread data
  *recordOut = nullptr;
  KytThreadData *key = slotKey(false);
  if (!key) return 0;
  void *value = nullptr;
  KytStatus s = SYNCHgetThreadData(key, &value);
  if (s < 0) return KytStatusTrace(s, __FILE__, __LINE__);
  *recordOut = (KytErrorScopeRecord *)value;
  return 0;
}

KytStatus writeCurrent(KytErrorScopeRecord *record) {
  kyt::detail::CancelHoldOff holdOff;
  KytThreadData *key = slotKey(record != nullptr);
  if (!key) return record ? KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__) : 0;
  KytStatus s = SYNCHsetThreadData(key, record);
  return s < 0 ? KytStatusTrace(s, __FILE__, __LINE__) : s;
}

// ---------------------------------------------------------------------------
// The diagnostic lines (VERBOSE) on the standard output stream.

void verboseLine(bool verbose, const char *text) {
  if (verbose) printf("%s\n", text);
}

void verboseAddress(bool verbose, const char *label, const void *address) {
  if (verbose) printf("%s%p\n", label, address);
}

// ---------------------------------------------------------------------------
// Showing an entry: its text as bytes and CR LF on the standard error
// stream; with VERBOSE a tab, "handled  " or "unhandled", a tab and the text.

void writeShown(bool verbose, const char *word, const char *bytes) {
  if (verbose) OSprintErrorLine("\t%s\t%s", word, bytes);
  else OSprintErrorLine("%s", bytes);
}

// Without memory for the whole text: the same line, one character at a time.
void writeShownByUnit(bool verbose, const char *word, const KytErrorEntry *entry) {
  if (verbose) OSprintError("\t%s\t", word);
  char one[16];
  bool latin1 = entry->textKind == KytErrorEntry::latin1Text;
  bool fits = UCSTRnativeMaxBytes() < sizeof one;
  for (const UCChar *u = entry->text; u && *u; u++) {
    memset(one, 0, sizeof one);
    if (latin1 || !fits) one[0] = (char)(unsigned char)*u;
    else UCSTRcharToNative(*u, one);
    OSprintError("%s", one);
  }
  OSprintErrorLine("%s", "");
}

void showText(const KytErrorEntry *entry) {
  bool verbose = KytVerbose() != 0;
  const char *word = entry->handled == 1 ? "handled  " : "unhandled";
  size_t units = entry->text ? UCSTRlen(entry->text) : 0;
  char *bytes = nullptr;
  if (entry->textKind == KytErrorEntry::latin1Text) {
    bytes = (char *)OSalloc(units + 1);
    static const UCChar empty[1] = {0};
    if (bytes) UCSTRntoLatin1(entry->text ? entry->text : empty, bytes, units + 1);
  } else {
    // Any other kind is shown as full Unicode once the assertion lets it go.
    KYT_ASSERT(entry->textKind == KytErrorEntry::unicodeText);
    size_t perChar = UCSTRnativeMaxBytes();
    if (perChar == 0) perChar = 1;
    if (units <= (SIZE_MAX - 1) / perChar) {
      size_t size = units * perChar + 1;
      bytes = (char *)OSalloc(size);
      if (bytes) {
        bytes[0] = '\0';
        if (entry->text) UCSTRntoNative(entry->text, bytes, size);
      }
    }
  }
  if (bytes) {
    writeShown(verbose, word, bytes);
    OSfree(bytes);
  } else {
    KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
    writeShownByUnit(verbose, word, entry);
  }
}

void appendEntry(KytErrorScopeRecord *record, KytErrorEntry *entry) {
  entry->next = nullptr;
  if (record->tail) {
    record->tail->next = entry;
  } else {
    KYT_ASSERT(!record->head);
    record->head = entry;
  }
  record->tail = entry;
}

// A zeroed record; null, and the status set, without memory.
KytErrorScopeRecord *newRecord(KytStatus *status) {
  KytErrorScopeRecord *record = (KytErrorScopeRecord *)OScalloc(sizeof *record);
  if (!record) *status = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  return record;
}

int32_t severityOfType(int type) {
  switch (type) {
  case ERR_MESSAGE: return 0;
  case ERR_WARNING: return 1;
  case ERR_ERROR: return 3;
  case ERR_SEVERE: return 4;
  default: return 5;
  }
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and the current scope

KytErrorScope::KytErrorScope(KytStatus *statusOut, int mode, int quiet, int32_t value) {
  KytStatus status = 0;
  KytErrorScopeRecord *current = nullptr, *fresh = nullptr;
  bool verbose = KytVerbose() != 0;
  if ((status = readCurrent(&current)) < 0) {
    if (statusOut) *statusOut = status;
    return;
  }
  if (mode == reuse && !current) mode = open;
  mode_ = mode;
  switch (mode) {
  case open:
    if (!(fresh = newRecord(&status))) break;
    verboseLine(verbose, "Creating new scope (nested or top-level, as necessary)");
    verboseAddress(verbose, "Parent scope: ", current);
    fresh->parent = current;
    if ((status = writeCurrent(fresh)) < 0) {
      OSfree(fresh);
      break;
    }
    verboseAddress(verbose, "Current scope: ", fresh);
    attach(fresh);
    break;
  case reuse:
    verboseLine(verbose, "Reusing the current scope");
    attach(current);
    break;
  case privately:
    if (!(fresh = newRecord(&status))) break;
    verboseLine(verbose, "Reusing the current scope");
    attach(fresh);
    break;
  default:
    verboseLine(verbose, "Hmm.  Smells funny.  I think I'll pass.");
    status = KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
    break;
  }
  if (record_) {
    if (mode != reuse) record_->value = value;
    if (quiet == 0 || quiet == 1) quiet_ = quiet;
    else status = KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
  }
  if (statusOut) *statusOut = status;
}

KytErrorScope::KytErrorScope(KytStatus *statusOut, KytErrorScopeRecord *record, int quiet) {
  KytStatus status = 0;
  mode_ = reuse;
  if (record) attach(record);
  if (!record || (quiet != 0 && quiet != 1))
    status = KytStatusTrace(KYT__CORE_E_INVALIDARG, __FILE__, __LINE__);
  else quiet_ = quiet;
  if (statusOut) *statusOut = status;
}

KytErrorScope::~KytErrorScope() {
  // Showing entries reaches cancellation points (the output, thread data):
  // a cancel acted on would throw out of the destructor.
  kyt::detail::CancelHoldOff holdOff;
  end();
}

KytErrorScope *KytErrorScope::newThreadScope(KytStatus *statusOut) {
  KytStatus status = 0;
  KytErrorScope *scope = kyt::detail::newObject<KytErrorScope>(&status, (int)open, 1, 0);
  if (!scope) {
    status = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  } else if (status < 0) {
    delete scope;
    scope = nullptr;
  } else {
    scope->threadScope_ = true;
  }
  if (statusOut) *statusOut = status;
  return scope;
}

KytErrorScopeRecord *KytErrorScopeCurrent() {
  KytErrorScopeRecord *record = nullptr;
  readCurrent(&record); // a failure is traced and gives null
  return record;
}

KytStatus KytErrorScope::getRecord(KytErrorScopeRecord **recordOut) const {
  *recordOut = record_;
  return 0;
}

// The objects on a record: each removal moves the cursors of all of them,
// and the record's end detaches them.
void KytErrorScope::attach(KytErrorScopeRecord *record) {
  record_ = record;
  cursor_ = nullptr;
  previousObject_ = nullptr;
  nextObject_ = record->objects;
  if (nextObject_) nextObject_->previousObject_ = this;
  record->objects = this;
}

void KytErrorScope::detach() {
  if (!record_) return;
  if (previousObject_) previousObject_->nextObject_ = nextObject_;
  else record_->objects = nextObject_;
  if (nextObject_) nextObject_->previousObject_ = previousObject_;
  record_ = nullptr;
  cursor_ = nullptr;
  nextObject_ = previousObject_ = nullptr;
}

void KytErrorScope::moveCursors(KytErrorEntry *gone, KytErrorEntry *to) {
  for (KytErrorScope *o = record_->objects; o; o = o->nextObject_)
    if (o->cursor_ == gone) o->cursor_ = to;
}

// Frees the record after detaching every object still on it (they end as
// scopes without a record).
void KytErrorScope::freeRecord() {
  KytErrorScopeRecord *record = record_;
  while (record->objects) {
    KytErrorScope *o = record->objects;
    o->detach();
    if (o == this) record_ = nullptr;
  }
  record_ = nullptr;
  cursor_ = nullptr;
  OSfree(record);
}

bool KytErrorScope::holds(const KytErrorEntry *entry) const {
  for (KytErrorEntry *e = record_ ? record_->head : nullptr; e; e = e->next)
    if (e == entry) return true;
  return false;
}

// ---------------------------------------------------------------------------
// The end of a scope. Scopes end in the reverse order of their making. One
// that ends while its record is not the caller's current one is an
// assertion failure, and what is current stays: a record further up the
// caller's chain is spliced out (the record made under it takes its parent,
// its unhandled entries move to that parent or are shown), and a record that
// is not on the caller's chain at all is left as it is, entries included: it
// may be current on another thread. Two records off the chain end as usual:
// a private one, never current anywhere, and a thread's scope, ended by the
// thread's owner once the thread has finished.

void KytErrorScope::end() {
  bool verbose = KytVerbose() != 0;
  verboseLine(verbose, "In ~KytErrorScope.  Calling protected, non-virtual destroy function");
  if (!record_) {
    KytStatusTrace(KYT__CORE_E_DETACHED, __FILE__, __LINE__);
    return;
  }
  KytErrorScopeRecord *record = record_, *current = nullptr;
  if (readCurrent(&current) < 0) {
    detach();
    return;
  }
  if (mode_ == reuse) {
    verboseLine(verbose, "Type was current, so long and thanks for all the fish");
    detach();
    return;
  }
  // The record made under this one, when this one is above the current one.
  KytErrorScopeRecord *child = nullptr;
  if (current != record)
    for (KytErrorScopeRecord *r = current; r; r = r->parent)
      if (r->parent == record) {
        child = r;
        break;
      }
  bool onChain = current == record || child;
  if (KytErrorScopeRecord *parent = record->parent) {
    if (!onChain) {
      KYT_ASSERT_FAILED();
      detach();
      return;
    }
    if (child) KYT_ASSERT_FAILED();
    removeHandled();
    if (verbose) printf("Appending data from %p to %p\n", (void *)record, (void *)parent);
    if (record->head) {
      if (parent->tail) parent->tail->next = record->head;
      else parent->head = record->head;
      parent->tail = record->tail;
    }
    record->head = record->tail = nullptr;
    cursor_ = nullptr;
    for (KytErrorScope *o = record->objects; o; o = o->nextObject_) o->cursor_ = nullptr;
    if (child) {
      child->parent = parent;
    } else {
      if (writeCurrent(parent) < 0) {
        // The record stays current, empty: freeing it would leave the
        // thread on freed memory.
        detach();
        return;
      }
      verboseAddress(verbose, "Current scope: ", parent);
    }
  } else {
    if (current == record) {
      if (writeCurrent(nullptr) < 0) {
        detach();
        return;
      }
    } else if (child) {
      KYT_ASSERT_FAILED();
      child->parent = nullptr;
    } else if (mode_ == open && !threadScope_) {
      KYT_ASSERT_FAILED();
      detach();
      return;
    }
    if (!quiet_) handleAll();
    removeAll();
  }
  freeRecord();
}

// ---------------------------------------------------------------------------
// Entries in, entries shown

KytStatus KytErrorScope::emitEntry(KytErrorEntry *entry) { return addEntry(entry); }

KytStatus KytErrorScope::addEntry(KytErrorEntry *entry) {
  if (!record_) {
    // A scope without a record keeps nothing: the entry is shown instead.
    KytErrorStream::emitEntry(entry);
    return KytStatusTrace(KYT__CORE_E_DETACHED, __FILE__, __LINE__);
  }
  appendEntry(record_, entry);
  cursor_ = entry;
  entryAdded(entry);
  return 0;
}

KytStatus KytErrorScope::reportEntry(KytErrorEntry *entry) {
  if (!cursor_) return KytStatusTrace(KYT__CORE_E_OUTOFBOUNDS, __FILE__, __LINE__);
  showText(entry);
  return 0;
}

KytStatus KytErrorScope::showEntry(KytErrorEntry *entry) { return reportEntry(entry); }

void KytErrorScope::entryAdded(KytErrorEntry *) {}
void KytErrorScope::entryHandled(KytErrorEntry *) {}
void KytErrorScope::entryUnhandled(KytErrorEntry *) {}

// An entry whose handled mark cannot be read is reported as unhandled (and
// so marked handled): it never hides the entries after it. The first such
// failure is returned.
KytStatus KytErrorScope::handleAll() {
  KytStatus result = 0;
  KytErrorEntry *saved = cursor_;
  for (KytStatus s = first(); s == 0; s = next()) {
    bool handled = false;
    KytStatus read = isHandled(&handled);
    if (read < 0 && result == 0) result = read;
    if (read < 0 || !handled) handleCurrent();
  }
  cursor_ = holds(saved) ? saved : nullptr;
  return result;
}

KytStatus KytErrorScope::showAll() {
  bool verbose = KytVerbose() != 0;
  KytErrorEntry *saved = cursor_;
  for (KytStatus s = first(); s == 0; s = next()) {
    if (verbose && cursor_ == saved) {
      fputs("*", stdout);
      fflush(stdout);
    }
    showCurrent();
  }
  cursor_ = holds(saved) ? saved : nullptr;
  return 0;
}

// ---------------------------------------------------------------------------
// The list and the cursor

namespace {
// A list operation on a scope without a record.
KytStatus noRecord() {
  KYT_ASSERT_FAILED();
  return KYT__CORE_S_NOSUCHLOCATION;
}
} // namespace

KytStatus KytErrorScope::first() {
  if (!record_) return noRecord();
  cursor_ = record_->head;
  return cursor_ ? 0 : KYT__CORE_S_NOSUCHLOCATION;
}

KytStatus KytErrorScope::next() {
  if (!cursor_) return KYT__CORE_S_NOSUCHLOCATION;
  cursor_ = cursor_->next;
  return cursor_ ? 0 : KYT__CORE_S_NOSUCHLOCATION;
}

KytStatus KytErrorScope::currentEntry(KytErrorEntry **entryOut) const {
  *entryOut = cursor_;
  return cursor_ ? 0 : KYT__CORE_S_NOSUCHLOCATION;
}

KytStatus KytErrorScope::removeCurrent() {
  if (!cursor_) return KYT__CORE_S_NOSUCHLOCATION;
  if (!record_) return noRecord();
  KytErrorEntry *before = nullptr, *e = record_->head;
  while (e && e != cursor_) {
    before = e;
    e = e->next;
  }
  if (!e) return KytStatusTrace(KYT__CORE_E_NOT_FOUND, __FILE__, __LINE__);
  KytErrorEntry *after = e->next;
  if (before) before->next = after;
  else record_->head = after;
  if (record_->tail == e) {
    KYT_ASSERT(after == nullptr);
    record_->tail = before;
  }
  KYT_ASSERT(!record_->head == !record_->tail);
  moveCursors(e, after ? after : before);
  e->next = nullptr;
  e->remover(e);
  return 0;
}

KytStatus KytErrorScope::markHandled() {
  if (!cursor_) return KYT__CORE_S_NOSUCHLOCATION;
  cursor_->handled = 1;
  entryHandled(cursor_);
  return 0;
}

KytStatus KytErrorScope::markUnhandled() {
  if (!cursor_) return KYT__CORE_S_NOSUCHLOCATION;
  cursor_->handled = 0;
  entryUnhandled(cursor_);
  return 0;
}

KytStatus KytErrorScope::isHandled(bool *flagOut) const {
  if (!cursor_) return KYT__CORE_S_NOSUCHLOCATION;
  if (cursor_->handled != 0 && cursor_->handled != 1)
    return KytStatusTrace(KYT__CORE_E_OUTOFBOUNDS, __FILE__, __LINE__);
  *flagOut = cursor_->handled == 1;
  return 0;
}

KytStatus KytErrorScope::handleCurrent() {
  if (!cursor_) return KytStatusTrace(KYT__CORE_E_OUTOFBOUNDS, __FILE__, __LINE__);
  markHandled();
  return reportEntry(cursor_);
}

KytStatus KytErrorScope::showCurrent() {
  if (!cursor_) return KytStatusTrace(KYT__CORE_E_OUTOFBOUNDS, __FILE__, __LINE__);
  return showEntry(cursor_);
}

KytStatus KytErrorScope::removeAll() {
  if (!record_) return noRecord();
  KytErrorEntry *e = record_->head;
  record_->head = record_->tail = nullptr;
  for (KytErrorScope *o = record_->objects; o; o = o->nextObject_) o->cursor_ = nullptr;
  while (e) {
    KytErrorEntry *next = e->next;
    e->next = nullptr;
    e->remover(e);
    e = next;
  }
  return 0;
}

// An entry whose handled mark cannot be read stops the walk: it and the
// entries after it stay.
KytStatus KytErrorScope::removeHandled() {
  if (!record_) return noRecord();
  KytErrorEntry *before = nullptr, *e = record_->head;
  while (e) {
    KytErrorEntry *next = e->next;
    if (e->handled != 0 && e->handled != 1)
      return KytStatusTrace(KYT__CORE_E_OUTOFBOUNDS, __FILE__, __LINE__);
    if (e->handled == 1) {
      if (before) before->next = next;
      else record_->head = next;
      if (record_->tail == e) record_->tail = before;
      moveCursors(e, nullptr);
      e->next = nullptr;
      e->remover(e);
      e = next;
      continue;
    }
    before = e;
    e = next;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The C entry points

namespace {

// The text as an entry built from "&msg" (native text, widened through the
// default encoding module) in the current scope. What cannot reach a scope
// is shown at once.
void addText(const char *text) {
  if (!text) text = "";
  if (pastExit()) {
    OSprintErrorLine("%s", text);
    return;
  }
  KytStatus made = 0;
  KytErrorScope scope(&made, KytErrorScope::reuse, 0, 0);
  KytErrorScopeRecord *record = scope.record();
  if (made < 0 || !record) {
    OSprintErrorLine("%s", "Unable to create scope for reporting error message");
    OSprintErrorLine("%s", text);
    return;
  }
  // Without memory the text may not widen, the builder may drop the entry,
  // or expand "&msg" without its argument: the text is shown at once then.
  UnicodeString value(text, (EcmRecord *)nullptr);
  if (value.isNil() || (*text && !value.length())) {
    OSprintErrorLine("%s", text);
    return;
  }
  KytErrorEntry *tail = record->tail;
  scope << KytErrorMessage("&msg") << NamedArg(UnicodeString("msg"), value) << commit;
  if (record->tail == tail) {
    OSprintErrorLine("%s", text);
  } else if (!value.equals(record->tail->text)) {
    scope.removeCurrent(); // the entry just added, the scope's cursor
    OSprintErrorLine("%s", text);
  }
}

// The entry of a C text: widened byte by byte, Latin-1 kind, unhandled, the
// severity of the report type. Null without memory.
KytErrorEntry *latin1Entry(int type, const char *text) {
  KytErrorEntry *entry = kyt::detail::newObject<KytErrorEntry>();
  if (!entry) return nullptr;
  entry->text = (UCChar *)OSalloc((strlen(text) + 1) * sizeof(UCChar));
  if (!entry->text) {
    entry->remover(entry);
    return nullptr;
  }
  UCSTRfromLatin1(text, entry->text);
  entry->textKind = KytErrorEntry::latin1Text;
  entry->severity = severityOfType(type);
  return entry;
}

void deleteThreadScope(KytErrorScope *scope) { delete scope; }

// The scopes take the error manager's reports and the threads' scopes from
// before the program's first call (the library's users keep this module in:
// see status/CMakeLists.txt).
const bool hooksInstalled = (kyt::detail::setScopeHooks(KytErrorScopeReport, ERRscopeDisplay),
                             kyt::detail::setErrorScopeDeleter(deleteThreadScope), true);

} // namespace

extern "C" {

KytStatus KytErrorScopeReport(int type, const char *text) {
  if (!text) text = "";
  if (pastExit()) {
    OSprintErrorLine("%s", text);
    return 0;
  }
  KytStatus result = 0;
  KytErrorEntry *entry = latin1Entry(type, text);
  if (!entry) {
    result = KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  } else {
    // With a current scope the entry joins its list, as a scope reusing it
    // would add it; the scope object is made only where it has more to do
    // (an outermost scope that shows the entry, the VERBOSE lines).
    KytErrorScopeRecord *current = nullptr;
    if (!KytVerbose() && readCurrent(&current) >= 0 && current) {
      appendEntry(current, entry);
      return 0;
    }
    KytErrorScope scope(&result, KytErrorScope::reuse, 0, 0);
    if (result >= 0) result = scope.addEntry(entry);
    else entry->remover(entry);
  }
  if (result < 0) {
    // The report's own text follows: it is never lost.
    OSprintErrorLine("%s", "Failed to construct an error entry.  Cleaning up.");
    OSprintErrorLine("%s", text);
  }
  return result;
}

void ERRscopeDisplay(void *data, const char *name, const char *text, int number) { addText(text); }

// Numbered reports lend the callback an empty buffer: an empty text is no
// entry.
void ERRscopeCallback(ErrContext *context, void *data, int number, char *text, int length) {
  if (text && *text) addText(text);
}

} // extern "C"
