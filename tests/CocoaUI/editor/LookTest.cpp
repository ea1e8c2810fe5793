// The editor's layout and look: every view inside its superview and clear of its siblings,
// and a picture of the editor after a short sung phrase (written to the build tree).
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"
#include "KXAU_TunerMeter.h"
#include "TracePixels.h"

#include <AppKit/KXOffscreen.h>
#include <AppKit/NSBox.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

bool overlaps(const NSRect& a, const NSRect& b) { return !NSIsEmptyRect(NSIntersectionRect(a, b)); }

// Views drawn on top of one another on purpose: the staff behind the note view.
bool layeredOnPurpose(const NSView* a, const NSView* b) {
  auto is = [](const NSView* v, const char* name) { return std::string(v->className()) == name; };
  return (is(a, "KantorixStaffView") && is(b, "KXAU_NoteView")) ||
         (is(b, "KantorixStaffView") && is(a, "KXAU_NoteView"));
}

// At the editor's own size, widened, and narrowed back again (the window follows the width
// only: the graph, the reference-note row and the Sound Back sliders stretch).
TEST(EditorLook, EveryViewLiesInsideItsSuperviewAndClearOfItsSiblings) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  const NSSize own = view->frame().size;
  for (const CGFloat width : {own.width, own.width + 417, own.width + 2000, own.width}) {
    rig.window()->setContentSize(NSMakeSize(width, own.height));
    ASSERT_EQ(view->frame().size.width, width);
    std::function<void(NSView*, const std::string&)> check = [&](NSView* parent, const std::string& path) {
      if (dynamic_cast<NSScrollView*>(parent)) return;  // the clip view manages its document
      const NSRect inside = parent->bounds();
      const auto& children = parent->subviews();
      for (size_t i = 0; i < children.size(); ++i) {
        NSView* a = children[i].get();
        const std::string where = path + "/" + a->className() + "#" + std::to_string(i);
        EXPECT_EQ(NSIntersectionRect(a->frame(), inside), a->frame())
            << where << " sticks out of its superview";
        for (size_t j = i + 1; j < children.size(); ++j) {
          NSView* b = children[j].get();
          if (layeredOnPurpose(a, b)) continue;
          EXPECT_FALSE(overlaps(a->frame(), b->frame()))
              << where << " overlaps " << b->className() << "#" << j << " in " << path;
        }
        check(a, where);
      }
    };
    check(view, "KantorixCocoaUIView " + std::to_string(int(width)) + " wide");
    // Inside the scroll view: the graph fills the visible area, which lies inside the scroll
    // view and clear of its scroller, and is tall enough for the top position at the widest dot.
    KXAU_KantorixGraph* graph = view->uiKantorixGraph;
    NSScrollView* scroll = graph->enclosingScrollView();
    ASSERT_NE(scroll, nullptr);
    const NSRect visible = scroll->documentVisibleRect();
    EXPECT_EQ(graph->frame().size.height, visible.size.height);
    EXPECT_GE(graph->frame().size.width, visible.size.width);
    const NSRect clip = scroll->contentView()->frame();
    EXPECT_EQ(NSIntersectionRect(clip, scroll->bounds()), clip)
        << "the clip view sticks out of the scroll view";
    EXPECT_FALSE(overlaps(clip, scroll->kxKnobRect(true))) << "the clip view overlaps the scroller";
    EXPECT_GE(visible.size.height, 5.5 + 372 + 2.5) << "the top position (B +50) at 5 px does not fit";
  }
}

// Picture rows count from the top; view points from the bottom left.
int pictureRow(const KXPixels& pixels, double viewY) { return pixels.height - 1 - int(std::floor(viewY)); }

void collectBoxes(NSView* parent, std::vector<NSBox*>& boxes) {
  for (const auto& child : parent->subviews()) {
    if (auto* box = dynamic_cast<NSBox*>(child.get())) boxes.push_back(box);
    collectBoxes(child.get(), boxes);
  }
}

// A group's frame line runs unbroken under its title: a control drawn across it (a radio
// button pushed up into the title) shows as a gap in the line.
TEST(EditorLook, NoControlCrossesTheFrameOfItsGroup) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  std::vector<NSBox*> boxes;
  collectBoxes(view, boxes);
  ASSERT_GE(boxes.size(), 8u);
  const KXPixels pixels = KXRenderView(view);
  // The line's colour, from an empty box.
  auto empty = NSObject::alloc<NSBox>()->initWithFrame(NSMakeRect(0, 0, 40, 40));
  static_cast<NSBox*>(empty.get())->setTitle("x");
  const KXRGBA line = KXUnpremultiply(KXRenderView(empty.get()).at(20, 16));
  for (NSBox* box : boxes) {
    if (box->title().empty()) continue;
    const NSRect r = box->convertRectToView(box->bounds(), view);
    const int row = pictureRow(pixels, NSMaxY(r) - 16 - 0.5);  // the frame's top line
    int covered = 0;
    for (int x = int(r.origin.x) + 8; x < int(NSMaxX(r)) - 8; ++x)
      covered += KXUnpremultiply(pixels.at(x, row)) != line;
    EXPECT_EQ(covered, 0) << "a control covers the frame of \"" << box->title() << "\"";
  }
}

