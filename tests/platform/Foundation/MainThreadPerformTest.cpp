// performSelectorOnMainThread: order, modes, holding, waiting, and a render-like producer.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"

#include <atomic>
#include <thread>

namespace {

// Queues selector calls on Recorder objects for the main thread, spins the run loop in a chosen
// mode with runUntil, then checks what arrived and in what order. Posting and delivery are
// separate steps: a request made with NO stays queued until the loop runs in one of its listed
// modes, so a test can look at the recorder before and after. Where a second thread posts, the
// test thread drives the loop and joins the other before its ASSERTs, because leaving the test
// with a joinable std::thread would end the process.
std::shared_ptr<NSArray> modes(std::initializer_list<id> list) { return NSArray::arrayWithObjects(list); }

// The editor's hand-over list: every mode a perform from the render thread must reach.
std::shared_ptr<NSArray> editorModes() {
  return modes(
      {NSDefaultRunLoopMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode, NSConnectionReplyMode});
}

// Gives -1 for an entry that is not an NSNumber. The tests post numbers from 0 upwards, so -1 can
// never pass for an expected value.
int numberAt(const Recorder& r, size_t i) {
  auto n = std::dynamic_pointer_cast<NSNumber>(r.calls.at(i));
  return n ? n->intValue() : -1;
}

TEST(MainThreadPerform, WaitsUntilTheLoopRunsThenDeliversInOrderHoldingTargetAndArgument) {
  // Weak pointers watch both lifetimes without adding an owner, so once the inner block ends only
  // the queued requests can keep the objects alive.
  std::weak_ptr<Recorder> weakTarget;
  std::weak_ptr<NSObject> weakArgument;
  {
    auto target = NSObject::alloc<Recorder>();
    weakTarget = target;
    // Number 0 is posted outside the loop below so that its argument can be watched after the
    // block ends.
    auto argument = NSNumber::numberWithInt(0);
    weakArgument = argument;
    EXPECT_TRUE(target->performSelectorOnMainThread(Recorder::noteSelector(), argument, NO, editorModes()));
    for (int i = 1; i < 5; ++i)
      target->performSelectorOnMainThread(Recorder::noteSelector(), NSNumber::numberWithInt(i), NO,
                                          editorModes());
    EXPECT_TRUE(target->calls.empty()) << "nothing runs before the run loop does";
  }
  ASSERT_FALSE(weakTarget.expired()) << "the queued requests keep the target";
  ASSERT_FALSE(weakArgument.expired()) << "and the argument";
  // A strong pointer is needed again here: delivery drops the queue's references, and the recorder
  // must survive to be read.
  auto target = weakTarget.lock();
  ASSERT_TRUE(runUntil([&] { return target->calls.size() == 5; }));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(numberAt(*target, i), i);
  // The recorder's calls vector also holds argument 0, so the argument can expire only after this
  // last owner of the recorder has gone.
  target.reset();
  EXPECT_TRUE(weakTarget.expired()) << "delivery lets go of the target";
  EXPECT_TRUE(weakArgument.expired()) << "and of the argument";
}

TEST(MainThreadPerform, DefaultModeRequestWaitsWhileTheLoopTracks) {
  auto target = NSObject::alloc<Recorder>();
  target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("default"), NO,
                                      modes({NSDefaultRunLoopMode}));
  target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("tracking"), NO,
                                      modes({NSEventTrackingRunLoopMode}));
  // The tracking request comes second; had the first been deliverable in the tracking mode,
  // it would have run before it.
  ASSERT_TRUE(runUntil([&] { return !target->calls.empty(); }, NSEventTrackingRunLoopMode));
  // Exactly one call means the default-mode request is still queued, not lost; the next wait
  // delivers it.
  ASSERT_EQ(target->calls.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(target->calls[0]) == "tracking");
  ASSERT_TRUE(runUntil([&] { return target->calls.size() == 2; }, NSDefaultRunLoopMode));
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(target->calls[1]) == "default");
}

TEST(MainThreadPerform, CommonModesRequestRunsInTrackingAndModalButNotInConnectionReply) {
  auto target = NSObject::alloc<Recorder>();
  auto common = modes({NSRunLoopCommonModes});
  // Posted ahead of "reply" on purpose: if the connection-reply mode served common requests,
  // "common" would be calls[0].
  target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("common"), NO, common);
  target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("reply"), NO,
                                      modes({NSConnectionReplyMode}));
  ASSERT_TRUE(runUntil([&] { return !target->calls.empty(); }, NSConnectionReplyMode));
  EXPECT_TRUE(std::dynamic_pointer_cast<NSString>(target->calls[0]) == "reply")
      << "the connection-reply mode is not a common mode";
  // The "common" request left over from the previous wait is what takes the count from one to two.
  ASSERT_TRUE(runUntil([&] { return target->calls.size() == 2; }, NSModalPanelRunLoopMode));
  // The first common request is used up by now, so the tracking mode needs a fresh one.
  target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("tracked"), NO, common);
  ASSERT_TRUE(runUntil([&] { return target->calls.size() == 3; }, NSEventTrackingRunLoopMode));
}

