// Run loops. One process-wide mutex (gLock) guards the structure of every run loop: modes,
// their items and the common-mode lists. It is never held while a callout runs: each pass
// takes a retained snapshot of the items it needs and runs them unlocked. Signalling a
// source, stopping and waking are lock-free atomics, so other threads never wait for a
// run loop that is busy in a callout.
#include "CFStringImpl.h"
#include "RunLoopWaker.h"

#include <CoreFoundation/CFRunLoop.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace kx::cf;

struct __CFRunLoopSource;
struct __CFRunLoopTimer;
struct __CFRunLoopObserver;

namespace {

std::mutex gLock;

struct Mode {
  std::vector<__CFRunLoopSource*> sources;  // each holds a reference
  std::vector<__CFRunLoopTimer*> timers;
  std::vector<__CFRunLoopObserver*> observers;
  bool empty() const { return sources.empty() && timers.empty(); }
};

template <typename T>
bool contains(const std::vector<T*>& items, const T* item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Removes item from items; true when it was there (its reference moves to `released`).
template <typename T>
bool removeFrom(std::vector<T*>& items, T* item, std::vector<CFTypeRef>& released) {
  auto it = std::find(items.begin(), items.end(), item);
  if (it == items.end()) return false;
  items.erase(it);
  released.push_back(item);
  return true;
}

void releaseAll(const std::vector<CFTypeRef>& refs) {
  for (CFTypeRef ref : refs) CFRelease(ref);
}

// Retained references released on scope exit, also while an exception unwinds.
template <typename T>
struct Snapshot {
  std::vector<T*> items;
  Snapshot() = default;
  Snapshot(const Snapshot&) = delete;
  ~Snapshot() {
    for (T* item : items) CFRelease(item);
  }
  void add(T* item) {
    CFRetain(item);
    items.push_back(item);
  }
};

}  // namespace

struct __CFRunLoop : Object {
  // A literal, not kCFRunLoopDefaultMode: the main run loop is made while the library is
  // still initialising its globals.
  __CFRunLoop() : Object(kTypeRunLoop) { commonModes.insert("kCFRunLoopDefaultMode"); }
  ~__CFRunLoop() override;
  std::string describe() const override { return "CFRunLoop"; }

  // All guarded by gLock.
  std::map<std::string, Mode> modes;
  std::set<std::string> commonModes;
  Mode commonItems;                       // items added to kCFRunLoopCommonModes
  std::vector<std::string> runningModes;  // one entry per active CFRunLoopRunInMode, innermost last

