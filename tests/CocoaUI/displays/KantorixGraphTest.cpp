/*
 * Drives a trace graph inside a scroll view and checks the path of a pitch: setNote turns note and
 * tune into a position, writes it to several columns with the raw note and tune beside it, and the
 * drawing joins equal neighbours into bars over a dotted grid. The trace speed sets the columns
 * per call: 6, 4 or 2 for speeds 0, 1 and 2. The refresh mode decides what happens once the trace
 * reaches the right edge: 0 starts over, 1 freezes and posts a notification, 2 widens the graph
 * and scrolls. Mode and speed therefore have to be set before a trace is filled.
 */
#include "GraphFixture.h"
#include "TraceGeometry.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace displays_test;

namespace {

// The match is exact, so a pixel that a bar covers only in part, and which is blended with the
// background, does not count as trace.
bool isTraceGreen(const KXRGBA& c) { return c.r == 0 && c.g == 150 && c.b == 0 && c.a == 255; }
bool isWhite(const KXRGBA& c) { return c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255; }
bool isGridGrey(const KXRGBA& c) { return c.r == 85 && c.g == 85 && c.b == 85 && c.a == 255; }

}  // namespace

using KantorixGraph = GraphFixture;

TEST_F(KantorixGraph, StartsFlippedOpaqueAndSizedToItsFrame) {
  EXPECT_TRUE(graph->isFlipped());
  EXPECT_TRUE(graph->isOpaque());
  EXPECT_EQ(graph->width, kVisibleWidth);
  EXPECT_EQ(graph->height, kHeight);
  EXPECT_EQ(graph->allocWidth, kVisibleWidth) << "exactly width columns at first";
  EXPECT_EQ(graph->pitchIndex, 0);
}

TEST_F(KantorixGraph, EachPitchWritesItsColumnsAndRecords) {
  struct Row {
    int speed;
    int note;
    int tune;
    int columns;
    int position;
    int8_t storedNote;
  };
  // Each of the 12 bands is 31 high, and a note in tune sits 15 above the bottom of its band: 57 %
  // 12 = 9, and 9 * 31 + 15 = 294. The last row shows that the position comes from the full note,
  // 300 % 12 = 0, giving 15, although the stored note is 300 - 256 = 44.
  const Row rows[] = {
      {2, 57, 0, 2, 294, 57},   // A4 in tune
      {1, 60, -10, 4, 12, 60},  // C5 ...
      {1, 48, -10, 4, 12, 48},  // ... and C4 fold onto the same band
      {0, 71, 70, 6, 372, 71},  // clamped to the top
      {0, 62, -60, 6, 62, 62},  // clamped to the bottom of D's band: 2 * 31
      {2, 300, 0, 2, 15, 44},   // only the low byte of the note is kept
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("note " + std::to_string(row.note) + " tune " + std::to_string(row.tune));
    // Resets pitchIndex to 0, so the columns of each row can be checked from index 0.
    graph->clear();
    graph->setTraceSpeed(row.speed);
    graph->setNote(row.note, row.tune, YES);
    ASSERT_EQ(graph->pitchIndex, row.columns);
    for (int i = 0; i < row.columns; ++i) {
      EXPECT_EQ(graph->pitches[i], row.position) << "column " << i;
      EXPECT_EQ(graph->data_[i].note, row.storedNote) << "column " << i;
      // The tune is stored as given, even where the position was clamped: 70 stays 70 while the
      // position stops at 372.
      EXPECT_EQ(graph->data_[i].tune, static_cast<int8_t>(row.tune)) << "column " << i;
    }
  }
}

