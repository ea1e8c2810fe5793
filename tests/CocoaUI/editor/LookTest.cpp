// The editor's layout and look: every view inside its superview and clear of its siblings,
// and a picture of the editor after a short sung phrase (written to the build tree).
#include "EditorRig.h"

#include "KXAU_KantorixGraph.h"

#include <AppKit/KXOffscreen.h>
#include <AppKit/NSScrollView.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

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
      EXPECT_EQ(NSIntersectionRect(a->frame(), inside), a->frame()) << where << " sticks out of its superview";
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
}

}  // namespace
