// Timers over CFRunLoopTimer. A scheduled timer is kept by its run loop, and keeps its
// target and user info, until it is invalidated; a non-repeating timer invalidates itself
// after it fires. The selector receives the timer as its argument. Main thread (more
// precisely: the thread of the timer's run loop) only.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSObject.h>

#include <memory>

class NSRunLoop;

class NSTimer : public NSObject {
  KX_CLASS_NAME(NSTimer)

 public:
  NSTimer(NSTimeInterval interval, id target, SEL selector, id userInfo, BOOL repeats);
  ~NSTimer() override;

  // Made and added to the current run loop in the default mode only, as Cocoa does. An
  // interval that is not positive (or NaN) counts as 0.1 ms. nil, with a logged line, for a
  // nil target or an invalid selector.
  static std::shared_ptr<NSTimer> scheduledTimerWithTimeInterval(NSTimeInterval interval, const id& target,
                                                                 const SEL& selector, const id& userInfo,
                                                                 BOOL repeats);
  // Made but not scheduled: NSRunLoop::addTimer puts it in a mode.
  static std::shared_ptr<NSTimer> timerWithTimeInterval(NSTimeInterval interval, const id& target,
                                                        const SEL& selector, const id& userInfo,
                                                        BOOL repeats);

  // Stops the timer for good and releases its target and user info. Safe from the timer's
  // own callout and more than once.
  void invalidate();
  BOOL isValid() const { return valid_; }
  // Sends the message now; a non-repeating timer is then invalidated.
  void fire();

  NSTimeInterval timeInterval() const { return repeats_ ? interval_ : 0; }
  const id& userInfo() const { return userInfo_; }
  std::shared_ptr<NSDate> fireDate() const;
  // What the timer sends, and to whom (nil once invalidated).
  const id& kxTarget() const { return target_; }
  const SEL& kxSelector() const { return selector_; }

  // Internal, for NSRunLoop::addTimer.
  bool scheduleIn(CFRunLoopRef loop, CFRunLoopMode mode);

 private:
  static void timerCallout(CFRunLoopTimerRef timer, void* info);

  NSTimeInterval interval_;
  id target_;
  SEL selector_;
  id userInfo_;
  bool repeats_;
  bool valid_ = true;
  CFRef<CFRunLoopTimerRef> timer_;
  CFRunLoopRef loop_ = nullptr;
};
