// performSelector:withObject:afterDelay:inModes: and cancelPreviousPerformRequestsWithTarget:.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"

namespace {

// Wraps the list for the inModes argument. arrayWithObjects drops nil, so an empty array has to be
// asked for on purpose, as BadDelaysAndRefusals does.
std::shared_ptr<NSArray> modes(std::initializer_list<id> list) { return NSArray::arrayWithObjects(list); }

TEST(DelayedPerform, RunsOnceAfterTheDelayAndHoldsItsTargetUntilThen) {
  // A weak pointer watches the target without keeping it alive, so the test can see whether the
  // pending request does.
  std::weak_ptr<Recorder> weak;
  {
    auto target = NSObject::alloc<Recorder>();
    weak = target;
    EXPECT_TRUE(target->performSelector(Recorder::noteSelector(), NSStr("later"), 0.02));
  }
  ASSERT_FALSE(weak.expired()) << "a scheduled perform keeps its target alive";
  // Owned again so that its calls can be read after the request has run. This reference has to go
  // before the last check, or weak could not expire.
  auto target = weak.lock();
  auto start = NSDate::date();
  ASSERT_TRUE(runUntil([&] { return !target->calls.empty(); }));
  EXPECT_GE(NSDate::date()->timeIntervalSinceDate(start), 0.0);
  // The condition is never met, so the loop keeps running up to the limit of 0.05. That is longer
  // than the original delay and gives a second call time to show up.
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.05);
  EXPECT_EQ(target->calls.size(), 1u) << "a delayed perform runs once";
  target.reset();
  EXPECT_TRUE(weak.expired()) << "and lets go of the target afterwards";
}

TEST(DelayedPerform, RunsOnlyInItsModes) {
  auto tracked = NSObject::alloc<Recorder>();
  auto marker = NSObject::alloc<Recorder>();
  tracked->performSelector(Recorder::tickSelector(), nil, 0.01, modes({NSEventTrackingRunLoopMode}));
  marker->performSelector(Recorder::tickSelector(), nil, 0.02, modes({NSDefaultRunLoopMode}));
  // The marker is due later than the tracking-mode request: once it has fired in the default
  // mode, the other one was due too and must still be waiting for its mode.
  ASSERT_TRUE(runUntil([&] { return marker->ticks == 1; }));
  EXPECT_EQ(tracked->ticks, 0);
  // The overdue request was kept, not dropped, and runs once the loop enters its mode.
  ASSERT_TRUE(runUntil([&] { return tracked->ticks == 1; }, NSEventTrackingRunLoopMode));
}

TEST(DelayedPerform, TheLevelMetersFourModesReachAModalLoop) {
  auto meter = NSObject::alloc<Recorder>();
  meter->performSelector(Recorder::tickSelector(), nil, 0.01,
                         modes({NSDefaultRunLoopMode, NSConnectionReplyMode, NSModalPanelRunLoopMode,
                                NSEventTrackingRunLoopMode}));
  // The modal mode is third in the list, so a request that looked only at its first mode would
  // never fire here.
  ASSERT_TRUE(runUntil([&] { return meter->ticks == 1; }, NSModalPanelRunLoopMode));
  // The default mode is on the list too, so a copy of the request left there would fire now.
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.05);
  EXPECT_EQ(meter->ticks, 1) << "one request, one call, whatever the number of modes";
}

TEST(DelayedPerform, CancelByTargetSelectorAndObjectIdentity) {
  auto meter = NSObject::alloc<Recorder>();
  auto other = NSObject::alloc<Recorder>();
  // Once the block below ends, only pending requests can hold these strings, so an expired pointer
  // means that its requests are gone.
  std::weak_ptr<NSObject> weakX, weakY, weakEqualToX;
  {
    auto x = NSStr("x");
    auto equalToX = NSStr("x");  // equal contents, another object
    auto y = NSStr("y");
    weakX = x;
    weakY = y;
    weakEqualToX = equalToX;
    // Six requests in all: four notes and a tick for meter, and a note for other. They vary one
    // part at a time, so a cancel that ignores the target, the selector or the object would remove
    // too many.
    meter->performSelector(Recorder::noteSelector(), x, 0.01);
    meter->performSelector(Recorder::noteSelector(), equalToX, 0.01);
    meter->performSelector(Recorder::noteSelector(), y, 0.01);
    meter->performSelector(Recorder::noteSelector(), nil, 0.01);
    meter->performSelector(Recorder::tickSelector(), x, 0.01);
    other->performSelector(Recorder::noteSelector(), x, 0.01);

    // Matches on target, selector and the address of the argument together, which is true of the
    // first request only.
    NSObject::cancelPreviousPerformRequestsWithTarget(meter, Recorder::noteSelector(), x);
  }
  // Only the request with that very object was cancelled (its argument is released).
  EXPECT_FALSE(weakX.expired()) << "still held by the tick request and by the other target's";
  EXPECT_FALSE(weakEqualToX.expired()) << "an equal but distinct argument does not match";
  EXPECT_FALSE(weakY.expired());
  // Nil is not a wildcard: it matches only the request made with a nil argument, and the notes for
  // equalToX and y stay.
  NSObject::cancelPreviousPerformRequestsWithTarget(meter, Recorder::noteSelector(), nil);
  // Six requests less the two cancelled leave two notes and one tick for meter and one note for
  // other.
  ASSERT_TRUE(
      runUntil([&] { return meter->calls.size() == 2 && meter->ticks == 1 && other->calls.size() == 1; }));
  // Gives a request that was wrongly kept the time to add a third note before the count is
  // checked.
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.05);
  ASSERT_EQ(meter->calls.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(meter->calls[0]) == "x");
  EXPECT_NE(meter->calls[0].get(), other->calls[0].get()) << "the equal copy ran, not the cancelled original";
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(meter->calls[1]) == "y");
  EXPECT_EQ(meter->ticks, 1) << "another selector is not cancelled";
}

