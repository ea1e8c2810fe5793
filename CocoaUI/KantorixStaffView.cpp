/*
 * Loads one image at initialisation and composites it on every redraw.
 */
#include "KantorixStaffView.h"

#include "BundleImages.h"

#include <Foundation/NSClassRegistry.h>

std::shared_ptr<NSView> KantorixStaffView::initWithFrame(NSRect frame) {
  // A failed base initialisation returns null before any image is looked up.
  if (!NSView::initWithFrame(frame)) return nullptr;
  staffImage = tiffImageOfClass(kClassName, "staff");
  return selfAs<NSView>();
}

void KantorixStaffView::drawRect(NSRect) {
  if (staffImage) staffImage->compositeToPoint(NSMakePoint(0, 0), NSCompositeSourceOver);
}

KX_REGISTER_CLASS(KantorixStaffView, [] { return NSClassBuilder<KantorixStaffView>("NSView").build(); });
