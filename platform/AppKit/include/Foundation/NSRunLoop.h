// The run loop of a thread, over its CFRunLoop.
//
// Modes. NSDefaultRunLoopMode is kCFRunLoopDefaultMode. NSModalPanelRunLoopMode and
// NSEventTrackingRunLoopMode are common modes, as on macOS: what is added to
// NSRunLoopCommonModes (kCFRunLoopCommonModes) runs in them and in the default mode.
// NSConnectionReplyMode is not common: only what names it runs there.
//
// Performs for the main thread (NSObject::performSelectorOnMainThread) are queued in the
// order of the calls. Whenever the main run loop runs in a mode M, it sends, in that order,
// every queued request whose mode list holds M (or holds the common modes while M is a
// common mode). A request whose modes do not include M stays queued, keeping its place, and
// waits for a mode it names; requests behind it that M can deliver pass it. This is how
// macOS behaves: requests keep their relative order within each mode, and the requests
// that share a mode list are always delivered in the order they were made.
//
// Exceptions. A C++ exception that escapes a timer, a perform, a notification posted from
// one of them, or an event handler is caught by the run loop, logged with NSLog
// ("*** Uncaught exception in a <callout>: <name>: <reason>") and dropped; the loop goes
// on. callCatchingExceptions gives other callouts (AppKit's event dispatch) the same
// treatment.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <memory>
#include <vector>

class NSTimer;

extern const std::shared_ptr<NSString> NSDefaultRunLoopMode;
extern const std::shared_ptr<NSString> NSRunLoopCommonModes;
extern const std::shared_ptr<NSString> NSModalPanelRunLoopMode;
extern const std::shared_ptr<NSString> NSEventTrackingRunLoopMode;
extern const std::shared_ptr<NSString> NSConnectionReplyMode;

class NSRunLoop : public NSObject {
  KX_CLASS_NAME(NSRunLoop)

 public:
  explicit NSRunLoop(CFRunLoopRef loop);
  ~NSRunLoop() override;

  // The calling thread's run loop. [thread of the run loop]
  static std::shared_ptr<NSRunLoop> currentRunLoop();
  // The main thread's. [any thread]
  static std::shared_ptr<NSRunLoop> mainRunLoop();
  // True on the thread of the main run loop. [any thread]
  static bool isMainThread();

  CFRunLoopRef getCFRunLoop() const { return loop_; }
  // The innermost mode the loop is running in; nil when it is not running.
  std::shared_ptr<NSString> currentMode() const;

  // Runs the loop once in `mode`: returns after one source (a perform, an event) has been
  // handled, or at `limitDate`, firing the mode's timers meanwhile. NO when the mode has
  // nothing to run. A nil date or one in the past runs one pass without waiting. Exceptions
  // from callouts are logged and dropped (see above). [thread of the run loop]
  BOOL runMode(NSStringArg mode, const std::shared_ptr<NSDate>& limitDate);
  // Runs the default mode until `limitDate`.
  void runUntilDate(const std::shared_ptr<NSDate>& limitDate);
  // Runs the default mode for ever.
  void run();

  // Schedules the timer in the mode (a common-modes timer runs in every common mode). The
  // run loop keeps the timer, and so its target, until it is invalidated. A timer belongs
  // to one run loop; adding it to a second one is refused (logged).
  void addTimer(const std::shared_ptr<NSTimer>& timer, NSStringArg mode);

  // Makes `mode` a common mode of this loop.
  void addCommonMode(NSStringArg mode);
  bool isCommonMode(const std::string& mode) const;

  // What the loop will send later, for tests and diagnostics: every valid timer added
  // through addTimer (interval 0 for a one-shot timer) and every delayed perform not yet
  // run (interval 0). [thread of the run loop]
  struct KXScheduledCall {
    const NSObject* target;
    std::string selector;
    NSTimeInterval interval;  // seconds between firings of a repeating timer, else 0
    CFAbsoluteTime fireDate;  // the next firing
  };
  std::vector<KXScheduledCall> kxScheduledCalls() const;

  // Internal: the delayed performs of this loop (NSObject::performSelector:afterDelay:).
  struct DelayedPerform;
  std::vector<std::shared_ptr<DelayedPerform>>& delayedPerforms() { return delayed_; }

 private:
  CFRunLoopRef loop_;
  std::vector<std::string> commonModes_;
  std::vector<std::shared_ptr<DelayedPerform>> delayed_;
  std::vector<std::weak_ptr<NSTimer>> timers_;  // as added; the invalid and freed are skipped
};

// Logs the exception being handled (inside a catch block) the way the run loop does:
// "*** Uncaught exception in a <where>: <name>: <reason>".
void NSLogUncaughtException(const char* where);

// Calls `callout`; a C++ exception escaping it is logged with NSLogUncaughtException and
// dropped. `where` names the callout in the log ("timer", "perform", "event handler").
template <class Callout>
void callCatchingExceptions(const char* where, Callout&& callout) noexcept {
  try {
    callout();
  } catch (...) {
    NSLogUncaughtException(where);
  }
}
