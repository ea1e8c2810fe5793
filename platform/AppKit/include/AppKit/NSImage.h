// Images: a size and a list of representations (bitmaps). Drawing composites the
// representation drawn for the device's scale (the one with the fewest pixels per point that
// still has as many as the device, else the one with the most), or failing that the first
// other one that can draw.
#pragma once

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSImageRep.h>

#include <memory>
#include <string>
#include <vector>

class NSImage : public NSObject {
  KX_CLASS_NAME(NSImage)

 public:
  NSImage() = default;

  // Reads a TIFF file: nil, with one logged line naming the file and the reason, for a
  // missing, truncated or malformed file or a layout that is not drawn (16-bit samples,
  // planar samples, palettes, tiles, more than 4 samples).
  virtual std::shared_ptr<NSImage> initWithContentsOfFile(const std::string& path);
  // An empty image of the given size, without representations.
  virtual std::shared_ptr<NSImage> initWithSize(NSSize size);

  NSSize size() const { return size_; }
  void setSize(NSSize size) { size_ = size; }
  const std::vector<std::shared_ptr<NSImageRep>>& representations() const { return reps_; }
  void addRepresentation(std::shared_ptr<NSImageRep> rep);
  void removeRepresentation(const std::shared_ptr<NSImageRep>& rep);
  BOOL isValid() const { return !reps_.empty(); }
  // Ours: the representation for `scale` device pixels per point (see above); nil without any.
  std::shared_ptr<NSImageRep> kxBestRepresentation(CGFloat scale) const;

  // -compositeToPoint:operation: — draws the image unscaled with its lower-left corner at
  // `point` in the current view's coordinates, upright in flipped views too.
  void compositeToPoint(NSPoint point, NSCompositingOperation operation) const;
  // -drawInRect:fromRect:operation:fraction: — draws the part `fromRect` of the image (in
  // image points, origin at the lower left; NSZeroRect for the whole image) scaled to fill
  // `rect` in the current view's coordinates, upright in flipped views too (as with
  // respectFlipped: YES), its alpha multiplied by `fraction` (clamped to 0...1).
  void drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation, CGFloat fraction) const;

 private:
  // The representations in the order they are tried at the current device scale.
  std::vector<std::shared_ptr<NSImageRep>> drawingOrder() const;

  NSSize size_{};
  std::vector<std::shared_ptr<NSImageRep>> reps_;
};