TEST_F(KantorixGraph, ATraceColumnSitsOnItsGridLine) {
  graph->setDotSize(0);  // 5 pixels
  graph->setTraceSpeed(2);
  graph->setNote(57, 0, YES);  // position 294 -> y = 400 - 5.5 - 294 = 100.5, grid line 9
  const KXPixels pixels = KXRenderView(graph.get());
  // A 5-pixel dot centred on 100.5 reaches from 98 to 103 and so fills rows 98 to 102 completely.
  // The two equal columns form a bar from x = 2.5 to 8.5, which covers column 5 in full.
  for (int y = 98; y <= 102; ++y) EXPECT_TRUE(isTraceGreen(pixelAt(pixels, 5, y))) << "row " << y;
  EXPECT_FALSE(isTraceGreen(pixelAt(pixels, 5, 97)));
  EXPECT_FALSE(isTraceGreen(pixelAt(pixels, 5, 103)));
  // Grid line 9 continues on the same row right of the trace.
  const int gridRow = kHeight - 21 - 31 * 9;
  EXPECT_EQ(gridRow, 100);
  int dots = 0;
  for (int x = 20; x < 40; ++x) dots += isGridGrey(pixelAt(pixels, x, gridRow));
  // Every second column has a dot, so the 20 columns from 20 to 39 hold 10.
  EXPECT_EQ(dots, 10);
}

TEST(KantorixGraphRuns, EqualPositionsMergeIntoOneRun) {
  struct Run {
    int i, k;
  };
  const int pitches[] = {294, 294, 294, 325, 325, 10, 294};
  std::vector<Run> runs;
  // The end of the range is exclusive, and k counts the equal columns after the first. Stopping at
  // 4 cuts the pair of 325s apart, so the second run is a single column with k = 0.
  kantorix::trace::forEachRun(pitches, 0, 4, [&](int i, int k) { runs.push_back({i, k}); });
  ASSERT_EQ(runs.size(), 2u) << "three equal columns and a different one";
  EXPECT_EQ(runs[0].i, 0);
  EXPECT_EQ(runs[0].k, 2);
  EXPECT_EQ(runs[1].i, 3);
  EXPECT_EQ(runs[1].k, 0);
  runs.clear();
  kantorix::trace::forEachRun(pitches, 1, 7, [&](int i, int k) { runs.push_back({i, k}); });
  // The runs are (1, 1), (3, 1), (5, 0) and (6, 0). The last 294 stays on its own because only
  // neighbours merge.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].i, 3);
  EXPECT_EQ(runs[1].k, 1);
}

TEST(KantorixGraphRuns, RedrawTouchesTheDirtyColumnsWidenedByOneDot) {
  struct Row {
    double x, width;
    float w;
    int filled;
    int first, last;
  };
  const Row rows[] = {
      {0, 300, 5.0f, 1000, 0, 305},   {100, 20, 5.0f, 1000, 95, 125},
      {4, 20, 5.0f, 1000, 0, 29},                                     // w > x0: from the start
      {100, 20, 1.5f, 1000, 98, 121}, {100, 20, 3.0f, 110, 97, 110},  // never past the filled columns
  };
  for (const Row& row : rows) {
    // The dirty rectangle grows by w on both sides and the results are whole columns: x = 100,
    // width 20 and w = 1.5 give 98.5 and 121.5, hence 98 and 121. The range is held between 0 and
    // the filled count.
    const auto range = kantorix::trace::columnsToRedraw(row.x, row.width, row.w, row.filled);
    EXPECT_EQ(range.first, row.first) << "x " << row.x << " w " << row.w;
    EXPECT_EQ(range.last, row.last) << "x " << row.x << " w " << row.w;
  }
}

