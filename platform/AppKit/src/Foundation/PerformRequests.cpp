// The perform members of NSObject: delayed performs on the current run loop, and performs
// handed to the main thread.
#include <Foundation/NSArray.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSString.h>

#include "DelayedPerform.h"
#include "MainThreadPerformQueue.h"
#include "RunLoopModes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

using namespace kx_foundation;

namespace {

// One array serves all calls and is never freed, so it outlasts static destruction.
const std::shared_ptr<NSArray>& defaultModeOnly() {
  static const auto* modes = new std::shared_ptr<NSArray>(NSArray::arrayWithObject(NSStr(kDefaultModeName)));
  return *modes;
}

// Made while the library loads, so that the first call from a render thread finds it made.
const std::shared_ptr<NSArray>& commonModesOnly() {
  static const auto* modes = new std::shared_ptr<NSArray>(NSArray::arrayWithObject(NSStr(kCommonModesName)));
  return *modes;
}
const bool gCommonModesMade = (commonModesOnly(), true);

// An array without a single string counts as no modes: a timer built from it would be added to no
// mode and never fire.
bool hasModes(const std::shared_ptr<NSArray>& modes) {
  if (!modes) return false;
  for (const id& mode : *modes)
    if (dynamic_cast<const NSString*>(mode.get())) return true;
  return false;
}

void delayedPerformCallout(CFRunLoopTimerRef, void* info) {
  auto loop = NSRunLoop::currentRunLoop();
  auto& list = loop->delayedPerforms();
  // `info` is only compared by address, not followed, until it is found in the list, which owns
  // the requests.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.get() == info; });
  if (it == list.end()) return;
  std::shared_ptr<NSRunLoop::DelayedPerform> request = *it;  // keeps target and argument through the call
  // Taken off the list before the selector runs, so the method called can cancel or schedule
  // performs without meeting the request being run or upsetting an iterator in use.
  list.erase(it);
  CFRunLoopTimerInvalidate(request->timer.get());
  callCatchingExceptions("perform", [&] { request->selector(request->target.get(), request->argument); });
}

// Looks only at the current thread's run loop, so performs scheduled on another thread are not
// found.
void cancelMatching(const std::function<bool(const NSRunLoop::DelayedPerform&)>& matches) {
  auto& list = NSRunLoop::currentRunLoop()->delayedPerforms();
  // Taken out first and released last: releasing a target may run its destructor, which may
  // cancel or schedule performs on this same list.
  std::vector<std::shared_ptr<NSRunLoop::DelayedPerform>> cancelled;
  for (auto it = list.begin(); it != list.end();) {
    if (matches(**it)) {
      cancelled.push_back(std::move(*it));
      it = list.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& request : cancelled) cancelDelayedPerform(*request);
}

}  // namespace

void kx_foundation::cancelDelayedPerform(NSRunLoop::DelayedPerform& request) {
  if (request.timer) CFRunLoopTimerInvalidate(request.timer.get());
}

BOOL NSObject::performSelector(const SEL& selector, const id& argument, NSTimeInterval delay) {
  return performSelector(selector, argument, delay, defaultModeOnly());
}

// The request holds a strong reference to the receiver until it runs or is cancelled. That is why
// an object not owned by a shared_ptr is refused: there would be nothing to hold.
BOOL NSObject::performSelector(const SEL& selector, const id& argument, NSTimeInterval delay,
                               const std::shared_ptr<NSArray>& modes) {
  id target = weak_from_this().lock();
  if (!selector || !target || !hasModes(modes)) {
    NSLog("*** -[%s performSelector:withObject:afterDelay:inModes:]: refused: %s", className(),
          !selector ? "invalid selector"
          : !target ? "the receiver is not owned by a shared_ptr"
                    : "no modes");
    return NO;
  }
  if (!(delay > 0)) delay = 0;  // negative and NaN
  // The cap also turns an infinite delay into a finite fire date.
  delay = std::min(delay, 1e12);
  auto loop = NSRunLoop::currentRunLoop();
  auto request = std::make_shared<NSRunLoop::DelayedPerform>();
  request->target = std::move(target);
  request->selector = selector;
  request->argument = argument;
  CFRunLoopTimerContext context{};
  context.info = request.get();  // the run loop's list owns the request until it runs
  // An interval of 0 makes a timer that fires once.
  request->timer.reset(CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + delay, 0, 0, 0,
                                            &delayedPerformCallout, &context));
  // Listed before the timer joins a mode, since the callout ignores a request it cannot find
  // there.
  loop->delayedPerforms().push_back(request);
  // The same timer goes into each named mode and fires once, in whichever of them is running when
  // it is due. Entries that are not strings are skipped.
  for (const id& mode : *modes)
    if (auto* name = dynamic_cast<const NSString*>(mode.get()))
      CFRunLoopAddTimer(loop->getCFRunLoop(), request->timer.get(), cfMode(name->str()).get());
  return YES;
}

