/*
 * Wraps one CFRunLoop per NSRunLoop and checks arguments before passing them to CoreFoundation.
 * runMode does the actual running; run and runUntilDate repeat it in the default mode until it
 * returns NO or the time is up. The object also keeps its own records: weak references to timers,
 * the delayed performs, and the names of the common modes.
 */
#include <Foundation/NSRunLoop.h>

#include <Foundation/NSException.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSTimer.h>

#include "DelayedPerform.h"
#include "MainThreadPerformQueue.h"
#include "RunLoopModes.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <typeinfo>

using namespace kx_foundation;

const std::shared_ptr<NSString> NSDefaultRunLoopMode = NSStr(kDefaultModeName);
const std::shared_ptr<NSString> NSRunLoopCommonModes = NSStr(kCommonModesName);
const std::shared_ptr<NSString> NSModalPanelRunLoopMode = NSStr(kModalPanelModeName);
const std::shared_ptr<NSString> NSEventTrackingRunLoopMode = NSStr(kEventTrackingModeName);
const std::shared_ptr<NSString> NSConnectionReplyMode = NSStr(kConnectionReplyModeName);

namespace {
// The thread that loaded the library: the program's main thread, as for CFRunLoopGetMain.
const std::thread::id gMainThread = std::this_thread::get_id();
}  // namespace

// Work added for the common modes then also runs while a modal panel is up or an event is being
// tracked. CoreFoundation already counts its default mode as common.
void kx_foundation::addStandardCommonModes(CFRunLoopRef loop) {
  CFRunLoopAddCommonMode(loop, cfMode(kModalPanelModeName).get());
  CFRunLoopAddCommonMode(loop, cfMode(kEventTrackingModeName).get());
}

NSRunLoop::NSRunLoop(CFRunLoopRef loop)
    : loop_(loop), commonModes_{kDefaultModeName, kModalPanelModeName, kEventTrackingModeName} {
  addStandardCommonModes(loop_);
}

NSRunLoop::~NSRunLoop() {
  // Cancels what is still pending before the list of requests is destroyed.
  for (auto& request : delayed_) cancelDelayedPerform(*request);
}

bool NSRunLoop::isMainThread() { return std::this_thread::get_id() == gMainThread; }

std::shared_ptr<NSRunLoop> NSRunLoop::mainRunLoop() {
  // Never destroyed: the main loop lives as long as the process, and exit-time destructors
  // must not call into a CoreFoundation that may already be gone.
  static const auto* main = new std::shared_ptr<NSRunLoop>(alloc<NSRunLoop>(CFRunLoopGetMain()));
  return *main;
}

std::shared_ptr<NSRunLoop> NSRunLoop::currentRunLoop() {
  // The main thread must get the shared object; a second wrapper round the same CFRunLoop would
  // have separate timer and mode lists.
  if (isMainThread()) return mainRunLoop();
  thread_local const std::shared_ptr<NSRunLoop> current = alloc<NSRunLoop>(CFRunLoopGetCurrent());
  return current;
}

// Returns nil while the loop is not running.
std::shared_ptr<NSString> NSRunLoop::currentMode() const {
  CFRef<CFStringRef> mode(CFRunLoopCopyCurrentMode(loop_));
  if (!mode) return nil;
  return NSStr(KXStringFromCF(mode.get()));
}

BOOL NSRunLoop::runMode(NSStringArg mode, const std::shared_ptr<NSDate>& limitDate) {
  // The common modes name stands for a set of modes, so it can be used to add work but not to run.
  if (mode.isNil() || mode.str().empty() || mode.str() == kCommonModesName) {
    NSLog("*** -[NSRunLoop runMode:beforeDate:]: refused: cannot run in mode '%s'", mode.str());
    return NO;
  }
  // CFRunLoopRunInMode always runs the calling thread's loop, so from another thread it would run
  // the wrong one.
  if (CFRunLoopGetCurrent() != loop_) {
    NSLog("*** -[NSRunLoop runMode:beforeDate:]: refused: not this run loop's thread");
    return NO;
  }
  double seconds = limitDate ? limitDate->timeIntervalSinceNow() : 0;
  // A nil or past date gives 0, a single pass without waiting. The negated test catches NaN too.
  if (!(seconds > 0)) seconds = 0;
  if (loop_ == CFRunLoopGetMain()) MainThreadPerformQueue::instance().prepareMode(mode.str());
  CFRef<CFStringRef> cf = cfMode(mode.str());
  CFRunLoopRunResult result;
  try {
    // The last argument makes the call return once a source has been handled, so callers that want
    // more must call again.
    result = CFRunLoopRunInMode(cf.get(), seconds, true);
  } catch (...) {
    // A callout that does not use callCatchingExceptions (an event handler of AppKit's, a
    // source of another library): the loop has unwound cleanly; log and carry on.
    NSLogUncaughtException("run loop callout");
    return YES;
  }
  // Finished means that the mode had no sources or timers to wait for. A timeout, a stop or a
  // handled source all give YES.
  return result != kCFRunLoopRunFinished;
}

