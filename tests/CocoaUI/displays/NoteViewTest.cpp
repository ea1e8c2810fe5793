/*
 * Checks that the note view loads its images, composites the right one at the right point for each
 * note from 0 to 11, and marks itself for redraw only when the note changes. The placement tests
 * render the view into a pixel buffer and compare its alpha, pixel by pixel, with the loaded
 * bitmap shifted to a literal point. The redraw test puts the view in a window and reads the
 * result of displayIfNeeded.
 */
#include "ArtworkGeometry.h"
#include "DisplaysBundle.h"
#include "KXAU_NoteView.h"
#include "NotePlacement.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

using namespace displays_test;
using namespace kantorix;

namespace {

const NSRect kFrame = NSMakeRect(0, 0, artwork::kStaffWidth, artwork::kStaffHeight);

// Gives null for a missing image, one without representations, or one whose first representation
// is no bitmap, so callers assert the result before dereferencing it.
std::shared_ptr<NSBitmapImageRep> bitmapOf(const std::shared_ptr<NSImage>& image) {
  if (!image || image->representations().empty()) return nullptr;
  return std::dynamic_pointer_cast<NSBitmapImageRep>(image->representations()[0]);
}

// Where the rendered view has ink, compared with the image's own alpha placed at `point`
// (lower-left corner, y upwards; the bitmap's row 0 is its top row).
void expectImageAt(const KXPixels& pixels, const NSBitmapImageRep& bitmap, int px, int py, const char* what) {
  const int wide = static_cast<int>(bitmap.pixelsWide()), high = static_cast<int>(bitmap.pixelsHigh());
  const int spp = static_cast<int>(bitmap.samplesPerPixel());
  int mismatches = 0;
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const int bx = x - px;
      // With py = 0 the view's bottom row, y = height - 1, maps to high - 1, the bitmap's last
      // row; each step up in the view lowers both by one.
      const int by = high - 1 - ((pixels.height - 1 - y) - py);  // view row (y up) to bitmap row
      int want = 0;
      // Outside the image the view must be transparent. A bitmap without four samples per pixel
      // counts as fully opaque.
      if (bx >= 0 && bx < wide && by >= 0 && by < high)
        want = spp == 4 ? bitmap.bitmapData()[(static_cast<size_t>(by) * wide + bx) * 4 + 3] : 255;
      const int got = pixelAt(pixels, x, y).a;
      // A difference of one is allowed for rounding. The increment runs only on a real mismatch,
      // so three are reported in detail and the rest are just counted.
      if (std::abs(got - want) > 1 && ++mismatches <= 3)
        ADD_FAILURE() << what << ": alpha at (" << x << ", " << y << ") is " << got << ", want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

}  // namespace

TEST(NoteView, LoadsItsFiveImagesFromTheBundleOfItsClass) {
  auto view = makeView<KXAU_NoteView>(kFrame);
  ASSERT_TRUE(view);
  for (int i = 0; i < notes::kNoteImageCount; ++i) {
    auto bitmap = bitmapOf(view->noteImage[i]);
    ASSERT_TRUE(bitmap) << notes::kNoteImageNames[i] << " did not load";
    EXPECT_EQ(bitmap->samplesPerPixel(), 4) << notes::kNoteImageNames[i];
  }
  EXPECT_FALSE(view->isFlipped());
  EXPECT_FALSE(view->isOpaque());
}

TEST(NoteView, DrawsTheImageOfEachPitchClassAtItsPoint) {
  struct Row {
    int note;
    const char* image;
    int x;
    int y;
  };
  // Literal points keep the expectation independent of the placement table. An image climbs 4
  // pixels per diatonic step: noteNatural goes from 12 at D to 16 at E, and noteFlat from 15 to 31
  // over the four steps from note 3 to note 10.
  const Row rows[] = {
      {0, "noteC", 14, 8},        {1, "noteCSharp", 6, 2},    {2, "noteNatural", 17, 12},
      {3, "noteFlat", 9, 15},     {4, "noteNatural", 17, 16}, {5, "noteNatural", 17, 20},
      {6, "noteSharp", 8, 14},    {7, "noteNatural", 17, 24}, {8, "noteSharp", 8, 18},
      {9, "noteNatural", 17, 28}, {10, "noteFlat", 9, 31},    {11, "noteNatural", 17, 32},
  };
  auto view = makeView<KXAU_NoteView>(kFrame);
  ASSERT_TRUE(view);
  for (const Row& row : rows) {
    int index = 0;
    while (index < notes::kNoteImageCount && std::string(notes::kNoteImageNames[index]) != row.image) ++index;
    // An unknown name leaves index at the count, one past the last image, so this must stop the
    // test before the lookup.
    ASSERT_LT(index, notes::kNoteImageCount);
    auto bitmap = bitmapOf(view->noteImage[index]);
    ASSERT_TRUE(bitmap);
    view->setNote(row.note);
    const KXPixels pixels = KXRenderView(view.get());
    expectImageAt(pixels, *bitmap, row.x, row.y, (std::string("note ") + std::to_string(row.note)).c_str());
    EXPECT_EQ(view->displayNote, row.note);
  }
}

TEST(NoteView, ShowsCUntilTheFirstNote) {
  auto view = makeView<KXAU_NoteView>(kFrame);
  ASSERT_TRUE(view);
  auto bitmap = bitmapOf(view->noteImage[notes::kNoteC]);
  ASSERT_TRUE(bitmap);
  expectImageAt(KXRenderView(view.get()), *bitmap, 14, 8, "initial");
}

TEST(NoteView, TheShownNoteAgainCausesNoRedisplay) {
  auto view = makeView<KXAU_NoteView>(kFrame);
  ASSERT_TRUE(view);
  auto window = NSObject::alloc<NSWindow>()->initWithContentRect(kFrame);
  window->setContentView(view);
  // Drawing once clears the new view's pending redraw; otherwise the first displayIfNeeded would
  // succeed whatever setNote did.
  window->display();
  view->setNote(3);
  EXPECT_TRUE(window->displayIfNeeded());
  view->setNote(3);
  EXPECT_FALSE(window->displayIfNeeded());
  view->setNote(1);
  EXPECT_TRUE(window->displayIfNeeded());
}
