// NSTimer: holding the target, modes, invalidation, refusals.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"

namespace {

class Ticker : public NSObject {
  KX_CLASS_NAME(Ticker)

 public:
  // Runs inside the timer's own callout, so a match here invalidates the timer while it is still
  // firing. The test is for equality: with stopAfter at -1 no count matches, and with 2 a later
  // third tick no longer calls invalidate().
  void tick(NSTimer* timer) {
    ++ticks;
    lastTimer = timer;
    if (ticks == stopAfter) timer->invalidate();
  }
  static SEL selector() { return makeSelector("tick:", &Ticker::tick); }
  int ticks = 0;
  int stopAfter = -1;
  // A plain pointer, used only to compare identity. It does not keep the timer alive, so the
  // expiry checks on weak pointers stay meaningful.
  NSTimer* lastTimer = nullptr;
};

TEST(NSTimerTest, RepeatingTimerHoldsItsTargetUntilInvalidated) {
  std::weak_ptr<Ticker> weakTarget;
  std::weak_ptr<NSTimer> weakTimer;
  {
    // Both strong references end with this block. After it, only the run loop can be keeping the
    // timer, and only the timer its target.
    auto target = NSObject::alloc<Ticker>();
    target->stopAfter = 3;
    weakTarget = target;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, target, Ticker::selector(), nil, YES);
    ASSERT_NE(timer, nullptr);
    weakTimer = timer;
  }
  ASSERT_FALSE(weakTarget.expired()) << "the scheduled timer keeps its target";
  ASSERT_FALSE(weakTimer.expired()) << "the run loop keeps the timer";
  ASSERT_TRUE(runUntil([&] { return weakTarget.expired(); })) << "invalidating lets go of the target";
  EXPECT_TRUE(weakTimer.expired()) << "and the run loop of the timer";
}

TEST(NSTimerTest, ScheduledTimerFiresInTheDefaultModeOnly) {
  auto target = NSObject::alloc<Ticker>();
  auto timer = NSTimer::scheduledTimerWithTimeInterval(0.005, target, Ticker::selector(), nil, YES);
  auto marker = NSObject::alloc<Recorder>();
  // The marker is due after 0.05 s, in the tracking mode alone, and so proves that the mode really
  // ran for that long: 0.05 / 0.005 gives ten intervals the timer had to let pass.
  marker->performSelector(Recorder::tickSelector(), nil, 0.05,
                          NSArray::arrayWithObject(NSEventTrackingRunLoopMode));
  ASSERT_TRUE(runUntil([&] { return marker->ticks == 1; }, NSEventTrackingRunLoopMode));
  EXPECT_EQ(target->ticks, 0) << "due ten times over, but not in the tracking mode";
  ASSERT_TRUE(runUntil([&] { return target->ticks >= 2; }));
  EXPECT_EQ(target->lastTimer, timer.get()) << "the timer is the message's argument";
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
}

TEST(NSTimerTest, CommonModesTimerFiresWhileTracking) {
  auto target = NSObject::alloc<Ticker>();
  auto timer = NSTimer::timerWithTimeInterval(0.005, target, Ticker::selector(), nil, YES);
  // timerWithTimeInterval does not schedule anything, so the timer has to be added by hand. One
  // registration under the common modes must then serve both modes run below.
  NSRunLoop::currentRunLoop()->addTimer(timer, NSRunLoopCommonModes);
  ASSERT_TRUE(runUntil([&] { return target->ticks >= 2; }, NSEventTrackingRunLoopMode));
  // The count carries on from the tracking mode, so reaching four asks for further firings here.
  ASSERT_TRUE(runUntil([&] { return target->ticks >= 4; }, NSModalPanelRunLoopMode));
  timer->invalidate();
}

TEST(NSTimerTest, OneShotTimerInvalidatesItselfAfterFiring) {
  auto target = NSObject::alloc<Ticker>();
  std::weak_ptr<NSObject> weakInfo;
  std::shared_ptr<NSTimer> timer;
  {
    // The block drops the test's own reference to the string, which leaves the timer as its holder
    // until the timer is invalidated.
    auto info = NSStr("info");
    weakInfo = info;
    timer = NSTimer::scheduledTimerWithTimeInterval(0.001, target, Ticker::selector(), info, NO);
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(timer->userInfo()) == "info");
  ASSERT_TRUE(runUntil([&] { return target->ticks == 1; }));
  EXPECT_FALSE(timer->isValid());
  EXPECT_TRUE(weakInfo.expired()) << "the user info goes with the invalidation";
  // The condition never holds, so the loop runs for the whole 0.05 s, fifty times the interval,
  // and a second firing would show.
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.05);
  EXPECT_EQ(target->ticks, 1);
}

TEST(NSTimerTest, InvalidateBeforeFiringAndTwice) {
  auto target = NSObject::alloc<Ticker>();
  auto timer = NSTimer::scheduledTimerWithTimeInterval(0.001, target, Ticker::selector(), nil, YES);
  timer->invalidate();
  timer->invalidate();
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.05);
  EXPECT_EQ(target->ticks, 0);
  NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode);  // an invalid timer stays invalid
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.05);
  EXPECT_EQ(target->ticks, 0);
}

TEST(NSTimerTest, RefusesNilTargetAndInvalidSelectorAndSurvivesBadIntervals) {
  // Capturing starts before the two refused calls, which must log one message each.
  LogCapture log;
  EXPECT_EQ(NSTimer::scheduledTimerWithTimeInterval(0.1, nil, Ticker::selector(), nil, YES), nullptr);
  auto target = NSObject::alloc<Ticker>();
  EXPECT_EQ(NSTimer::scheduledTimerWithTimeInterval(0.1, target, SEL(), nil, YES), nullptr);
  EXPECT_EQ(log.messages().size(), 2u) << log.all();
  // Lets the NaN timer end itself after two ticks, so that the third tick below can only come from
  // the timer with the negative interval.
  target->stopAfter = 2;
  auto nanTimer = NSTimer::scheduledTimerWithTimeInterval(std::nan(""), target, Ticker::selector(), nil, YES);
  ASSERT_NE(nanTimer, nullptr);
  // Any comparison with NaN is false, so this also shows that the NaN was replaced by a usable
  // interval.
  EXPECT_GT(nanTimer->timeInterval(), 0.0);
  ASSERT_TRUE(runUntil([&] { return target->ticks == 2; }));
  auto negative = NSTimer::scheduledTimerWithTimeInterval(-1, target, Ticker::selector(), nil, NO);
  ASSERT_TRUE(runUntil([&] { return target->ticks == 3; }));
}

TEST(NSTimerTest, ATimerBelongsToOneRunLoop) {
  LogCapture log;
  auto target = NSObject::alloc<Ticker>();
  // Ten seconds is far longer than the test takes, so no tick interferes.
  auto timer = NSTimer::scheduledTimerWithTimeInterval(10, target, Ticker::selector(), nil, YES);
  // currentRunLoop() is called on the new thread and yields that thread's loop, not the one the
  // timer is already in. The join comes before the log is read and keeps the captured reference
  // valid.
  std::thread other([&] { NSRunLoop::currentRunLoop()->addTimer(timer, NSDefaultRunLoopMode); });
  other.join();
  EXPECT_TRUE(log.contains("another run loop")) << log.all();
  // Otherwise this thread's run loop would hold the timer on into later tests.
  timer->invalidate();
}

}  // namespace
