// Scaled image drawing (drawInRect:fromRect:operation:fraction:) and NSImageView: where the
// image lands for each scaling and alignment, upright in flipped superviews, drawn over what
// is behind it, and bad geometry; checked on offscreen pixels.
#include <gtest/gtest.h>

#include "TestViews.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace {

// Four different colours, so that an image that is mirrored or upside down shows a wrong one in
// each quadrant.
const KXRGBA kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kWhite{255, 255, 255, 255};

// An image whose four quadrants are red (top left), green (top right), blue (bottom left)
// and white (bottom right); rows of the bitmap run top down.
std::shared_ptr<NSImage> quadrantImage(int width, int height, uint8_t topLeftAlpha = 255) {
  std::vector<uint8_t> pixels;
  // Row by row from the top, the order in which bitmapWithPixels takes its bytes.
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) {
      // The halves use integer division: in a 4 x 2 image row 0 is the top and columns 0 and 1 are
      // the left. A side of 1 would have no top or left half at all.
      const bool top = row < height / 2, left = col < width / 2;
      const KXRGBA c = top ? (left ? kRed : kGreen) : (left ? kBlue : kWhite);
      // topLeftAlpha changes the red quadrant alone. The colour is not multiplied by it, as the
      // bitmap holds unassociated alpha.
      pixels.insert(pixels.end(),
                    {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), uint8_t(top && left ? topLeftAlpha : 255)});
    }
  auto rep = NSBitmapImageRep::bitmapWithPixels(width, height, 4, std::move(pixels));
  // Taking the size from the bitmap makes one image point one pixel, which the rects in the tests
  // below rely on.
  auto image = NSObject::alloc<NSImage>()->initWithSize(rep->size());
  image->addRepresentation(rep);
  return image;
}

// Compares channel by channel, alpha included, and a difference equal to the tolerance still
// passes.
bool near(const KXRGBA& a, const KXRGBA& b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

std::string str(const KXRGBA& c) {
  std::ostringstream s;
  s << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
  return s.str();
}

// The pixel at (x, y) of a view's rendering, y counted upwards from the bottom as the view does.
KXRGBA pixelUp(const KXPixels& px, int x, int y) { return KXUnpremultiply(px.at(x, px.height - 1 - y)); }

// image is the size handed to quadrantImage, and expected is worked out by hand from scaling and
// alignment rather than asked of the view.
struct PlacementCase {
  const char* name;
  NSImageScaling scaling;
  NSImageAlignment alignment;
  NSSize image;
  NSRect expected;  // where the image must land in the 10 x 6 view, y upwards
};

class ImageViewPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Samples the middle of each quadrant of the expected rect, then checks that the pixels wholly
// outside it were left alone. Together the two catch an image that is misplaced, mis-scaled or
// turned over.
TEST_P(ImageViewPlacement, PutsEachQuadrantWhereScalingAndAlignmentSay) {
  const PlacementCase& c = GetParam();
  NSApplication::setHeadless(YES);
  auto view = make<NSImageView>(NSMakeRect(0, 0, 10, 6));
  view->setImage(quadrantImage(static_cast<int>(c.image.width), static_cast<int>(c.image.height)));
  view->setImageScaling(c.scaling);
  view->setImageAlignment(c.alignment);
  const KXPixels px = KXRenderView(view.get());
  ASSERT_EQ(px.width, 10) << c.name;

  const NSRect r = c.expected;
  // fx and fy are fractions of the expected rect, with fy counted upwards, so 0.75 is in the top
  // half.
  struct Quadrant {
    const char* name;
    double fx, fy;
    KXRGBA colour;
  };
  for (const Quadrant& q :
       {Quadrant{"top left", 0.25, 0.75, kRed}, Quadrant{"top right", 0.75, 0.75, kGreen},
        Quadrant{"bottom left", 0.25, 0.25, kBlue}, Quadrant{"bottom right", 0.75, 0.25, kWhite}}) {
    // The cast drops the fraction, which gives the pixel holding the point. For the rect {6, 4, 4,
    // 2} the top left quadrant is sampled at 6 + 1 = 7 and 4 + 1.5 = 5.5, so at pixel (7, 5).
    const int x = static_cast<int>(r.origin.x + r.size.width * q.fx);
    const int y = static_cast<int>(r.origin.y + r.size.height * q.fy);
    // Scaled images are filtered, so a little of the neighbouring quadrant may bleed in.
    EXPECT_TRUE(near(pixelUp(px, x, y), q.colour, 48)) << c.name << ": " << q.name << " quadrant at (" << x
                                                       << ", " << y << ") is " << str(pixelUp(px, x, y));
  }
  // Just outside the image the view is transparent.
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      // Pixel (x, y) covers x to x + 1 and y to y + 1, and counts as outside when none of that
      // lies in the rect. With {3, 2, 4, 2} columns 2 and 7 are outside, and 3 to 6 are not. A
      // partly covered pixel would be left unchecked, as its alpha may lie in between.
      const bool outside = x + 1 <= r.origin.x || x >= NSMaxX(r) || y + 1 <= r.origin.y || y >= NSMaxY(r);
      if (outside) {
        EXPECT_EQ(pixelUp(px, x, y).a, 0) << c.name << ": pixel (" << x << ", " << y << ") outside the image";
      }
    }
}

