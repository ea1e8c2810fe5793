// Views: display marking and its coalescing, frame-change notifications, window hooks,
// hit testing and coordinate conversion, scroll views.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <CoreFoundation/CFRunLoop.h>

namespace {

// Runs the main run loop in the default mode until it has waited once (a timer ends it), so
// that the display pass before waiting has happened.
void runUntilTheLoopHasWaited() {
  // Shared between this function and the timer's callback, and it lives on this stack frame, so
  // the timer has to be dead before the function returns.
  struct Flag {
    bool fired = false;
  } flag;
  // The context carries only the flag's address: with no retain or release callbacks, the run loop
  // does nothing to keep the flag alive.
  CFRunLoopTimerContext context{0, &flag, nullptr, nullptr, nullptr};
  // An interval of 0 makes a timer that fires once, 0.05 s from now. The callback is a plain
  // function pointer, so the lambda can't capture and reaches the flag through `info`.
  CFRunLoopTimerRef timer = CFRunLoopTimerCreate(
      nullptr, CFAbsoluteTimeGetCurrent() + 0.05, 0, 0, 0,
      [](CFRunLoopTimerRef, void* info) { static_cast<Flag*>(info)->fired = true; }, &context);
  CFRunLoopAddTimer(CFRunLoopGetCurrent(), timer, kCFRunLoopDefaultMode);
  // With `true` a run may return as soon as it has handled one source, possibly before the timer
  // is due, so the flag decides and not the number of runs. 200 runs of at most 0.1 s bound the
  // wait at about 20 s.
  for (int i = 0; i < 200 && !flag.fired; ++i) CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.1, true);
  // Invalidating takes the timer off the run loop, which holds its own reference. Releasing alone
  // would leave a timer that has not fired yet able to write to a dead stack frame.
  CFRunLoopTimerInvalidate(timer);
  CFRelease(timer);
  // A fatal assertion only leaves the function it stands in: the test that called this helper goes
  // on to its own checks after the failure is recorded.
  ASSERT_TRUE(flag.fired);
}

TEST(Views, TwoMarksGiveOneDrawBeforeTheLoopWaits) {
  auto window = makeWindow({40, 30});
  auto root = makeDrawingView(NSMakeRect(0, 0, 40, 30), false, true);
  auto child = makeDrawingView(NSMakeRect(5, 5, 10, 10));
  root->addSubview(child);
  window->setContentView(root);
  // A full display first uses up the marks that come from building the views; the counters are
  // then zeroed, so that later draws can only come from the marks made below.
  window->display();
  child->draws = 0;
  root->draws = 0;
  child->setNeedsDisplay(YES);
  child->setNeedsDisplay(YES);
  EXPECT_EQ(child->draws, 0) << "marking must not draw";
  EXPECT_TRUE(child->needsDisplay());
  runUntilTheLoopHasWaited();
  EXPECT_EQ(child->draws, 1);
  EXPECT_FALSE(child->needsDisplay());
  runUntilTheLoopHasWaited();
  EXPECT_EQ(child->draws, 1) << "nothing marked, nothing drawn";
}

TEST(Views, MarksOfTwoViewsAreDrawnInOnePass) {
  auto window = makeWindow({40, 30});
  auto root = makeDrawingView(NSMakeRect(0, 0, 40, 30), false, true);
  auto a = makeDrawingView(NSMakeRect(0, 0, 10, 10));
  auto b = makeDrawingView(NSMakeRect(20, 0, 10, 10));
  root->addSubview(a);
  root->addSubview(b);
  window->setContentView(root);
  window->display();
  a->draws = b->draws = 0;
  a->setNeedsDisplay(YES);
  b->setNeedsDisplayInRect(NSMakeRect(0, 0, 2, 2));
  b->setNeedsDisplayInRect(NSMakeRect(5, 5, 2, 2));
  // Two marks in one view are joined into their bounding rectangle: (0, 0, 2, 2) and (5, 5, 2, 2)
  // reach from 0 to 7 on both axes, hence 7 x 7.
  EXPECT_EQ(b->dirtyRect(), NSMakeRect(0, 0, 7, 7));
  EXPECT_TRUE(window->displayIfNeeded());
  EXPECT_EQ(a->draws, 1);
  EXPECT_EQ(b->draws, 1);
  // The result tells whether there was anything to draw; the pass before has cleared the marks of
  // both views, so this one finds none.
  EXPECT_FALSE(window->displayIfNeeded());
}

