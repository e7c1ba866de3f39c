// Commands of the threads and their progress: worker threads that count
// through their steps and post each as a ratio on channel 1 of their
// controller; their list, cancel, suspend, resume and join; and the
// channels of a worker's controller (post, snapshot).
#include "corvane.h"

#include <kyt/os.h>
#include <kyt/progress.h>
#include <kyt/threads.h>

#include <atomic>
#include <string.h>

namespace corvane {
namespace {

const int32_t kProgressChannel = 1;

// A worker: its controller lives as long as its thread object.
struct Worker {
  Controller *controller = nullptr;
  KytThread *thread = nullptr;
  int32_t steps = 0;
  int delayMs = 0;
  std::atomic<int32_t> done{0};
  std::atomic<bool> suspendAsked{false};
  // A suspend was asked by a command and no resume or cancel has followed:
  // a join would wait for ever.
  std::atomic<bool> held{false};
};

const char *const kStateNames[] = {"unknown", "running", "suspended", "cancelling", "finished"};

int32_t workerBody(void *arg) {
  Worker *w = (Worker *)arg;
  Channel *channel = w->controller->getChannel(kProgressChannel);
  for (int32_t i = 1; i <= w->steps; i++) {
    if (w->suspendAsked.exchange(false)) KytThread::suspendCurrent();
    KytThread::testCancel();
    if (w->delayMs) OSdelay(0, w->delayMs);
    Measurement *m = new (std::nothrow) Measurement(i, w->steps);
    channel->post(m);
    w->done = i;
  }
  return w->steps;
}

// Ends a worker that is still running (a suspended one is woken to see the
// cancel), waits for it, and frees it with its controller.
void releaseWorker(void *object, void *) {
  Worker *w = (Worker *)object;
  if (w->thread) {
    w->thread->cancel();
    w->thread->resume();
    delete w->thread;
  }
  delete w->controller;
  delete w;
}

// The current worker; null (after a message) when it is none.
Worker *currentWorker(CmdArgs *args) { return (Worker *)currentObject(args, KIND_WORKER); }

// spawn steps [delay-ms] [suspended]: a worker thread, left for #n.
int spawnCommand(CmdArgs *args) {
  long steps, delay = 0;
  if (!need(args, 1) || !numberIn(args, 1, 0, 1000000, "number of steps", &steps)) return 1;
  if (args->count > 2 && !numberIn(args, 2, 0, 1000, "delay", &delay)) return 1;
  Worker *w = new (std::nothrow) Worker;
  if (!w) {
    setRc(args, "failed");
    return 1;
  }
  w->steps = (int32_t)steps;
  w->delayMs = (int)delay;
  w->suspendAsked = strcmp(arg(args, 3), "suspended") == 0;
  w->held = w->suspendAsked.load();
  KytStatus s = 0;
  w->controller = new (std::nothrow) Controller(s, nullptr, nullptr);
  if (w->controller && s >= 0) w->thread = new (std::nothrow) KytThread(s, w->controller, workerBody, w);
  if (!w->controller || !w->thread || s < 0) {
    char text[64];
    CMDprintLine(args->instance, "spawn: no thread (%s).",
                 statusText(s < 0 ? s : KYT__CORE_E_MEMORY, text, sizeof text));
    setRcStatus(args, s < 0 ? s : KYT__CORE_E_MEMORY);
    delete w->thread;
    delete w->controller;
    delete w;
    return 1;
  }
  CMDprintLine(args->instance, "Worker of %ld steps started.", steps);
  setRc(args, "0");
  storeObject(args, KIND_WORKER, w);
  return 1;
}

// workers: the number of workers and the state of the current one.
int workersCommand(CmdArgs *args) {
  CMDprintLine(args->instance, "Workers: %d.", objectCount(KIND_WORKER));
  void *current = CMDcurrentInstance(args->instance);
  setRcNumber(args, objectCount(KIND_WORKER));
  if (!current) return 1;
  if (Worker *w = currentWorker(args)) {
    int state = w->thread->getState();
    CMDprintLine(args->instance, "Current worker: %s, step %ld of %ld.",
                 kStateNames[state >= 0 && state <= 4 ? state : 0], (long)w->done.load(),
                 (long)w->steps);
    setRc(args, kStateNames[state >= 0 && state <= 4 ? state : 0]);
  }
  return 1;
}

// cancel: marks the current worker; it stops at its next step.
int cancelCommand(CmdArgs *args) {
  Worker *w = currentWorker(args);
  if (!w) return 1;
  w->held = false;
  setRcStatus(args, w->thread->cancel());
  return 1;
}

// suspend: the current worker waits, before its next step, for resume.
int suspendCommand(CmdArgs *args) {
  Worker *w = currentWorker(args);
  if (!w) return 1;
  w->held = true;
  w->suspendAsked = true;
  setRc(args, "0");
  return 1;
}

// resume: wakes the current worker (a resume before it suspends is kept).
int resumeCommand(CmdArgs *args) {
  Worker *w = currentWorker(args);
  if (!w) return 1;
  w->held = false;
  setRcStatus(args, w->thread->resume());
  return 1;
}

// join: waits for the current worker; its exit value (the steps it made, or
// the status of its cancel).
int joinCommand(CmdArgs *args) {
  Worker *w = currentWorker(args);
  if (!w) return 1;
  if (w->held) {
    CMDprintLine(args->instance, "join: the worker is suspended; resume or cancel it first.");
    setRc(args, "suspended");
    return 1;
  }
  KytStatus s = w->thread->join();
  int32_t value = w->thread->getExitValue();
  char text[64];
  if (s < 0)
    CMDprintLine(args->instance, "join: %s", statusText(s, text, sizeof text));
  else if (value < 0)
    CMDprintLine(args->instance, "Worker ended: %s.", statusText(value, text, sizeof text));
  else
    CMDprintLine(args->instance, "Worker ended after %ld steps.", (long)value);
  if (s < 0)
    setRcStatus(args, s);
  else if (value < 0)
    setRcStatus(args, value);
  else
    setRcNumber(args, value);
  return 1;
}

// The channel of argument index (channel 1 without one) of the current
// worker's controller.
Channel *channelOf(CmdArgs *args, int index, int32_t *id) {
  Worker *w = currentWorker(args);
  if (!w) return nullptr;
  *id = args->count > index ? (int32_t)args->numbers[index] : kProgressChannel;
  return w->controller->getChannel(*id);
}

// channel [id]: the channel's id and second value.
int channelCommand(CmdArgs *args) {
  int32_t id;
  Channel *channel = channelOf(args, 1, &id);
  if (!channel) return 1;
  int32_t got = 0, second = 0;
  channel->getId(got);
  channel->getSecondValue(second);
  CMDprintLine(args->instance, "Channel %ld: id %ld, second value %ld.", (long)id, (long)got,
               (long)second);
  setRcNumber(args, got);
  return 1;
}

// post id n [m] | post id text...: an odometer reading n, a ratio n/m, or a
// text on a channel of the current worker's controller.
int postCommand(CmdArgs *args) {
  if (!need(args, 2)) return 1;
  int32_t id;
  Channel *channel = channelOf(args, 1, &id);
  if (!channel) return 1;
  long n, m;
  Measurement *reading;
  char text[1024];
  if (parseNumber(arg(args, 2), &n) && args->count <= 4 &&
      (args->count < 4 || parseNumber(arg(args, 3), &m)))
    reading = args->count < 4 ? new (std::nothrow) Measurement((int32_t)n)
                              : new (std::nothrow) Measurement((int32_t)n, (int32_t)m);
  else
    reading = new (std::nothrow) Measurement(rest(args, 2, text, sizeof text));
  setRcStatus(args, reading ? channel->post(reading) : KYT__CORE_E_MEMORY);
  return 1;
}

// snapshot [id]: a copy of a channel's current reading.
int snapshotCommand(CmdArgs *args) {
  int32_t id;
  Channel *channel = channelOf(args, 1, &id);
  if (!channel) return 1;
  Measurement *seen = channel->snapshot();
  const MeasurementRep *rep = seen ? seen->getRep() : nullptr;
  char text[64];
  switch (rep ? rep->kind : -1) {
  case Measurement::Odometer:
    CMDprintLine(args->instance, "Channel %ld: count %ld.", (long)id, (long)rep->value.number);
    snprintf(text, sizeof text, "%ld", (long)rep->value.number);
    break;
  case Measurement::Ratio:
    CMDprintLine(args->instance, "Channel %ld: %ld of %ld.", (long)id, (long)rep->value.number,
                 (long)rep->m);
    snprintf(text, sizeof text, "%ld/%ld", (long)rep->value.number, (long)rep->m);
    break;
  case Measurement::String:
    CMDprintLine(args->instance, "Channel %ld: '%s'.", (long)id,
                 rep->value.text ? rep->value.text : "");
    snprintf(text, sizeof text, "text");
    break;
  default:
    CMDprintLine(args->instance, "Channel %ld: no reading.", (long)id);
    snprintf(text, sizeof text, "empty");
    break;
  }
  setRc(args, text);
  delete seen;
  return 1;
}

struct Registration {
  Registration() { setRelease(KIND_WORKER, releaseWorker); }
} registration;

} // namespace

const Command threadCommands[] = {
    {"spawn", spawnCommand, "spawn steps [delay-ms [suspended]]"},
    {"workers", workersCommand, "workers"},
    {"cancel", cancelCommand, "cancel (the current worker)"},
    {"suspend", suspendCommand, "suspend (the current worker, at its next step)"},
    {"resume", resumeCommand, "resume (the current worker)"},
    {"join", joinCommand, "join (the current worker)"},
    {"channel", channelCommand, "channel [id] (of the current worker's controller)"},
    {"post", postCommand, "post id n [m] | post id text..."},
    {"snapshot", snapshotCommand, "snapshot [id]"},
    {nullptr, nullptr, nullptr},
};

} // namespace corvane
