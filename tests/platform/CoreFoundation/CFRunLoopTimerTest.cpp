/*
 * Drives run-loop timers through firing, repetition, ordering, rescheduling and invalidation. Most
 * bodies run inside onFreshThread, so the loop starts out with an empty default mode and nothing
 * carries over between tests. The usual path is to create a timer, add it to the current loop, run
 * the default mode, then compare the run's result code with counters or logs that the callouts
 * filled in. Those locals are captured by reference and declared before the timers, so they
 * outlive them. The result code tells why a run ended: the mode became empty, a callout stopped
 * it, or time ran out.
 */
#include "RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kxtest;

namespace {

TEST(RunLoopTimer, OneShotFiresOnceThenTheEmptyModeFinishes) {
  onFreshThread([] {
    int fired = 0;
    // Interval 0 makes the timer a one-shot, and a fire date of now is already due when the run
    // starts.
    auto timer = makeTimer(now(), 0, [&](CFRunLoopTimerRef) { ++fired; });
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
    // A finished result, not a timed-out one, shows that the spent timer left the mode; had it
    // stayed, the run would have lasted the full limit.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(CFRunLoopTimerIsValid(timer.get()));
    EXPECT_FALSE(CFRunLoopContainsTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode));
  });
}

TEST(RunLoopTimer, RepeatingTimerThatFellBehindSkipsMissedFires) {
  onFreshThread([] {
    int fired = 0;
    // A second behind on a 10 ms grid: a hundred fires missed, only one delivered.
    auto timer = makeTimer(now() - 1.0, 0.01, [&](CFRunLoopTimerRef) { ++fired; });
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
    // A zero limit makes a single pass without sleeping. The repeating timer stays in the mode, so
    // the result is timed out and not finished.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(fired, 1);
    const CFAbsoluteTime next = CFRunLoopTimerGetNextFireDate(timer.get());
    // The next date must be the first grid point still ahead, at most 10 ms away. The extra
    // millisecond on each side absorbs the clock moving on between the run and these checks.
    EXPECT_GT(next, now() - 0.001);
    EXPECT_LT(next, now() + 0.011);
    EXPECT_TRUE(CFRunLoopTimerIsValid(timer.get()));
    CFRunLoopTimerInvalidate(timer.get());
  });
}

TEST(RunLoopTimer, RepeatingTimerKeepsFiringUntilItInvalidatesItself) {
  onFreshThread([] {
    int fired = 0;
    auto timer = makeTimer(now(), 0.001, [&](CFRunLoopTimerRef t) {
      // The fifth callout invalidates its own timer. That empties the mode, so the run finishes by
      // itself and no sixth fire follows.
      if (++fired == 5) CFRunLoopTimerInvalidate(t);
    });
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired, 5);
  });
}

// Passed as the context info itself, so the callbacks count their calls on it and manage no
// lifetime. It sits on the test's stack and must outlast the timer.
struct CountedInfo {
  std::atomic<int> retains{0};
  std::atomic<int> releases{0};
};

// makeTimer supplies no retain callback, so the timer is built directly here to count both sides
// of the ownership.
TEST(RunLoopTimer, ContextInfoIsRetainedAndReleasedOnceOnInvalidate) {
  struct Case {
    const char* name;
    bool invalidateInCallout;
  } cases[] = {{"invalidated by its owner", false}, {"invalidated in its callout", true}};
  for (const auto& c : cases) {
    onFreshThread([&] {
      CountedInfo counted;
      CFRunLoopTimerContext context{
          0, &counted,
          [](const void* info) {
            static_cast<CountedInfo*>(const_cast<void*>(info))->retains++;
            return info;
          },
          [](const void* info) { static_cast<CountedInfo*>(const_cast<void*>(info))->releases++; }, nullptr};
      // The callout is passed as a plain function pointer and so cannot capture a local, but it
      // can reach a static. Sharing it between cases works because onFreshThread joins each thread
      // before the next case sets it.
      static bool invalidateInCallout;
      invalidateInCallout = c.invalidateInCallout;
      CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
          nullptr, now(), 0.001, 0, 0,
          [](CFRunLoopTimerRef t, void*) {
            if (invalidateInCallout) CFRunLoopTimerInvalidate(t);
            // Without the stop, the timer left valid would keep firing each millisecond until the
            // limit.
            CFRunLoopStop(CFRunLoopGetCurrent());
          },
          &context);
      // Creation alone takes the reference, before the timer is added to a loop.
      EXPECT_EQ(counted.retains, 1) << c.name;
      CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false);
      if (!c.invalidateInCallout) {
        // The end of a run does not release the info; a valid timer still needs it for later
        // fires.
        EXPECT_EQ(counted.releases, 0) << c.name;
        CFRunLoopTimerInvalidate(timer);
      }
      EXPECT_EQ(counted.releases, 1) << c.name;
      // A repeated invalidation and the final release of the timer must leave the count at 1, or
      // the info would be released twice.
      CFRunLoopTimerInvalidate(timer);
      CFRelease(timer);
      EXPECT_EQ(counted.releases, 1) << c.name;
    });
  }
}