  RunLoopWaker waker;
  std::atomic<bool> stopRequested{false};  // set by any thread, consumed by the loop (acq_rel)
  std::atomic<bool> waiting{false};        // written by the loop's thread, read by any thread
};

struct __CFRunLoopSource : Object {
  __CFRunLoopSource() : Object(kTypeRunLoopSource) {}
  ~__CFRunLoopSource() override {
    if (context.release) context.release(context.info);
  }
  std::string describe() const override { return "CFRunLoopSource"; }
  CFIndex order = 0;
  CFRunLoopSourceContext context{};
  std::atomic<bool> signaled{false};  // release on signal, acq_rel when consumed
  std::atomic<bool> valid{true};
};

struct __CFRunLoopTimer : Object {
  __CFRunLoopTimer() : Object(kTypeRunLoopTimer) {}
  ~__CFRunLoopTimer() override { releaseInfo(); }
  std::string describe() const override { return "CFRunLoopTimer"; }
  void releaseInfo() {
    if (!infoReleased.exchange(true, std::memory_order_acq_rel) && context.release)
      context.release(context.info);
  }
  CFIndex order = 0;
  CFTimeInterval interval = 0;
  int64_t intervalNs = 0;
  CFRunLoopTimerCallBack callout = nullptr;
  CFRunLoopTimerContext context{};
  std::atomic<int64_t> fireNs{0};  // monotonic clock; any thread may reschedule
  std::atomic<bool> valid{true};
  std::atomic<bool> firing{false};
  std::atomic<bool> infoReleased{false};
  __CFRunLoop* runLoop = nullptr;  // guarded by gLock; the one run loop it is scheduled in
};

struct __CFRunLoopObserver : Object {
  __CFRunLoopObserver() : Object(kTypeRunLoopObserver) {}
  ~__CFRunLoopObserver() override { releaseInfo(); }
  std::string describe() const override { return "CFRunLoopObserver"; }
  void releaseInfo() {
    if (!infoReleased.exchange(true, std::memory_order_acq_rel) && context.release)
      context.release(context.info);
  }
  CFOptionFlags activities = 0;
  bool repeats = true;
  CFIndex order = 0;
  CFRunLoopObserverCallBack callout = nullptr;
  CFRunLoopObserverContext context{};
  std::atomic<bool> valid{true};
  std::atomic<bool> firing{false};
  std::atomic<bool> infoReleased{false};
};

extern "C" {
const CFRunLoopMode kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFRunLoopMode kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");
}

namespace {

std::vector<__CFRunLoop*> gRunLoops;  // every live run loop; guarded by gLock
__CFRunLoop* gMainRunLoop = nullptr;  // set once while the library loads, then read-only

__CFRunLoop* createRunLoop() {
  auto* rl = new __CFRunLoop;
  std::lock_guard<std::mutex> guard(gLock);
  gRunLoops.push_back(rl);
  return rl;
}

// Detaches every item of rl (caller holds gLock); their references go to `released`.
void detachAll(__CFRunLoop* rl, std::vector<CFTypeRef>& released) {
  auto drain = [&](Mode& mode) {
    for (auto* s : mode.sources) released.push_back(s);
    for (auto* t : mode.timers) {
      if (t->runLoop == rl) t->runLoop = nullptr;
      released.push_back(t);
    }
    for (auto* o : mode.observers) released.push_back(o);
    mode = Mode();
  };
  for (auto& [name, mode] : rl->modes) drain(mode);
  drain(rl->commonItems);
  rl->modes.clear();
}

// Owns the calling thread's run loop and tears it down when the thread exits.
struct ThreadRunLoop {
  __CFRunLoop* rl = nullptr;
  ~ThreadRunLoop() {
    if (!rl || rl == gMainRunLoop) return;
    std::vector<CFTypeRef> released;
    {
      std::lock_guard<std::mutex> guard(gLock);
      detachAll(rl, released);
    }
    releaseAll(released);
    CFRelease(rl);
  }
};

thread_local ThreadRunLoop tCurrent;

__CFRunLoop* currentRunLoop() {
  if (!tCurrent.rl) tCurrent.rl = createRunLoop();
  return tCurrent.rl;
}

// The thread that loads the library owns the main run loop.
__attribute__((constructor)) void createMainRunLoop() {
  gMainRunLoop = currentRunLoop();
  gMainRunLoop->makeImmortal();
}

__CFRunLoop* runLoop(CFRunLoopRef rl, const char* caller) {
  return as<__CFRunLoop>(rl, kTypeRunLoop, caller);
}

bool isCommon(const std::string& mode) { return mode == "kCFRunLoopCommonModes"; }

// Concrete modes an add or remove in `mode` touches (caller holds gLock).
std::vector<std::string> targetModes(__CFRunLoop* rl, const std::string& mode) {
  if (!isCommon(mode)) return {mode};
  return std::vector<std::string>(rl->commonModes.begin(), rl->commonModes.end());
}

int64_t absoluteToSteady(CFAbsoluteTime date) { return absoluteToSteadyNs(date); }

CFAbsoluteTime steadyToAbsolute(int64_t ns) { return steadyNsToAbsolute(ns); }

template <typename T>
void sortByOrder(std::vector<T*>& items) {
  std::stable_sort(items.begin(), items.end(), [](const T* a, const T* b) { return a->order < b->order; });
}

struct ScheduleCall {
  __CFRunLoopSource* source;
  __CFRunLoop* rl;
  std::string mode;
};

void callSchedule(const std::vector<ScheduleCall>& calls, bool cancel) {
  for (const auto& c : calls) {
    auto fn = cancel ? c.source->context.cancel : c.source->context.schedule;
    if (!fn) continue;
    CFStringRef mode = makeString(c.mode);
    fn(c.source->context.info, c.rl, mode);
    CFRelease(mode);
  }
}

// ---- sources, timers and observers: one way in and out of a mode ----
//
// The three kinds are kept in a mode the same way; Kind<T> names where a mode keeps them and
// what each kind adds: a source's schedule and cancel callouts run for every mode it joins or
// leaves, a timer belongs to one run loop at a time, and timers and observers let go of their
// info when they are invalidated.

template <typename T>
struct PlainKind {
  static bool mayJoin(T*, __CFRunLoop*) { return true; }
  static void joined(T*, __CFRunLoop*, const std::string&, std::vector<ScheduleCall>&) {}
  static void left(T*, __CFRunLoop*, const std::string&, std::vector<ScheduleCall>&) {}
  static void removed(T*, __CFRunLoop*) {}
  static void invalidated(T*) {}
  static void releaseInfo(T* item) { item->releaseInfo(); }
};

template <typename T>
struct Kind;

template <>
struct Kind<__CFRunLoopSource> : PlainKind<__CFRunLoopSource> {
  static constexpr CFTypeID type = kTypeRunLoopSource;
  static std::vector<__CFRunLoopSource*>& in(Mode& mode) { return mode.sources; }
  static void joined(__CFRunLoopSource* s, __CFRunLoop* rl, const std::string& mode,
                     std::vector<ScheduleCall>& calls) {
    calls.push_back({s, rl, mode});
  }
  static void left(__CFRunLoopSource* s, __CFRunLoop* rl, const std::string& mode,
                   std::vector<ScheduleCall>& calls) {
    calls.push_back({s, rl, mode});
  }
  static void releaseInfo(__CFRunLoopSource*) {}  // a source's info goes with the source
};

template <>
struct Kind<__CFRunLoopTimer> : PlainKind<__CFRunLoopTimer> {
  static constexpr CFTypeID type = kTypeRunLoopTimer;
  static std::vector<__CFRunLoopTimer*>& in(Mode& mode) { return mode.timers; }
  static bool mayJoin(__CFRunLoopTimer* t, __CFRunLoop* rl) {
    if (t->runLoop && t->runLoop != rl) {
      logError("CFRunLoopAddTimer: the timer is already scheduled in another run loop");
      return false;
    }
    t->runLoop = rl;
    return true;
  }
  // Free to join another run loop once it is in no mode of this one.
  static void removed(__CFRunLoopTimer* t, __CFRunLoop* rl) {
    bool stillScheduled = contains(rl->commonItems.timers, t);
    for (auto& [name, mode] : rl->modes) stillScheduled = stillScheduled || contains(mode.timers, t);
    if (!stillScheduled && t->runLoop == rl) t->runLoop = nullptr;
  }
  static void invalidated(__CFRunLoopTimer* t) { t->runLoop = nullptr; }
};

template <>
struct Kind<__CFRunLoopObserver> : PlainKind<__CFRunLoopObserver> {
  static constexpr CFTypeID type = kTypeRunLoopObserver;
  static std::vector<__CFRunLoopObserver*>& in(Mode& mode) { return mode.observers; }
};

// Adds item to mode unless it is there already (caller holds gLock); true when added.
template <typename T>
bool insertOnce(Mode& mode, T* item) {
  std::vector<T*>& items = Kind<T>::in(mode);
  if (contains(items, item)) return false;
  CFRetain(item);
  items.push_back(item);
  return true;
}

// Gives a new common mode the items already added to kCFRunLoopCommonModes (caller holds gLock).
template <typename T>
void joinCommonMode(__CFRunLoop* rl, const std::string& name, std::vector<ScheduleCall>& schedules) {
  for (T* item : Kind<T>::in(rl->commonItems))
    if (insertOnce(rl->modes[name], item)) Kind<T>::joined(item, rl, name, schedules);
}

// Removes a source, timer or observer from every mode of every run loop (caller holds gLock).
template <typename T>
void removeEverywhere(T* item, std::vector<CFTypeRef>& released, std::vector<ScheduleCall>& cancels) {
  for (__CFRunLoop* rl : gRunLoops) {
    for (auto& [name, mode] : rl->modes)
      if (removeFrom(Kind<T>::in(mode), item, released)) Kind<T>::left(item, rl, name, cancels);
    removeFrom(Kind<T>::in(rl->commonItems), item, released);
  }
}

// The checked arguments of an add, remove or contains call; empty when one is refused.
template <typename T>
struct Call {
  __CFRunLoop* rl = nullptr;
  T* item = nullptr;
  std::string mode;
  explicit operator bool() const { return rl && item; }
};

template <typename T>
Call<T> checkCall(CFRunLoopRef rlRef, CFTypeRef itemRef, CFRunLoopMode modeRef, const char* caller) {
  Call<T> call;
  __CFRunLoop* rl = runLoop(rlRef, caller);
  T* item = as<T>(itemRef, Kind<T>::type, caller);
  if (!rl || !item || !str(modeRef, caller)) return call;
  call.rl = rl;
  call.item = item;
  call.mode = textOf(modeRef);
  return call;
}

template <typename T>
void addItem(CFRunLoopRef rlRef, CFTypeRef itemRef, CFRunLoopMode modeRef, const char* caller) {
  const Call<T> c = checkCall<T>(rlRef, itemRef, modeRef, caller);
  if (!c) return;
  std::vector<ScheduleCall> schedules;
  {
    std::lock_guard<std::mutex> guard(gLock);
    // Checked under the lock: an invalidation either sees this add or prevents it.
    if (!c.item->valid.load(std::memory_order_acquire) || !Kind<T>::mayJoin(c.item, c.rl)) return;
    if (isCommon(c.mode)) insertOnce(c.rl->commonItems, c.item);
    for (const std::string& target : targetModes(c.rl, c.mode))
      if (insertOnce(c.rl->modes[target], c.item)) Kind<T>::joined(c.item, c.rl, target, schedules);
  }
  callSchedule(schedules, false);
  c.rl->waker.wake();
}

template <typename T>
void removeItem(CFRunLoopRef rlRef, CFTypeRef itemRef, CFRunLoopMode modeRef, const char* caller) {
  const Call<T> c = checkCall<T>(rlRef, itemRef, modeRef, caller);
  if (!c) return;
  CFRetain(c.item);  // the removals below may drop the last other reference
  std::vector<CFTypeRef> released;
  std::vector<ScheduleCall> cancels;
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (isCommon(c.mode)) removeFrom(Kind<T>::in(c.rl->commonItems), c.item, released);
    for (const std::string& target : targetModes(c.rl, c.mode)) {
      auto it = c.rl->modes.find(target);
      if (it != c.rl->modes.end() && removeFrom(Kind<T>::in(it->second), c.item, released))
        Kind<T>::left(c.item, c.rl, target, cancels);
    }
    Kind<T>::removed(c.item, c.rl);
  }
  callSchedule(cancels, true);
  releaseAll(released);
  CFRelease(c.item);
}

template <typename T>
bool containsItem(CFRunLoopRef rlRef, CFTypeRef itemRef, CFRunLoopMode modeRef, const char* caller) {
  const Call<T> c = checkCall<T>(rlRef, itemRef, modeRef, caller);
  if (!c) return false;
  std::lock_guard<std::mutex> guard(gLock);
  if (isCommon(c.mode)) return contains(Kind<T>::in(c.rl->commonItems), c.item);
  auto it = c.rl->modes.find(c.mode);
  return it != c.rl->modes.end() && contains(Kind<T>::in(it->second), c.item);
}

template <typename T>
void invalidateItem(CFTypeRef itemRef, const char* caller) {
  T* item = as<T>(itemRef, Kind<T>::type, caller);
  if (!item || !item->valid.exchange(false, std::memory_order_acq_rel)) return;
  CFRetain(item);  // the removals below may drop the last other reference
  std::vector<CFTypeRef> released;
  std::vector<ScheduleCall> cancels;
  {
    std::lock_guard<std::mutex> guard(gLock);
    removeEverywhere(item, released, cancels);
    Kind<T>::invalidated(item);
  }
  callSchedule(cancels, true);
  releaseAll(released);
  Kind<T>::releaseInfo(item);
  CFRelease(item);
}

template <typename T>
bool isValid(CFTypeRef itemRef, const char* caller) {
  T* item = as<T>(itemRef, Kind<T>::type, caller);
  return item && item->valid.load(std::memory_order_acquire);
}

// ---- one run ----

// Runs observers of `mode` interested in `activity`.
void notifyObservers(__CFRunLoop* rl, const std::string& mode, CFRunLoopActivity activity) {
  Snapshot<__CFRunLoopObserver> due;
  {
    std::lock_guard<std::mutex> guard(gLock);
    auto it = rl->modes.find(mode);
    if (it == rl->modes.end() || it->second.observers.empty()) return;
    for (auto* o : it->second.observers)
      if ((o->activities & activity) && o->valid.load(std::memory_order_acquire)) due.add(o);
  }
  sortByOrder(due.items);
  for (auto* o : due.items) {
    // An observer does not run again inside its own callout (a nested run in this mode).
    if (!o->valid.load(std::memory_order_acquire) || o->firing.exchange(true, std::memory_order_acq_rel))
      continue;
    struct Done {
      __CFRunLoopObserver* o;
      ~Done() {
        o->firing.store(false, std::memory_order_release);
        if (!o->repeats) CFRunLoopObserverInvalidate(o);
      }
    } done{o};
    if (o->callout) o->callout(o, activity, o->context.info);
  }
}

// Fires the timers of `mode` that are due.
void fireTimers(__CFRunLoop* rl, const std::string& mode) {
  Snapshot<__CFRunLoopTimer> due;
  const int64_t now = steadyNowNs();
  {
    std::lock_guard<std::mutex> guard(gLock);
    auto it = rl->modes.find(mode);
    if (it == rl->modes.end()) return;
    for (auto* t : it->second.timers)
      if (t->valid.load(std::memory_order_acquire) && t->fireNs.load(std::memory_order_acquire) <= now)
        due.add(t);
  }
  std::stable_sort(due.items.begin(), due.items.end(),
                   [](const __CFRunLoopTimer* a, const __CFRunLoopTimer* b) {
                     const int64_t fa = a->fireNs.load(std::memory_order_relaxed),
                                   fb = b->fireNs.load(std::memory_order_relaxed);
                     return fa != fb ? fa < fb : a->order < b->order;
                   });
  for (auto* t : due.items) {
    int64_t fire = t->fireNs.load(std::memory_order_acquire);
    // An earlier callout may have invalidated or rescheduled it; a timer does not fire
    // again inside its own callout.
    if (!t->valid.load(std::memory_order_acquire) || fire > now) continue;
    if (t->firing.exchange(true, std::memory_order_acq_rel)) continue;
    int64_t next = kDistantFutureNs;
    if (t->intervalNs > 0) {
      // Skip the fires it missed: the next one is the first on the grid after now.
      const int64_t behind = (now - fire) / t->intervalNs + 1;
      next = fire + behind * t->intervalNs;
    }
    t->fireNs.compare_exchange_strong(fire, next, std::memory_order_acq_rel);
    struct Done {
      __CFRunLoopTimer* t;
      ~Done() {
        t->firing.store(false, std::memory_order_release);
        // A one-shot timer is spent unless its callout gave it a new date.
        if (t->intervalNs <= 0 && t->fireNs.load(std::memory_order_acquire) >= kDistantFutureNs)
          CFRunLoopTimerInvalidate(t);
      }
    } done{t};
    if (t->callout) t->callout(t, t->context.info);
  }
}

// Performs the signalled sources of `mode`; true when any ran.
bool performSources(__CFRunLoop* rl, const std::string& mode) {
  Snapshot<__CFRunLoopSource> ready;
  {
    std::lock_guard<std::mutex> guard(gLock);
    auto it = rl->modes.find(mode);
    if (it == rl->modes.end()) return false;
    for (auto* s : it->second.sources)
      if (s->signaled.load(std::memory_order_acquire) && s->valid.load(std::memory_order_acquire))
        ready.add(s);
  }
  sortByOrder(ready.items);
  bool handled = false;
  for (auto* s : ready.items) {
    if (!s->valid.load(std::memory_order_acquire) || !s->signaled.exchange(false, std::memory_order_acq_rel))
      continue;
    handled = true;
    if (s->context.perform) s->context.perform(s->context.info);
  }
  return handled;
}

// Earliest due time of the mode's timers, and whether a source is already signalled.
void pendingWork(__CFRunLoop* rl, const std::string& mode, int64_t* nextTimerNs, bool* signaled,
                 bool* empty) {
  *nextTimerNs = kDistantFutureNs;
  *signaled = false;
  std::lock_guard<std::mutex> guard(gLock);
  auto it = rl->modes.find(mode);
  *empty = it == rl->modes.end() || it->second.empty();
  if (it == rl->modes.end()) return;
  for (auto* t : it->second.timers)
    if (t->valid.load(std::memory_order_acquire) && !t->firing.load(std::memory_order_acquire))
      *nextTimerNs = std::min(*nextTimerNs, t->fireNs.load(std::memory_order_acquire));
  for (auto* s : it->second.sources)
    if (s->signaled.load(std::memory_order_acquire)) *signaled = true;
}

bool modeIsEmpty(__CFRunLoop* rl, const std::string& mode) {
  std::lock_guard<std::mutex> guard(gLock);
  auto it = rl->modes.find(mode);
  return it == rl->modes.end() || it->second.empty();
}

CFRunLoopRunResult run(CFRunLoopMode modeRef, CFTimeInterval seconds, bool returnAfterSourceHandled,
                       bool waitWhenEmpty) {
  __CFRunLoop* rl = currentRunLoop();
  if (!str(modeRef, "CFRunLoopRunInMode")) return kCFRunLoopRunFinished;
  const std::string mode = textOf(modeRef);
  if (isCommon(mode)) return kCFRunLoopRunFinished;  // a pseudo-mode: nothing runs "in" it
  if (!waitWhenEmpty && modeIsEmpty(rl, mode)) return kCFRunLoopRunFinished;

  if (!(seconds > 0)) seconds = 0;  // also NaN
  // The timeout is real time; timer dates are on the run loop's clock, which may be driven.
  const int64_t start = monotonicNowNs();
  const int64_t deadline = seconds >= 1e9 ? kDistantFutureNs : start + static_cast<int64_t>(seconds * 1e9);

  {
    std::lock_guard<std::mutex> guard(gLock);
    rl->runningModes.push_back(mode);
  }
  struct PopMode {
    __CFRunLoop* rl;
    ~PopMode() {
      rl->waiting.store(false, std::memory_order_release);
      std::lock_guard<std::mutex> guard(gLock);
      rl->runningModes.pop_back();
    }
  } popMode{rl};

  notifyObservers(rl, mode, kCFRunLoopEntry);
  CFRunLoopRunResult result = 0;
  while (result == 0) {
    const uint32_t ticket = rl->waker.ticket();
    notifyObservers(rl, mode, kCFRunLoopBeforeTimers);
    fireTimers(rl, mode);
    notifyObservers(rl, mode, kCFRunLoopBeforeSources);
    const bool handled = performSources(rl, mode);

    int64_t nextTimer;
    bool signaled, empty;
    pendingWork(rl, mode, &nextTimer, &signaled, &empty);
    const int64_t now = monotonicNowNs();
    if (handled && returnAfterSourceHandled)
      result = kCFRunLoopRunHandledSource;
    else if (rl->stopRequested.exchange(false, std::memory_order_acq_rel))
      result = kCFRunLoopRunStopped;
    else if (empty && !waitWhenEmpty)
      result = kCFRunLoopRunFinished;
    else if (now >= deadline)
      result = kCFRunLoopRunTimedOut;
    if (result != 0 || signaled || nextTimer <= steadyNowNs()) continue;

    notifyObservers(rl, mode, kCFRunLoopBeforeWaiting);
    // Observers may have added work; a wake since the ticket ends the wait at once.
    pendingWork(rl, mode, &nextTimer, &signaled, &empty);
    if (!signaled) {
      rl->waiting.store(true, std::memory_order_release);
      rl->waker.wait(ticket, std::min(deadline - monotonicNowNs(), nextTimer - steadyNowNs()));
      rl->waiting.store(false, std::memory_order_release);
    }
    notifyObservers(rl, mode, kCFRunLoopAfterWaiting);
  }
  notifyObservers(rl, mode, kCFRunLoopExit);
  return result;
}

}  // namespace

