/*
 * Tests sources that a client signals by hand: when their perform callback runs, in which modes
 * and order, and what remains after removal, invalidation or an exception. A signal only marks the
 * source as pending; the callback runs on the loop's own thread, during a run in a mode that
 * contains the source. Signals from another thread are therefore followed by a wake-up, as the
 * loop may be asleep. Such threads work on a retained loop and release it after joining.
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

TEST(RunLoopSource, TenThousandSignalsFromAnotherThreadLoseNothing) {
  constexpr int kSignals = 10000;
  std::atomic<int> produced{0};
  int lastSeen = 0, performs = 0;
  bool monotonic = true;
  // The plain variables are written only on the consumer thread and read by the test after the
  // join, so the produced counter is the one value that needs to be atomic.
  auto source = makeSource([&] {
    const int seen = produced.load(std::memory_order_acquire);
    if (seen < lastSeen) monotonic = false;
    lastSeen = seen;
    ++performs;
  });
  std::promise<CFRunLoopRef> loopReady;
  std::thread consumer([&] {
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
    // Retained for the producer: the loop outlives this thread until the producer is done.
    loopReady.set_value(retainedCurrentLoop());
    // Each run returns after handling a source, so progress is checked between performs. The limit
    // of 20000 rounds ends the loop if the final value is not seen.
    for (int round = 0; round < 2 * kSignals && lastSeen < kSignals; ++round)
      CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, true);
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
  });
  CFRunLoopRef loop = loopReady.get_future().get();
  std::thread producer([&] {
    for (int i = 1; i <= kSignals; ++i) {
      // The value is stored before the signal, and the release pairs with the acquire in the
      // callback. A perform caused by signal i therefore sees at least i, and the one after the
      // last signal sees 10000.
      produced.store(i, std::memory_order_release);
      CFRunLoopSourceSignal(source.get());
      CFRunLoopWakeUp(loop);
    }
  });
  producer.join();
  consumer.join();
  CFRelease(loop);
  // Signals coalesce, but the last one is always followed by a perform that sees it.
  EXPECT_EQ(lastSeen, kSignals);
  EXPECT_GE(performs, 1);
  // Several signals may merge into one perform, but a perform needs a signal, so there cannot be
  // more than were sent.
  EXPECT_LE(performs, kSignals);
  EXPECT_TRUE(monotonic);
}

TEST(RunLoopSource, PerformRunsOnlyInTheSourcesModes) {
  onFreshThread([] {
    CFRunLoopRef rl = CFRunLoopGetCurrent();
    int performed = 0;
    auto source = makeSource([&] { ++performed; });
    CFRunLoopAddSource(rl, source.get(), CFSTR("ModeA"));
    CFRunLoopSourceSignal(source.get());
    // The default mode is empty: nothing to run there.
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunFinished);
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("ModeB"), 0, true), kCFRunLoopRunFinished);
    EXPECT_EQ(performed, 0);
    // The signal was given before the runs in other modes and must still be pending here.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("ModeA"), kGenerousSeconds, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(performed, 1);
    // Unsignalled, it does not run again.
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("ModeA"), 0, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(performed, 1);
    CFRunLoopSourceInvalidate(source.get());
  });
}

TEST(RunLoopSource, SignalledSourcesPerformInOrder) {
  onFreshThread([] {
    std::vector<int> log;
    // Added and signalled ahead of the source with order 1, so the expected log can only come from
    // the order values, lowest first.
    auto second = makeSource([&] { log.push_back(2); }, 2);
    auto first = makeSource([&] { log.push_back(1); }, 1);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), second.get(), kCFRunLoopDefaultMode);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), first.get(), kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(second.get());
    CFRunLoopSourceSignal(first.get());
    // With false as the last argument the run does not return after the first source, so both can
    // perform in one pass.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, false);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    CFRunLoopSourceInvalidate(first.get());
    CFRunLoopSourceInvalidate(second.get());
  });
}

// Record shared by the C callouts through the context's info pointer. It is not owned by the
// source and must outlive it.
struct Scheduling {
  std::vector<std::string> events;
  int releases = 0;
};

TEST(RunLoopSource, ScheduleCancelAndReleaseCalloutsAreCalled) {
  onFreshThread([] {
    Scheduling log;
    CFRunLoopSourceContext context{};
    context.info = &log;
    // The callouts are plain function pointers, so these lambdas cannot capture and reach the
    // record through info instead.
    context.release = [](const void* info) { static_cast<Scheduling*>(const_cast<void*>(info))->releases++; };
    context.schedule = [](void* info, CFRunLoopRef rl, CFRunLoopMode mode) {
      EXPECT_EQ(rl, CFRunLoopGetCurrent());
      static_cast<Scheduling*>(info)->events.push_back("schedule " + KXStringFromCF(mode));
    };
    context.cancel = [](void* info, CFRunLoopRef, CFRunLoopMode mode) {
      static_cast<Scheduling*>(info)->events.push_back("cancel " + KXStringFromCF(mode));
    };
    context.perform = [](void*) {};
    // Held as a raw reference so that the test decides exactly when the last one is released.
    CFRunLoopSourceRef source = CFRunLoopSourceCreate(nullptr, 0, &context);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, CFSTR("Modal"));
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, CFSTR("Modal"));  // already there: no second schedule
    // Invalidating takes the source out of its mode, which triggers the single cancel and leaves
    // the mode empty.
    CFRunLoopSourceInvalidate(source);
    EXPECT_FALSE(CFRunLoopSourceIsValid(source));
    EXPECT_EQ(CFRunLoopRunInMode(CFSTR("Modal"), 0, false), kCFRunLoopRunFinished);
    EXPECT_EQ(log.events, (std::vector<std::string>{"schedule Modal", "cancel Modal"}));
    // The info release callout is tied to the end of the source itself, not to its invalidation,
    // so the count changes only after CFRelease.
    EXPECT_EQ(log.releases, 0);
    CFRelease(source);
    EXPECT_EQ(log.releases, 1);
    // Wrong versions are refused.
    context.version = 1;
    EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, &context), nullptr);
    EXPECT_EQ(CFRunLoopSourceCreate(nullptr, 0, nullptr), nullptr);
  });
}

TEST(RunLoopSource, RemovedSourceDoesNotPerform) {
  onFreshThread([] {
    int performed = 0;
    auto source = makeSource([&] { ++performed; });
    // Keeps the mode occupied, so the run ends as TimedOut and not as Finished once the source is
    // gone.
    auto keepAlive = makeTimer(now() + 1e6, 0, [](CFRunLoopTimerRef) {});
    CFRunLoopAddTimer(CFRunLoopGetCurrent(), keepAlive.get(), kCFRunLoopDefaultMode);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source.get());
    CFRunLoopRemoveSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0, true), kCFRunLoopRunTimedOut);
    EXPECT_EQ(performed, 0);
    // The loop and its mode hold no reference after removal; the CFRef's is the only one left.
    EXPECT_EQ(CFGetRetainCount(source.get()), 1);
    CFRunLoopTimerInvalidate(keepAlive.get());
  });
}

TEST(RunLoopSource, ExceptionFromPerformPropagatesAndTheSourceStaysUsable) {
  onFreshThread([] {
    int performed = 0;
    auto source = makeSource([&] {
      if (++performed == 1) throw std::logic_error("first perform fails");
    });
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source.get(), kCFRunLoopDefaultMode);
    CFRunLoopSourceSignal(source.get());
    EXPECT_THROW(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, true), std::logic_error);
    // A null mode shows that the run was unwound by the exception. There is nothing to release
    // when the copy is null.
    EXPECT_EQ(CFRunLoopCopyCurrentMode(CFRunLoopGetCurrent()), nullptr);
    // The callback throws only on its first call, so this second signal must lead to a normal
    // perform.
    CFRunLoopSourceSignal(source.get());
    EXPECT_EQ(CFRunLoopRunInMode(kCFRunLoopDefaultMode, kGenerousSeconds, true), kCFRunLoopRunHandledSource);
    EXPECT_EQ(performed, 2);
    CFRunLoopSourceInvalidate(source.get());
  });
}

TEST(RunLoopSource, WaitingVariantWaitsForASourceAddedLaterByAnotherThread) {
  std::atomic<CFRunLoopRef> loop{nullptr};
  std::atomic<bool> performed{false};
  auto source = makeSource([&] { performed = true; });
  std::thread runner([&] {
    loop = retainedCurrentLoop();
    // The mode is empty, yet the waiting variant sleeps until work arrives.
    EXPECT_EQ(KXRunLoopRunInModeWaiting(kCFRunLoopDefaultMode, kGenerousSeconds, true),
              kCFRunLoopRunHandledSource);
    CFRunLoopSourceInvalidate(source.get());
  });
  // The loop is tested for null first, because the runner may not have published it yet. Seeing it
  // asleep proves that the waiting variant did not return on an empty mode.
  ASSERT_TRUE(eventually([&] { return loop.load() && CFRunLoopIsWaiting(loop.load()); }));
  // The source is added, then signalled, and the loop is woken last, so the sleeping thread finds
  // both the source and its signal when it looks.
  CFRunLoopAddSource(loop.load(), source.get(), kCFRunLoopDefaultMode);
  CFRunLoopSourceSignal(source.get());
  CFRunLoopWakeUp(loop.load());
  runner.join();
  EXPECT_TRUE(performed);
  // Gives back the reference taken on the runner thread, after the join has ended its use there.
  CFRelease(loop.load());
}

}  // namespace
