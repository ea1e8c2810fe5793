#include "DisplaysBundle.h"
#include "KXAU_LevelMeter.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSTimer.h>

#include <gtest/gtest.h>

using namespace displays_test;

namespace {

char colourOf(const KXRGBA& c) {
  if (c.r == 56 && c.g == 117 && c.b == 215 && c.a == 255) return 'g';
  if (c.r == 215 && c.g == 56 && c.b == 56 && c.a == 255) return 'r';
  return '.';
}

// One character per segment position 0...9: 'g' lit in the meter's blue, 'r' red, '.' not
// lit (transparent, or the window behind). The gaps between segments must never be lit.
std::string segments(const KXPixels& pixels) {
  std::string s;
  for (int i = 0; i < 10 && 8 * i < pixels.width; ++i) {
    s += colourOf(pixelAt(pixels, 8 * i + 1, pixels.height / 2));
    for (int gap = 8 * i + 4; gap < 8 * i + 8 && gap < pixels.width; ++gap)
      if (colourOf(pixelAt(pixels, gap, pixels.height / 2)) != '.') s += '!';
  }
  return s;
}

struct LevelMeterTest : ::testing::Test {
  void SetUp() override {
    meter = makeView<KXAU_LevelMeter>(NSMakeRect(0, 0, 80, 6));
    ASSERT_TRUE(meter);
    window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 80, 6));
    window->setContentView(meter);
    window->makeKeyAndOrderFront(nil);
  }
  void TearDown() override {
    if (meter) NSObject::cancelPreviousPerformRequestsWithTarget(meter.get());
    if (window) window->close();
  }
  std::shared_ptr<KXAU_LevelMeter> meter;
  std::shared_ptr<NSWindow> window;
};

}  // namespace

TEST_F(LevelMeterTest, SegmentsForLevelAndPeak) {
  struct Row {
    const char* name;
    int peakFirst;
    int level;
    const char* shown;
  };
  const Row rows[] = {
      {"nothing", 0, 0, ".........."},
      {"level 5 under peak 7", 7, 5, "ggggg.g..."},
      {"level 8", 8, 8, "gggggggr.."},
      {"level 3 under peak 8", 8, 3, "ggg....r.."},
      {"level 9 (clipping): still red", 9, 9, "gggggggrg."},
      {"level 10 (clipping): still red", 10, 10, "gggggggrgg"},
      {"level 3 under a clipped peak 10", 10, 3, "ggg....r.."},
      {"level 1", 1, 1, "g........."},
  };
  for (const Row& row : rows) {
    auto fresh = makeView<KXAU_LevelMeter>(NSMakeRect(0, 0, 80, 6));
    ASSERT_TRUE(fresh);
    fresh->setLevel(row.peakFirst);
    fresh->setLevel(row.level);
    EXPECT_EQ(segments(KXRenderView(fresh.get())), row.shown) << row.name;
    NSObject::cancelPreviousPerformRequestsWithTarget(fresh.get());
  }
}

TEST_F(LevelMeterTest, NothingLitSchedulesNothing) {
  meter->setLevel(0);
  window->display();
  EXPECT_FALSE(meter->decayTimer);
}

TEST_F(LevelMeterTest, TheSameLevelRedrawsOnce) {
  window->display();
  meter->setLevel(4);
  EXPECT_TRUE(window->displayIfNeeded());
  meter->setLevel(4);
  EXPECT_FALSE(window->displayIfNeeded());
}

// The peak falls one segment per decay, driven by the run loop itself: each decay marks
// the meter, the loop redraws it before waiting, and that redraw schedules the next decay.
void expectPeakFallsThrough(LevelMeterTest& t, const std::string& mode) {
  t.meter->setLevel(7);
  t.window->display();
  EXPECT_TRUE(t.meter->decayTimer) << "the redraw at the peak arms the decay";
  t.meter->setLevel(5);
  t.window->displayIfNeeded();
  EXPECT_EQ(segments(t.window->pixels()).substr(0, 8), "ggggg.g.");

  // Observed between slices of the loop; a stalled machine may let two decays pass at once,
  // so each look compares with what the peak it finds must show.
  ASSERT_TRUE(runUntil(mode, [&] { return t.meter->peak <= 6 && !t.window->viewsNeedDisplay(); }))
      << "no decay in " << mode;
  if (t.meter->peak == 6) {
    EXPECT_EQ(segments(t.window->pixels()).substr(0, 8), "gggggg..") << "the peak shows at segment 5";
  }
  ASSERT_TRUE(runUntil(mode, [&] { return t.meter->peak <= 5 && !t.window->viewsNeedDisplay(); }))
      << "no second decay in " << mode;
  EXPECT_EQ(segments(t.window->pixels()).substr(0, 8), "ggggg...") << "the peak met the level";
}