__CFRunLoop::~__CFRunLoop() {
  std::vector<CFTypeRef> released;
  {
    std::lock_guard<std::mutex> guard(gLock);
    gRunLoops.erase(std::remove(gRunLoops.begin(), gRunLoops.end(), this), gRunLoops.end());
    detachAll(this, released);
  }
  releaseAll(released);
}

extern "C" {

CFTypeID CFRunLoopGetTypeID(void) { return kTypeRunLoop; }

CFRunLoopRef CFRunLoopGetCurrent(void) { return currentRunLoop(); }

CFRunLoopRef CFRunLoopGetMain(void) { return gMainRunLoop; }

CFRunLoopMode CFRunLoopCopyCurrentMode(CFRunLoopRef rlRef) {
  __CFRunLoop* rl = runLoop(rlRef, "CFRunLoopCopyCurrentMode");
  if (!rl) return nullptr;
  std::lock_guard<std::mutex> guard(gLock);
  return rl->runningModes.empty() ? nullptr : makeString(rl->runningModes.back());
}

void CFRunLoopAddCommonMode(CFRunLoopRef rlRef, CFRunLoopMode modeRef) {
  __CFRunLoop* rl = runLoop(rlRef, "CFRunLoopAddCommonMode");
  if (!rl || !str(modeRef, "CFRunLoopAddCommonMode")) return;
  const std::string name = textOf(modeRef);
  if (isCommon(name)) return;
  std::vector<ScheduleCall> schedules;
  {
    std::lock_guard<std::mutex> guard(gLock);
    if (!rl->commonModes.insert(name).second) return;
    joinCommonMode<__CFRunLoopSource>(rl, name, schedules);
    joinCommonMode<__CFRunLoopTimer>(rl, name, schedules);
    joinCommonMode<__CFRunLoopObserver>(rl, name, schedules);
  }
  callSchedule(schedules, false);
  rl->waker.wake();
}

void CFRunLoopRun(void) {
  for (;;) {
    const CFRunLoopRunResult result = CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1e10, false);
    if (result == kCFRunLoopRunStopped || result == kCFRunLoopRunFinished) return;
  }
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds,
                                      Boolean returnAfterSourceHandled) {
  return run(mode, seconds, returnAfterSourceHandled, false);
}