TEST(EditorLook, PictureAfterASungPhrase) {
  EditorRig rig;
  KantorixCocoaUIView* view = rig.openEditor();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(rig.pumpUntil([&] { return view->mReferencePitch == 440; }));
  // A little tune, each note a few cents off, the last one held 20 cents flat.
  const double cents[] = {-6, 3, -12, 8, 2, -4, 15, -20};
  const int notes[] = {0, 2, 4, 5, 7, 9, 7, 4};
  for (int i = 0; i < 8; ++i) {
    const double f = 440.0 * std::pow(2.0, (notes[i] - 9) / 12.0 + cents[i] / 1200.0);
    rig.renderBlocks(10, {f, 0.45});
  }
  EXPECT_GT(view->uiKantorixGraph->pitchIndex, 0);
  const std::string path = std::string(KANTORIX_BINARY_DIR) + "/editor-after-phrase.png";
  EXPECT_TRUE(KXWriteViewPNG(view, path)) << path;
  const KXPixels pixels = KXRenderView(view);
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels.width, int(view->frame().size.width));
  EXPECT_EQ(pixels.height, int(view->frame().size.height));

  // What the picture shows. The note: an E, drawn where the note text is.
  ASSERT_EQ(textOf(view->uiNoteText), "E");
  const NSRect text = view->uiNoteText->convertRectToView(view->uiNoteText->bounds(), view);
  const KXPixels letter = KXRenderView(view->uiNoteText);
  int inkShown = 0, inkDrawn = 0;
  for (int y = 0; y < letter.height; ++y)
    for (int x = 0; x < letter.width; ++x) {
      const KXRGBA own = KXUnpremultiply(letter.at(x, y));
      const bool drawn = own.a > 128 && own.r < 100;
      const KXRGBA shown =
          KXUnpremultiply(pixels.at(int(text.origin.x) + x, pictureRow(pixels, NSMaxY(text) - 1) + y));
      inkDrawn += drawn;
      inkShown += drawn && shown.r < 100;
    }
  EXPECT_GT(inkDrawn, 100) << "the letter has no ink";
  // Edge pixels blend with the box behind the field differently from a transparent ground.
  EXPECT_GE(inkShown, inkDrawn * 98 / 100) << "the picture does not show the note text";

  // The needle: 20 cents flat, out of tune, in column 30 of the meter and nowhere else.
  KXAU_TunerMeter* meter = view->uiTunerMeter;
  ASSERT_NEAR(meter->tune, 30, 1);
  const NSRect m = meter->convertRectToView(meter->bounds(), view);
  const int row = pictureRow(pixels, m.origin.y + m.size.height / 2);
  for (int column = 0; column < int(m.size.width); ++column) {
    const KXRGBA c = KXUnpremultiply(pixels.at(int(m.origin.x) + column, row));
    EXPECT_EQ(c.r > 200 && c.g < 60, column == meter->tune) << "meter column " << column;
  }

  // The trace: the newest columns lie in E's lane (pitch class 4) of the grid.
  KXAU_KantorixGraph* graph = view->uiKantorixGraph;
  const double height = graph->bounds().size.height;
  const double laneTop = height - 5.5 - (5 * 31);  // flipped: the top of lane 4 is lane 5's bottom
  const double laneBottom = height - 5.5 - (4 * 31) + 2.5;
  const NSPoint newest = graph->convertPointToView(NSMakePoint(graph->pitchIndex - 2, 0), view);
  int inLane = 0, outside = 0;
  for (int y = 0; y < int(height); ++y) {
    const NSPoint p = graph->convertPointToView(NSMakePoint(graph->pitchIndex - 2, y + 0.5), view);
    const bool trace =
        editor_test::isTracePixel(KXUnpremultiply(pixels.at(int(newest.x), pictureRow(pixels, p.y))));
    if (!trace) continue;
    (y >= laneTop && y < laneBottom ? inLane : outside) += 1;
  }
  EXPECT_GT(inLane, 0) << "no trace in E's lane at column " << graph->pitchIndex - 2;
  EXPECT_EQ(outside, 0) << "trace outside E's lane";
}

}  // namespace
