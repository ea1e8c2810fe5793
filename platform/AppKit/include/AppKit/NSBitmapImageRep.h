// A bitmap: 8 bits per sample, samples interleaved, rows packed without padding
// (bytesPerRow = pixelsWide x samplesPerPixel). 1 sample per pixel is grey, 2 grey + alpha,
// 3 RGB, 4 RGBA with alpha last. Colour samples are stored unassociated (not premultiplied by
// alpha), so a TIFF with associated alpha is converted when it is read; complementing a colour
// sample therefore keeps a valid pixel. Row 0 is the top row.
#pragma once

#include <AppKit/NSImageRep.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class NSBitmapImageRep : public NSImageRep {
  KX_CLASS_NAME(NSBitmapImageRep)

 public:
  NSBitmapImageRep() = default;

  // -initWithBitmapDataPlanes:pixelsWide:pixelsHigh:bitsPerSample:samplesPerPixel:hasAlpha:
  //  isPlanar:colorSpaceName:bytesPerRow:bitsPerPixel:
  // Only the layout above is accepted (8 bits, 1 to 4 samples, not planar, packed rows or 0
  // for "packed"); anything else gives nil. With a null `planes` (or null planes[0]) the
  // bitmap is zero-filled; otherwise the pixels are copied.
  std::shared_ptr<NSBitmapImageRep> initWithBitmapDataPlanes(unsigned char** planes, NSInteger pixelsWide,
                                                             NSInteger pixelsHigh, NSInteger bitsPerSample,
                                                             NSInteger samplesPerPixel, BOOL hasAlpha,
                                                             BOOL isPlanar, const std::string& colorSpaceName,
                                                             NSInteger bytesPerRow, NSInteger bitsPerPixel);

  // Ours: a bitmap from raw interleaved pixels (`pixels` holds width x height x
  // samplesPerPixel bytes, or is empty for a zero-filled bitmap); nil for a bad layout.
  static std::shared_ptr<NSBitmapImageRep> bitmapWithPixels(NSInteger pixelsWide, NSInteger pixelsHigh,
                                                            NSInteger samplesPerPixel,
                                                            std::vector<uint8_t> pixels = {});

  // Reads a TIFF (8-bit grey, grey+alpha, RGB or RGBA, interleaved); nil and one logged line
  // for anything else.
  static std::shared_ptr<NSBitmapImageRep> imageRepWithContentsOfFile(const std::string& path);

  NSInteger pixelsWide() const { return width_; }
  NSInteger pixelsHigh() const { return height_; }
  NSInteger samplesPerPixel() const { return samples_; }
  NSInteger bitsPerSample() const { return 8; }
  NSInteger bitsPerPixel() const { return 8 * samples_; }
  NSInteger bytesPerRow() const { return width_ * samples_; }
  BOOL hasAlpha() const { return samples_ == 2 || samples_ == 4; }
  BOOL isPlanar() const { return NO; }
  unsigned char* bitmapData() { return pixels_.data(); }
  const unsigned char* bitmapData() const { return pixels_.data(); }

  // An independent copy: same size and layout, its own pixel bytes.
  std::shared_ptr<NSBitmapImageRep> copy() const;

  CGFloat kxPixelsPerPoint() const override;
  BOOL drawAtPoint(NSPoint point, NSCompositingOperation operation) const override;
  BOOL drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation,
                  CGFloat fraction) const override;

 private:
  NSInteger width_ = 0;
  NSInteger height_ = 0;
  NSInteger samples_ = 0;
  std::vector<uint8_t> pixels_;
};