// A default-mode perform opens a "modal panel" (a nested loop in the modal mode). A render
// thread posts one request for the default mode only and one that lists the modal mode: the
// second runs inside the modal loop, the first after the panel closes.
TEST(MainThreadPerform, ModalListedRequestRunsInsideAModalLoopAndDefaultOnlyAfterIt) {
  auto target = NSObject::alloc<Recorder>();
  std::vector<std::string> events;
  std::atomic<bool> modalRunning{false};
  std::thread producer;
  auto panel = NSObject::alloc<Recorder>();
  // Runs as a callout of the outer default-mode loop and stays on the stack while its nested loop
  // runs, which is what holds back the default-only request.
  panel->onCall = [&](const id&) {
    events.push_back("panel opens");
    // Lets the producer start. Posting any sooner could allow the outer loop to deliver "default
    // only" before the panel opens.
    modalRunning.store(true, std::memory_order_release);
    // The nested loop ends on the target's first call, so "panel closes" is recorded straight
    // after "with modal".
    bool ok = runUntil([&] { return !target->calls.empty(); }, NSModalPanelRunLoopMode);
    events.push_back(ok ? "panel closes" : "panel timed out");
  };
  target->onCall = [&](const id& argument) {
    events.push_back(std::dynamic_pointer_cast<NSString>(argument)->str());
  };
  panel->performSelectorOnMainThread(Recorder::noteSelector(), nil, NO, modes({NSDefaultRunLoopMode}));
  producer = std::thread([&] {
    while (!modalRunning.load(std::memory_order_acquire)) std::this_thread::yield();
    // The default-only request is posted first, so its arrival after "with modal" shows that
    // modes, not posting order, decided.
    target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("default only"), NO,
                                        modes({NSDefaultRunLoopMode}));
    target->performSelectorOnMainThread(Recorder::noteSelector(), NSStr("with modal"), NO,
                                        modes({NSDefaultRunLoopMode, NSModalPanelRunLoopMode}));
  });
  // This one call covers the whole scene: it delivers the panel's request, waits while the nested
  // loop runs, then delivers the default-only request.
  bool done = runUntil([&] { return target->calls.size() == 2; });
  producer.join();
  ASSERT_TRUE(done);
  std::vector<std::string> expected{"panel opens", "with modal", "panel closes", "default only"};
  EXPECT_EQ(events, expected);
}

TEST(MainThreadPerform, TenThousandFromARenderLikeThreadArriveOnceInOrder) {
  constexpr int kCount = 10000;
  auto target = NSObject::alloc<Recorder>();
  // Shared by all the posts, so the producer's loop creates no mode list of its own.
  auto list = editorModes();  // made once, as the editor does
  std::atomic<bool> allPosted{false};
  std::thread render([&] {
    for (int i = 0; i < kCount; ++i) {
      target->performSelectorOnMainThread(Recorder::noteSelector(), NSNumber::numberWithInt(i), NO, list);
      // Gives way after posts 0, 1000, 2000 and so on, ten times in all, so that delivery can
      // overlap with posting.
      if (i % 1000 == 0) std::this_thread::yield();
    }
    allPosted.store(true, std::memory_order_release);
  });
  // Waiting for at least kCount lets a surplus delivery end the wait too; the exact count is
  // checked further down.
  bool done = runUntil([&] { return target->calls.size() >= kCount; }, NSDefaultRunLoopMode, 120);
  render.join();
  ASSERT_TRUE(done) << "delivered " << target->calls.size();
  // Nothing more may arrive: run once more after the producer has finished.
  NSRunLoop::currentRunLoop()->runMode(NSDefaultRunLoopMode, NSDate::dateWithTimeIntervalSinceNow(0.01));
  ASSERT_EQ(target->calls.size(), static_cast<size_t>(kCount));
  // ASSERT stops at the first wrong position; one lost request would otherwise report every later
  // position as well.
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(numberAt(*target, i), i) << "position " << i;
}

