// One representation of an image: its size in points and how to draw it.
#pragma once

#include <AppKit/NSGraphics.h>
#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

class NSImageRep : public NSObject {
  KX_CLASS_NAME(NSImageRep)

 public:
  NSSize size() const { return size_; }
  void setSize(NSSize size) { size_ = size; }
  // Ours: the representation's pixels per point across (2 for a picture drawn for scale 2
  // whose size was set to its points); 1 for drawings without pixels.
  virtual CGFloat kxPixelsPerPoint() const { return 1; }
  // Draws the representation with its lower-left corner at `point` in the current view's
  // coordinates, upright whether the view is flipped or not, at its size in points; where
  // its pixels per point are the device's, pixel for pixel from the nearest device pixel.
  // Returns NO if it cannot draw.
  virtual BOOL drawAtPoint(NSPoint point, NSCompositingOperation operation) const { return NO; }
  // Draws the part `fromRect` of the representation (in its own points, origin at the lower
  // left; the zero rectangle for all of it) scaled to fill `rect` of the current view's
  // coordinates, upright whether the view is flipped or not, with its alpha multiplied by
  // `fraction` (0...1). Returns NO if it cannot draw.
  virtual BOOL drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation,
                          CGFloat fraction) const {
    return NO;
  }

 protected:
  NSSize size_{};
};
