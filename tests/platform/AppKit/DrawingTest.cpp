// Exact pixel geometry of the drawing primitives, offscreen.
#include "TestViews.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Compares the whole ARGB word, so alpha must be 255 and all colour zero. A partly covered edge
// pixel fails both this test and clear().
bool opaqueBlack(uint32_t p) { return p == 0xFF000000u; }
bool clear(uint32_t p) { return p == 0; }

// Which columns of row `y` are fully covered.
std::string rowPattern(const KXPixels& px, int y) {
  std::string s;
  // Anything that is neither opaque black nor empty becomes '+', so an expected string of only '#'
  // and '.' also asserts that no pixel in the row is half covered or of another colour.
  for (int x = 0; x < px.width; ++x) s += opaqueBlack(px.at(x, y)) ? '#' : clear(px.at(x, y)) ? '.' : '+';
  return s;
}

// The same three signs read downwards: the first character is the top row.
std::string columnPattern(const KXPixels& px, int x) {
  std::string s;
  for (int y = 0; y < px.height; ++y) s += opaqueBlack(px.at(x, y)) ? '#' : clear(px.at(x, y)) ? '.' : '+';
  return s;
}

// Draws into a fresh view of the given size and returns its pixels. The view's callback holds
// `draw` by reference, which works because the view is a local and goes away before the parameter
// does. The dirty rectangle is ignored, so `draw` must bring its own geometry.
KXPixels render(NSSize size, bool flipped, std::function<void()> draw) {
  auto view = makeDrawingView(NSMakeRect(0, 0, size.width, size.height), flipped);
  view->draw = [&](NSRect) { draw(); };
  return KXRenderView(view.get());
}

// Leaves the cap style at its default, so the ends of the line stay exactly at a and b.
void blackLine(NSPoint a, NSPoint b, CGFloat width = 1.0) {
  NSColor::blackColor()->set();
  auto path = NSBezierPath::bezierPath();
  path->setLineWidth(width);
  path->moveToPoint(a);
  path->lineToPoint(b);
  path->stroke();
}

// The needle and dash tests below set neither width nor cap, so their expected patterns rest on
// these defaults.
TEST(Drawing, DefaultLineWidthIsOneAndCapsAreButt) {
  auto path = NSBezierPath::bezierPath();
  EXPECT_EQ(path->lineWidth(), 1.0);
  EXPECT_EQ(path->lineCapStyle(), NSButtLineCapStyle);
}

struct LineCase {
  const char* name;
  bool flipped;
  // In the view's own coordinates, so the row it lands on depends on `flipped`.
  CGFloat y;
  int fullRow;  // the row fully covered, counted from the top
};

class HalfPixelLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(HalfPixelLines, CoverExactlyOneRow) {
  const LineCase c = GetParam();
  const KXPixels px = render({12, 10}, c.flipped, [&] { blackLine({2, c.y}, {10, c.y}); });
  // Looks at all ten rows, not just the covered one, so that ink spilling into a neighbour fails
  // too.
  for (int y = 0; y < px.height; ++y) {
    // Butt caps: the line covers x from 2 up to 10 and nothing beyond.
    const std::string expected = y == c.fullRow ? "..########.." : "............";
    EXPECT_EQ(rowPattern(px, y), expected) << c.name << ", row " << y;
  }
}

// In a view 10 high, a one-pixel line at y 4.5 covers y 4 to 5. Unflipped that is row 10 - 1 - 4 =
// 5 from the top, flipped it is row 4. The tests are named by index because gtest names cannot
// hold the spaces and commas of the case names.
INSTANTIATE_TEST_SUITE_P(Rows, HalfPixelLines,
                         ::testing::Values(LineCase{"not flipped, y 4.5", false, 4.5, 5},
                                           LineCase{"not flipped, y 0.5 (bottom row)", false, 0.5, 9},
                                           LineCase{"flipped, y 4.5", true, 4.5, 4},
                                           LineCase{"flipped, y 0.5 (top row)", true, 0.5, 0}),
                         [](const auto& info) { return std::to_string(info.index); });

