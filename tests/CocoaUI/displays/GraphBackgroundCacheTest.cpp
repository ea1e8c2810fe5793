// The graph's cached background must give exactly the pixels of drawing it with paths.
#include "GraphFixture.h"

#include <AppKit/NSApplication.h>
#include <gtest/gtest.h>

#include <string>

using namespace displays_test;

namespace {

struct Redraw {
  const char* name;
  NSRect rect;  // in the graph's coordinates
};

// Counts the pixels that differ and names the first.
std::string differences(const KXPixels& a, const KXPixels& b) {
  if (a.width != b.width || a.height != b.height) return "different sizes";
  int count = 0;
  std::string first;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y) && count++ == 0)
        first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
  return count == 0 ? "" : std::to_string(count) + " pixels differ," + first;
}

struct GraphBackgroundCache : GraphFixture {
  // The window after a full redraw drawn with paths, then `rect` redrawn with or without
  // the cache.
  KXPixels redraw(NSRect rect, BOOL cached) {
    graph->kxSetBackgroundCacheEnabled(NO);
    window->display();
    graph->kxSetBackgroundCacheEnabled(cached);
    graph->setNeedsDisplayInRect(rect);
    window->displayIfNeeded();
    return window->pixels();
  }

  void expectSameAsDirectDrawing(const std::string& when) {
    // Rectangles in the visible part: elsewhere a redraw would show nothing.
    const NSRect v = visible();
    const CGFloat x = v.origin.x, h = v.size.height, w = v.size.width;
    const Redraw cases[] = {
        {"full", graph->bounds()},
        {"the visible part", v},
        {"even x", NSMakeRect(x + 40, 0, 24, h)},
        {"odd x", NSMakeRect(x + 37, 13, 23, 101)},
        {"odd x and y across grid lines", NSMakeRect(x + 131, h - 93, 57, 80)},
        {"right edge", NSMakeRect(x + w - 9, 5, 9, h - 5)},
        {"one pixel", NSMakeRect(x + 3, h - 21, 1, 1)},
    };
    for (const Redraw& c : cases) {
      const KXPixels direct = redraw(c.rect, NO);
      const KXPixels cached = redraw(c.rect, YES);
      EXPECT_EQ(differences(direct, cached), "") << when << ", redraw " << c.name;
    }
    // A cached full redraw over a window drawn with the cache, against one drawn without.
    graph->kxSetBackgroundCacheEnabled(YES);
    window->display();
    const KXPixels cachedOnly = window->pixels();
    graph->kxSetBackgroundCacheEnabled(NO);
    window->display();
    EXPECT_EQ(differences(window->pixels(), cachedOnly), "") << when << ", full redraws only";
  }
};

TEST_F(GraphBackgroundCache, GivesThePixelsOfTheDirectDrawing) {
  graph->setTraceSpeed(1);
  for (int note = 48; note < 60; ++note) graph->setNote(note, note * 7 % 100 - 50, YES);
  expectSameAsDirectDrawing("at first");

  // An odd height moves every grid line by a pixel; the tile must follow it.
  scrollView->setFrameSize(NSMakeSize(kVisibleWidth - 50, kHeight - 61));
  graph->setFrameSize(NSMakeSize(1, 1));  // takes the visible area
  ASSERT_EQ(graph->bounds().size.height, kHeight - 61) << "the graph follows its scroll view";
  expectSameAsDirectDrawing("after a resize");
}

TEST_F(GraphBackgroundCache, GivesThePixelsOfTheDirectDrawingWhenScrolled) {
  // A trace longer than one tile, scrolled so that the visible part straddles the tile's
  // edge and starts at an odd column of the graph.
  graph->setRefreshDisplay(2);
  graph->setTraceSpeed(2);
  const int tile = kantorix::graph::BackgroundCache::kTileWidth;
  fillTo(tile + kVisibleWidth);
  scrollView->contentView()->scrollToPoint(NSMakePoint(tile - 101, 0));
  const NSRect shown = visible();
  ASSERT_EQ(shown.origin.x, tile - 101) << "the trace scrolled";
  ASSERT_GT(NSMaxX(shown), tile);
  expectSameAsDirectDrawing("scrolled");
}

}  // namespace

// In windows of the larger scales the tile is held at the window's pixels and copied as they are.
TEST_F(GraphBackgroundCache, GivesThePixelsOfTheDirectDrawingAtEveryScale) {
  for (double scale : {1.5, 2.0}) {
    NSApplication::kxSetBackingScaleFactor(scale);
    build(kVisibleWidth);
    ASSERT_EQ(window->backingScaleFactor(), scale);
    graph->setTraceSpeed(1);
    for (int note = 48; note < 60; ++note) graph->setNote(note, note * 7 % 100 - 50, YES);
    expectSameAsDirectDrawing("at scale " + std::to_string(scale));
  }
  NSApplication::kxSetBackingScaleFactor(0);
}