TEST(RunLoopTimer, TimerAddedDuringACalloutFiresInTheSameRun) {
  onFreshThread([] {
    std::vector<std::string> log;
    // Declared outside the callout so that the new timer's reference outlives the callout that
    // creates it.
    CFRef<CFRunLoopTimerRef> second;
    auto first = makeTimer(now(), 0, [&](CFRunLoopTimerRef) {
      log.push_back("first");
      second = makeTimer(now(), 0, [&](CFRunLoopTimerRef) {
        log.push_back("second");
        CFRunLoopStop(CFRunLoopGetCurrent());
      });
      CFRunLoopAddTimer(CFRunLoopGetCurrent(), second.get(), kCFRunLoopDefaultMode);
    });
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), first.get(), kCFRunLoopDefaultMode);
    // Both one-shots are spent by now and the mode is empty, yet the stop request decides the
    // result.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunStopped);
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  });
}

TEST(RunLoopTimer, OneShotReArmedFromItsCalloutFiresAgain) {
  onFreshThread([] {
    int fired = 0;
    auto timer = makeTimer(now(), 0, [&](CFRunLoopTimerRef t) {
      // Setting a new date before the callout returns keeps the one-shot valid. Fires 1 and 2
      // re-arm it, fire 3 does not, so it expires and the run finishes.
      if (++fired < 3) CFRunLoopTimerSetNextFireDate(t, now());
    });
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired, 3);
  });
}

TEST(RunLoopTimer, DueTimersFireByDateThenOrder) {
  onFreshThread([] {
    std::vector<std::string> log;
    // Half a second back puts all three dates in the past, so one pass with a zero limit delivers
    // them all.
    const CFAbsoluteTime t0 = now() - 0.5;
    // Its order of -10 is the lowest, yet it must fire last: the date is compared first, and order
    // only settles the tie between the two timers at t0.
    auto late = makeTimer(
        t0 + 0.1, 0, [&](CFRunLoopTimerRef) { log.push_back("late"); }, -10);
    auto lowOrder = makeTimer(
        t0, 0, [&](CFRunLoopTimerRef) { log.push_back("order 1"); }, 1);
    auto highOrder = makeTimer(
        t0, 0, [&](CFRunLoopTimerRef) { log.push_back("order 2"); }, 2);
    // Added in a sequence that differs from the expected one, so insertion order alone cannot
    // satisfy the check.
    for (auto* t : {highOrder.get(), late.get(), lowOrder.get()})
      CFRunLoopAddTimer(CFRunLoopGetCurrent(), t, kCFRunLoopDefaultMode);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(log, (std::vector<std::string>{"order 1", "order 2", "late"}));
  });
}

