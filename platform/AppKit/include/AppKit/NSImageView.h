// A view that shows an image, e.g. a picture behind other views. Not flipped, not opaque: what
// the image leaves transparent shows the views behind it. It takes no part in the mouse
// (clicks go on to the view behind, as a non-editable image view's do).
//
// Placement: the image is scaled by `imageScaling` and then placed in the bounds by
// `imageAlignment`; the defaults, as in AppKit, are NSImageScaleProportionallyDown and
// NSImageAlignCenter, so an image of the view's size fills it exactly. For an image drawn
// unscaled with its lower-left corner at the view's origin, use NSImageScaleNone with
// NSImageAlignBottomLeft. Origins are rounded down to whole pixels so that unscaled images
// stay sharp. The image is drawn source-over; a disabled image view draws it at half alpha.
#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSImage.h>

#include <memory>

enum NSImageScaling : NSUInteger {
  NSImageScaleProportionallyDown = 0,      // shrunk to fit, keeping its proportions; never enlarged
  NSImageScaleAxesIndependently = 1,       // stretched to fill the bounds
  NSImageScaleNone = 2,                    // drawn at its own size (may be cut off)
  NSImageScaleProportionallyUpOrDown = 3,  // as large as fits, keeping its proportions
};

enum NSImageAlignment : NSUInteger {
  NSImageAlignCenter = 0,
  NSImageAlignTop = 1,
  NSImageAlignTopLeft = 2,
  NSImageAlignTopRight = 3,
  NSImageAlignLeft = 4,
  NSImageAlignBottom = 5,
  NSImageAlignBottomLeft = 6,
  NSImageAlignBottomRight = 7,
  NSImageAlignRight = 8,
};

class NSImageView : public NSControl {
  KX_CLASS_NAME(NSImageView)

 public:
  // -setImage: — nil shows nothing. Marks the view for redisplay.
  void setImage(std::shared_ptr<NSImage> image);
  const std::shared_ptr<NSImage>& image() const { return image_; }
  void setImageScaling(NSImageScaling scaling);
  NSImageScaling imageScaling() const { return scaling_; }
  void setImageAlignment(NSImageAlignment alignment);
  NSImageAlignment imageAlignment() const { return alignment_; }

  // Ours: where the image goes, in the view's coordinates (empty without an image).
  NSRect kxImageRect() const;

  void drawRect(NSRect dirtyRect) override;

 private:
  std::shared_ptr<NSImage> image_;
  NSImageScaling scaling_ = NSImageScaleProportionallyDown;
  NSImageAlignment alignment_ = NSImageAlignCenter;
};