void NSObject::cancelPreviousPerformRequestsWithTarget(NSObjectIdentity target) {
  if (!target.get()) return;
  cancelMatching([&](const NSRunLoop::DelayedPerform& r) { return r.target.get() == target.get(); });
}

void NSObject::cancelPreviousPerformRequestsWithTarget(NSObjectIdentity target, const SEL& selector,
                                                       NSObjectIdentity argument) {
  if (!target.get()) return;
  // The argument is matched by address, not with isEqual: two separate strings with the same text
  // do not match. Selectors are matched by name.
  cancelMatching([&](const NSRunLoop::DelayedPerform& r) {
    return r.target.get() == target.get() && r.selector.name() == selector.name() &&
           r.argument.get() == argument.get();
  });
}

BOOL NSObject::performSelectorOnMainThread(const SEL& selector, const id& argument, BOOL waitUntilDone) {
  return performSelectorOnMainThread(selector, argument, waitUntilDone, commonModesOnly());
}

// [any thread] On the render thread, in steady state: a request from the pool, atomic
// reference counts and copies into storage the request already has; no lock, no allocation.
BOOL NSObject::performSelectorOnMainThread(const SEL& selector, const id& argument, BOOL waitUntilDone,
                                           const std::shared_ptr<NSArray>& modes) {
  id target = weak_from_this().lock();
  if (!selector || !target || !hasModes(modes)) {
    // Off the main thread a refusal is only counted, which spares a render thread the cost of
    // logging.
    if (!NSRunLoop::isMainThread()) {
      MainThreadPerformQueue::instance().countRefusal();
      return NO;
    }
    NSLog("*** -[%s performSelectorOnMainThread:withObject:waitUntilDone:modes:]: refused: %s", className(),
          !selector ? "invalid selector"
          : !target ? "the receiver is not owned by a shared_ptr"
                    : "no modes");
    return NO;
  }
  // The main thread would wait forever for a request only it can deliver, so the call is made
  // directly and `modes` plays no part. `target` keeps the receiver alive meanwhile.
  if (waitUntilDone && NSRunLoop::isMainThread()) {
    selector(this, argument);
    return YES;
  }
  auto& queue = MainThreadPerformQueue::instance();
  MainThreadRequest* request = queue.makeRequest();
  request->target = std::move(target);
  request->selector = selector;
  request->argument = argument;
  request->modes = modes;
  if (waitUntilDone) {
    // Set before the push, while no other thread can see the request. Of the two references, one
    // is this caller's, given up by the release below, and the other is for the delivering side.
    // Relaxed order is enough as nothing is shared yet.
    request->waited = true;
    request->references.store(2, std::memory_order_relaxed);
  }
  // Without a wait the request must not be touched after this call, since the main thread may
  // already have delivered and recycled it.
  queue.push(request);
  if (waitUntilDone) {
    // The flag is loaded again after each wake-up. Acquire order lets this thread see what was
    // written before `delivered` was stored with release order.
    while (!request->delivered.load(std::memory_order_acquire))
      request->delivered.wait(false, std::memory_order_acquire);
    queue.release(request);
  }
  return YES;
}
