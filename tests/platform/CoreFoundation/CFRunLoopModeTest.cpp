/*
 * Checks which timers, sources and observers a run loop serves in a given mode, and which result
 * each way of ending a run gives. Tests that fill a loop do so on a thread of their own, because
 * every thread has its own loop and the main one then stays untouched. Where two threads
 * cooperate, the runner hands over a retained loop through a promise, and the main thread waits
 * until that loop sleeps, acts on it, joins the runner and releases the loop last. The generous
 * timeout is only an upper bound: those runs are expected to end earlier for another reason.
 */
#include "RunLoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kxtest;

namespace {

// Modes are named by strings, so these literals stand in for the AppKit modes without using
// AppKit.
const CFRunLoopMode kModal = CFSTR("NSModalPanelRunLoopMode");
const CFRunLoopMode kTracking = CFSTR("NSEventTrackingRunLoopMode");

// Gives "(none)" when the calling thread's loop is not running, because the copied mode is null
// then.
std::string currentMode() {
  CFRef<CFStringRef> mode(CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent()));
  return mode ? KXStringFromCF(mode.get()) : "(none)";
}

TEST(RunLoopMode, EachThreadHasItsOwnLoopAndTheMainOneIsSharedKnowledge) {
  CFRunLoopRef mainLoop = CFRunLoopGetCurrent();  // gtest runs tests on the main thread
  EXPECT_EQ(CFRunLoopGetMain(), mainLoop);
  CFRunLoopRef other = nullptr;
  onFreshThread([&] {
    other = CFRunLoopGetCurrent();
    EXPECT_EQ(CFRunLoopGetCurrent(), other);
    EXPECT_EQ(CFRunLoopGetMain(), mainLoop);
  });
  // The other thread may be gone by now and its loop was not retained, so the pointer is only
  // compared and not used.
  EXPECT_NE(other, mainLoop);
  EXPECT_EQ(CFGetTypeID(mainLoop), CFRunLoopGetTypeID());
}

// A plain run returns Finished at once when its mode holds nothing, even if the mode name was
// never used before. The waiting variant does not treat an empty mode as a reason to return, so
// only its timeout ends these runs.
TEST(RunLoopMode, EmptyModeFinishesAtOnceButTheWaitingVariantWaits) {
  onFreshThread([] {
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("NeverUsed"), kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    // NaN compares false with every number, so a simple test for zero or less would miss it. It
    // must count as expired and not as an endless wait.
    EXPECT_EQ(KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, std::nan(""), false), kCFRunLoopRunTimedOut);
    EXPECT_EQ(KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, -3, false), kCFRunLoopRunTimedOut);
  });
}

TEST(RunLoopMode, StopFromAnotherThreadEndsAWaitingRun) {
  std::promise<CFRunLoopRef> ready;
  std::thread runner([&] {
    // Published before the run starts, so the receiver may get the loop while it is not yet
    // asleep.
    ready.set_value(retainedCurrentLoop());
    EXPECT_EQ(KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, kGenerousSeconds, false),
              kCFRunLoopRunStopped);
  });
  CFRunLoopRef loop = ready.get_future().get();
  // Waiting for sleep makes sure the stop interrupts a run in progress and is not merely left
  // pending for one that has yet to start.
  ASSERT_TRUE(eventually([&] { return CFRunLoopIsWaiting(loop); }));
  CFRunLoopStop(loop);
  runner.join();
  // The retained reference keeps the loop valid for the calls above even if the runner has already
  // ended, so it is dropped only after the join.
  CFRelease(loop);
}

TEST(RunLoopMode, StopBeforeARunEndsTheNextRun) {
  onFreshThread([] {
    // Due in a million seconds, so it does not fire during the test. It keeps the mode from being
    // empty, which would give Finished instead of the results expected below.
    auto keepAlive = makeTimer(now() + 1e6, 0, [](CFRunLoopTimerRef) {});
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), keepAlive.get(), kCFRunLoopDefaultMode);
    CFRunLoopStop(CFRunLoopGetCurrent());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunStopped);
    // The earlier stop was used up by the run it ended, so this one reaches its zero timeout
    // normally.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    CFRunLoopTimerInvalidate(keepAlive.get());
  });
}