TEST(DelayedPerform, CancelAllOfATargetReleasesIt) {
  std::weak_ptr<Recorder> weak;
  auto survivor = NSObject::alloc<Recorder>();
  {
    auto target = NSObject::alloc<Recorder>();
    weak = target;
    target->performSelector(Recorder::tickSelector(), nil, 0.01);
    target->performSelector(Recorder::noteSelector(), NSStr("a"), 0.01, modes({NSModalPanelRunLoopMode}));
    survivor->performSelector(Recorder::tickSelector(), nil, 0.01);
    // Without a selector, the cancel takes every request of this target, whatever its selector or
    // mode. After the block the local pointer is gone too, so nothing owns the target.
    NSObject::cancelPreviousPerformRequestsWithTarget(target.get());
  }
  EXPECT_TRUE(weak.expired()) << "every request of the target is gone";
  // A request of another target with the same selector and delay must still run.
  ASSERT_TRUE(runUntil([&] { return survivor->ticks == 1; }));
}

// The way a view cancels in its destructor: with `this`, while nothing can own it any more.
class SelfCancelling : public Recorder {
 public:
  // No new owner can be made from this during destruction, so the cancel has to work from the bare
  // address. A pending request would have kept the object alive, so there is none left to find
  // here.
  ~SelfCancelling() override { NSObject::cancelPreviousPerformRequestsWithTarget(this); }
};

TEST(DelayedPerform, CancelFromADestructorAndWithNilIsHarmless) {
  { auto dying = NSObject::alloc<SelfCancelling>(); }
  // A null target is accepted in both forms of the call and must not crash.
  NSObject::cancelPreviousPerformRequestsWithTarget(nullptr);
  NSObject::cancelPreviousPerformRequestsWithTarget(nullptr, Recorder::tickSelector(), nullptr);
  SUCCEED();
}

TEST(DelayedPerform, BadDelaysAndRefusals) {
  // Captures the log so the messages can be counted: the four calls below must produce exactly
  // two.
  LogCapture log;
  auto target = NSObject::alloc<Recorder>();
  EXPECT_TRUE(target->performSelector(Recorder::tickSelector(), nil, std::nan("")));
  EXPECT_TRUE(target->performSelector(Recorder::tickSelector(), nil, -5));
  // An empty selector and, on the next line, an empty mode list can never lead to a call, so both
  // are refused at once with a false result.
  EXPECT_FALSE(target->performSelector(SEL(), nil, 0.01));
  EXPECT_FALSE(target->performSelector(Recorder::tickSelector(), nil, 0.01, NSArray::array()));
  EXPECT_EQ(log.messages().size(), 2u) << log.all();
  // Both accepted requests have to run. A NaN taken as a due time would compare false with
  // everything and might never come due.
  ASSERT_TRUE(runUntil([&] { return target->ticks == 2; })) << "NaN and negative delays count as 0";
}

TEST(DelayedPerform, WorksOnTheRunLoopOfAnotherThread) {
  // Outlives the worker because of the join below, and carries the count out so that it is checked
  // on the test's own thread.
  std::atomic<int> ticks{0};
  std::thread worker([&] {
    // The target is made, scheduled and run on the worker. The test's own thread runs no loop
    // here, so the tick can only come from the worker's.
    auto target = NSObject::alloc<Recorder>();
    target->performSelector(Recorder::tickSelector(), nil, 0.01);
    runUntil([&] { return target->ticks == 1; });
    ticks.store(target->ticks);
  });
  worker.join();
  EXPECT_EQ(ticks.load(), 1);
}

}  // namespace