CFRunLoopRunResult KXRunLoopRunInModeWaiting(CFRunLoopMode mode, CFTimeInterval seconds,
                                             Boolean returnAfterSourceHandled) {
  return run(mode, seconds, returnAfterSourceHandled, true);
}

void CFRunLoopStop(CFRunLoopRef rlRef) {
  __CFRunLoop* rl = static_cast<__CFRunLoop*>(rlRef);
  if (!rl) return;
  rl->stopRequested.store(true, std::memory_order_release);
  rl->waker.wake();
}

void CFRunLoopWakeUp(CFRunLoopRef rlRef) {
  if (auto* rl = static_cast<__CFRunLoop*>(rlRef)) rl->waker.wake();
}

Boolean CFRunLoopIsWaiting(CFRunLoopRef rlRef) {
  auto* rl = static_cast<__CFRunLoop*>(rlRef);
  return rl && rl->waiting.load(std::memory_order_acquire);
}

// ---- sources ----

CFTypeID CFRunLoopSourceGetTypeID(void) { return kTypeRunLoopSource; }

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex order, CFRunLoopSourceContext* context) {
  if (!context || context->version != 0) {
    logError("CFRunLoopSourceCreate: only version-0 sources are supported");
    return nullptr;
  }
  auto* s = new __CFRunLoopSource;
  s->order = order;
  s->context = *context;
  if (context->retain) s->context.info = const_cast<void*>(context->retain(context->info));
  return s;
}

