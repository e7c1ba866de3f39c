// Progress reporting: one piece of code publishes readings (measurements)
// on the channels of a Controller, and other code, possibly in another
// thread, takes snapshot copies of them.
//
//   Channel *ch = controller->getChannel(7);      // made on first request
//   Measurement *m = new Measurement(40, 100);    // a Ratio: 40 of 100
//   ch->post(m);                                  // the channel owns it now
//   ...
//   Measurement *seen = controller->getChannel(7)->snapshot();
//   ... seen->getRep()->value.number ...; delete seen;
//
// Every object has a C-compatible record, its rep, through which code that
// does not know the classes can drive it. Locking is pluggable: the
// controller and each channel call the lock and unlock functions of their
// rep with its lock data, by default a KytMutex the object makes itself.
//
// With VERBOSE set, the objects write diagnostic lines as entries of the
// calling thread's current error scope (a scope that reuses it); inside a
// thread started by KytThread they stay in that thread's quiet scope.
//
// Library kyt_progress, above the error scopes and the message builder; the
// thread layer's creation (kyt_thrcreate) stands on it.
#ifndef KYT_PROGRESS_H
#define KYT_PROGRESS_H

#include <kyt/status.h>

#include <stdint.h>

class Measurement;
class Channel;

// ---- measurements ---------------------------------------------------------------

// Lets go of a measurement: deletes its owner (null is allowed).
typedef void (*MeasurementRelease)(Measurement *owner);

// A measurement's record; always moved or copied whole.
struct MeasurementRep {
  int32_t kind; // Measurement::Kind
  union {
    int32_t number; // Odometer: the count; Ratio: the numerator
    char *text;     // String: a heap copy of the text (null if none could be made)
  } value;
  int32_t m;                  // Ratio: the denominator; 0 otherwise
  Measurement *owner;         // answerable for the rep's resources
  MeasurementRelease release; // null in a copy that owns no measurement
};

// One progress reading; made with its kind and values, never changed
// afterwards. A measurement made by a constructor owns its rep.
class Measurement {
public:
  enum Kind { Empty = 0, Odometer = 1, Ratio = 2, String = 3 };

  Measurement();                          // Empty
  explicit Measurement(const char *text); // String: keeps a copy of text
  explicit Measurement(int32_t count);    // Odometer
  Measurement(int32_t n, int32_t m);      // Ratio n/m
  // Frees what the rep holds: the own text of a String, the text of a copy
  // (a snapshot), or, for a rep that names another owner with a release
  // function, that owner.
  ~Measurement();
  // A measurement is never copied or assigned (a reading is a new one).
  Measurement(const Measurement &) = delete;
  Measurement &operator=(const Measurement &) = delete;
  Measurement &operator=(const MeasurementRep &) = delete;

  // The stock release function: deletes m unless it is null.
  static void release(Measurement *m);

  MeasurementRep *getRep() { return rep_; }
  const MeasurementRep *getRep() const { return rep_; }

private:
  MeasurementRep own_;
  MeasurementRep *rep_;
};

// ---- channels ---------------------------------------------------------------------

typedef KytStatus (*ProgressLockFunction)(void *lockData);

// A channel's record.
struct ChannelRep {
  Channel *self; // the channel object the rep belongs to
  // Makes the given measurement current: the channel takes it over, and
  // lets it go (through its owner and release function) when it is replaced,
  // refused or the channel goes.
  KytStatus (*set)(Channel *self, MeasurementRep *m);
  // Copies the current measurement into m (see Channel::readCurrent).
  KytStatus (*get)(Channel *self, MeasurementRep *m);
  void (*destroy)(Channel *self); // destroys the channel object
  ProgressLockFunction lock;
  ProgressLockFunction unlock;
  void *lockData;      // the channel's own KytMutex
  int32_t id;          // the key by which the controller finds the channel
  int32_t secondValue; // 0
  ChannelRep *next;    // link in the controller's list; null while in none
};

// The base channel: forwards through its rep (null in a bare object).
// Operations given a missing rep or function reach the assertion hook.
class Channel {
public:
  Channel() = default;                                   // no rep
  explicit Channel(Channel &other) : rep_(other.rep_) {} // a handle on other
  explicit Channel(ChannelRep *rep) : rep_(rep) {}       // a handle on rep
  Channel &operator=(const Channel &) = delete;

  // Virtual slots, in this order.
  virtual KytStatus getSecondValue(int32_t &value); // under the lock
  virtual KytStatus getId(int32_t &id);             // under the lock
  virtual ~Channel();                               // forgets the rep
  virtual KytStatus setCurrent(MeasurementRep *m);  // the rep's set function
  // The rep's get function. The copy names the posting measurement as its
  // owner but owns nothing of it (no release function); a String's text in
  // it is a copy of its own, freed with OSfree (a Measurement holding the
  // copy frees it), so it stays valid after later posts.
  virtual KytStatus readCurrent(MeasurementRep *m);
  virtual KytStatus lock();   // the rep's lock function with its lock data
  virtual KytStatus unlock(); // the rep's unlock function with its lock data