// At y 4 a line of width 1 reaches from 3.5 to 4.5, so it covers half of row 3 and half of row 4.
TEST(Drawing, LineOnWholePixelBoundarySplitsOverTwoRows) {
  const KXPixels px = render({8, 8}, false, [] { blackLine({0, 4}, {8, 4}); });
  const KXRGBA above = KXUnpremultiply(px.at(3, 3));
  const KXRGBA below = KXUnpremultiply(px.at(3, 4));
  // Half of 255 is 127.5, which no byte can hold; the tolerance leaves room for rounding.
  EXPECT_NEAR(above.a, 128, 2);
  EXPECT_NEAR(below.a, 128, 2);
  EXPECT_TRUE(clear(px.at(3, 2)));
  EXPECT_TRUE(clear(px.at(3, 5)));
}

TEST(Drawing, ClosedVerticalNeedleCoversItsColumnOnly) {
  // The tuning needle: move, line up, close; one-pixel line centred on a half pixel.
  const KXPixels px = render({10, 6}, false, [] {
    NSColor::blackColor()->set();
    auto path = NSBezierPath::bezierPath();
    path->moveToPoint({4.5, 0});
    path->lineToPoint({4.5, 6});
    // Closing adds a segment back down the same x. It must not widen the line: at x 4.5 and width
    // 1 the needle covers x 4 to 5, which is column 4 alone.
    path->closePath();
    path->stroke();
  });
  for (int x = 0; x < px.width; ++x)
    EXPECT_EQ(columnPattern(px, x), x == 4 ? "######" : "......") << "column " << x;
}

struct DashCase {
  const char* name;
  // Alternating lengths of dash and gap, starting with a dash.
  std::vector<CGFloat> pattern;
  // How far into the pattern the stroke begins.
  CGFloat phase;
  const char* row;
};

class DashPatterns : public ::testing::TestWithParam<DashCase> {};

TEST_P(DashPatterns, PutDashesWhereThePhaseSays) {
  const DashCase c = GetParam();
  const KXPixels px = render({12, 3}, true, [&] {
    NSColor::blackColor()->set();
    auto path = NSBezierPath::bezierPath();
    // For the empty pattern the count is 0 and data() may be null, so the pointer must not be
    // read; the line is then expected to be solid.
    path->setLineDash(c.pattern.data(), static_cast<NSInteger>(c.pattern.size()), c.phase);
    path->moveToPoint({0, 1.5});
    path->lineToPoint({12, 1.5});
    path->stroke();
  });
  EXPECT_EQ(rowPattern(px, 1), c.row) << c.name;
  EXPECT_EQ(rowPattern(px, 0), "............") << c.name;
}

