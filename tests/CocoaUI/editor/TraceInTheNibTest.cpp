// The trace graph as the real nib lays it out: the Dot Size rows titled by the dots they
// draw, and a graph tall enough that every position shows whole at every dot size.
#include "EditorRig.h"
#include "TracePixels.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/KXOffscreen.h>
#include <AppKit/NSMatrix.h>
#include <AppKit/NSScrollView.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace editor_test;

namespace {

class TraceInTheNib : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
    graph = view->uiKantorixGraph;
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(graph->enclosingScrollView(), nullptr);
  }
  // What the scroll view shows after ten pitches of one note, the trace started afresh.
  KXPixels traceOf(int note, int cents) {
    graph->clear();
    for (int i = 0; i < 10; ++i) graph->setNote(note, cents, NO);
    return KXRenderView(graph->enclosingScrollView());
  }
  EditorRig rig;
  KantorixCocoaUIView* view = nullptr;
  KXAU_KantorixGraph* graph = nullptr;
};

TEST_F(TraceInTheNib, DotSizeRowsAreTitledByTheDotTheyDraw) {
  NSMatrix* matrix = view->uiDotSizeMatrix;
  ASSERT_EQ(matrix->numberOfRows(), 3);
  struct Row {
    std::string title;
    double thickness;
  };
  std::vector<Row> rows;
  for (NSInteger row = 0; row < matrix->numberOfRows(); ++row) {
    matrix->kxUserSelectRow(row);
    // A sharp A, clear of the grid lines; column 10 lies inside the bar.
    rows.push_back({matrix->titleOfRow(row), traceThickness(traceOf(57, 30), 10)});
  }
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.thickness < b.thickness; });
  const char* byThickness[] = {"Small", "Medium", "Large"};
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].title, byThickness[i]) << "the row drawing " << rows[i].thickness << " px";
  EXPECT_LT(rows[0].thickness, rows[1].thickness);
  EXPECT_LT(rows[1].thickness, rows[2].thickness);
}

// The topmost positions (a B sung +45...+49 cents, and +50 from a saved trace) and the
// lowest (C at -50) show exactly as many trace pixels as a note in the middle of the band.
TEST_F(TraceInTheNib, EveryPositionShowsWholeAtEveryDotSize) {
  struct Case {
    const char* name;
    int note;
    int cents;
  } cases[] = {
      {"B +45", 59, 45}, {"B +49", 59, 49}, {"B +50", 59, 50}, {"C -50", 48, -50}, {"B 0", 59, 0},
  };
  for (NSInteger row = 0; row < view->uiDotSizeMatrix->numberOfRows(); ++row) {
    view->uiDotSizeMatrix->kxUserSelectRow(row);
    const int reference = tracePixels(traceOf(54, 0));  // F sharp, mid-band
    ASSERT_GT(reference, 0) << "dot size " << row;
    for (const Case& c : cases)
      EXPECT_EQ(tracePixels(traceOf(c.note, c.cents)), reference)
          << c.name << " at dot size " << row << " (" << view->uiDotSizeMatrix->titleOfRow(row) << ")";
  }
}

}  // namespace
