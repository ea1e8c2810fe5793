/*
 * Shows one of the note images loaded at initialisation: setNote stores a pitch class and asks for
 * a redraw, and drawRect looks up its image and point.
 */
#include "KXAU_NoteView.h"

#include "BundleImages.h"

#include <Foundation/NSClassRegistry.h>

using namespace kantorix::notes;

std::shared_ptr<NSImage> KXAU_NoteView::bundleImageNamed(const std::string& name) {
  return tiffImageOfClass(kClassName, name);
}

std::shared_ptr<NSView> KXAU_NoteView::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nil;
  for (int i = 0; i < kNoteImageCount; ++i) noteImage[i] = bundleImageNamed(kNoteImageNames[i]);
  return selfAs<NSView>();
}

void KXAU_NoteView::setNote(int p) {
  note = p;
  // Compared with the note last drawn, so repeating the note on screen costs no redraw; drawRect
  // updates displayNote for this.
  if (p != displayNote) setNeedsDisplay(YES);
}

void KXAU_NoteView::drawRect(NSRect) {
  displayNote = note;
  const NotePlacement& where = notePlacement(note);
  // A missing image resource draws nothing.
  if (const auto& image = noteImage[where.image])
    image->compositeToPoint(NSMakePoint(where.x, where.y), NSCompositeSourceOver);
}

KX_REGISTER_CLASS(KXAU_NoteView, [] { return NSClassBuilder<KXAU_NoteView>("NSView").build(); });