TEST(RunLoopMode, WakeUpFromAnotherThreadRunsAnotherPassWithoutEndingTheRun) {
  std::promise<CFRunLoopRef> ready;
  // Atomic because the runner increments it while the main thread polls it.
  std::atomic<int> afterWaiting{0};
  std::thread runner([&] {
    auto observer = makeObserver(kCFRunLoopAfterWaiting, true, [&](CFRunLoopActivity) { afterWaiting++; });
    // Added before the loop is published, so the wake-up cannot arrive before the observer is in
    // place.
    CFRunLoopAddObserver(CFRunLoopGetCurrent(), observer.get(), kCFRunLoopDefaultMode);
    ready.set_value(retainedCurrentLoop());
    EXPECT_EQ(KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, kGenerousSeconds, false),
              kCFRunLoopRunStopped);
    CFRunLoopObserverInvalidate(observer.get());
  });
  CFRunLoopRef loop = ready.get_future().get();
  ASSERT_TRUE(eventually([&] { return CFRunLoopIsWaiting(loop); }));
  CFRunLoopWakeUp(loop);
  EXPECT_TRUE(eventually([&] { return afterWaiting.load() >= 1; }));
  EXPECT_TRUE(eventually([&] { return CFRunLoopIsWaiting(loop); }));  // it went back to sleep
  CFRunLoopStop(loop);
  runner.join();
  CFRelease(loop);
}

// Fires once per run pass in the modes it is in (its date is always in the past).
struct PassCounter {
  int fired = 0;
  // Starts ten seconds overdue and repeats every microsecond, so it is due again by the next pass.
  // The callback captures this, so the counter must stay at its address and outlive the timer's
  // last firing.
  CFRef<CFRunLoopTimerRef> timer = makeTimer(now() - 10, 1e-6, [this](CFRunLoopTimerRef) { ++fired; });
  // A run of zero seconds makes a single pass, and the difference isolates its firings: with fired
  // at 1 before and 2 after, the result is 1.
  int firesIn(CFRunLoopMode mode) {
    const int before = fired;
    CFRunLoopRunInMode(mode, 0, false);
    return fired - before;
  }
};

TEST(RunLoopMode, CommonModeItemsRunInEveryCommonModeIncludingLaterOnes) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    PassCounter counter;
    // Adding to the common modes places the timer in those that are common now and also remembers
    // it for modes that become common later.
    CFRunLoopAddTimer(rl, counter.timer.get(), kCFRunLoopCommonModes);
    auto other = makeTimer(now() + 1e6, 0, [](CFRunLoopTimerRef) {});
    CFRunLoopAddTimer(rl, other.get(), kTracking);  // keeps the tracking mode non-empty
    EXPECT_TRUE(CFRunLoopContainsTimer(rl, counter.timer.get(), kCFRunLoopCommonModes));
    EXPECT_TRUE(CFRunLoopContainsTimer(rl, counter.timer.get(), kCFRunLoopDefaultMode));
    EXPECT_EQ(counter.firesIn(kCFRunLoopDefaultMode), 1) << "default mode is common from the start";
    EXPECT_EQ(counter.firesIn(kTracking), 0) << "tracking mode is not common yet";
    // No timer is added again here; the existing common items must be carried into the tracking
    // mode.
    CFRunLoopAddCommonMode(rl, kTracking);
    EXPECT_EQ(counter.firesIn(kTracking), 1) << "tracking mode made common after the timer was added";
    // Common-mode items added after the mode became common reach it too.
    PassCounter later;
    CFRunLoopAddTimer(rl, later.timer.get(), kCFRunLoopCommonModes);
    EXPECT_EQ(later.firesIn(kTracking), 1);
    // Removing from the common modes removes from each of them.
    CFRunLoopRemoveTimer(rl, counter.timer.get(), kCFRunLoopCommonModes);
    EXPECT_EQ(counter.firesIn(kCFRunLoopDefaultMode), 0);
    EXPECT_EQ(counter.firesIn(kTracking), 0);
    // Only the CFRef still holds the timer, so removal gave back the references taken by the loop
    // and its modes.
    EXPECT_EQ(CFGetRetainCount(counter.timer.get()), 1);
    for (auto* t : {later.timer.get(), other.get(), counter.timer.get()}) CFRunLoopTimerInvalidate(t);
  });
}