TEST(MainThreadPerform, TwoProducersKeepEachOnesOrder) {
  constexpr int kEach = 2000;
  auto target = NSObject::alloc<Recorder>();
  auto list = editorModes();
  // Captures the target and the list by reference, so both threads must be joined before those
  // locals go.
  auto produce = [&](int base) {
    for (int i = 0; i < kEach; ++i)
      target->performSelectorOnMainThread(Recorder::noteSelector(), NSNumber::numberWithInt(base + i), NO,
                                          list);
  };
  // The bases keep the ranges apart, 0 to 1999 and 100000 to 101999, so a value alone tells which
  // thread posted it.
  std::thread a(produce, 0), b(produce, 100000);
  bool done = runUntil([&] { return target->calls.size() >= 2 * kEach; }, NSDefaultRunLoopMode, 120);
  a.join();
  b.join();
  ASSERT_TRUE(done);
  // Each tracker starts one below its producer's first value, so the first checks expect 0 and
  // 100000. The two streams may interleave freely, but a gap, a repeat or a swap within one breaks
  // the step of one.
  int lastA = -1, lastB = 99999;
  for (size_t i = 0; i < target->calls.size(); ++i) {
    int v = numberAt(*target, i);
    if (v < 100000) {
      ASSERT_EQ(v, lastA + 1);
      lastA = v;
    } else {
      ASSERT_EQ(v, lastB + 1);
      lastB = v;
    }
  }
  // Both streams must also reach their ends, 1999 and 101999.
  EXPECT_EQ(lastA, kEach - 1);
  EXPECT_EQ(lastB, 100000 + kEach - 1);
}

TEST(MainThreadPerform, WaitUntilDoneFromAnotherThreadReturnsAfterDelivery) {
  auto target = NSObject::alloc<Recorder>();
  std::atomic<bool> returned{false};
  std::atomic<size_t> seenAtReturn{0};
  std::thread worker([&] {
    // YES blocks the worker until the message is delivered, so the test thread has to be running
    // its loop meanwhile.
    target->performSelectorOnMainThread(Recorder::tickSelector(), nil, YES, editorModes());
    // Relaxed order is enough: the release store that follows, and the join, make this value
    // visible to the test thread.
    seenAtReturn.store(static_cast<size_t>(target->ticks), std::memory_order_relaxed);
    returned.store(true, std::memory_order_release);
  });
  bool done = runUntil([&] { return returned.load(std::memory_order_acquire); });
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(seenAtReturn.load(), 1u) << "the waiting caller sees the message delivered";
}

TEST(MainThreadPerform, WaitUntilDoneOnTheMainThreadRunsAtOnceInAnyMode) {
  auto target = NSObject::alloc<Recorder>();
  // No run loop is started in this test, so the tick can only have run inside the call itself,
  // whatever mode the list names.
  target->performSelectorOnMainThread(Recorder::tickSelector(), nil, YES, modes({NSConnectionReplyMode}));
  EXPECT_EQ(target->ticks, 1);
}

TEST(MainThreadPerform, RefusesInvalidSelectorEmptyModesAndUnownedReceivers) {
  LogCapture log;
  auto target = NSObject::alloc<Recorder>();
  EXPECT_FALSE(target->performSelectorOnMainThread(SEL(), nil, NO, editorModes()));
  EXPECT_FALSE(target->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO, NSArray::array()));
  EXPECT_FALSE(target->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO, nullptr));
  EXPECT_FALSE(target->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO,
                                                   modes({NSNumber::numberWithInt(1)})))
      << "a list without a single mode name";
  Recorder onStack;  // not owned by a shared_ptr: nothing could keep it alive until delivery
  EXPECT_FALSE(onStack.performSelectorOnMainThread(Recorder::tickSelector(), nil, NO, editorModes()));
  EXPECT_GE(log.messages().size(), 5u) << "each refusal is logged";
  // The condition never holds, so this spins for the full 0.1 seconds and gives a wrongly queued
  // tick the chance to arrive. The false result is expected and ignored.
  runUntil([] { return false; }, NSDefaultRunLoopMode, 0.1);
  EXPECT_EQ(target->ticks, 0);
}

// A render thread must not log: its refusals are counted and the main thread reports them.
TEST(MainThreadPerform, RefusalsOnAnotherThreadAreReportedByTheMainThread) {
  LogCapture log;
  auto target = NSObject::alloc<Recorder>();
  std::thread render([&] {
    EXPECT_FALSE(target->performSelectorOnMainThread(SEL(), nil, NO, editorModes()));
    EXPECT_FALSE(target->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO, NSArray::array()));
  });
  // Joined before the loop runs, so both refusals have happened but the main thread has had no
  // turn to report them.
  render.join();
  EXPECT_TRUE(log.messages().empty()) << "nothing logged on the posting thread";
  // The two refusals are reported together, in a message that carries their count, 2.
  ASSERT_TRUE(
      runUntil([&] { return log.contains("2 -performSelectorOnMainThread"); }, NSDefaultRunLoopMode, 10))
      << log.all();
}

TEST(MainThreadPerform, AMessageToTheWrongClassIsNotDelivered) {
  auto other = NSObject::alloc<NSObject>();
  auto recorder = NSObject::alloc<Recorder>();
  // A plain NSObject has no tick method. The valid request queued behind this one shows that the
  // loop gets past the mismatch.
  other->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO, editorModes());
  recorder->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO, editorModes());
  ASSERT_TRUE(runUntil([&] { return recorder->ticks == 1; }));
}

}  // namespace