// The four modes of the decay: the peak also falls while a menu or a control is tracked
// or a modal panel (the save panel) runs, and in the connection-reply mode, which is not a
// common mode and so works only because the list names it.
TEST_F(LevelMeterTest, PeakDecaysInEachOfItsModes) {
  for (const auto& mode :
       {NSDefaultRunLoopMode, NSConnectionReplyMode, NSModalPanelRunLoopMode, NSEventTrackingRunLoopMode}) {
    SCOPED_TRACE(mode->str());
    TearDown();
    SetUp();
    expectPeakFallsThrough(*this, mode->str());
  }
}

// Ends a modal session once a condition holds, or at a generous limit.
class ModalStopper : public NSObject {
 public:
  std::function<bool()> done;
  std::shared_ptr<NSDate> limit = NSDate::dateWithTimeIntervalSinceNow(20.0);
  void check() {
    if (done() || limit->timeIntervalSinceNow() <= 0) NSApplication::sharedApplication()->stopModal();
  }
};

TEST_F(LevelMeterTest, PeakFallsWhileARealModalSessionRuns) {
  meter->setLevel(7);
  window->display();
  meter->setLevel(3);
  window->displayIfNeeded();

  auto panel = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 40, 40));
  auto stopper = NSObject::alloc<ModalStopper>();
  stopper->done = [&] { return meter->peak <= 3 && !window->viewsNeedDisplay(); };
  auto timer =
      NSTimer::timerWithTimeInterval(0.02, stopper, makeSelector("check", &ModalStopper::check), nil, YES);
  NSRunLoop::currentRunLoop()->addTimer(timer, NSModalPanelRunLoopMode->str());
  NSApplication::sharedApplication()->runModalForWindow(panel.get());
  timer->invalidate();
  panel->close();

  // Four decays brought the peak down to the level; one more may fire, unseen, before the
  // session has wound down, since a steady level keeps re-arming it.
  EXPECT_LE(meter->peak, 3) << "the peak did not fall while the panel ran";
  EXPECT_EQ(segments(window->pixels()).substr(0, 8), "ggg.....");
}

TEST_F(LevelMeterTest, PeakStaysInAModeOutsideItsList) {
  meter->setLevel(7);
  window->display();
  meter->setLevel(5);
  window->displayIfNeeded();
  // Waiting proves nothing fires in that mode; a slow machine only makes it surer.
  auto application = NSApplication::sharedApplication();
  application->kxRunFor(0.6, "KXDisplaysTestMode");
  EXPECT_EQ(meter->peak, 7);
  ASSERT_TRUE(runUntil(NSDefaultRunLoopMode->str(), [&] { return meter->peak < 7; }))
      << "the decay was still pending";
}

TEST_F(LevelMeterTest, PeakHoldsWhileTheLevelStaysAtIt) {
  meter->setLevel(6);
  window->display();
  // Each redraw at the peak cancels and re-arms the decay, so at most one is queued.
  for (int i = 0; i < 5; ++i) {
    meter->setNeedsDisplay(YES);
    window->displayIfNeeded();
    EXPECT_TRUE(meter->decayTimer);
  }
  // A decay that fires while the level is steady lowers the peak invisibly...
  ASSERT_TRUE(runUntil(NSDefaultRunLoopMode->str(), [&] { return meter->peak < 6; }));
  EXPECT_EQ(segments(window->pixels()).substr(0, 8), "gggggg..");
  // ...and the next level raises it again.
  meter->setLevel(6);
  EXPECT_EQ(meter->peak, 6);
}

TEST_F(LevelMeterTest, APendingDecayKeepsTheMeterAlive) {
  std::weak_ptr<KXAU_LevelMeter> weak = meter;
  meter->setLevel(3);
  window->display();
  meter->setLevel(0);
  window->displayIfNeeded();
  window->close();
  window.reset();
  meter.reset();
  EXPECT_FALSE(weak.expired()) << "the scheduled decay holds its target";
  ASSERT_TRUE(runUntil(NSDefaultRunLoopMode->str(), [&] { return weak.expired(); }))
      << "the meter stays alive after its decays ran";
}
