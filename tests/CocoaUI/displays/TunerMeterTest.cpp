/*
 * Renders the meter to pixels to check where the needle stands and in which colour, then puts it
 * in a window to check when a new value asks for a redraw. The view is 101 pixels wide, so each
 * cent from -50 to 50 has a column of its own: cents + 50.
 */
#include "DisplaysBundle.h"
#include "KXAU_TunerMeter.h"

#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

using namespace displays_test;

namespace {

const KXRGBA kGreen{0, 150, 0, 255};
const KXRGBA kRed{238, 0, 0, 255};
const KXRGBA kGround{241, 241, 241, 255};

std::string describe(const KXRGBA& c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
         std::to_string(c.a) + ")";
}

}  // namespace

TEST(TunerMeter, NeedleColumnAndColourByCents) {
  struct Row {
    int cents;
    BOOL inTune;
    int column;
    KXRGBA colour;
  };
  // Values past either end stay on the edge column: -80 would give -30 and is held at 0, while 70
  // would give 120 and is held at 100.
  const Row rows[] = {
      {-50, NO, 0, kRed}, {0, YES, 50, kGreen}, {1, YES, 51, kGreen}, {2, NO, 52, kRed},
      {-80, NO, 0, kRed}, {70, NO, 100, kRed},  {49, NO, 99, kRed},   {-1, YES, 49, kGreen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("cents " + std::to_string(row.cents));
    auto meter = makeView<KXAU_TunerMeter>(NSMakeRect(0, 0, 101, 12));
    ASSERT_TRUE(meter);
    meter->setTune(row.cents, row.inTune);
    const KXPixels pixels = KXRenderView(meter.get());
    ASSERT_EQ(pixels.width, 101);
    for (int y = 0; y < pixels.height; ++y) {
      for (int x = 0; x < pixels.width; ++x) {
        const KXRGBA want = x == row.column ? row.colour : kGround;
        const KXRGBA got = pixelAt(pixels, x, y);
        if (!(got == want)) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << describe(got) << ", want "
                        << describe(want);
          // Stops at the first wrong pixel, since one misplaced needle would otherwise report a
          // failure for many of the 1212 pixels.
          return;
        }
      }
    }
  }
}

TEST(TunerMeter, BeforeAnyValueTheNeedleIsRedAtTheLeft) {
  auto meter = makeView<KXAU_TunerMeter>(NSMakeRect(0, 0, 101, 12));
  ASSERT_TRUE(meter);
  const KXPixels pixels = KXRenderView(meter.get());
  EXPECT_EQ(pixelAt(pixels, 0, 5), kRed);
  EXPECT_EQ(pixelAt(pixels, 1, 5), kGround);
  EXPECT_TRUE(meter->isOpaque());
  EXPECT_FALSE(meter->isFlipped());
}

TEST(TunerMeter, RedisplaysOnlyForAChangedValueOrFlag) {
  auto meter = makeView<KXAU_TunerMeter>(NSMakeRect(0, 0, 101, 12));
  ASSERT_TRUE(meter);
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 101, 12));
  window->setContentView(meter);
  // Uses up the redraw a new window asks for, so that a redraw seen in the steps below comes from
  // setTune.
  window->display();
  ASSERT_FALSE(window->displayIfNeeded());

  struct Step {
    int cents;
    BOOL inTune;
    bool redraws;
    const char* why;
  };
  // The steps share one meter and build on each other, so their order matters: -60 counts as
  // unchanged only because -80 has already put the needle at column 0.
  const Step steps[] = {
      {0, YES, true, "new value"},
      {0, YES, false, "same value and flag"},
      {0, NO, true, "flag alone changed"},
      {-80, NO, true, "clamped to 0"},
      {-60, NO, false, "clamps to the same column"},
  };
  for (const Step& step : steps) {
    meter->setTune(step.cents, step.inTune);
    EXPECT_EQ(window->displayIfNeeded(), step.redraws) << step.why;
  }
}
