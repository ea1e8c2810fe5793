#include "KXAU_StatusIndicator.h"

#include "BundleImages.h"
#include "ImageInversion.h"

#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSValue.h>

std::shared_ptr<NSView> KXAU_StatusIndicator::initWithFrame(NSRect frame) {
  if (!NSView::initWithFrame(frame)) return nil;
  statusImage = tiffImageOfClass(kClassName, "status");
  return selfAs<NSView>();
}

id KXAU_StatusIndicator::accessibilityValue() const { return NSNumber::numberWithInt(status); }

void KXAU_StatusIndicator::setStatus(int s) {
  if (s == status) return;
  status = s;
  setNeedsDisplay(YES);
}

void KXAU_StatusIndicator::increment() {
  // Wraps at the top of the int range instead of overflowing (undefined for an int).
  status = static_cast<int>(static_cast<unsigned>(status) + 1u);
  setNeedsDisplay(YES);
}

void KXAU_StatusIndicator::drawRect(NSRect) {
  if (!statusImage) return;
  // A fresh inverted copy per redraw; redraws happen only when the status changes.
  negativeImage(*statusImage, inversionStep(status))
      ->compositeToPoint(NSMakePoint(0, 0), NSCompositeSourceOver);
}

KX_REGISTER_CLASS(KXAU_StatusIndicator,
                  [] { return NSClassBuilder<KXAU_StatusIndicator>("NSView").build(); });