// Marks far apart are redrawn as separate parts: what lies between them is not drawn, and
// the window ends up exactly as a full redraw leaves it, translucent box and all.
TEST(Views, DistantMarksRedrawOnlyTheirPartsWithTheSamePixels) {
  auto window = makeWindow({240, 120});
  auto root = window->contentView();
  auto box = make<NSBox>(NSMakeRect(4, 4, 232, 112));
  box->setTitle("Tuning");
  root->addSubview(box);
  auto left = make<NSTextField>(NSMakeRect(10, 10, 60, 20));
  auto right = make<NSTextField>(NSMakeRect(170, 70, 60, 20));
  // Placed so that one rectangle around both fields would cover it: they span x 10..230 and y
  // 10..90 together, and this view takes x 90..150 and y 10..90.
  auto between = makeDrawingView(NSMakeRect(90, 10, 60, 80));
  // Half-transparent grey laid over what is there. If a pass painted it twice without restoring
  // the background first, the pixels would come out different, which the comparison at the end
  // would catch.
  between->draw = [](NSRect r) {
    NSColor::colorWithDeviceWhite(0.5, 0.5)->set();
    NSRectFillUsingOperation(r, NSCompositeSourceOver);
  };
  box->addSubview(left);
  box->addSubview(between);
  box->addSubview(right);
  left->setStringValue("A4");
  right->setStringValue("440.0 Hz");
  window->display();

  between->draws = 0;
  left->setStringValue("C#5");
  right->setStringValue("554.4 Hz");
  ASSERT_TRUE(window->displayIfNeeded());
  EXPECT_EQ(between->draws, 0) << "a view between the marks was drawn";
  // Must be taken before the full display below, which redraws the window and would wipe out any
  // trace of a wrong partial pass.
  const KXPixels partial = window->pixels();
  window->display();
  const KXPixels full = window->pixels();
  int differing = 0;
  // The comparison binds tighter than `+=`, so each unequal pixel adds 1 and each equal one adds
  // 0.
  for (int y = 0; y < full.height; ++y)
    for (int x = 0; x < full.width; ++x) differing += full.at(x, y) != partial.at(x, y);
  EXPECT_EQ(differing, 0);
}

TEST(Views, AViewMarkedOutsideAWindowIsDrawnWhenItJoinsOne) {
  auto window = makeWindow({20, 20});
  // Leaves the window with nothing to draw before the view joins, so the single draw counted below
  // belongs to the joining. The earlier mark and the joining together must not give two draws.
  window->display();
  auto view = makeDrawingView(NSMakeRect(0, 0, 5, 5));
  view->setNeedsDisplay(YES);
  window->contentView()->addSubview(view);
  window->displayIfNeeded();
  EXPECT_EQ(view->draws, 1);
}

// Notes what can be seen at the moment a notification arrives: the view's size then, and whether
// its setter is still running. Looking only after the setter returned could not tell a synchronous
// post from a delayed one.
class FrameObserver : public NSObject {
 public:
  void changed(NSNotification* note) {
    auto* view = dynamic_cast<NSView*>(note->object().get());
    // A notification whose object is not a view records -1 x -1, which matches no expected size,
    // so the test fails on the comparison instead of dereferencing null.
    sizesSeen.push_back(view ? view->frame().size : NSSize{-1, -1});
    insideSetter.push_back(inSetFrameSize);
  }
  std::vector<NSSize> sizesSeen;
  std::vector<bool> insideSetter;
  bool inSetFrameSize = false;
};

// Raises the observer's flag just for the duration of the base class's setter, so a notification
// posted from within it finds the flag true and a later one finds it false.
class ObservedView : public NSView {
 public:
  void setFrameSize(NSSize size) override {
    observer->inSetFrameSize = true;
    NSView::setFrameSize(size);
    observer->inSetFrameSize = false;
  }
  // Not owned and not checked for null in setFrameSize, so it must be set before the first resize.
  // The test creates the observer ahead of the view, and so the view goes first at the end of the
  // scope.
  FrameObserver* observer = nullptr;
};

