// Command files in threads of their own (THREAD, WAITTHREAD) and the
// process-wide region that lets them exclude each other (MUTEXREGION).
#include "cmd/cmdint.h"

#include <kyt/os.h>
#include <kyt/progress.h>

#include <stdio.h>
#include <string.h>

using namespace kyt::detail::cmd;

namespace {

// A thread THREAD started: kept in the instance's thread table (keyed by
// the object's address) until WAITTHREAD or CMDwaitThreads waits for it. Its
// controller lives as long as the thread object: the thread reaches it
// through getController until it ends.
struct StartedThread {
  KytThread *thread;
  Controller *controller;
};

void threadKey(const void *thread, char *key, size_t size) {
  snprintf(key, size, "%p", thread);
}

// Waits for the thread and destroys its object, then its controller.
void finish(StartedThread *started) {
  delete started->thread;
  delete started->controller;
  delete started;
}

// Deletes the clone when its thread's body leaves, also by a cancel.
struct CloneHold {
  CmdInstance *clone;
  ~CloneHold() { CMDdelete(clone); }
};

// The body of a THREAD: the loop on the clone, which goes with it.
int32_t threadBody(void *arg) {
  CloneHold hold{(CmdInstance *)arg};
  CMDloop(hold.clone);
  CMDprint(hold.clone, "Done.\n");
  return 0;
}

// Clears every entry of table that holds value (the table must not change
// during a walk, so each is cleared after its own walk).
void forget(SymbolTable *table, const void *value) {
  for (bool again = true; again;) {
    again = false;
    StpCursor cursor;
    const char *key;
    void *held;
    STPwalkFirst(table, &cursor);
    while (!again && STPwalkNext(table, &cursor, &key, &held))
      if (held == value) {
        STPinsert(table, key, nullptr);
        again = true;
      }
  }
}

// Clears every instance entry that holds the current instance.
void deleteInstanceEntries(CmdInstance *in) {
  void *current = in->currentInstance;
  StpCursor cursor;
  const char *key;
  void *value;
  bool named = false;
  STPwalkFirst(in->instances, &cursor);
  while (STPwalkNext(in->instances, &cursor, &key, &value))
    if (value == current) {
      CMDprintLine(in, "Deleting instance %s and making #0 current.", key);
      named = true;
    }
  if (!named) CMDprintLine(in, "Deleting instance %s and making #0 current.", "#BOGUS!!");
  in->currentInstance = nullptr;
  if (current) forget(in->instances, current);
}

} // namespace

namespace kyt::detail::cmd {

void threadCommand(CmdInstance *in) {
  CmdArgs &a = in->args;
  if (!promptIfEmpty(in, 1, "Choose a command file: ") ||
      !promptIfEmpty(in, 2, "Choose a transcript output file: "))
    return;
  size_t n = strlen(a.arguments[2]) + strlen(a.arguments[3]) + 2;
  char *path = (char *)OSalloc(n);
  if (!path) return;
  strcpy(path, a.arguments[2]);
  if (a.arguments[3][0]) {
    strcat(path, OS_DIR_SEP_STR);
    strcat(path, a.arguments[3]);
  }
  CmdInstance *clone = CMDclone(in, a.arguments[1]);
  if (!clone) {
    CMDprintLine(in, "Unable to create CMD instance '%s'.", a.arguments[1]);
    OSfree(path);
    return;
  }
  clone->transcript = OSfopen(path, "w");
  if (!clone->transcript) CMDprintLine(in, "Unable to open transcript file '%s'.", path);
  OSfree(path);
  clone->quiet = 1;

  KytStatus status = 0;
  Controller *controller = kyt::detail::newObject<Controller>(status, nullptr, nullptr);
  if (!controller || status < 0) {
    CMDprintLine(in, "Controller of thread creation failure");
    delete controller;
    CMDdelete(clone);
    return;
  }
  StartedThread *started = kyt::detail::newObject<StartedThread>();
  KytThread *thread =
      started ? new (std::nothrow) KytThread(status, controller, threadBody, clone) : nullptr;
  char key[32];
  threadKey(thread, key, sizeof key);
  // Whole before it joins the table: CMDwaitThreads may take it from there.
  if (started) *started = StartedThread{thread, controller};
  if (!thread || status < 0 || !STPinsert(in->threads, key, started)) {
    bool running = thread && status >= 0;
    CMDprintLine(in, "Thread creation failure");
    // A thread that did start owns its clone; the object waits for it.
    if (!running) CMDdelete(clone);
    delete thread;
    delete controller;
    delete started;
    return;
  }
  CMDstoreResult(in, thread);
}

void waitThreadCommand(CmdInstance *in) {
  void *current = in->currentInstance;
  char key[32];
  threadKey(current, key, sizeof key);
  StartedThread *started = current ? (StartedThread *)STPlookup(in->threads, key) : nullptr;
  if (current && !started) {
    // Something a registered command stored: not ours to destroy.
    CMDprintLine(in, "The current instance is not a thread started by THREAD.");
    return;
  }
  deleteInstanceEntries(in);
  if (!started) return;
  STPinsert(in->threads, key, nullptr);
  finish(started);
}

void regionCommand(CmdInstance *in, bool enter) {
  if (enter) {
    // The region lock is a plain mutex: a second entry by its holder would
    // never return.
    if (in->holdsRegion) {
      CMDprintLine(in, "MUTEXREGION: this instance already holds the region.");
      return;
    }
    if (regionLock().acquire() >= 0) in->holdsRegion = 1;
  } else if (!CMDreleaseRegion(in)) {
    CMDprintLine(in, "ENDMUTEXREGION: this instance does not hold the region.");
  }
}

} // namespace kyt::detail::cmd

extern "C" {

int CMDreleaseRegion(CmdInstance *instance) {
  if (!instance || !instance->holdsRegion) return 0;
  instance->holdsRegion = 0;
  regionLock().release();
  return 1;
}

int CMDwaitThreads(CmdInstance *instance) {
  if (!instance) return 0;
  CMDreleaseRegion(instance);
  int waited = 0;
  for (;;) {
    StpCursor cursor;
    const char *key;
    void *value = nullptr;
    STPwalkFirst(instance->threads, &cursor);
    while (STPwalkNext(instance->threads, &cursor, &key, &value) && !value) {
    }
    if (!value) break;
    StartedThread *started = (StartedThread *)value;
    STPinsert(instance->threads, key, nullptr);
    forget(instance->instances, started->thread);
    if (instance->currentInstance == started->thread) instance->currentInstance = nullptr;
    finish(started);
    waited++;
  }
  return waited;
}

} // extern "C"