TEST(RunLoopTimer, RescheduleFromAnotherThreadWakesTheSleepingLoop) {
  std::atomic<CFRunLoopRef> loop{nullptr};
  std::atomic<bool> fired{false};
  // Some 115 days ahead, so only the reschedule below can make it fire within the run's limit.
  CFRef<CFRunLoopTimerRef> timer = makeTimer(now() + 1e7, 0, [&](CFRunLoopTimerRef) { fired = true; });
  std::thread runner([&] {
    loop = CFRunLoopGetCurrent();
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
  });
  // The new date must arrive while the loop sleeps, or the wake-up would not be tested. The
  // pointer is checked first because it stays null until the runner has stored its loop.
  ASSERT_TRUE(eventually([&] { return loop.load() && CFRunLoopIsWaiting(loop.load()); }));
  CFRunLoopTimerSetNextFireDate(timer.get(), now());
  runner.join();
  EXPECT_TRUE(fired);
}

TEST(RunLoopTimer, ExceptionFromACalloutLeavesTheLoopConsistent) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    auto thrower =
        makeTimer(now(), 0, [](CFRunLoopTimerRef) { throw std::runtime_error("from the callout"); });
    CFRunLoopAddTimer(rl, thrower.get(), kCFRunLoopDefaultMode);
    // The exception has to travel out of the callout and through the run call to reach the caller.
    EXPECT_THROW(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), std::runtime_error);
    // No current mode may remain after the unwinding, or the loop would still look as if it were
    // running.
    EXPECT_EQ(CFRunLoopCopyCurrentMode(rl), nullptr);
    EXPECT_FALSE(CFRunLoopTimerIsValid(thrower.get()));  // the one-shot is spent all the same
    EXPECT_FALSE(CFRunLoopIsWaiting(rl));
    int fired = 0;
    auto next = makeTimer(now(), 0, [&](CFRunLoopTimerRef) { ++fired; });
    CFRunLoopAddTimer(rl, next.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(fired, 1);
  });
}

TEST(RunLoopTimer, ATimerBelongsToOneRunLoop) {
  auto timer = makeTimer(now() + 1e6, 1, [](CFRunLoopTimerRef) {});
  CFRunLoopRef first = nullptr;
  onFreshThread([&] {
    first = CFRunLoopGetCurrent();
    CFRunLoopAddTimer(first, timer.get(), kCFRunLoopDefaultMode);
    EXPECT_TRUE(CFRunLoopContainsTimer(first, timer.get(), kCFRunLoopDefaultMode));
    // Nested so that the first loop is still alive and owns the timer while a second loop tries to
    // take it. That second add must have no effect.
    onFreshThread([&] {
      CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode);
      EXPECT_FALSE(CFRunLoopContainsTimer(CFRunLoopGetCurrent(), timer.get(), kCFRunLoopDefaultMode));
    });
  });
  // The thread's run loop let go of the timer when the thread ended.
  EXPECT_EQ(CFGetRetainCount(timer.get()), 1);
  // Losing its run loop does not invalidate a timer.
  EXPECT_TRUE(CFRunLoopTimerIsValid(timer.get()));
  CFRunLoopTimerInvalidate(timer.get());
}

TEST(RunLoopTimer, AbsurdDatesAndIntervalsAreHandled) {
  onFreshThread([] {
    int fired = 0;
    // Neither a NaN date nor one at 1e300 may count as due, while -1e300 lies in the past and
    // fires at once.
    auto nanDate = makeTimer(std::nan(""), std::nan(""), [&](CFRunLoopTimerRef) { ++fired; });
    auto negative = makeTimer(-1e300, -5, [&](CFRunLoopTimerRef) { ++fired; });
    auto huge = makeTimer(1e300, 1e300, [&](CFRunLoopTimerRef) { ++fired; });
    for (auto* t : {nanDate.get(), negative.get(), huge.get()})
      CFRunLoopAddTimer(CFRunLoopGetCurrent(), t, kCFRunLoopDefaultMode);
    // A negative interval reads back as 0, which makes this timer a one-shot and explains why it
    // is invalid after one fire.
    EXPECT_EQ(CFRunLoopTimerGetInterval(negative.get()), 0);
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(fired, 1);  // only the one in the past
    EXPECT_FALSE(CFRunLoopTimerIsValid(negative.get()));
    CFRunLoopTimerInvalidate(nanDate.get());
    CFRunLoopTimerInvalidate(huge.get());
  });
}

}  // namespace