TEST(Views, FrameChangeIsPostedSynchronouslyInsideSetFrameSize) {
  auto observer = NSObject::alloc<FrameObserver>();
  auto view = make<ObservedView>(NSMakeRect(0, 0, 10, 10));
  view->observer = observer.get();
  // Passing the view as the object limits the observer to that view's notifications.
  NSNotificationCenter::defaultCenter()->addObserver(
      observer, makeSelector("changed:", &FrameObserver::changed), NSViewFrameDidChangeNotification, view);

  view->setFrameSize(NSMakeSize(20, 10));
  EXPECT_TRUE(observer->sizesSeen.empty()) << "not posted unless asked for";

  view->setPostsFrameChangedNotifications(YES);
  view->setFrameSize(NSMakeSize(30, 12));
  ASSERT_EQ(observer->sizesSeen.size(), 1u);
  EXPECT_EQ(observer->sizesSeen[0], NSMakeSize(30, 12)) << "the new size is in place when it is posted";
  EXPECT_TRUE(observer->insideSetter[0]);

  view->setFrameSize(NSMakeSize(30, 12));
  EXPECT_EQ(observer->sizesSeen.size(), 1u) << "an unchanged size posts nothing";

  // The width goes from 30 to 31 because an unchanged size would post nothing. Exactly one more
  // entry also shows that setFrame does not announce the same change twice.
  view->setFrame(NSMakeRect(0, 0, 31, 12));  // through the overridable setFrameSize:
  EXPECT_EQ(observer->sizesSeen.size(), 2u);
  NSNotificationCenter::defaultCenter()->removeObserver(observer);
}

// Logs the hooks in the order they run. The "will" entry describes the window about to be joined,
// nil when leaving, while the "did" entry asks window() and so shows that the change is already in
// effect.
class HookView : public NSView {
 public:
  void viewWillMoveToWindow(NSWindow* w) override { log.push_back(w ? "will:window" : "will:nil"); }
  void viewDidMoveToWindow() override { log.push_back(window() ? "did:window" : "did:nil"); }
  std::vector<std::string> log;
};

TEST(Views, WindowHooksRunWhenTheViewJoinsAndWhenTheWindowCloses) {
  auto window = makeWindow({50, 50});
  auto view = make<HookView>(NSMakeRect(0, 0, 50, 50));
  auto inner = make<HookView>(NSMakeRect(1, 1, 5, 5));
  // Neither view has a window yet, so this must log nothing: the exact logs checked below hold
  // only the two entries made when the whole tree joins through setContentView.
  view->addSubview(inner);
  window->setContentView(view);
  EXPECT_EQ(view->log, (std::vector<std::string>{"will:window", "did:window"}));
  EXPECT_EQ(inner->log, (std::vector<std::string>{"will:window", "did:window"}));
  EXPECT_EQ(inner->window(), window.get());

  bool posted = false;
  class Closer : public NSObject {
   public:
    void closed(NSNotification*) { *flag = true; }
    // Has no initial value, so the test sets it before registering the observer.
    bool* flag;
  };
  auto closer = NSObject::alloc<Closer>();
  closer->flag = &posted;
  NSNotificationCenter::defaultCenter()->addObserver(closer, makeSelector("closed:", &Closer::closed),
                                                     NSWindowWillCloseNotification, window);
  window->makeKeyAndOrderFront(nil);
  EXPECT_TRUE(window->isVisible());
  window->close();
  EXPECT_TRUE(posted);
  EXPECT_FALSE(window->isVisible());
  // Only the last entry is checked here; the exact leaving sequence is left to the tests below.
  EXPECT_EQ(view->log.back(), "did:nil");
  EXPECT_EQ(inner->log.back(), "did:nil");
  EXPECT_EQ(inner->window(), nullptr);
  NSNotificationCenter::defaultCenter()->removeObserver(closer);
}

TEST(Views, ViewsLeaveAWindowThatIsDestroyedWithoutClosing) {
  // Held outside the inner block, so the view outlives the window and its log can still be read
  // after the window is gone.
  auto view = make<HookView>(NSMakeRect(0, 0, 10, 10));
  {
    auto window = makeWindow({50, 50});
    window->setContentView(view);
    // Drops the entries from joining, so the exact comparison below sees only what the window's
    // destruction causes.
    view->log.clear();
  }
  EXPECT_EQ(view->log, (std::vector<std::string>{"will:nil", "did:nil"}));
  EXPECT_EQ(view->window(), nullptr);
}