CFIndex CFRunLoopSourceGetOrder(CFRunLoopSourceRef source) {
  auto* s = as<__CFRunLoopSource>(source, kTypeRunLoopSource, "CFRunLoopSourceGetOrder");
  return s ? s->order : 0;
}

void CFRunLoopSourceGetContext(CFRunLoopSourceRef source, CFRunLoopSourceContext* context) {
  auto* s = as<__CFRunLoopSource>(source, kTypeRunLoopSource, "CFRunLoopSourceGetContext");
  if (s && context) *context = s->context;
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  // No type check and no logging: this is called from real-time threads.
  if (auto* s = static_cast<__CFRunLoopSource*>(source)) s->signaled.store(true, std::memory_order_release);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  invalidateItem<__CFRunLoopSource>(source, "CFRunLoopSourceInvalidate");
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) {
  return isValid<__CFRunLoopSource>(source, "CFRunLoopSourceIsValid");
}

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  addItem<__CFRunLoopSource>(rl, source, mode, "CFRunLoopAddSource");
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  removeItem<__CFRunLoopSource>(rl, source, mode, "CFRunLoopRemoveSource");
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFRunLoopMode mode) {
  return containsItem<__CFRunLoopSource>(rl, source, mode, "CFRunLoopContainsSource");
}