TEST_F(KantorixGraph, ARunIsOneBarFromHalfADotToItsLengthPlusADot) {
  // Three equal columns and a different one, straight from a file.
  auto file = NSMutableData::dataWithBytes(kantorix::trace::kHeader, 32);
  // Pairs of note and tune, one pair per column, following the 32 header bytes. Note 58 lies one
  // band above 57, at 294 + 31 = 325.
  const int8_t records[] = {57, 0, 57, 0, 57, 0, 58, 0};
  file->appendBytes(records, sizeof records);
  ASSERT_TRUE(graph->setData(file));
  graph->setDotSize(0);
  const KXPixels pixels = KXRenderView(graph.get());
  // Columns 0-2 at 294 (y 100.5): from 2.5 to 2.5 + 2 + 5 = 9.5.
  for (int x = 3; x <= 8; ++x) EXPECT_TRUE(isTraceGreen(pixelAt(pixels, x, 100))) << "x " << x;
  EXPECT_TRUE(isWhite(pixelAt(pixels, 1, 100)));
  EXPECT_FALSE(isTraceGreen(pixelAt(pixels, 9, 100))) << "half covered";
  EXPECT_TRUE(isWhite(pixelAt(pixels, 10, 100)) || isGridGrey(pixelAt(pixels, 10, 100)));
  // Column 3 at 325 (y 69.5): a single 5 x 5 dot from 5.5 to 10.5.
  for (int x = 6; x <= 9; ++x) EXPECT_TRUE(isTraceGreen(pixelAt(pixels, x, 69))) << "x " << x;
  EXPECT_TRUE(isWhite(pixelAt(pixels, 4, 69)));
  EXPECT_FALSE(isTraceGreen(pixelAt(pixels, 11, 69)));
}

TEST_F(KantorixGraph, GridDotsAlternateByLineWhereverARedrawStarts) {
  const KXPixels full = window->pixels();
  // Even lines have their dots on odd columns, odd lines on even ones.
  for (int k = 0; k < 12; ++k) {
    const int row = kHeight - 21 - 31 * k;
    for (int x = 10; x < 20; ++x)
      EXPECT_EQ(isGridGrey(pixelAt(full, x, row)), (x & 1) != (k & 1)) << "line " << k << " x " << x;
  }
  // One odd and one even start: if the dots were counted from the edge of the dirty rectangle
  // instead of from column 0, one of the two redraws would shift them by a pixel.
  for (int start : {37, 38}) {
    graph->setNeedsDisplayInRect(NSMakeRect(start, 0, 23, kHeight));
    ASSERT_TRUE(window->displayIfNeeded());
    const KXPixels partial = window->pixels();
    int differences = 0;
    for (int y = 0; y < full.height; ++y)
      for (int x = 0; x < full.width; ++x) differences += full.at(x, y) != partial.at(x, y);
    EXPECT_EQ(differences, 0) << "a redraw from x = " << start << " shifted the dots";
  }
}

