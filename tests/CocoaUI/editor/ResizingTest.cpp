// The editor in a window that the user widens and narrows: the graph and the lane names
// follow the width, the trace goes on without a gap, the panels keep their places.
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"
#include "KantorixLaneLabels.h"

#include <AppKit/KXOffscreen.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSClipView.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSlider.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class EditorResizing : public ::testing::Test {
 protected:
  void SetUp() override {
    view = rig.openEditor();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
    own = view->frame().size;
    graph = view->uiKantorixGraph;
  }
  // A steady little tune, the same for every graph: note i of the sequence.
  static void sing(KXAU_KantorixGraph* g, int from, int to) {
    for (int i = from; i < to; ++i) g->setNote(48 + (i / 7) % 12, (i % 9) * 5 - 20, NO);
  }
  CGFloat rightMargin(NSView* v) const {
    const NSRect r = v->convertRectToView(v->bounds(), view);
    return view->bounds().size.width - NSMaxX(r);
  }
  EditorRig rig;
  KantorixCocoaUIView* view = nullptr;
  KXAU_KantorixGraph* graph = nullptr;
  NSSize own{};
};

TEST_F(EditorResizing, TheGraphFollowsTheWidthAndThePanelsKeepTheirPlaces) {
  NSScrollView* scroll = graph->enclosingScrollView();
  ASSERT_NE(scroll, nullptr);
  const CGFloat graphWidth = graph->frame().size.width;
  NSView* traceBox = view->uiPauseButton->superview();
  NSView* referenceBox = view->uiReferencePitchSlider->superview();
  const CGFloat traceMargin = rightMargin(traceBox), referenceMargin = rightMargin(referenceBox),
                octaveMargin = rightMargin(view->uiOctavePopUpButton);
  const NSRect noteBox = view->uiNoteText->superview()->frame();
  const CGFloat delay = view->uiSoundBackDelaySlider->frame().size.width;
  const struct {
    CGFloat width;
    CGFloat expectedGraph;
  } sizes[] = {{own.width + 300, graphWidth + 300}, {own.width + 1, graphWidth + 1}, {own.width, graphWidth}};
  for (const auto& s : sizes) {
    rig.window()->setContentSize(NSMakeSize(s.width, own.height));
    const std::string at = std::to_string(int(s.width)) + " wide";
    EXPECT_EQ(graph->frame().size.width, s.expectedGraph) << at;
    EXPECT_EQ(graph->frame().size, scroll->documentVisibleRect().size)
        << at << ": the graph fills its visible area";
    EXPECT_EQ(graph->width, int(s.expectedGraph)) << at << ": the graph holds as many columns as it shows";
    EXPECT_EQ(rightMargin(traceBox), traceMargin) << at;
    EXPECT_EQ(rightMargin(referenceBox), referenceMargin) << at;
    EXPECT_EQ(rightMargin(view->uiOctavePopUpButton), octaveMargin) << at;
    EXPECT_EQ(view->uiNoteText->superview()->frame(), noteBox) << at << ": the note display stays";
    EXPECT_EQ(view->uiSoundBackDelaySlider->frame().size.width, delay + (s.width - own.width)) << at;
  }
}

TEST_F(EditorResizing, AWidenedWindowLetsTheTraceGoOnWithoutAGap) {
  // Wrap mode, two columns a pitch: 300 pitches fill 600 of the 788 columns.
  ASSERT_EQ(graph->refreshDisplay, 0);
  graph->setTraceSpeed(2);
  sing(graph, 0, 300);
  const int before = graph->pitchIndex;
  rig.window()->setContentSize(NSMakeSize(own.width + 500, own.height));
  EXPECT_EQ(graph->pitchIndex, before) << "widening keeps the trace";
  // Past the old right edge without wrapping, since the edge moved.
  sing(graph, 300, 600);
  EXPECT_EQ(graph->pitchIndex, 1200);

  // The same tune into a graph that was that wide from the start: the same trace, column
  // for column, and the same picture.
  EditorRig wide;
  KantorixCocoaUIView* other = wide.openEditor();
  ASSERT_NE(other, nullptr);
  ASSERT_TRUE(wide.pumpUntil([&] { return other->mReferencePitch == 440; }))
      << "the same settings (dot size)";
  wide.window()->setContentSize(NSMakeSize(own.width + 500, own.height));
  other->uiKantorixGraph->setTraceSpeed(2);
  sing(other->uiKantorixGraph, 0, 600);
  EXPECT_TRUE(graph->data()->isEqualToData(other->uiKantorixGraph->data()));
  const KXPixels a = KXRenderView(graph), b = KXRenderView(other->uiKantorixGraph);
  ASSERT_EQ(a.width, b.width);
  size_t differ = 0, first = a.argb.size();
  for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i)
    if (a.argb[i] != b.argb[i]) {
      if (first == a.argb.size()) first = i;
      ++differ;
    }
  EXPECT_EQ(differ, 0u) << "first at x " << first % a.width << ", y " << first / a.width << " of " << a.width
                        << "x" << a.height;

  // Narrowed again while the trace is longer than the view: the graph keeps its columns
  // and becomes scrollable.
  rig.window()->setContentSize(own);
  EXPECT_EQ(graph->pitchIndex, 1200);
  EXPECT_GE(graph->frame().size.width, 1200);
  EXPECT_LT(graph->visibleRect().size.width, graph->frame().size.width);
}

}  // namespace
