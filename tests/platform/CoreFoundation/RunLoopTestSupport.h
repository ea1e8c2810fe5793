// Small helpers for run-loop tests: timers, sources and observers whose callouts are
// lambdas, and a way to run a test body on a thread with a fresh run loop.
#ifndef KANTORIX_TESTS_RUN_LOOP_TEST_SUPPORT_H
#define KANTORIX_TESTS_RUN_LOOP_TEST_SUPPORT_H

#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace kxtest {

// The callout holds its own reference while it runs, so a callout that invalidates its
// timer (which releases the context info) can still finish.
template <typename Fn>
struct Box {
  Fn fn;
};

template <typename Fn>
void* boxInfo(Fn fn) {
  return new std::shared_ptr<Box<Fn>>(std::make_shared<Box<Fn>>(Box<Fn>{std::move(fn)}));
}

template <typename Fn>
void releaseBox(const void* info) {
  delete static_cast<const std::shared_ptr<Box<Fn>>*>(info);
}

template <typename Fn>
std::shared_ptr<Box<Fn>> holdBox(void* info) {
  return *static_cast<std::shared_ptr<Box<Fn>>*>(info);
}

using TimerFn = std::function<void(CFRunLoopTimerRef)>;
inline CFRef<CFRunLoopTimerRef> makeTimer(CFAbsoluteTime fireDate, CFTimeInterval interval, TimerFn fn,
                                          CFIndex order = 0) {
  CFRunLoopTimerContext context{0, boxInfo(std::move(fn)), nullptr, releaseBox<TimerFn>, nullptr};
  return CFRef<CFRunLoopTimerRef>(CFRunLoopTimerCreate(
      nullptr, fireDate, interval, 0, order,
      [](CFRunLoopTimerRef timer, void* info) { holdBox<TimerFn>(info)->fn(timer); }, &context));
}

using ObserverFn = std::function<void(CFRunLoopActivity)>;
inline CFRef<CFRunLoopObserverRef> makeObserver(CFOptionFlags activities, bool repeats, ObserverFn fn,
                                                CFIndex order = 0) {
  CFRunLoopObserverContext context{0, boxInfo(std::move(fn)), nullptr, releaseBox<ObserverFn>, nullptr};
  return CFRef<CFRunLoopObserverRef>(CFRunLoopObserverCreate(
      nullptr, activities, repeats, order,
      [](CFRunLoopObserverRef, CFRunLoopActivity activity, void* info) {
        holdBox<ObserverFn>(info)->fn(activity);
      },
      &context));
}

using PerformFn = std::function<void()>;
inline CFRef<CFRunLoopSourceRef> makeSource(PerformFn fn, CFIndex order = 0) {
  CFRunLoopSourceContext context{};
  context.info = boxInfo(std::move(fn));
  context.release = releaseBox<PerformFn>;
  context.perform = [](void* info) { holdBox<PerformFn>(info)->fn(); };
  return CFRef<CFRunLoopSourceRef>(CFRunLoopSourceCreate(nullptr, order, &context));
}

// The calling thread's run loop, +1: other threads may stop or wake it even after this
// thread has ended.
inline CFRunLoopRef retainedCurrentLoop() {
  return static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(CFRunLoopGetCurrent())));
}

inline CFAbsoluteTime now() { return CFAbsoluteTimeGetCurrent(); }

// Runs body on a new thread (with its own run loop, torn down when it ends) and joins it.
inline void onFreshThread(const std::function<void()>& body) { std::thread(body).join(); }

// Polls cond for up to a generous limit; true once it holds.
inline bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 30000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// Long enough that a run that is working never reaches it; a broken one fails rather than hangs.
constexpr CFTimeInterval kGenerousSeconds = 60;

}  // namespace kxtest

#endif