TEST(RunLoopMode, NestedModalRunRunsOnlyItsOwnModesItems) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::vector<std::string> log;
    // Falls due after about a millisecond, while the opener is still busy. It is then overdue
    // throughout the modal run and would appear in the log there if modes were not kept apart.
    auto defaultOnly = makeTimer(now() + 0.001, 0, [&](CFRunLoopTimerRef) {
      log.push_back("default-only timer in " + currentMode());
    });
    // Parked far in the future until the opener gives it a real date. Its stop applies to the
    // innermost run, so the outer default-mode run carries on.
    auto modalTimer = makeTimer(now() + 1e6, 0, [&](CFRunLoopTimerRef) {
      log.push_back("modal timer in " + currentMode());
      CFRunLoopStop(CFRunLoopGetCurrent());
    });
    auto opener = makeTimer(now(), 0, [&](CFRunLoopTimerRef) {
      log.push_back("opener in " + currentMode());
      // Let the default-only timer fall due while the modal loop runs.
      while (now() < CFRunLoopTimerGetNextFireDate(defaultOnly.get())) std::this_thread::yield();
      CFRunLoopTimerSetNextFireDate(modalTimer.get(), now() + 0.001);
      // This run is nested inside a timer callback of the outer run. The current mode is expected
      // to change to modal and to return to default afterwards.
      const auto result = CFRunLoopRunInMode(kModal, kGenerousSeconds, false);
      log.push_back(result == kCFRunLoopRunStopped ? "modal stopped" : "modal ended otherwise");
      log.push_back("back in " + currentMode());
    });
    CFRunLoopAddTimer(rl, opener.get(), kCFRunLoopDefaultMode);
    CFRunLoopAddTimer(rl, defaultOnly.get(), kCFRunLoopDefaultMode);
    CFRunLoopAddTimer(rl, modalTimer.get(), kModal);
    // The timers do not repeat. Once the opener and the default-only timer have fired, the default
    // mode is empty and the run finishes, although the modal timer belonged to the same loop.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunFinished);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "opener in kCFRunLoopDefaultMode",
                       "modal timer in NSModalPanelRunLoopMode",
                       "modal stopped",
                       "back in kCFRunLoopDefaultMode",
                       "default-only timer in kCFRunLoopDefaultMode",
                   }));
    EXPECT_EQ(currentMode(), "(none)");
  });
}

