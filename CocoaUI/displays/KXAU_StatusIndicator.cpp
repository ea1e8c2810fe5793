#include "KXAU_StatusIndicator.h"

#include "BundleImages.h"
#include "ImageInversion.h"

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSValue.h>

#include <cmath>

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
  // A fresh inverted copy per redraw; redraws happen only when the status changes. At a
  // larger window scale the picture drawn for it is inverted, the band's columns counted
  // in its own pixels.
  auto context = NSGraphicsContext::currentContext();
  const CGFloat scale = context ? context->kxDeviceScale() : 1;
  auto best = std::dynamic_pointer_cast<NSBitmapImageRep>(statusImage->kxBestRepresentation(scale));
  if (!best || statusImage->representations().front() == best) {
    negativeImage(*statusImage, inversionStep(status))
        ->compositeToPoint(NSMakePoint(0, 0), NSCompositeSourceOver);
    return;
  }
  auto scaled = NSObject::alloc<NSImage>()->initWithSize(statusImage->size());
  scaled->addRepresentation(best);
  const auto step = static_cast<int32_t>(std::lround(inversionStep(status) * best->kxPixelsPerPoint()));
  negativeImage(*scaled, step)->compositeToPoint(NSMakePoint(0, 0), NSCompositeSourceOver);
}

KX_REGISTER_CLASS(KXAU_StatusIndicator,
                  [] { return NSClassBuilder<KXAU_StatusIndicator>("NSView").build(); });
