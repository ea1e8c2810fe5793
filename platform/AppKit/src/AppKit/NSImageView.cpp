/*
 * Shows one image inside the view's bounds. The setters store a property and ask for a redraw;
 * drawRect then gets the target rectangle from kxImageRect, which applies scaling first and
 * alignment second.
 */
#include <AppKit/NSImageView.h>

#include <algorithm>
#include <cmath>

void NSImageView::setImage(std::shared_ptr<NSImage> image) {
  image_ = std::move(image);
  setNeedsDisplay(YES);
}

void NSImageView::setImageScaling(NSImageScaling scaling) {
  scaling_ = scaling <= NSImageScaleProportionallyUpOrDown ? scaling : NSImageScaleProportionallyDown;
  setNeedsDisplay(YES);
}

void NSImageView::setImageAlignment(NSImageAlignment alignment) {
  alignment_ = alignment <= NSImageAlignRight ? alignment : NSImageAlignCenter;
  setNeedsDisplay(YES);
}

NSRect NSImageView::kxImageRect() const {
  if (!image_) return NSZeroRect;
  const NSSize natural = image_->size();
  const NSRect b = bounds();
  // Written as negated comparisons so that a NaN size is refused as well.
  if (!(natural.width > 0) || !(natural.height > 0) || NSIsEmptyRect(b)) return NSZeroRect;

  NSSize size = natural;
  // The smaller ratio makes the whole image fit: 200x100 in bounds of 100x100 gives min(0.5, 1) =
  // 0.5, so 100x50.
  const CGFloat fit = std::min(b.size.width / natural.width, b.size.height / natural.height);
  switch (scaling_) {
    case NSImageScaleAxesIndependently:
      size = b.size;
      break;
    case NSImageScaleNone:
      break;
    case NSImageScaleProportionallyUpOrDown:
      size = {natural.width * fit, natural.height * fit};
      break;
    case NSImageScaleProportionallyDown:
      // Only shrinks; an image that already fits keeps its natural size.
      if (fit < 1) size = {natural.width * fit, natural.height * fit};
      break;
  }

  // Horizontal and vertical position: 0 at the left/bottom, 1/2 centred, 1 at the right/top.
  CGFloat h = 0.5, v = 0.5;
  switch (alignment_) {
    case NSImageAlignCenter:
      break;
    case NSImageAlignTop:
      v = 1;
      break;
    case NSImageAlignTopLeft:
      h = 0;
      v = 1;
      break;
    case NSImageAlignTopRight:
      h = 1;
      v = 1;
      break;
    case NSImageAlignLeft:
      h = 0;
      break;
    case NSImageAlignBottom:
      v = 0;
      break;
    case NSImageAlignBottomLeft:
      h = 0;
      v = 0;
      break;
    case NSImageAlignBottomRight:
      h = 1;
      v = 0;
      break;
    case NSImageAlignRight:
      h = 1;
      break;
  }
  // The slack is shared out by h and v, then floored to a whole coordinate. An unscaled image
  // wider than the view has negative slack: 200 in 100, centred, starts at -50 and overhangs both
  // sides equally.
  const CGFloat x = std::floor(b.origin.x + (b.size.width - size.width) * h);
  const CGFloat y = std::floor(b.origin.y + (b.size.height - size.height) * v);
  return NSMakeRect(x, y, size.width, size.height);
}

void NSImageView::drawRect(NSRect) {
  const NSRect where = kxImageRect();
  // A missing image also gives an empty rectangle, so image_ is not null below this line.
  if (NSIsEmptyRect(where)) return;
  image_->drawInRect(where, NSZeroRect, NSCompositeSourceOver, isEnabled() ? 1.0 : 0.5);
}
