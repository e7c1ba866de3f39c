// KytErrorStream, the message builder: message, arguments and commit; its
// listeners; the emission of committed entries; and KytErrorEntry.
#include <kyt/errbuild.h>

#include "errbuildint.h"

#include <kyt/base.h>
#include <kyt/threads.h>

#include <iostream>

// ---------------------------------------------------------------------------
// KytErrorEntry

KytErrorEntry::~KytErrorEntry() { OSfree(text); }

void KytErrorEntry::destroy(KytErrorEntry *entry) { delete entry; }

// ---------------------------------------------------------------------------
// KytErrorStream

struct KytErrorStream::Listener {
  Listener(KytErrorListener f, void *d, Listener *n) : function(f), data(d), next(n) {}
  KytErrorListener function;
  void *data;
  Listener *next;
  bool removed = false;         // taken off the list while a walk runs
  Listener *nextGone = nullptr; // the listeners removed during that walk
};

namespace {

// The encoder of a builder's own output over another stream.
Encoder encoderNamed(const char *name) {
  if (!name) {
    EcmRecord *ecm = UCSTRensureDefaultEcm();
    if (ecm) name = PLSecmName(ecm);
  }
  return Encoder::fromModuleName(name);
}

void destroyQueue(KytErrorEntry *entry) {
  while (entry) {
    KytErrorEntry *next = entry->next;
    entry->remover(entry);
    entry = next;
  }
}

} // namespace

KytErrorStream::KytErrorStream() : ownOutput_(std::cerr.rdbuf()), output_(&ownOutput_) {}

KytErrorStream::KytErrorStream(std::ios &other, const char *encodingName)
    : ownOutput_(other.rdbuf(), encoderNamed(encodingName)), output_(&ownOutput_) {}

KytErrorStream::~KytErrorStream() {
  // What is emitted here may reach cancellation points (listeners, the
  // output): a cancel acted on would throw out of the destructor.
  kyt::detail::CancelHoldOff holdOff;
  if (pending_)
    commitEntry();
  else
    clear();
  // Entries a throw left waiting.
  if (queue_ && !emitting_) emitQueue(nullptr);
  walking_ = false;
  while (removeListener()) {
  }
  freeRemoved();
  destroyQueue(queue_);
}

void KytErrorStream::clear() {
  message_ = KytErrorMessage();
  if (UnicodeStreamBuffer *args = arguments_.memoryBuffer()) args->clear();
  arguments_.clear();
  argumentCount_ = 0;
  pending_ = false;
  severity_ = 0;
}

KytErrorStream &KytErrorStream::operator<<(const KytErrorMessage &message) {
  if (message_.kind() != KytErrorMessage::none) commitEntry();
  message_ = message;
  pending_ = true;
  return *this;
}

KytErrorStream &KytErrorStream::operator<<(const NamedArg &arg) {
  arguments_ << arg.name << ucends << arg.value << ucends;
  argumentCount_ += 2;
  pending_ = true;
  return *this;
}

KytErrorStream &KytErrorStream::operator<<(KytErrorSeverity severity) {
  severity_ = severity.value;
  return *this;
}

// The entry of what the builder holds (null without memory); the builder is
// clear afterwards.
KytStatus KytErrorStream::build(KytErrorEntry **entryOut) {
  NamedArgList args = NamedArgList::fromStream(arguments_, argumentCount_);
  KytErrorEntry *entry = nullptr;
  // Arguments written and lost (no memory for the buffer or the list): the
  // entry goes out with its references as written.
  if (argumentCount_ >= 2 && !args.count()) KytStatusTrace(KYT__CORE_E_MEMORY, __FILE__, __LINE__);
  KYT_BEGIN;
  entry = kyt::detail::newObject<KytErrorEntry>();
  if (!entry) KYT_FAIL(KYT__CORE_E_MEMORY);
  entry->severity = severity_;
  entry->number = message_.number();
  entry->arguments = args;
  // A failed expansion leaves no text: the entry is dropped when its turn
  // comes.
  kyt::detail::expandTemplate(message_.kind() == KytErrorMessage::none
                                  ? KytErrorMessage::fallback(true)
                                  : message_.templateText(),
                              args, entry->number, entry->severity, &entry->text);
KYT_CLEANUP:
  clear();
  *entryOut = entry;
  KYT_END;
}

// Entries waiting for their emission are in the queue, in the order they go
// out; an entry committed meanwhile is put in at the insertion point: after
// the entry just committed (from a listener) or before those that waited
// already (from an emission). So whatever happens, every entry is in the
// queue until it is emitted, and what a throw left there goes out with the
// next commit or at the end of the builder.
void KytErrorStream::commitEntry() {
  KytErrorEntry *entry = nullptr;
  if (!pending_ || build(&entry) < 0) return;
  if (emitting_) {
    entry->next = *insertAt_;
    *insertAt_ = entry;
    insertAt_ = &entry->next;
    return;
  }
  // Entries left waiting by an emission that a throw (a cancellation) cut
  // short were committed first: they go out first.
  insertAt_ = &queue_;
  while (*insertAt_) insertAt_ = &(*insertAt_)->next;
  *insertAt_ = entry;
  insertAt_ = &entry->next;
  emitQueue(entry);
}

// Calls the listeners on entry (when given), then emits the queue.
void KytErrorStream::emitQueue(KytErrorEntry *entry) {
  // However the emission ends, the builder comes out of it.
  struct Emission {
    KytErrorStream &s;
    ~Emission() {
      s.emitting_ = s.walking_ = false;
      s.freeRemoved();
      s.insertAt_ = &s.queue_;
    }
  } emission{*this};
  emitting_ = true;
  if (entry) callListeners(entry);
  while ((entry = queue_) != nullptr) {
    queue_ = entry->next;
    entry->next = nullptr;
    insertAt_ = &queue_;
    entry->arguments = NamedArgList();
    if (entry->text)
      emitEntry(entry);
    else
      entry->remover(entry);
  }
}

void KytErrorStream::callListeners(KytErrorEntry *entry) {
  walking_ = true;
  for (Listener *l = listeners_; l; l = l->next)
    if (!l->removed) l->function(this, entry, l->data);
  walking_ = false;
  freeRemoved();
}

void KytErrorStream::freeRemoved() {
  while (Listener *gone = removed_) {
    removed_ = gone->nextGone;
    delete gone;
  }
}

KytStatus KytErrorStream::emitEntry(KytErrorEntry *entry) {
  *output_ << entry->text << encendl << encflush;
  entry->remover(entry);
  return 0;
}

bool KytErrorStream::setOutput(EncodedOStream *stream) {
  if (!stream) {
    output_ = &ownOutput_;
    return true;
  }
  if (!stream->good() || !stream->encoder().module()) return false;
  output_ = stream;
  return true;
}

bool KytErrorStream::addListener(KytErrorListener function, void *data) {
  Listener *l = kyt::detail::newObject<Listener>(function, data, listeners_);
  if (l) listeners_ = l;
  return l != nullptr;
}

bool KytErrorStream::removeListener() {
  Listener *l = listeners_;
  if (!l) return false;
  listeners_ = l->next;
  if (walking_) {
    // The walk may stand on it: it goes when the walk ends.
    l->removed = true;
    l->nextGone = removed_;
    removed_ = l;
  } else {
    delete l;
  }
  return true;
}

KytErrorStream &commit(KytErrorStream &stream) {
  stream.commitEntry();
  return stream;
}
