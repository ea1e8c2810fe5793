// What escapes a callout is logged and the loop goes on; the assertion handler's report.
#include <Foundation/Foundation.h>
#include <gtest/gtest.h>

#include "FoundationTestSupport.h"

namespace {

// Makes callouts fail with exceptions and checks the log and whatever runs next. FailingView's
// method calls the assertion handler, which logs two messages and then throws an NSException. The
// first tests catch that exception directly; the others let exceptions escape from a timer, from
// performs and from a notification posted within a perform, and then check that the run loop still
// delivers. Each test sets up its LogCapture first, so that no message is missed.
class FailingView : public NSObject {
  KX_CLASS_NAME(FailingView)

 public:
  // Counts on entry and again at the end, so calls rising while completed stays at 0 proves that
  // the method was cut short each time.
  void checkStream() {
    ++calls;
    NSAssertionHandler::currentHandler()->handleFailureInMethod(
        checkStreamSelector(), this, "CocoaUI/KantorixCocoaUIView", 123, "AUListenerCreate failed");
    ++completed;  // never reached: the handler ends the method
  }
  static SEL checkStreamSelector() { return makeSelector("checkStream", &FailingView::checkStream); }
  int calls = 0;
  int completed = 0;
};

TEST(AssertionHandler, LogsMethodFileLineAndDescriptionThenThrows) {
  LogCapture log;
  auto view = NSObject::alloc<FailingView>();
  try {
    view->checkStream();
    // Reached only if nothing was thrown; without it a handler that merely returned would pass the
    // try block unnoticed.
    FAIL() << "the handler must throw";
  } catch (const NSException& e) {
    EXPECT_TRUE(e.name() == NSInternalInconsistencyException);
    EXPECT_TRUE(e.reason() == "AUListenerCreate failed");
  }
  EXPECT_EQ(view->completed, 0);
  auto messages = log.messages();
  // One failure makes two messages: the first says where it happened, the second is the
  // description.
  ASSERT_EQ(messages.size(), 2u) << log.all();
  EXPECT_EQ(messages[0],
            "*** Assertion failure in -[FailingView checkStream], CocoaUI/KantorixCocoaUIView:123");
  EXPECT_EQ(messages[1], "AUListenerCreate failed");
}

TEST(AssertionHandler, FunctionsAndMethodsWithoutObject) {
  LogCapture log;
  EXPECT_THROW(NSAssertionHandler::currentHandler()->handleFailureInFunction("ParameterListenerDispatcher",
                                                                             "f.mm", 7, "bad"),
               NSException);
  // With nil for the object there is no class to name, so the log shows the bare selector instead
  // of the -[Class method] form.
  EXPECT_THROW(NSAssertionHandler::currentHandler()->handleFailureInMethod("setAU:", nil, "f.mm", 8, "worse"),
               NSException);
  auto messages = log.messages();
  // Two failures give four messages, so the location lines are at 0 and 2 and the descriptions at
  // 1 and 3.
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], "*** Assertion failure in ParameterListenerDispatcher, f.mm:7");
  EXPECT_EQ(messages[2], "*** Assertion failure in setAU:, f.mm:8");
}

TEST(RunLoopExceptions, AssertionFailureInATimerIsLoggedAndTheLoopGoesOn) {
  LogCapture log;
  auto view = NSObject::alloc<FailingView>();
  auto timer =
      NSTimer::scheduledTimerWithTimeInterval(0.005, view, FailingView::checkStreamSelector(), nil, YES);
  // Three calls mean the repeating timer fired again after at least two exceptions.
  ASSERT_TRUE(runUntil([&] { return view->calls >= 3; })) << "the timer keeps firing after a failure";
  // A repeating timer left valid could go on firing and logging in later tests that run this loop.
  timer->invalidate();
  EXPECT_EQ(view->completed, 0);
  EXPECT_TRUE(
      log.contains("*** Assertion failure in -[FailingView checkStream], CocoaUI/KantorixCocoaUIView:123"));
  EXPECT_TRUE(log.contains(
      "*** Uncaught exception in a timer: NSInternalInconsistencyException: AUListenerCreate failed"))
      << log.all();
  auto after = NSObject::alloc<Recorder>();
  after->performSelectorOnMainThread(Recorder::tickSelector(), nil, NO);
  ASSERT_TRUE(runUntil([&] { return after->ticks == 1; })) << "the loop still delivers performs";
}

TEST(RunLoopExceptions, ExceptionsInPerformsAndNotificationsAreLoggedAndLaterRequestsStillRun) {
  LogCapture log;
  auto target = NSObject::alloc<Recorder>();
  // Throws only for a non-nil argument, so the same recorder serves both the failing calls and the
  // final one that must succeed.
  target->onCall = [](const id& argument) {
    if (argument) throw std::runtime_error("observer broke");
  };
  auto center = NSNotificationCenter::defaultCenter();
  auto poster = NSObject::alloc<Recorder>();
  // A perform that posts a notification whose observer throws.
  center->addObserver(target, Recorder::noteSelector(), "KXTestBreak", nil);
  poster->onCall = [&](const id&) { center->postNotificationName("KXTestBreak", nil); };
  // The exception starts in the observer, passes through the post and leaves by way of this
  // perform.
  poster->performSelectorOnMainThread(Recorder::noteSelector(), nil, NO);
  target->performSelector(Recorder::noteSelector(), NSStr("delayed"), 0.001);
  target->performSelectorOnMainThread(Recorder::noteSelector(), nil, NO);
  // The three calls are the notification, the delayed string and the nil request. The recorder
  // stores each argument before it runs onCall, so the two calls that throw are counted as well.
  ASSERT_TRUE(runUntil([&] { return target->calls.size() == 3; })) << log.all();
  // The default centre is shared by the whole process, so the throwing observer must not stay
  // registered.
  center->removeObserver(target);
  EXPECT_TRUE(log.contains("*** Uncaught exception in a perform: ")) << log.all();
  EXPECT_TRUE(log.contains("observer broke")) << log.all();
}

}  // namespace