TEST(Views, RemovingFromSuperviewLeavesTheWindow) {
  auto window = makeWindow({50, 50});
  auto view = make<HookView>(NSMakeRect(0, 0, 10, 10));
  window->contentView()->addSubview(view);
  view->log.clear();
  view->removeFromSuperview();
  EXPECT_EQ(view->log, (std::vector<std::string>{"will:nil", "did:nil"}));
  EXPECT_EQ(view->superview(), nullptr);
  EXPECT_TRUE(window->contentView()->subviews().empty());
}

TEST(Views, HitTestFindsTheDeepestVisibleView) {
  auto window = makeWindow({100, 100});
  auto flippedBox = makeDrawingView(NSMakeRect(10, 10, 50, 50), true);
  auto inner = makeDrawingView(NSMakeRect(5, 5, 10, 10));  // top-left area of the flipped box
  flippedBox->addSubview(inner);
  window->contentView()->addSubview(flippedBox);
  NSView* content = window->contentView();
  // Window base coordinates (y up): the flipped box spans y 10..60; `inner` is 5 below its top.
  EXPECT_EQ(content->hitTest(NSMakePoint(17, 50)), inner.get());
  // The point is 45 below the box's top (60 - 15), while `inner` covers only 5 to 15 below it, so
  // the box itself is hit.
  EXPECT_EQ(content->hitTest(NSMakePoint(17, 15)), flippedBox.get());
  EXPECT_EQ(content->hitTest(NSMakePoint(90, 90)), content);
  // A hidden view is passed over, and the same point then falls through to the view behind it.
  inner->setHidden(YES);
  EXPECT_EQ(content->hitTest(NSMakePoint(17, 50)), flippedBox.get());
}

TEST(Views, ConvertPointBetweenFlippedAndUnflippedViews) {
  auto window = makeWindow({100, 100});
  auto flippedBox = makeDrawingView(NSMakeRect(10, 20, 50, 40), true);
  auto inner = makeDrawingView(NSMakeRect(5, 5, 10, 10));
  flippedBox->addSubview(inner);
  window->contentView()->addSubview(flippedBox);
  // The flipped box's top edge is at window y 60; its point (0, 0) is there.
  EXPECT_EQ(flippedBox->convertPointToView(NSMakePoint(0, 0), nullptr), NSMakePoint(10, 60));
  EXPECT_EQ(flippedBox->convertPoint(NSMakePoint(10, 60), nullptr), NSMakePoint(0, 0));
  // `inner` is not flipped: its origin is its bottom-left, 15 below the box's top.
  EXPECT_EQ(inner->convertPointToView(NSMakePoint(0, 0), flippedBox.get()), NSMakePoint(5, 15));
  EXPECT_EQ(inner->convertPoint(NSMakePoint(5, 15), flippedBox.get()), NSMakePoint(0, 0));
  // Two steps: (2, 3) in `inner` is (5 + 2, 15 - 3) = (7, 12) in the flipped box, and that is (10
  // + 7, 60 - 12) = (17, 48) in the window.
  EXPECT_EQ(inner->convertPointToView(NSMakePoint(2, 3), nullptr), NSMakePoint(17, 48));
}

// A flipped document that is 1000 x 300, in a 200 x 100 scroll view.
struct ScrollFixture {
  // Members are initialised in the order of declaration, so makeWindow has switched the
  // application to headless mode before the views are made.
  std::shared_ptr<NSWindow> window = makeWindow({300, 200});
  std::shared_ptr<NSScrollView> scroll = make<NSScrollView>(NSMakeRect(10, 10, 200, 100));
  std::shared_ptr<DrawingView> document = makeDrawingView(NSMakeRect(0, 0, 1000, 300), true, true);
  ScrollFixture() {
    scroll->setDocumentView(document);
    window->contentView()->addSubview(scroll);
  }
};

TEST(ScrollViews, VisibleRectStartsAtTheDocumentsOrigin) {
  ScrollFixture f;
  EXPECT_EQ(f.document->enclosingScrollView(), f.scroll.get());
  EXPECT_EQ(f.scroll->documentView(), f.document.get());
  EXPECT_EQ(f.scroll->documentVisibleRect(), NSMakeRect(0, 0, 200, 100));
  f.scroll->setHasHorizontalScroller(YES);
  // The horizontal scroller takes its strip from the height, and the vertical one below takes its
  // strip from the width.
  EXPECT_EQ(f.scroll->documentVisibleRect(), NSMakeRect(0, 0, 200, 100 - NSScrollView::kScrollerWidth));
  f.scroll->setHasVerticalScroller(YES);
  EXPECT_EQ(f.scroll->documentVisibleRect(),
            NSMakeRect(0, 0, 200 - NSScrollView::kScrollerWidth, 100 - NSScrollView::kScrollerWidth));
}