TEST_F(KantorixGraph, WrapModeStartsOverAtTheEdge) {
  build(500);
  graph->setRefreshDisplay(0);
  graph->setTraceSpeed(1);
  // 4 columns per call fill 500 exactly in 125 calls, so the next pitch finds the trace at the
  // edge.
  fillTo(500, 60, 0);
  ASSERT_EQ(graph->pitchIndex, 500);
  graph->setNote(64, 0, YES);
  EXPECT_EQ(graph->pitchIndex, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(graph->data_[i].note, 64) << "column " << i;
  EXPECT_EQ(graph->data_[4].note, 60) << "old columns stay in storage";
  const KXPixels pixels = KXRenderView(graph.get());
  int rightmost = -1;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      if (isTraceGreen(pixelAt(pixels, x, y))) rightmost = std::max(rightmost, x);
  EXPECT_GE(rightmost, 4);
  // The four equal columns make a bar from 2.5 to 2.5 + 3 + 5 = 10.5. Column 9 is the last one
  // fully covered; column 10 is only half green and does not match.
  EXPECT_LE(rightmost, 4 + 5) << "only the 4 new columns are drawn";
}

TEST_F(KantorixGraph, OneShotModePostsAndFreezesAtTheEdge) {
  graph->setRefreshDisplay(1);
  graph->setTraceSpeed(2);
  fillTo(kVisibleWidth);
  const int filled = graph->pitchIndex;
  const int* storage = graph->pitches;
  // Draws what the filling left pending. Otherwise the checks in the loop could not tell whether
  // setNote had asked for a redraw.
  window->displayIfNeeded();
  auto probe = NotificationProbe::watch(KXAU_KantorixGraph::oneShotNotificationName(), nil);
  EXPECT_EQ(KXAU_KantorixGraph::oneShotNotificationName(), std::string(KANTORIX_BUNDLE_ID) + ".oneshot");
  // Starts as the graph, so the nullptr expected at the end proves that the handler ran and
  // received no object.
  id postedObject = graph;
  probe->onNotification = [&](const std::shared_ptr<NSNotification>& n) { postedObject = n->object(); };
  for (int call = 1; call <= 3; ++call) {
    graph->setNote(50, 10, NO);
    EXPECT_EQ(probe->count, call) << "one notification per call at the edge";
    EXPECT_EQ(graph->pitchIndex, filled);
    EXPECT_EQ(graph->pitches, storage);
    EXPECT_FALSE(window->displayIfNeeded()) << "nothing is drawn";
  }
  EXPECT_EQ(postedObject, nullptr) << "posted with a nil object";
  // The last column still holds fillTo's default note 57, not the 50 sent at the edge.
  EXPECT_EQ(graph->data_[filled - 1].note, 57);
}

TEST_F(KantorixGraph, ScrollModeWidensBeforeWritingAndScrollsToTheNewEdge) {
  graph->setRefreshDisplay(2);
  graph->setTraceSpeed(0);
  fillTo(kVisibleWidth);
  ASSERT_EQ(graph->pitchIndex, kVisibleWidth);
  struct Seen {
    int pitchIndex, width, allocWidth;
    double frameWidth;
  };
  std::vector<Seen> seen;
  auto probe = NotificationProbe::watch(NSViewFrameDidChangeNotification->str(), graph);
  // Takes its snapshot while setNote is still running, which is the only way to see that the graph
  // widens before the columns are written.
  probe->onNotification = [&](const std::shared_ptr<NSNotification>&) {
    seen.push_back({graph->pitchIndex, graph->width, graph->allocWidth, graph->frame().size.width});
  };
  graph->setNote(57, 0, YES);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].pitchIndex, kVisibleWidth) << "the frame changed before any column was written";
  EXPECT_EQ(seen[0].frameWidth, kVisibleWidth + 6);
  // The graph observes its own frame before the probe (it registered first).
  EXPECT_EQ(seen[0].width, kVisibleWidth + 6);
  EXPECT_GE(seen[0].allocWidth, kVisibleWidth + 6);
  EXPECT_EQ(graph->pitchIndex, kVisibleWidth + 6);
  EXPECT_EQ(graph->frame().size.width, kVisibleWidth + 6);
  EXPECT_EQ(graph->frame().size.height, kHeight);
  EXPECT_EQ(NSMaxX(visible()), kVisibleWidth + 6) << "scrolled to the newest column";
}

TEST_F(KantorixGraph, StorageDoublesAndHoldsACallsOverrun) {
  build(500);
  graph->setRefreshDisplay(0);
  graph->setTraceSpeed(0);
  // 83 calls of 6 columns end at 498, two short of the edge. The next call is therefore still a
  // normal one, but needs 504 columns where 500 are allocated.
  fillTo(498);
  ASSERT_EQ(graph->pitchIndex, 498);
  EXPECT_EQ(graph->allocWidth, 500);
  graph->setNote(70, 5, YES);  // below the edge: writes all six, up to column 503
  EXPECT_EQ(graph->pitchIndex, 504);
  EXPECT_EQ(graph->allocWidth, 1000) << "doubled";
  for (int i = 498; i < 504; ++i) EXPECT_EQ(graph->data_[i].note, 70) << "column " << i;

  // Growing in scroll mode reallocates only now and then.
  graph->clear();
  graph->setRefreshDisplay(2);
  graph->setTraceSpeed(2);
  // Starts with the capacity after clear(), which is the width of 500. Doubling up to 4000 columns
  // passes 1000, 2000 and 4000, perhaps 8000, so the set stays within the limit of 6, whereas
  // growing on each call would add hundreds of values.
  std::set<int> capacities{graph->allocWidth};
  for (int calls = 0; calls < 2000; ++calls) {
    graph->setNote(57, calls % 50, YES);
    capacities.insert(graph->allocWidth);
  }
  EXPECT_EQ(graph->pitchIndex, 4000);
  EXPECT_LE(capacities.size(), 6u) << "one reallocation per doubling";
  for (int c : capacities) EXPECT_GE(c, 500);
}

