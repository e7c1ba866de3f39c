// The error message builder: code reports an error entry by writing a
// message (where its template comes from), named arguments, and commit:
//
//   KytErrorStream errors;
//   errors << KytErrorMessage("Skipping channel &channel;")
//          << NamedArg(UnicodeString("channel"), UnicodeString(7)) << commit;
//
// At commit the template is expanded: "&name;" becomes the value of the
// first argument of that name; the built-ins "&errcode;" (the message
// number), "&errsev;" (the severity letter) and "&errargs;" (every argument
// as name=value) follow; any other reference stays as written. The entry
// goes to the builder's listeners and then to its emission (emitEntry),
// which writes it to an output stream; error scopes derive from the builder
// and keep the entries instead.
#ifndef KYT_ERRBUILD_H
#define KYT_ERRBUILD_H

#include <kyt/status.h>
#include <kyt/ucstream.h>
#include <kyt/unicode.h>

#include <stdint.h>

#include <ios>

struct RmgrGroup;

// Where a message's template comes from; the template is fetched when the
// message is made. A template that cannot be had is replaced by the
// fallback of the "errstr" group ("Error &errcode; (&errsev;) &errargs;",
// or "Message ..."), and without that group by the same text built in.
class KytErrorMessage {
public:
  enum Kind { none = 0, groupText = 1, message = 2, error = 3, literal = 4 };

  // No message (kind 0).
  KytErrorMessage() noexcept : kind_(none), group_(nullptr), number_(0) {}
  // A literal template: text widened from Latin-1.
  explicit KytErrorMessage(const char *text);
  // Text index of a resource group (bound by name in the second form).
  KytErrorMessage(RmgrGroup *group, int index);
  KytErrorMessage(const char *groupName, int index);
  // Text number of the message catalogue "MSGS" (isMessage) or the error
  // catalogue "ERRS".
  KytErrorMessage(int number, bool isMessage);
  // Number 0 with the message or error fallback.
  explicit KytErrorMessage(bool isMessage);

  Kind kind() const { return kind_; }
  RmgrGroup *group() const { return group_; }
  int16_t number() const { return number_; }
  const UnicodeString &templateText() const { return template_; }

  // The message fallback template, for a builder that has no message.
  static UnicodeString fallback(bool isMessage);

private:
  void fetch(RmgrGroup *group, int index, bool isMessage);
  Kind kind_;
  RmgrGroup *group_;
  int16_t number_;
  UnicodeString template_;
};

// An error entry: one finished message. Entries belong to the list (or the
// queue) they are in; removing one calls its remover, which destroys it.
class KytErrorEntry {
public:
  typedef void (*Remover)(KytErrorEntry *entry);
  enum { unicodeText = 0, latin1Text = 1 };

  KytErrorEntry() = default;
  KytErrorEntry(const KytErrorEntry &) = delete;
  KytErrorEntry &operator=(const KytErrorEntry &) = delete;
  // Frees the text (OSfree).
  virtual ~KytErrorEntry();
  // The remover of entries made with new.
  static void destroy(KytErrorEntry *entry);

  KytErrorEntry *next = nullptr;
  int32_t severity = 0;  // &errsev; shows 0 to 5 as I, W, E, S, F, D
  int32_t number = 0;   // the message number (0 for a literal or a C text)
  UCChar *text = nullptr; // the final text, allocated with OSalloc, owned
  NamedArgList arguments; // the arguments it was built with (until emitted)
  Remover remover = destroy;
  int32_t handled = 0;    // 0 unhandled, 1 handled
  int32_t textKind = unicodeText; // latin1Text: only Latin-1 characters
};

class KytErrorStream;

// Called at each commit that starts an emission, with the builder, the new
// entry and the listener's data.
typedef void (*KytErrorListener)(KytErrorStream *stream, KytErrorEntry *entry, void *data);

// The severity of the next entry built (setseverity(n)); 0 after every
// commit.
struct KytErrorSeverity {
  int32_t value;
};
inline KytErrorSeverity setseverity(int32_t severity) { return KytErrorSeverity{severity}; }

class KytErrorStream {
public:
  // Entries go to the standard error stream, one Latin-1 byte per unit.
  KytErrorStream();
  // Entries go to other's buffer through the encoding module of that name
  // (null: the default encoding module).
  KytErrorStream(std::ios &other, const char *encodingName);
  KytErrorStream(const KytErrorStream &) = delete;
  KytErrorStream &operator=(const KytErrorStream &) = delete;
  // Commits a pending message or argument (through this class's emitEntry).
  virtual ~KytErrorStream();

  // Writes the entry's text and a line feed to the output, flushes it and
  // destroys the entry. Returns 0.
  virtual KytStatus emitEntry(KytErrorEntry *entry);

  // A message: a message already held is committed first.
  KytErrorStream &operator<<(const KytErrorMessage &message);
  KytErrorStream &operator<<(const NamedArg &arg);
  KytErrorStream &operator<<(KytErrorSeverity severity);
  KytErrorStream &operator<<(KytErrorStream &(*manipulator)(KytErrorStream &)) {
    return manipulator(*this);
  }
  // Builds the entry of what was written, clears the builder, and emits.
  // An entry committed while an emission of this builder runs (from a
  // listener or from emitEntry) is emitted after the entry being emitted,
  // before those committed earlier and still waiting.
  void commitEntry();

  // Null selects the builder's own output; otherwise only a good stream
  // with an encoding module is taken (false: the output stays).
  bool setOutput(EncodedOStream *stream);
  EncodedOStream &output() { return *output_; }

  // Adds a listener, called before the older ones; false without memory.
  bool addListener(KytErrorListener function, void *data);
  // Removes the newest listener; false when there is none.
  bool removeListener();

  // A message or argument has been written and not committed.
  bool isPending() const { return pending_; }

private:
  struct Listener;
  void clear();
  KytStatus build(KytErrorEntry **entryOut);
  void callListeners(KytErrorEntry *entry);
  void emitQueue(KytErrorEntry *entry);
  void freeRemoved();

  KytErrorMessage message_;
  Listener *listeners_ = nullptr;
  Listener *removed_ = nullptr;  // listeners removed during a walk
  bool walking_ = false;
  bool emitting_ = false;
  KytErrorEntry *queue_ = nullptr;      // waiting to be emitted, in order
  KytErrorEntry **insertAt_ = &queue_;  // where an entry committed meanwhile goes
  bool pending_ = false;
  size_t argumentCount_ = 0;       // texts in the argument buffer
  int32_t severity_ = 0;
  UnicodeBufferStream arguments_;  // per argument: name, 0, value, 0
  EncodedOStream ownOutput_;
  EncodedOStream *output_;
};

// Commits what the builder holds (KytErrorStream::commitEntry).
KytErrorStream &commit(KytErrorStream &stream);

#endif