void NSRunLoop::runUntilDate(const std::shared_ptr<NSDate>& limitDate) {
  while (limitDate && limitDate->timeIntervalSinceNow() > 0) {
    // Leaving on NO prevents a busy loop when the mode is empty or the call is refused.
    if (!runMode(NSDefaultRunLoopMode, limitDate)) break;
  }
}

// Ends only when runMode returns NO. Stopping the CFRunLoop is not enough, because runMode then
// returns YES and the loop starts again.
void NSRunLoop::run() {
  auto forever = NSDate::distantFuture();
  while (runMode(NSDefaultRunLoopMode, forever)) {}
}

void NSRunLoop::addTimer(const std::shared_ptr<NSTimer>& timer, NSStringArg mode) {
  if (!timer || mode.isNil() || mode.str().empty()) {
    NSLog("*** -[NSRunLoop addTimer:forMode:]: refused: nil timer or mode");
    return;
  }
  if (timer->scheduleIn(loop_, cfMode(mode.str()).get())) {
    // Clears out timers that are gone or invalid on each addition, so the list does not keep
    // growing. It holds weak references and does not keep a timer alive.
    std::erase_if(timers_, [](const std::weak_ptr<NSTimer>& t) {
      auto kept = t.lock();
      return !kept || !kept->isValid();
    });
    timers_.push_back(timer);
  }
}

// Lists valid timers first, then delayed performs, which are given an interval of 0. Fire times in
// both groups are seconds from the 2001 reference date.
std::vector<NSRunLoop::KXScheduledCall> NSRunLoop::kxScheduledCalls() const {
  std::vector<KXScheduledCall> calls;
  for (const auto& weak : timers_) {
    auto timer = weak.lock();
    if (!timer || !timer->isValid()) continue;
    calls.push_back({timer->kxTarget().get(), timer->kxSelector().name(), timer->timeInterval(),
                     timer->fireDate()->timeIntervalSinceReferenceDate()});
  }
  for (const auto& request : delayed_) {
    if (!request->timer || !CFRunLoopTimerIsValid(request->timer.get())) continue;
    calls.push_back({request->target.get(), request->selector.name(), 0,
                     CFRunLoopTimerGetNextFireDate(request->timer.get())});
  }
  return calls;
}

void NSRunLoop::addCommonMode(NSStringArg mode) {
  if (mode.isNil() || mode.str().empty() || mode.str() == kCommonModesName) return;
  CFRunLoopAddCommonMode(loop_, cfMode(mode.str()).get());
  // The check keeps names unique when a mode is added twice.
  if (!isCommonMode(mode.str())) commonModes_.push_back(mode.str());
  if (loop_ == CFRunLoopGetMain()) MainThreadPerformQueue::instance().addCommonMode(mode.str());
}

bool NSRunLoop::isCommonMode(const std::string& mode) const {
  return std::find(commonModes_.begin(), commonModes_.end(), mode) != commonModes_.end();
}

// Call this only from inside a catch block: the bare throw below rethrows the current exception to
// find its type, and with none active it would terminate the program.
void NSLogUncaughtException(const char* where) {
  try {
    try {
      throw;
    } catch (const NSException& e) {
      NSLog("*** Uncaught exception in a %s: %@: %@", where, e.name(), e.reason());
    } catch (const std::exception& e) {
      NSLog("*** Uncaught exception in a %s: %s: %s", where, typeid(e).name(), e.what());
    } catch (...) {
      NSLog("*** Uncaught exception in a %s: unknown exception", where);
    }
  } catch (...) {
    // Logging itself failed (out of memory): nothing more can be done.
  }
}