struct ScrollCase {
  // Shown in failure messages only. It contains spaces, which a test name may not, so the
  // instantiation names its tests by index.
  const char* name;
  NSRect target;         // in document coordinates
  NSPoint expectOrigin;  // the visible rectangle's origin afterwards
  // The expected return value of scrollRectToVisible: whether the position had to change.
  bool scrolls;
};

class ScrollRectToVisible : public ::testing::TestWithParam<ScrollCase> {};

// Each case builds its own fixture and so starts from origin (0, 0); no case depends on where
// another one scrolled to.
TEST_P(ScrollRectToVisible, ScrollsAsLittleAsPossible) {
  const ScrollCase c = GetParam();
  ScrollFixture f;
  EXPECT_EQ(f.document->scrollRectToVisible(c.target), c.scrolls) << c.name;
  const NSRect visible = f.scroll->documentVisibleRect();
  EXPECT_EQ(visible.origin, c.expectOrigin) << c.name;
  EXPECT_EQ(visible.size, NSMakeSize(200, 100)) << c.name;
}

// The visible part is 200 x 100. A target ending at x 501 needs origin 501 - 200 = 301, and one
// ending at y 260 needs 260 - 100 = 160. A target ending at 1001 would need 801, but the document
// allows at most 1000 - 200 = 800. A target 400 wide can't fit, so its left edge decides.
INSTANTIATE_TEST_SUITE_P(
    Targets, ScrollRectToVisible,
    ::testing::Values(ScrollCase{"already visible", NSMakeRect(10, 10, 5, 5), {0, 0}, false},
                      ScrollCase{"right of view", NSMakeRect(500, 0, 1, 100), {301, 0}, true},
                      ScrollCase{"below", NSMakeRect(0, 250, 10, 10), {0, 160}, true},
                      ScrollCase{"past the end is clamped", NSMakeRect(1000, 0, 1, 100), {800, 0}, true},
                      ScrollCase{
                          "wider than the view aligns left", NSMakeRect(100, 0, 400, 10), {100, 0}, true}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(ScrollViews, GrowingTheDocumentKeepsTheScrollPositionValid) {
  ScrollFixture f;
  f.document->scrollRectToVisible(NSMakeRect(999, 0, 1, 1));
  EXPECT_EQ(f.scroll->documentVisibleRect().origin.x, 800);
  // Shrinking the document lowers the largest valid origin to 500 - 200 = 300, so the old position
  // of 800 has to be pulled back to it.
  f.document->setFrameSize(NSMakeSize(500, 300));
  EXPECT_EQ(f.scroll->documentVisibleRect(), NSMakeRect(300, 0, 200, 100));
  // Now 100 - 200 would be negative, so the origin stops at 0.
  f.document->setFrameSize(NSMakeSize(100, 300));
  EXPECT_EQ(f.scroll->documentVisibleRect(), NSMakeRect(0, 0, 200, 100))
      << "a document narrower than the clip: the visible rectangle is still the whole clip";
}

// A document that, like the trace graph, takes the visible size whenever it is resized.
class FillingDocument : public NSView {
 public:
  BOOL isFlipped() const override { return YES; }
  // Ignores the size asked for and takes the visible size instead, unless that is narrower than
  // minimumWidth, in which case the frame stays as it is. Without a scroll view the visible size
  // counts as zero.
  void setFrameSize(NSSize) override {
    NSScrollView* scroll = enclosingScrollView();
    const NSRect visible = scroll ? scroll->documentVisibleRect() : NSZeroRect;
    if (visible.size.width >= minimumWidth) NSView::setFrameSize(visible.size);
  }
  CGFloat minimumWidth = 0;
};

TEST(ScrollViews, AnAutoresizingDocumentFollowsTheScrollViewsSize) {
  auto window = makeWindow({400, 300});
  auto scroll = make<NSScrollView>(NSMakeRect(0, 0, 200, 100));
  auto doc = make<FillingDocument>(NSMakeRect(0, 0, 200, 100));
  doc->setAutoresizingMask(NSViewWidthSizable | NSViewHeightSizable);
  scroll->setDocumentView(doc);
  window->contentView()->addSubview(scroll);
  // The size reaches the document through its autoresizing mask, which ends in the override above.
  // The scroll view shows no scrollers here, so the visible size equals its whole frame.
  scroll->setFrameSize(NSMakeSize(300, 150));
  EXPECT_EQ(doc->frame().size, NSMakeSize(300, 150)) << "grows with the scroll view";
  scroll->setFrameSize(NSMakeSize(250, 120));
  EXPECT_EQ(doc->frame().size, NSMakeSize(250, 120)) << "shrinks with it";
  doc->minimumWidth = 1000;  // holding more than fits: keeps its size
  scroll->setFrameSize(NSMakeSize(260, 120));
  // The visible width of 260 is below the minimum of 1000, so the override skips the base class
  // and the size from the step before remains.
  EXPECT_EQ(doc->frame().size, NSMakeSize(250, 120));
}

TEST(ScrollViews, DocumentDrawsScrolled) {
  ScrollFixture f;
  f.document->draw = [](NSRect) {
    NSColor::whiteColor()->set();
    NSRectFill(NSMakeRect(0, 0, 1000, 300));
    NSColor::blackColor()->set();
    NSRectFill(NSMakeRect(600, 0, 1, 300));  // a black column at x 600
  };
  f.document->scrollRectToVisible(NSMakeRect(600, 0, 1, 1));  // x 600 becomes the rightmost column
  const KXPixels px = f.window->pixels();
  // Scroll view at window x 10; visible x 401..600 → window columns 10..209.
  EXPECT_EQ(px.at(209, 100), 0xFF000000u);
  // Column 208 shows document x 401 + (208 - 10) = 599, just left of the black one. Checking both
  // neighbours catches a scroll that is off by a single pixel.
  EXPECT_EQ(px.at(208, 100), 0xFFFFFFFFu);
}

TEST(ScrollViews, DraggingTheKnobScrolls) {
  ScrollFixture f;
  f.scroll->setHasHorizontalScroller(YES);
  f.window->display();
  const NSRect knob = f.scroll->kxKnobRect(true);
  // An empty knob would give the drag below no meaningful starting point, so the test stops here.
  ASSERT_FALSE(NSIsEmptyRect(knob));
  const NSPoint start{knob.origin.x + knob.size.width / 2, knob.origin.y + knob.size.height / 2};
  KXSimulateDrag(f.scroll.get(), start, {start.x + 50, start.y});
  // Only the direction is checked, since the distance depends on the ratio between the track and
  // the document.
  EXPECT_GT(f.scroll->documentVisibleRect().origin.x, 0);
  const CGFloat after = f.scroll->documentVisibleRect().origin.x;
  // A click in the track right of the knob pages right by the visible width.
  const NSRect knob2 = f.scroll->kxKnobRect(true);
  // The knob has moved with the drag, so its rectangle was read again; 5 points past its right
  // edge lies on the track.
  KXSimulateClickAt(f.scroll.get(), {NSMaxX(knob2) + 5, knob2.origin.y + 5});
  // A page is 200, because a horizontal scroller takes nothing from the width. The origin can't
  // pass 1000 - 200 = 800, which matters if the drag already went beyond 600.
  EXPECT_EQ(f.scroll->documentVisibleRect().origin.x, std::fmin(800, after + 200));
}

}  // namespace

namespace {

class Stopper : public NSObject {
 public:
  void stopApp() {
    ++calls;
    NSApplication::sharedApplication()->stop(nil);
  }
  int calls = 0;
};

TEST(Application, RunReturnsAfterStopFromATimer) {
  NSApplication::setHeadless(YES);
  auto stopper = NSObject::alloc<Stopper>();
  // Scheduled before run(), which does not return until the application is stopped; nothing after
  // that call could stop it.
  stopper->performSelector(makeSelector("stopApp", &Stopper::stopApp), nil, 0.05);
  auto app = NSApplication::sharedApplication();
  app->run();
  EXPECT_EQ(stopper->calls, 1);
  EXPECT_FALSE(app->isRunning());
}

TEST(Application, NextEventHonoursTheMaskAndTheDate) {
  NSApplication::setHeadless(YES);
  auto app = NSApplication::sharedApplication();
  auto window = makeWindow({10, 10});
  app->postEvent(NSEvent::mouseEventWithType(NSLeftMouseDragged, {1, 1}, 0, 0, window->windowNumber()), NO);
  app->postEvent(NSEvent::mouseEventWithType(NSLeftMouseUp, {2, 2}, 0, 0, window->windowNumber()), NO);
  // The drag was queued first but does not match the mask, so it is skipped and must stay queued
  // while the later event is taken out.
  auto up = app->nextEventMatchingMask(NSLeftMouseUpMask, nullptr, NSDefaultRunLoopMode, YES);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->type(), NSLeftMouseUp);
  // NO leaves the event in the queue, which is why the next call can return the very same one.
  auto peek = app->nextEventMatchingMask(NSAnyEventMask, nullptr, NSDefaultRunLoopMode, NO);
  ASSERT_TRUE(peek);
  EXPECT_EQ(peek->type(), NSLeftMouseDragged) << "the other event keeps its place";
  auto drag = app->nextEventMatchingMask(NSAnyEventMask, nullptr, NSDefaultRunLoopMode, YES);
  EXPECT_EQ(drag, peek);
  EXPECT_FALSE(app->nextEventMatchingMask(NSAnyEventMask, NSDate::dateWithTimeIntervalSinceNow(0.02),
                                          NSDefaultRunLoopMode, YES))
      << "nothing queued: nil once the date has passed";
}

}  // namespace

