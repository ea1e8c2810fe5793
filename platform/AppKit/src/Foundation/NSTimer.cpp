#include <Foundation/NSTimer.h>

#include <Foundation/NSLog.h>
#include <Foundation/NSRunLoop.h>

#include <cmath>

namespace {
// Cocoa's floor for intervals that are not positive.
constexpr NSTimeInterval kMinimumInterval = 0.0001;

NSTimeInterval sanitizedInterval(NSTimeInterval interval) {
  if (!(interval > 0)) return kMinimumInterval;  // negative, zero and NaN
  return std::min(interval, 1e12);
}

// The CF timer's info: a strong reference to the NSTimer, dropped when the CF timer is
// invalidated. That is how the run loop keeps a scheduled timer (and so its target).
void releaseTimerInfo(const void* info) { delete static_cast<const std::shared_ptr<NSTimer>*>(info); }
}  // namespace

NSTimer::NSTimer(NSTimeInterval interval, id target, SEL selector, id userInfo, BOOL repeats)
    : interval_(sanitizedInterval(interval)),
      target_(std::move(target)),
      selector_(std::move(selector)),
      userInfo_(std::move(userInfo)),
      repeats_(repeats) {}

NSTimer::~NSTimer() = default;

std::shared_ptr<NSTimer> NSTimer::timerWithTimeInterval(NSTimeInterval interval, const id& target,
                                                        const SEL& selector, const id& userInfo,
                                                        BOOL repeats) {
  if (!target || !selector) {
    NSLog("*** +[NSTimer timerWithTimeInterval:target:selector:userInfo:repeats:]: refused: %s",
          !target ? "nil target" : "invalid selector");
    return nil;
  }
  return alloc<NSTimer>(interval, target, selector, userInfo, repeats);
}

std::shared_ptr<NSTimer> NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, const id& target,
                                                                 const SEL& selector, const id& userInfo,
                                                                 BOOL repeats) {
  auto timer = timerWithTimeInterval(interval, target, selector, userInfo, repeats);
  if (timer) NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);
  return timer;
}

bool NSTimer::scheduleIn(CFRunLoopRef loop, CFRunLoopMode mode) {
  if (!valid_) return false;
  if (loop_ && loop_ != loop) {
    NSLog("*** -[NSRunLoop addTimer:forMode:]: refused: the timer belongs to another run loop");
    return false;
  }
  if (!timer_) {
    CFRunLoopTimerContext context{};
    context.info = new std::shared_ptr<NSTimer>(selfAs<NSTimer>());
    context.release = &releaseTimerInfo;
    // A non-repeating timer is made repeating for CoreFoundation and invalidated by fire(),
    // so that the last reference always goes inside our own call, never inside CF's.
    NSTimeInterval cfInterval = repeats_ ? interval_ : 1e12;
    timer_.reset(CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + interval_, cfInterval, 0, 0,
                                      &NSTimer::timerCallout, &context));
    if (!timer_) {
      releaseTimerInfo(context.info);
      return false;
    }
  }
  CFRunLoopAddTimer(loop, timer_.get(), mode);
  loop_ = loop;
  return true;
}

void NSTimer::timerCallout(CFRunLoopTimerRef, void* info) {
  std::shared_ptr<NSTimer> timer = *static_cast<std::shared_ptr<NSTimer>*>(info);
  callCatchingExceptions("timer", [&] { timer->fire(); });
}

void NSTimer::fire() {
  if (!valid_) return;
  auto keep = selfAs<NSTimer>();
  id target = target_;  // the message may invalidate the timer, which lets go of these
  SEL selector = selector_;
  struct InvalidateOneShot {
    NSTimer* timer;
    ~InvalidateOneShot() {
      if (!timer->repeats_) timer->invalidate();
    }
  } guard{this};
  selector(target.get(), keep);
}

void NSTimer::invalidate() {
  if (!valid_) return;
  auto keep = weak_from_this().lock();  // invalidating drops the run loop's reference
  valid_ = false;
  if (timer_) CFRunLoopTimerInvalidate(timer_.get());
  id target = std::move(target_);
  id userInfo = std::move(userInfo_);
  // `target` and `userInfo` are released here, after the timer is consistent: their
  // destructors may touch it.
}

std::shared_ptr<NSDate> NSTimer::fireDate() const {
  if (timer_ && valid_)
    return NSDate::dateWithTimeIntervalSinceReferenceDate(CFRunLoopTimerGetNextFireDate(timer_.get()));
  return NSDate::distantFuture();
}