  // Hands m to the channel (setCurrent with its rep), which owns it from
  // now on also when it refuses it; m becomes null. A null m does nothing.
  KytStatus post(Measurement *&m);
  // A new measurement (the caller owns it) with a copy of the current one;
  // empty when there is none. Null only when memory runs out.
  Measurement *snapshot();

  ChannelRep *getRep() const { return rep_; }

protected:
  ChannelRep *rep_ = nullptr;
};

// The channel a controller makes for each id: it keeps the measurement last
// posted under a KytMutex of its own.
class ContinuousChannel : public Channel {
public:
  // status: 0, or KYT__CORE_E_MEMORY when the channel's lock cannot be made.
  ContinuousChannel(KytStatus &status, int32_t id);
  // Lets the current measurement go and destroys the lock.
  ~ContinuousChannel() override;
  // Under the lock: lets the current measurement go, makes m current. A
  // lock failure is returned (and m is let go).
  KytStatus setCurrent(MeasurementRep *m) override;
  // Under the lock: KYT__CORE_E_MEMORY without a destination, without a
  // current measurement, or when a String's text cannot be copied (the
  // destination is then left as it was).
  KytStatus readCurrent(MeasurementRep *m) override;

private:
  MeasurementRep *current_ = nullptr;
  ChannelRep own_;
};

// What a controller hands out when it cannot give a real channel: posts are
// let go at once, reads leave the destination as it was, the values read 0;
// every operation succeeds.
class NullChannel : public Channel {
public:
  NullChannel();
  ~NullChannel() override;
  KytStatus getSecondValue(int32_t &value) override;
  KytStatus getId(int32_t &id) override;
  KytStatus setCurrent(MeasurementRep *m) override;
  KytStatus readCurrent(MeasurementRep *m) override;

private:
  ChannelRep own_;
};

// ---- the controller ---------------------------------------------------------------

typedef KytStatus (*ControllerClientFunction)(void *clientData);

struct ControllerRep {
  ProgressLockFunction lock;       // default: acquire the KytMutex in lockData
  ProgressLockFunction unlock;     // default: release it
  void *lockData;                  // default: the controller's own KytMutex, made on first need
  ControllerClientFunction client; // may be null
  void *clientData;
  int32_t state;        // 0 to 3; 3 once the controller is being destroyed
  ChannelRep *channels; // newest first
};

// The meeting point of publisher and reader: a state 0 to 3 that either side
// sets and reads (1 and 2 mean what its users agree on), a client callback,
// and channels found by id. The controller owns its channels and its lock.
class Controller {
public:
  // status: the status of setting state 0 (the lock is made on the way).
  Controller(KytStatus &status, ControllerClientFunction client, void *clientData);
  // A controller on another's rep: it shares that rep (lock, state and
  // channel list) and borrows it, so it destroys neither the channels nor
  // the lock; the rep's owner must outlive it.
  explicit Controller(ControllerRep &rep);
  Controller(const Controller &) = delete;
  Controller &operator=(const Controller &) = delete;
  // The owner: destroys every channel, sets state 3, destroys the lock.
  ~Controller();

  // The rep's lock or unlock function with the lock data, made first if
  // there is none (KYT__CORE_E_MEMORY when it cannot be made).
  KytStatus lock();
  KytStatus unlock();

  // Under the lock. A state outside 0 to 3 is a caller error: assertion
  // hook, KYT__CORE_E_INVALIDARG, nothing stored.
  KytStatus setState(int32_t state);
  KytStatus inqState(int32_t &state);
  KytStatus setStateOne() { return setState(1); }
  bool isStateOne(); // false also when the state cannot be read
  KytStatus resetState();
  // The client function's status; KYT__CORE_E_EXCEPTION without one.
  KytStatus invokeCallback();

  // The newest channel with that id, or null. Takes no lock: call it under
  // the controller's lock (getChannel does).
  Channel *findChannel(int32_t id);
  // Puts the channel at the head of the list; takes no lock either.
  KytStatus addChannel(Channel *channel);
  // The channel with that id, made on first request; when none can be had,
  // the controller's NullChannel. Never null.
  Channel *getChannel(int32_t id);
  // Under the lock: destroys the newest channel, or all of them.
  KytStatus deleteFirstChannel();
  KytStatus deleteAllChannels();

  ControllerRep *getRep() { return rep_; }

private:
  KytStatus ensureLock();
  KytStatus callLock(ProgressLockFunction function);
  void deleteFirst();
  KytStatus deleteAll();

  ControllerRep own_;
  ControllerRep *rep_;
  bool borrowed_;
  NullChannel null_;
};

#endif