// ---- observers ----

CFTypeID CFRunLoopObserverGetTypeID(void) { return kTypeRunLoopObserver; }

CFRunLoopObserverRef CFRunLoopObserverCreate(CFAllocatorRef, CFOptionFlags activities, Boolean repeats,
                                             CFIndex order, CFRunLoopObserverCallBack callout,
                                             CFRunLoopObserverContext* context) {
  auto* o = new __CFRunLoopObserver;
  o->activities = activities;
  o->repeats = repeats;
  o->order = order;
  o->callout = callout;
  if (context) {
    o->context = *context;
    if (context->retain) o->context.info = const_cast<void*>(context->retain(context->info));
  }
  return o;
}

void CFRunLoopObserverInvalidate(CFRunLoopObserverRef observer) {
  invalidateItem<__CFRunLoopObserver>(observer, "CFRunLoopObserverInvalidate");
}

Boolean CFRunLoopObserverIsValid(CFRunLoopObserverRef observer) {
  return isValid<__CFRunLoopObserver>(observer, "CFRunLoopObserverIsValid");
}

void CFRunLoopAddObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFRunLoopMode mode) {
  addItem<__CFRunLoopObserver>(rl, observer, mode, "CFRunLoopAddObserver");
}

void CFRunLoopRemoveObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFRunLoopMode mode) {
  removeItem<__CFRunLoopObserver>(rl, observer, mode, "CFRunLoopRemoveObserver");
}