// The view is 10 x 6. Centring a 4 x 2 image gives (10 - 4) / 2 = 3 and (6 - 2) / 2 = 2. Shrinking
// 20 x 4 takes the factor 10 / 20, so 10 x 2 with 2 free below. Enlarging 4 x 2 takes the smaller
// of 10 / 4 and 6 / 2, so 2.5 and 10 x 5, while stretching uses both factors, one for each axis.
INSTANTIATE_TEST_SUITE_P(Cases, ImageViewPlacement,
                         ::testing::Values(PlacementCase{"unscaled at the lower-left corner",
                                                         NSImageScaleNone,
                                                         NSImageAlignBottomLeft,
                                                         {4, 2},
                                                         {0, 0, 4, 2}},
                                           PlacementCase{"unscaled at the top right",
                                                         NSImageScaleNone,
                                                         NSImageAlignTopRight,
                                                         {4, 2},
                                                         {6, 4, 4, 2}},
                                           PlacementCase{"unscaled on the left, centred upright",
                                                         NSImageScaleNone,
                                                         NSImageAlignLeft,
                                                         {4, 2},
                                                         {0, 2, 4, 2}},
                                           PlacementCase{"default: centred and never enlarged",
                                                         NSImageScaleProportionallyDown,
                                                         NSImageAlignCenter,
                                                         {4, 2},
                                                         {3, 2, 4, 2}},
                                           PlacementCase{"shrunk to fit, proportions kept",
                                                         NSImageScaleProportionallyDown,
                                                         NSImageAlignCenter,
                                                         {20, 4},
                                                         {0, 2, 10, 2}},
                                           PlacementCase{"enlarged to fit, proportions kept",
                                                         NSImageScaleProportionallyUpOrDown,
                                                         NSImageAlignBottom,
                                                         {4, 2},
                                                         {0, 0, 10, 5}},
                                           PlacementCase{"stretched over the bounds",
                                                         NSImageScaleAxesIndependently,
                                                         NSImageAlignCenter,
                                                         {4, 2},
                                                         {0, 0, 10, 6}}),
                         [](const auto& info) { return std::to_string(info.index); });

// A flipped parent counts y downwards, so its child at y 0 is at the top, but the picture must not
// be turned over with it. Row 0 shows red and green, row 1 starts with blue, and row 2 is already
// below the image.
TEST(ImageView, StaysUprightInAFlippedSuperview) {
  NSApplication::setHeadless(YES);
  auto parent = makeDrawingView(NSMakeRect(0, 0, 10, 6), /*flipped=*/true);
  auto view = make<NSImageView>(NSMakeRect(0, 0, 4, 2));  // the parent's top left
  view->setImage(quadrantImage(4, 2));
  parent->addSubview(view);
  const KXPixels px = KXRenderView(parent.get());
  EXPECT_EQ(KXUnpremultiply(px.at(0, 0)), kRed) << "the image's top row is on top";
  EXPECT_EQ(KXUnpremultiply(px.at(3, 0)), kGreen);
  EXPECT_EQ(KXUnpremultiply(px.at(0, 1)), kBlue);
  EXPECT_EQ(KXUnpremultiply(px.at(0, 2)).a, 0);
}

// The parent paints itself green and the picture is drawn over it. With alpha 0 the top left
// quadrant must leave that green alone instead of writing its own red or clearing the pixel.
TEST(ImageView, TransparentPixelsShowTheViewBehind) {
  NSApplication::setHeadless(YES);
  auto behind = makeDrawingView(NSMakeRect(0, 0, 4, 2));
  behind->draw = [](NSRect) {
    NSColor::colorWithCalibratedRed(0, 1, 0, 1)->set();
    NSRectFill(NSMakeRect(0, 0, 4, 2));
  };
  auto view = make<NSImageView>(NSMakeRect(0, 0, 4, 2));
  view->setImage(quadrantImage(4, 2, /*topLeftAlpha=*/0));
  behind->addSubview(view);
  const KXPixels px = KXRenderView(behind.get());
  EXPECT_EQ(KXUnpremultiply(px.at(0, 0)), kGreen) << "a transparent pixel leaves the green behind";
  EXPECT_EQ(KXUnpremultiply(px.at(0, 1)), kBlue) << "an opaque pixel covers it";
}

// An image is set and then taken away again, so the test also shows that nullptr drops the earlier
// picture and not just that a new view is blank.
TEST(ImageView, WithoutAnImageDrawsNothing) {
  NSApplication::setHeadless(YES);
  auto view = make<NSImageView>(NSMakeRect(0, 0, 4, 2));
  view->setImage(quadrantImage(4, 2));
  view->setImage(nullptr);
  const KXPixels px = KXRenderView(view.get());
  for (uint32_t p : px.argb) EXPECT_EQ(p >> 24, 0u);
}