// A window's content size stays within its limits, whoever asks; each change is announced.
TEST(WindowSize, LimitsHoldAndEachChangeIsAnnounced) {
  auto window = makeWindow({300, 200});
  // Leaves 10 points on either side of a 300 wide content view. With only its width sizable, the
  // strip must stay 20 narrower than the content at any size, which shows that the subviews were
  // laid out again.
  auto strip = make<NSView>(NSMakeRect(10, 10, 280, 50));
  strip->setAutoresizingMask(NSViewWidthSizable);
  window->contentView()->addSubview(strip);
  int announced = 0;
  class Counter : public NSObject {
   public:
    explicit Counter(int* n) : n_(n) {}
    void resized(const std::shared_ptr<NSNotification>&) { ++*n_; }
    // Points at the test's local counter, so the observer is removed before the test ends.
    int* n_;
  };
  auto counter = NSObject::alloc<Counter>(&announced);
  NSNotificationCenter::defaultCenter()->addObserver(counter, makeSelector("resized:", &Counter::resized),
                                                     NSWindowDidResizeNotification, window);
  window->setContentMinSize(NSMakeSize(250, 200));
  // The minimum and maximum heights are both 200, which fixes the height; only the width can vary,
  // from 250 to 1000.
  window->setContentMaxSize(NSMakeSize(1000, 200));
  EXPECT_EQ(announced, 0) << "limits the size is within change nothing";
  // The rows run in order on one window, each starting from the size the row before left. Asking
  // for 2000 x 50 is limited to 1000 x 200 and counts as one change; repeating 600 x 200 counts as
  // none. The NAN width leaves 250 x 200 in place, so nothing is announced.
  const struct {
    NSSize asked, got;
    int announcements;
  } cases[] = {{{600, 200}, {600, 200}, 1},
               {{600, 200}, {600, 200}, 0},
               {{2000, 50}, {1000, 200}, 1},
               {{100, 900}, {250, 200}, 1},
               {{NAN, 200}, {250, 200}, 0}};
  for (const auto& c : cases) {
    announced = 0;
    window->setContentSize(c.asked);
    EXPECT_EQ(window->contentSize(), c.got) << c.asked.width << "x" << c.asked.height;
    EXPECT_EQ(strip->frame().size.width, c.got.width - 20) << c.asked.width;
    EXPECT_EQ(announced, c.announcements) << c.asked.width;
  }
  window->kxWindowSystemResized(NSMakeSize(50, 50));
  EXPECT_EQ(window->contentSize(), NSMakeSize(250, 200)) << "the window system's size too";
  // The width is 250 at this point, below the new minimum, so the window has to grow without
  // anyone asking for a size.
  window->setContentMinSize(NSMakeSize(400, 200));
  EXPECT_EQ(window->contentSize(), NSMakeSize(400, 200)) << "a new minimum applies at once";
  NSNotificationCenter::defaultCenter()->removeObserver(counter.get());
}