Boolean CFRunLoopContainsObserver(CFRunLoopRef rl, CFRunLoopObserverRef observer, CFRunLoopMode mode) {
  return containsItem<__CFRunLoopObserver>(rl, observer, mode, "CFRunLoopContainsObserver");
}

// ---- timers ----

CFTypeID CFRunLoopTimerGetTypeID(void) { return kTypeRunLoopTimer; }

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex order, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  auto* t = new __CFRunLoopTimer;
  t->order = order;
  // Negative and NaN intervals make one-shot timers; absurdly long ones never repeat.
  t->interval = interval > 0 ? interval : 0;
  t->intervalNs = t->interval >= 1e9 ? kDistantFutureNs : static_cast<int64_t>(t->interval * 1e9);
  if (t->interval > 0 && t->intervalNs < 1) t->intervalNs = 1;
  t->callout = callout;
  t->fireNs.store(absoluteToSteady(fireDate), std::memory_order_release);
  if (context) {
    t->context = *context;
    if (context->retain) t->context.info = const_cast<void*>(context->retain(context->info));
  }
  return t;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
  invalidateItem<__CFRunLoopTimer>(timer, "CFRunLoopTimerInvalidate");
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) {
  return isValid<__CFRunLoopTimer>(timer, "CFRunLoopTimerIsValid");
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
  auto* t = as<__CFRunLoopTimer>(timer, kTypeRunLoopTimer, "CFRunLoopTimerGetNextFireDate");
  return t ? steadyToAbsolute(t->fireNs.load(std::memory_order_acquire)) : 0;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate) {
  auto* t = as<__CFRunLoopTimer>(timer, kTypeRunLoopTimer, "CFRunLoopTimerSetNextFireDate");
  if (!t || !t->valid.load(std::memory_order_acquire)) return;
  t->fireNs.store(absoluteToSteady(fireDate), std::memory_order_release);
  std::lock_guard<std::mutex> guard(gLock);
  if (t->runLoop) t->runLoop->waker.wake();
}

CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer) {
  auto* t = as<__CFRunLoopTimer>(timer, kTypeRunLoopTimer, "CFRunLoopTimerGetInterval");
  return t ? t->interval : 0;
}

Boolean CFRunLoopTimerDoesRepeat(CFRunLoopTimerRef timer) { return CFRunLoopTimerGetInterval(timer) > 0; }

CFIndex CFRunLoopTimerGetOrder(CFRunLoopTimerRef timer) {
  auto* t = as<__CFRunLoopTimer>(timer, kTypeRunLoopTimer, "CFRunLoopTimerGetOrder");
  return t ? t->order : 0;
}

void CFRunLoopTimerGetContext(CFRunLoopTimerRef timer, CFRunLoopTimerContext* context) {
  auto* t = as<__CFRunLoopTimer>(timer, kTypeRunLoopTimer, "CFRunLoopTimerGetContext");
  if (t && context) *context = t->context;
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  addItem<__CFRunLoopTimer>(rl, timer, mode, "CFRunLoopAddTimer");
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  removeItem<__CFRunLoopTimer>(rl, timer, mode, "CFRunLoopRemoveTimer");
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFRunLoopMode mode) {
  return containsItem<__CFRunLoopTimer>(rl, timer, mode, "CFRunLoopContainsTimer");
}

}  // extern "C"