TEST_F(KantorixGraph, RefreshDisplayClearsOnlyAGrownGraph) {
  graph->setTraceSpeed(2);
  fillTo(100);
  graph->setRefreshDisplay(1);
  EXPECT_EQ(graph->pitchIndex, 100) << "frame equals the visible area: the trace stays";

  graph->setRefreshDisplay(2);
  fillTo(kVisibleWidth + 20);
  ASSERT_GT(graph->frame().size.width, kVisibleWidth);
  // Setting the mode it already has still clears, since what counts is that the frame is wider
  // than the visible area.
  graph->setRefreshDisplay(2);
  EXPECT_EQ(graph->pitchIndex, 0) << "a grown graph is cleared";
  EXPECT_EQ(graph->frame().size.width, kVisibleWidth);
  EXPECT_EQ(graph->width, kVisibleWidth);
  EXPECT_EQ(graph->allocWidth, kVisibleWidth) << "clear frees and reallocates exactly width";
}

TEST_F(KantorixGraph, DotSizeRedrawsOnlyWhenItChangesAndSpeedNever) {
  // The fixture has already drawn the window. This confirms that nothing is pending, so a later
  // true comes from the call before it.
  EXPECT_FALSE(window->displayIfNeeded());
  graph->setDotSize(0);
  EXPECT_FALSE(window->displayIfNeeded()) << "same dot size";
  // The speed affects only the columns of later pitches, so what is on screen stays valid.
  graph->setTraceSpeed(1);
  EXPECT_FALSE(window->displayIfNeeded()) << "trace speed";
  graph->setDotSize(2);
  EXPECT_TRUE(window->displayIfNeeded());
}

TEST_F(KantorixGraph, FillsTheVisibleAreaUnlessTheTraceIsLonger) {
  scrollView->setFrameSize(NSMakeSize(200, kHeight));
  graph->setFrameSize(NSMakeSize(999, 999));  // the requested size is not used
  EXPECT_EQ(graph->frame().size.width, 200);
  EXPECT_EQ(graph->frame().size.height, kHeight);
  EXPECT_EQ(graph->width, 200) << "the frame change ran updateSize:";

  graph->setRefreshDisplay(2);
  graph->setTraceSpeed(2);
  fillTo(260);
  const NSSize grown = graph->frame().size;
  ASSERT_GT(grown.width, 200);
  // Any requested size makes the graph choose its own again. With at least 260 columns filled and
  // only 200 visible, it keeps the grown frame.
  graph->setFrameSize(NSMakeSize(10, 10));
  EXPECT_EQ(graph->frame().size, grown) << "a longer trace keeps the graph scrollable";
}

TEST_F(KantorixGraph, ClearEmptiesTheTraceAndReturnsToTheVisibleArea) {
  graph->setRefreshDisplay(2);
  fillTo(400);
  // Puts the trace into the window's pixels first. The test later reads those same pixels rather
  // than a fresh rendering, so green that clear() failed to have repainted would be found.
  window->displayIfNeeded();
  graph->clear();
  EXPECT_EQ(graph->pitchIndex, 0);
  EXPECT_EQ(graph->frame().size.width, kVisibleWidth);
  EXPECT_EQ(graph->width, kVisibleWidth);
  EXPECT_TRUE(window->displayIfNeeded());
  const KXPixels pixels = window->pixels();
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      ASSERT_FALSE(isTraceGreen(pixelAt(pixels, x, y))) << "trace left at (" << x << ", " << y << ")";
}
