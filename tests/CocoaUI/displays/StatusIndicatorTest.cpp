/*
 * Checks how a status number turns into a band of inverted columns over the status image, and when
 * a change of status causes a redraw. The step calculation is tested alone first; the drawing test
 * then classifies each rendered column as plain or inverted against the loaded bitmap. The last
 * test follows setStatus and increment through a window's displayIfNeeded.
 */
#include "DisplaysBundle.h"
#include "KXAU_StatusIndicator.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

using namespace displays_test;

TEST(StatusIndicator, InversionStepByStatus) {
  struct Row {
    int status;
    int n;
  };
  // The rows fit status % 200 - 100: 350 leaves 150 and gives 50, while -1 keeps its sign in the
  // remainder and gives -101.
  const Row rows[] = {{0, -100}, {100, 0}, {101, 1}, {199, 99}, {200, -100}, {350, 50}, {-1, -101}};
  for (const Row& row : rows)
    EXPECT_EQ(KXAU_StatusIndicator::inversionStep(row.status), row.n) << "status " << row.status;
}

// Which columns of the drawn indicator are inverted relative to the plain image.
TEST(StatusIndicator, DrawsTheImageWithTheBandOfItsStatus) {
  auto view = makeView<KXAU_StatusIndicator>(NSMakeRect(0, 0, 100, 14));
  ASSERT_TRUE(view);
  ASSERT_TRUE(view->statusImage) << "status.tiff did not load";
  auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(view->statusImage->representations().at(0));
  ASSERT_TRUE(bitmap);
  const int w = static_cast<int>(bitmap->pixelsWide()), h = static_cast<int>(bitmap->pixelsHigh());
  const int spp = static_cast<int>(bitmap->samplesPerPixel());
  // The view is 100 wide, so a wider image would make the column scan read past the rendered
  // pixels. The limit also makes the band at n = -100 empty, since w - 100 is then at most 0.
  ASSERT_LE(w, 100);
  ASSERT_TRUE(spp == 3 || spp == 4) << "the status image must be RGB or RGBA";

  // 'i' inverted column, '.' plain: by comparing every pixel with the bitmap.
  auto columns = [&](const KXPixels& pixels) {
    std::string s;
    for (int x = 0; x < w; ++x) {
      int plain = 0, inverted = 0;
      for (int y = 0; y < h; ++y) {
        // Row 0 is the top in both buffers, so the offset lines up the image's bottom row with the
        // view's bottom row.
        const KXRGBA c = pixelAt(pixels, x, pixels.height - h + y);
        const unsigned char* p = bitmap->bitmapData() + (static_cast<size_t>(y) * w + x) * spp;
        plain += std::abs(c.r - p[0]) <= 1 && std::abs(c.g - p[1]) <= 1 && std::abs(c.b - p[2]) <= 1;
        inverted += std::abs(c.r - (255 - p[0])) <= 1 && std::abs(c.g - (255 - p[1])) <= 1 &&
                    std::abs(c.b - (255 - p[2])) <= 1;
      }
      // A column must match over its full height; a mixed one becomes '?', which no expected
      // string contains. Plain wins where mid-grey pixels, such as 127 against 128, match both
      // ways within the tolerance.
      s += plain == h ? '.' : inverted == h ? 'i' : '?';
    }
    return s;
  };

  struct Row {
    int status;
    int firstInverted;
    int endInverted;
  };
  // The inverted range is half open: from n to w when n is zero or more, and from 0 to w + n when
  // n is negative.
  const Row rows[] = {
      {0, 0, 0},              // n = -100: plain
      {100, 0, w},            // n = 0: all inverted
      {101, 1, w},            // all but the first column
      {199, 99, w},           // only what lies right of column 99
      {200, 0, 0},            // a new cycle
      {100 - 10, 0, w - 10},  // n = -10: the band grows from the left
  };
  for (const Row& row : rows) {
    view->setStatus(row.status);
    std::string want(w, '.');
    for (int x = row.firstInverted; x < row.endInverted && x < w; ++x) want[x] = 'i';
    EXPECT_EQ(columns(KXRenderView(view.get())), want) << "status " << row.status;
  }
}

TEST(StatusIndicator, RedisplaysOnlyWhenTheStatusChanges) {
  auto view = makeView<KXAU_StatusIndicator>(NSMakeRect(0, 0, 100, 14));
  ASSERT_TRUE(view);
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(NSMakeRect(0, 0, 100, 14));
  window->setContentView(view);
  window->display();
  view->setStatus(0);
  EXPECT_FALSE(window->displayIfNeeded()) << "0 is the initial status";
  view->setStatus(5);
  EXPECT_TRUE(window->displayIfNeeded());
  view->setStatus(5);
  EXPECT_FALSE(window->displayIfNeeded());
  // Stepping from 5 to 6 must mark the view just as setStatus does.
  view->increment();
  EXPECT_EQ(view->status, 6);
  EXPECT_TRUE(window->displayIfNeeded());
  EXPECT_TRUE(view->isOpaque());
}