TEST(RunLoopMode, ObserversSeeTheActivitiesOfARunInOrder) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    std::vector<CFRunLoopActivity> seen;
    auto all = makeObserver(kCFRunLoopAllActivities, true, [&](CFRunLoopActivity a) { seen.push_back(a); });
    int onceCalls = 0;
    auto once = makeObserver(kCFRunLoopBeforeWaiting, false, [&](CFRunLoopActivity) { ++onceCalls; });
    CFRunLoopAddObserver(rl, all.get(), kCFRunLoopCommonModes);
    CFRunLoopAddObserver(rl, once.get(), kCFRunLoopDefaultMode);
    // The 20 ms delay lets the loop go to sleep first, so the sequence includes a wait.
    auto stopper =
        makeTimer(now() + 0.02, 0, [](CFRunLoopTimerRef) { CFRunLoopStop(CFRunLoopGetCurrent()); });
    CFRunLoopAddTimer(rl, stopper.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), kCFRunLoopRunStopped);
    // Fatal when too short, because fixed positions are read below.
    ASSERT_GE(seen.size(), 7u);
    EXPECT_EQ(seen[0], kCFRunLoopEntry);
    EXPECT_EQ(seen[1], kCFRunLoopBeforeTimers);
    EXPECT_EQ(seen[2], kCFRunLoopBeforeSources);
    EXPECT_EQ(seen[3], kCFRunLoopBeforeWaiting);
    EXPECT_EQ(seen[4], kCFRunLoopAfterWaiting);
    EXPECT_EQ(seen.back(), kCFRunLoopExit);
    // Every wait is announced before and after.
    for (size_t i = 0; i < seen.size(); ++i) {
      // Entry is expected at index 0, so a wake-up comes later and i - 1 stays in range.
      if (seen[i] == kCFRunLoopAfterWaiting) {
        EXPECT_EQ(seen[i - 1], kCFRunLoopBeforeWaiting) << i;
      }
    }
    EXPECT_EQ(onceCalls, 1);
    // The observer was created as non-repeating, so it becomes invalid after its single call.
    EXPECT_FALSE(CFRunLoopObserverIsValid(once.get()));
    // The common-mode observer also runs in a modal run once the mode is common.
    CFRunLoopAddCommonMode(rl, kModal);
    // Drops the events of the first run, so that anything recorded from here on comes from the
    // modal run.
    seen.clear();
    auto modalStopper = makeTimer(now(), 0, [](CFRunLoopTimerRef) { CFRunLoopStop(CFRunLoopGetCurrent()); });
    CFRunLoopAddTimer(rl, modalStopper.get(), kModal);
    CFRunLoopRunInMode(kModal, kGenerousSeconds, false);
    EXPECT_FALSE(seen.empty());
    CFRunLoopObserverInvalidate(all.get());
  });
}

TEST(RunLoopMode, BeforeWaitingObserverCanAddWorkBeforeTheLoopSleeps) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    bool drew = false;
    // Like a window server that draws dirty views and then finds more to do.
    auto keepAlive = makeTimer(now() + 1e6, 0, [](CFRunLoopTimerRef) {});
    CFRunLoopAddTimer(rl, keepAlive.get(), kCFRunLoopDefaultMode);
    auto source = makeSource([&] { drew = true; });
    CFRunLoopAddSource(rl, source.get(), kCFRunLoopDefaultMode);
    // Signals just before the loop would sleep. The loop has to look at its sources again after
    // this callback; otherwise it would sleep on the pending signal and the run would not end with
    // HandledSource in time. The observer does not repeat, so the signal is given once.
    auto observer = makeObserver(kCFRunLoopBeforeWaiting, false,
                                 [&](CFRunLoopActivity) { CFRunLoopSourceSignal(source.get()); });
    CFRunLoopAddObserver(rl, observer.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, true), kCFRunLoopRunHandledSource);
    EXPECT_TRUE(drew);
    CFRunLoopTimerInvalidate(keepAlive.get());
    CFRunLoopSourceInvalidate(source.get());
  });
}

TEST(RunLoopMode, ExceptionFromAnObserverPropagates) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    auto keepAlive = makeTimer(now() + 1e6, 0, [](CFRunLoopTimerRef) {});
    CFRunLoopAddTimer(rl, keepAlive.get(), kCFRunLoopDefaultMode);
    auto observer = makeObserver(kCFRunLoopBeforeTimers, true,
                                 [](CFRunLoopActivity) { throw std::runtime_error("observer failed"); });
    CFRunLoopAddObserver(rl, observer.get(), kCFRunLoopDefaultMode);
    EXPECT_THROW(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, false), std::runtime_error);
    // The mode must be restored while the exception unwinds, or the loop would still appear to be
    // running.
    EXPECT_EQ(currentMode(), "(none)");
    // Must come before the next run, since the repeating observer would throw again. That run then
    // shows that the loop is still usable.
    CFRunLoopObserverInvalidate(observer.get());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false), kCFRunLoopRunTimedOut);
    CFRunLoopTimerInvalidate(keepAlive.get());
  });
}

}  // namespace
