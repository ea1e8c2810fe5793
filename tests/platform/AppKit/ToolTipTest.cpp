// Tooltips in an offscreen window: the pointer resting on a view with a toolTip (or inside
// one) shows it after a moment; moving off, a click or a key takes it away. The moves go
// through the application's queue, as the window system's do.
#include <gtest/gtest.h>

#include "TestViews.h"
#include "WindowSession.h"

#include <AppKit/KXEventSimulation.h>

namespace {

class ToolTips : public ::testing::Test {
 protected:
  void SetUp() override {
    window = makeWindow({300, 200});
    box = make<NSView>(NSMakeRect(20, 100, 200, 80));
    box->setToolTip(
        "Band-limits the input before the pitch is detected: steadier notes in a noisy room. "
        "The audio that passes through is not changed.");
    inner = make<NSView>(NSMakeRect(10, 10, 40, 20));  // no tip of its own
    box->addSubview(inner);
    plain = make<NSView>(NSMakeRect(20, 10, 100, 40));
    window->contentView()->addSubview(box);
    window->contentView()->addSubview(plain);
    window->makeKeyAndOrderFront(nil);
  }
  void moveTo(NSView* view, NSPoint p) {
    const NSPoint base = view->convertPointToView(p, nullptr);
    auto app = NSApplication::sharedApplication();
    app->postEvent(NSEvent::mouseEventWithType(NSMouseMoved, base, 0, 0, window->windowNumber()), NO);
    app->kxDispatchQueuedEvents();
  }
  bool shows() const { return window->kxShownToolTip() != nil; }
  std::shared_ptr<NSWindow> window;
  std::shared_ptr<NSView> box, inner, plain;
};

TEST_F(ToolTips, RestingOnAViewShowsItsTipAndMovingOffTakesItAway) {
  const KXPixels before = window->pixels();
  moveTo(box.get(), {100, 40});
  EXPECT_FALSE(shows()) << "not before the pointer has rested";
  ASSERT_TRUE(pumpUntil([&] { return shows(); }));
  EXPECT_EQ(window->kxShownToolTip()->str(), box->toolTip()->str());
  EXPECT_NE(window->pixels().argb, before.argb) << "the tip is drawn";

  moveTo(box.get(), {120, 50});
  EXPECT_TRUE(shows()) << "moving within the view keeps it";
  moveTo(plain.get(), {50, 20});
  EXPECT_FALSE(shows());
  window->displayIfNeeded();
  EXPECT_EQ(window->pixels().argb, before.argb) << "and what was under it is back";
}

TEST_F(ToolTips, AViewWithoutATipShowsTheOneAroundIt) {
  moveTo(inner.get(), {20, 10});
  ASSERT_TRUE(pumpUntil([&] { return shows(); }));
  EXPECT_EQ(window->kxShownToolTip()->str(), box->toolTip()->str());
}

TEST_F(ToolTips, AClickOrAKeyTakesTheTipAway) {
  for (int what = 0; what < 2; ++what) {
    moveTo(box.get(), {100, 40});
    ASSERT_TRUE(pumpUntil([&] { return shows(); }));
    if (what == 0)
      KXSimulateClickAt(plain.get(), {10, 10});
    else
      KXSimulateKey(window.get(), 0, "a");
    EXPECT_FALSE(shows()) << (what == 0 ? "click" : "key");
  }
}

TEST_F(ToolTips, ATipNeverShowsWhereThePointerNoLongerIs) {
  moveTo(box.get(), {100, 40});
  moveTo(plain.get(), {50, 20});  // left before the moment passed
  // Nothing is pending: a timer that fired now would show a tip for a view the pointer left.
  bool appeared = false;
  pumpUntil([&] { return appeared = shows(); }, 2.0);
  EXPECT_FALSE(appeared);
}

TEST_F(ToolTips, AWindowClosedWithATipPendingIsLeftAlone) {
  moveTo(box.get(), {100, 40});
  window->close();
  window.reset();  // the tracker's timer must not reach the window
  NSApplication::sharedApplication()->kxRunFor(1.0, NSDefaultRunLoopMode);
  SUCCEED();
}

}  // namespace