// The {3,2} pattern has a period of 5. Phase 4 starts in the gap with one unit of it left: one
// empty column, then 3 on, 2 off, 3 on, 2 off and 1 on make up the 12. Phase 1 starts with the two
// units left of the first dash.
INSTANTIATE_TEST_SUITE_P(Patterns, DashPatterns,
                         ::testing::Values(DashCase{"{1,1} phase 0", {1, 1}, 0, "#.#.#.#.#.#."},
                                           DashCase{"{1,1} phase 1", {1, 1}, 1, ".#.#.#.#.#.#"},
                                           DashCase{
                                               "{1,1} phase 2 (a whole period)", {1, 1}, 2, "#.#.#.#.#.#."},
                                           DashCase{"{3,2} phase 0", {3, 2}, 0, "###..###..##"},
                                           DashCase{"{3,2} phase 1", {3, 2}, 1, "##..###..###"},
                                           DashCase{"{3,2} phase 4", {3, 2}, 4, ".###..###..#"},
                                           DashCase{"no pattern", {}, 0, "############"},
                                           DashCase{"negative length is solid", {1, -1}, 0, "############"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(Drawing, DashPhaseCountsFromTheStartOfEachStroke) {
  // The grid of the trace graph restarts each line at the dirty rectangle's left edge; the
  // phase alone decides which columns carry dots.
  const KXPixels px = render({10, 4}, true, [] {
    NSColor::blackColor()->set();
    const CGFloat dash[] = {1, 1};
    auto path = NSBezierPath::bezierPath();
    // With {1,1}, phase 1 begins in the gap, so column 3 stays empty and the first dot is in
    // column 4.
    path->setLineDash(dash, 2, 1.0);
    path->moveToPoint({3, 1.5});
    path->lineToPoint({10, 1.5});
    path->stroke();
    // Without this the second stroke would draw the first line again at phase 0 and fill the gaps
    // in row 1.
    path->removeAllPoints();
    path->setLineDash(dash, 2, 0.0);
    path->moveToPoint({3, 2.5});
    path->lineToPoint({10, 2.5});
    path->stroke();
  });
  EXPECT_EQ(rowPattern(px, 1), "....#.#.#.");
  EXPECT_EQ(rowPattern(px, 2), "...#.#.#.#");
}

TEST(Drawing, RectFillCopiesWhileFillRectBlends) {
  const KXPixels px = render({4, 2}, true, [] {
    NSColor::whiteColor()->set();
    NSRectFill(NSMakeRect(0, 0, 4, 2));
    NSColor::colorWithCalibratedRed(1, 0, 0, 0.5)->set();
    NSRectFill(NSMakeRect(0, 0, 2, 2));              // replaces: half-transparent red
    NSBezierPath::fillRect(NSMakeRect(2, 0, 2, 2));  // over white: opaque pink
  });
  // The stored red is scaled by alpha and would read about 128; undoing that gives back the 255
  // that was set.
  const KXRGBA copied = KXUnpremultiply(px.at(0, 0));
  EXPECT_NEAR(copied.a, 128, 1);
  EXPECT_EQ(copied.r, 255);
  EXPECT_EQ(copied.g, 0);
  const KXRGBA blended = KXUnpremultiply(px.at(3, 1));
  EXPECT_EQ(blended.a, 255);
  EXPECT_EQ(blended.r, 255);
  // White's green of 255 seen through half-transparent red leaves 127.5, hence the tolerance of 1.
  EXPECT_NEAR(blended.g, 128, 1);
}

TEST(Drawing, FillsOnlyTheirRectangle) {
  const KXPixels px = render({6, 4}, false, [] {
    NSColor::blackColor()->set();
    // Covers x 1 to 4 and y 1 to 3. In a view 4 high these are the two middle rows whichever way y
    // grows, so this test does not depend on flipping.
    NSBezierPath::fillRect(NSMakeRect(1, 1, 3, 2));
  });
  const char* expected[] = {"......", ".###..", ".###..", "......"};
  for (int y = 0; y < 4; ++y) EXPECT_EQ(rowPattern(px, y), expected[y]) << "row " << y;
}

TEST(Drawing, SetColourAppliesToFillAndStroke) {
  const KXPixels px = render({4, 4}, true, [] {
    // 150 / 255 must come back as exactly the byte 150, which is 0x96 in the pixels below.
    NSColor::colorWithCalibratedRed(0, 150 / 255.0, 0, 1)->set();
    NSRectFill(NSMakeRect(0, 0, 2, 4));
    // Covers row 0 in columns 2 and 3, beside the filled half, so pixel (3, 0) can get its colour
    // only from the stroke and (0, 0) only from the fill.
    NSBezierPath::strokeLineFromPoint({2, 0.5}, {4, 0.5});
  });
  EXPECT_EQ(px.at(0, 0), 0xFF009600u);
  EXPECT_EQ(px.at(3, 0), 0xFF009600u);
}

struct FlipCase {
  const char* name;
  bool flipped;
  // Top row first, as the pixels are stored, not in the view's y direction.
  const char* rows[4];
};

class FlippedCoordinates : public ::testing::TestWithParam<FlipCase> {};

TEST_P(FlippedCoordinates, OriginIsBottomLeftOrTopLeft) {
  const FlipCase c = GetParam();
  const KXPixels px = render({4, 4}, c.flipped, [] {
    NSColor::blackColor()->set();
    NSRectFill(NSMakeRect(0, 0, 2, 1));
  });
  for (int y = 0; y < 4; ++y) EXPECT_EQ(rowPattern(px, y), c.rows[y]) << c.name << ", row " << y;
}

INSTANTIATE_TEST_SUITE_P(Views, FlippedCoordinates,
                         ::testing::Values(FlipCase{"not flipped", false, {"....", "....", "....", "##.."}},
                                           FlipCase{"flipped", true, {"##..", "....", "....", "...."}}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(Drawing, SubviewFramesFollowTheSuperviewsFlippedness) {
  for (bool parentFlipped : {false, true}) {
    auto parent = makeDrawingView(NSMakeRect(0, 0, 10, 10), parentFlipped);
    // The child itself is unflipped in both rounds, so only the parent's flippedness can move it.
    // In an unflipped parent the frame spans y 1 to 3 from the bottom, which puts its top row at
    // 10 - 1 - 2 = 7.
    auto child = makeDrawingView(NSMakeRect(2, 1, 3, 2), false);
    child->draw = [](NSRect) {
      NSColor::blackColor()->set();
      NSRectFill(NSMakeRect(0, 0, 3, 2));
    };
    parent->addSubview(child);
    const KXPixels px = KXRenderView(parent.get());
    // In a flipped parent the frame's y counts down from the top.
    const int top = parentFlipped ? 1 : 10 - 1 - 2;
    for (int y = 0; y < 10; ++y)
      EXPECT_EQ(rowPattern(px, y), (y == top || y == top + 1) ? "..###....." : "..........")
          << (parentFlipped ? "flipped" : "not flipped") << " parent, row " << y;
  }
}

TEST(Drawing, DrawRectGetsTheDirtyRectangleAndIsClippedToIt) {
  auto window = makeWindow({20, 10});
  auto view = makeDrawingView(NSMakeRect(0, 0, 20, 10), true, true);
  // The first full pass paints everything black, so that whatever the second pass touches shows as
  // white.
  view->draw = [](NSRect) {
    NSColor::blackColor()->set();
    NSRectFill(NSMakeRect(0, 0, 20, 10));
  };
  window->setContentView(view);
  window->display();
  view->draw = [](NSRect) {
    NSColor::whiteColor()->set();
    NSRectFill(NSMakeRect(0, 0, 20, 10));  // wider than the dirty part: clipped
  };
  // Drops what the full display recorded, so that only the partial redraw is counted below.
  view->dirtyRects.clear();
  view->setNeedsDisplayInRect(NSMakeRect(4, 2, 3, 5));
  window->displayIfNeeded();
  // Stops the test here on a wrong count, since the next line reads element 0.
  ASSERT_EQ(view->dirtyRects.size(), 1u);
  EXPECT_EQ(view->dirtyRects[0], NSMakeRect(4, 2, 3, 5));
  const KXPixels px = window->pixels();
  // The dirty part spans columns 4 to 6 and rows 2 to 6. The first two pixels are opposite corners
  // inside it; the other three lie just past its left, right and bottom edges and must keep the
  // black of the first pass.
  EXPECT_EQ(px.at(4, 2), 0xFFFFFFFFu);
  EXPECT_EQ(px.at(6, 6), 0xFFFFFFFFu);
  EXPECT_EQ(px.at(3, 2), 0xFF000000u);
  EXPECT_EQ(px.at(7, 2), 0xFF000000u);
  EXPECT_EQ(px.at(4, 7), 0xFF000000u);
}

TEST(Drawing, SharpAndFlatSignsRenderAsGlyphs) {
  // A missing glyph would leave nothing (or a box in another font); DejaVu Sans has both.
  for (const char* text : {"\u266F", "\u266D"}) {
    const KXPixels px = render({30, 30}, true, [&] {
      KXDrawText(text, NSMakeRect(0, 0, 30, 30), *NSFont::systemFontOfSize(20), *NSColor::blackColor(),
                 NSCenterTextAlignment);
    });
    int inked = 0;
    // Counts pixels more than half covered, so faint antialiased edges do not add to the ink.
    for (uint32_t p : px.argb) inked += (p >> 24) > 128;
    EXPECT_GT(inked, 15) << text;
    EXPECT_LT(inked, 300) << text;
  }
}

TEST(Drawing, TextIsUprightInFlippedAndUnflippedViews) {
  // "T": its bar is at the top whichever way the view's y grows.
  for (bool flipped : {false, true}) {
    const KXPixels px = render({30, 30}, flipped, [&] {
      KXDrawText("T", NSMakeRect(0, 0, 30, 30), *NSFont::boldSystemFontOfSize(24), *NSColor::blackColor(),
                 NSCenterTextAlignment);
    });
    int topRowInk = -1, widest = 0;
    for (int y = 0; y < px.height; ++y) {
      int ink = 0;
      for (int x = 0; x < px.width; ++x) ink += (px.at(x, y) >> 24) > 128;
      // Strictly greater, so among equally wide rows the topmost one is kept.
      if (ink > widest) widest = ink, topRowInk = y;
    }
    int firstInked = -1;
    // The break leaves only the inner loop; the condition on firstInked ends the outer one.
    for (int y = 0; y < px.height && firstInked < 0; ++y)
      for (int x = 0; x < px.width; ++x)
        if ((px.at(x, y) >> 24) > 128) {
          firstInked = y;
          break;
        }
    // The bar is the widest part of a "T", so it must lie within 3 rows of the first ink. In an
    // upside-down letter the stem would come first and the widest row near the end.
    EXPECT_LE(topRowInk - firstInked, 3) << (flipped ? "flipped" : "not flipped");
  }
}

}  // namespace

namespace {

TEST(DrawingBadInput, NothingStopsLaterDrawing) {
  // Each row draws something malformed, then a black square that must still appear.
  struct Row {
    const char* name;
    std::function<void()> bad;
  } rows[] = {
      {"text that is not UTF-8",
       [] {
         // Three kinds of malformed UTF-8: a byte that never occurs in it, a lead byte followed by
         // a space, and a three-byte sequence cut off at the end of the string.
         KXDrawText("bad \xFF\xC3 text \xE2\x99", NSMakeRect(0, 0, 20, 20), *NSFont::systemFontOfSize(10),
                    *NSColor::blackColor(), NSLeftTextAlignment);
         // Measuring text must survive bad bytes as well as drawing it.
         KXTextSize("\xF0\x28\x8C\x28", *NSFont::systemFontOfSize(10));
       }},
      {"NaN points",
       [] {
         auto path = NSBezierPath::bezierPath();
         path->moveToPoint({NAN, 1});
         path->lineToPoint({3, INFINITY});
         path->curveToPoint({1, 1}, {NAN, 0}, {0, 0});
         path->stroke();
         // Stroking and filling take the same non-finite points, so both are tried on one path.
         path->fill();
       }},
      {"NaN rectangle and line width",
       [] {
         NSRectFill(NSMakeRect(NAN, 0, 5, 5));
         auto path = NSBezierPath::bezierPathWithRect(NSMakeRect(1, 1, 3, 3));
         path->setLineWidth(NAN);
         path->stroke();
       }},
      {"zero dash pattern",
       [] {
         // The lengths add up to zero, so stepping through this pattern would never advance along
         // the line.
         const CGFloat zeros[] = {0, 0};
         auto path = NSBezierPath::bezierPath();
         path->setLineDash(zeros, 2, NAN);
         path->moveToPoint({0, 0.5});
         path->lineToPoint({10, 0.5});
         path->stroke();
       }},
      {"image at a NaN point",
       [] {
         auto image = NSObject::alloc<NSImage>()->initWithSize(NSMakeSize(1, 1));
         image->addRepresentation(NSBitmapImageRep::bitmapWithPixels(1, 1, 1, {0}));
         image->compositeToPoint(NSMakePoint(NAN, 0), NSCompositeSourceOver);
       }},
      {"colour components out of range",
       [] {
         // One component is not a number, two are above 1 and one is below 0. Which colour results
         // is left open; only the later square is checked.
         NSColor::colorWithCalibratedRed(NAN, 7, -3, 2)->set();
         NSRectFill(NSMakeRect(0, 0, 2, 2));
       }},
  };
  for (const auto& row : rows) {
    auto view = makeDrawingView(NSMakeRect(0, 0, 20, 20), true);
    view->draw = [&](NSRect) {
      // Runs in the same drawing pass as the square, so a graphics state spoilt by the bad call
      // would show in it.
      row.bad();
      // Set again after the bad call, which may have left another colour current.
      NSColor::blackColor()->set();
      NSRectFill(NSMakeRect(10, 10, 5, 5));
    };
    const KXPixels px = KXRenderView(view.get());
    EXPECT_EQ(px.at(12, 12), 0xFF000000u) << row.name;
  }
}

TEST(DrawingBadInput, AbsurdGeometryIsRefusedOrClamped) {
  auto view = make<NSView>(NSMakeRect(NAN, 0, 10, 10));
  // One NaN coordinate discards the whole frame, not just the x it stood in.
  EXPECT_EQ(view->frame(), NSZeroRect);
  view->setFrameSize(NSMakeSize(INFINITY, 3));
  // An infinite width takes the valid height of 3 down with it, while the negative width below is
  // clamped alone and keeps the 3.
  EXPECT_EQ(view->frame().size, NSMakeSize(0, 0));
  view->setFrameSize(NSMakeSize(-5, 3));
  EXPECT_EQ(view->frame().size, NSMakeSize(0, 3));
  auto window = makeWindow({1e9, NAN});
  const KXPixels px = window->pixels();
  // The huge width is cut to 8192 pixels and the NaN height becomes 1, so the window still has a
  // surface to draw on.
  EXPECT_EQ(px.width, 8192);
  EXPECT_EQ(px.height, 1);
}

// The frame in points never holds more than the surface's pixels at the window's scale: a
// wider frame would lay views out past the edge of what is drawn and shown.
TEST(DrawingBadInput, AWindowIsNeverWiderThanItsSurfaceHolds) {
  // The scale belongs to the whole process, so it is kept here and put back at the end for the
  // tests that follow.
  const double before = NSApplication::kxBackingScaleFactor();
  for (const double scale : {1.0, 1.5, 2.0}) {
    NSApplication::kxSetBackingScaleFactor(scale);
    // Rounded down to whole points: at scale 1.5, 8192 / 1.5 = 5461.33 gives 5461, and 5461 * 1.5
    // = 8191.5 rounds to 8192 pixels, just within the limit.
    const CGFloat widest = std::floor(8192 / scale);
    auto window = makeWindow({5000, 100});
    // 5000 points fit at scales 1 and 1.5, but at 2 the widest is 4096, so creation has to clamp
    // as well.
    EXPECT_EQ(window->frame().size.width, std::fmin(5000, widest)) << scale;
    // 9000 is over the limit at all three scales, so resizing must clamp each time, and the
    // content view must follow the clamped width.
    window->setContentSize(NSMakeSize(9000, 100));
    EXPECT_EQ(window->frame().size.width, widest) << scale;
    EXPECT_EQ(window->contentView()->frame().size.width, widest) << scale;
    EXPECT_LE(std::round(widest * scale), 8192) << scale;
    EXPECT_EQ(window->pixels().width, int(std::round(widest * scale))) << scale;
  }
  NSApplication::kxSetBackingScaleFactor(before);
}

// The first label in a font looks the font up; later ones reuse what that found. Both must
// give the same pixels, in flipped and unflipped views, bold or not, for every alignment.
TEST(Text, ALabelDrawsTheSameWhenItsFontWasUsedBefore) {
  struct Case {
    const char* name;
    CGFloat size;  // sizes no other test uses, so that the first drawing is the first use
    bool bold;
    bool flipped;
    NSTextAlignment alignment;
  };
  const Case cases[] = {
      {"regular, left, unflipped", 13.25, false, false, NSLeftTextAlignment},
      {"bold, centred, flipped", 17.5, true, true, NSCenterTextAlignment},
      {"regular, right, flipped", 9.75, false, true, NSRightTextAlignment},
  };
  for (const Case& c : cases) {
    auto draw = [&] {
      // Asks for the font anew on each drawing, so the second one goes through the lookup by size
      // again instead of keeping the first object.
      const auto font = c.bold ? NSFont::boldSystemFontOfSize(c.size) : NSFont::systemFontOfSize(c.size);
      KXDrawText("Kantorix 440 Hz", NSMakeRect(3, 2, 110, 26), *font, *NSColor::blackColor(), c.alignment);
    };
    // The order matters: this must be the first drawing at the size, or both would use a font that
    // is already known.
    const KXPixels first = render(NSMakeSize(120, 30), c.flipped, draw);
    const KXPixels again = render(NSMakeSize(120, 30), c.flipped, draw);
    int inked = 0, differing = 0;
    for (int y = 0; y < first.height; ++y)
      for (int x = 0; x < first.width; ++x) {
        // Counts faint edge pixels too, unlike the tests with the 128 threshold.
        inked += first.at(x, y) != 0;
        differing += first.at(x, y) != again.at(x, y);
      }
    // Two blank images would also be equal, so the comparison means something only once there is
    // ink.
    EXPECT_GT(inked, 50) << c.name << ": the text was drawn";
    EXPECT_EQ(differing, 0) << c.name;
  }
}

}  // namespace