// A picture behind other views must not swallow clicks: they go on to the view under it.
class ClickCountingView : public NSView {
 public:
  // Counts the click and does not pass it to NSView, so downs tells exactly how often this view
  // was the one to get it.
  void mouseDown(NSEvent*) override { ++downs; }
  int downs = 0;
};

// The picture covers its superview completely, so a click at its centre would end there if it took
// part in hit testing. The count must be 1: neither lost nor delivered twice.
TEST(ImageView, PassesClicksToTheViewBehindIt) {
  auto window = makeWindow({20, 10});
  auto behind = make<ClickCountingView>(NSMakeRect(0, 0, 20, 10));
  auto picture = make<NSImageView>(NSMakeRect(0, 0, 20, 10));
  picture->setImage(quadrantImage(4, 2));
  behind->addSubview(picture);
  window->setContentView(behind);
  KXSimulateClickAt(picture.get(), {10, 5});
  EXPECT_EQ(behind->downs, 1);
}

TEST(ImageDrawInRect, APartOfTheImageCountedFromTheLowerLeftFillsTheRect) {
  NSApplication::setHeadless(YES);
  auto image = quadrantImage(4, 2);
  auto view = makeDrawingView(NSMakeRect(0, 0, 4, 2));
  // Image points run upwards from the lower left: (2, 1, 2, 1) is the top-right quadrant.
  view->draw = [&](NSRect) {
    // The 2 x 1 source is stretched to 4 x 2, twice its size each way. Since each pixel must be
    // exactly green, filtering may not mix in the red or white next to the source rect.
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSMakeRect(2, 1, 2, 1), NSCompositeSourceOver, 1);
  };
  const KXPixels px = KXRenderView(view.get());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(KXUnpremultiply(px.at(x, y)), kGreen) << x << ", " << y;
}

TEST(ImageDrawInRect, FractionScalesTheAlpha) {
  NSApplication::setHeadless(YES);
  auto image = quadrantImage(4, 2);
  auto view = makeDrawingView(NSMakeRect(0, 0, 4, 2));
  view->draw = [&](NSRect) {
    // An empty source rect stands for the whole image.
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSZeroRect, NSCompositeSourceOver, 0.5);
  };
  const KXPixels px = KXRenderView(view.get());
  const KXRGBA topLeft = KXUnpremultiply(px.at(0, 0));
  // 255 * 0.5 is 127.5, so about 128. The colour is compared after dividing the alpha back out, so
  // red must still be close to 255: the fraction fades the image without darkening it.
  EXPECT_NEAR(topLeft.a, 128, 2);
  EXPECT_NEAR(topLeft.r, 255, 3);
}

// Covers a NaN or infinite target, a NaN source, a NaN or negative fraction and a source rect
// beyond the 4 x 2 image. The six calls share one drawing pass, and nothing paints a background,
// so if one of them drew something its alpha would show up below.
TEST(ImageDrawInRect, BadGeometryDrawsNothingAndLaterDrawingStillWorks) {
  NSApplication::setHeadless(YES);
  auto image = quadrantImage(4, 2);
  const double nan = std::nan(""), inf = INFINITY;
  auto view = makeDrawingView(NSMakeRect(0, 0, 4, 2));
  view->draw = [&](NSRect) {
    image->drawInRect(NSMakeRect(nan, 0, 4, 2), NSZeroRect, NSCompositeSourceOver, 1);
    image->drawInRect(NSMakeRect(0, 0, inf, 2), NSZeroRect, NSCompositeSourceOver, 1);
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSMakeRect(0, 0, nan, 1), NSCompositeSourceOver, 1);
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSZeroRect, NSCompositeSourceOver, nan);
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSMakeRect(50, 50, 2, 2), NSCompositeSourceOver,
                      1);  // outside the image
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSZeroRect, NSCompositeSourceOver, -1);
  };
  KXPixels px = KXRenderView(view.get());
  for (uint32_t p : px.argb) EXPECT_EQ(p >> 24, 0u) << "nothing drawn";

  // An image view whose frame is not finite, or whose image has no size, draws nothing either.
  auto odd = make<NSImageView>(NSMakeRect(0, 0, 4, 2));
  // NaN compares false with everything, so a plain test for a width of 0 or less would let this
  // size through.
  odd->setImage(NSObject::alloc<NSImage>()->initWithSize(NSMakeSize(nan, 3)));
  EXPECT_TRUE(NSIsEmptyRect(odd->kxImageRect()));
  odd->setImage(image);
  // This time the image is good and the frame is not. The result is not looked at: the rendering
  // just has to come back.
  odd->setFrameSize(NSMakeSize(nan, 2));
  KXRenderView(odd.get());

  // The same view draws once more with good geometry, to show that the refused calls left nothing
  // behind that stops it. The target has the image's own size, so there is no scaling and red can
  // be compared exactly.
  view->draw = [&](NSRect) {
    image->drawInRect(NSMakeRect(0, 0, 4, 2), NSZeroRect, NSCompositeSourceOver, 1);
  };
  px = KXRenderView(view.get());
  EXPECT_EQ(KXUnpremultiply(px.at(0, 0)), kRed);
}

}  // namespace
