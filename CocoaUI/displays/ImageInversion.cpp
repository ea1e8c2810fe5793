/*
 * Builds negatives of bitmaps by complementing colour samples in a copy, so the source image keeps
 * its pixels. The sample count per pixel selects one of four in-place inverters, which differ only
 * in the layout and column range they hand to one shared loop. The image-level function wraps the
 * first representation's negative in a new image.
 */
#include "ImageInversion.h"

#include <algorithm>

namespace {

// Complements the first `colourSamples` samples of every pixel in columns [first, last) of
// every row. Rows are packed, so pixel (r, x) starts at (r * wide + x) * samples.
void complementColumns(NSBitmapImageRep& rep, int samples, int colourSamples, long long first,
                       long long last) {
  const long long wide = rep.pixelsWide();
  const long long high = rep.pixelsHigh();
  unsigned char* bytes = rep.bitmapData();
  // The pixel stride comes from `samples`, so a bitmap of another layout is left unchanged rather
  // than read at wrong offsets.
  if (bytes == nullptr || rep.samplesPerPixel() != samples) return;
  first = std::max(first, 0LL);
  last = std::min(last, wide);
  for (long long r = 0; r < high; ++r) {
    for (long long x = first; x < last; ++x) {
      unsigned char* pixel = bytes + (r * wide + x) * samples;
      // ~ works on the promoted int; the cast keeps the low byte, so 200 becomes 55. Samples from
      // colourSamples on, the alpha, are skipped.
      for (int s = 0; s < colourSamples; ++s) pixel[s] = static_cast<unsigned char>(~pixel[s]);
    }
  }
}

// With 20 columns, n = 5 gives [5, 20) and n = -5 gives [0, 15). If |n| reaches the width the
// range is empty and nothing is inverted.
long long bandStart(int32_t n) { return std::max<long long>(n, 0); }
long long bandEnd(const NSBitmapImageRep& rep, int32_t n) {
  return rep.pixelsWide() + std::min<long long>(n, 0);
}

}  // namespace

NSBitmapImageRep& invertRGBA(NSBitmapImageRep& rep, int32_t n) {
  complementColumns(rep, 4, 3, bandStart(n), bandEnd(rep, n));
  return rep;
}

NSBitmapImageRep& invertRGB(NSBitmapImageRep& rep, int32_t n) {
  complementColumns(rep, 3, 3, bandStart(n), bandEnd(rep, n));
  return rep;
}

NSBitmapImageRep& invertGreyAlpha(NSBitmapImageRep& rep, int32_t) {
  complementColumns(rep, 2, 1, 0, rep.pixelsWide());
  return rep;
}

NSBitmapImageRep& invertGrey(NSBitmapImageRep& rep, int32_t) {
  complementColumns(rep, 1, 1, 0, rep.pixelsWide());
  return rep;
}

std::shared_ptr<NSBitmapImageRep> negativeImageRep(const NSBitmapImageRep& rep, int32_t n) {
  // Chosen before copying, so an unsupported layout costs no allocation.
  NSBitmapImageRep& (*invert)(NSBitmapImageRep&, int32_t) = nullptr;
  switch (rep.samplesPerPixel()) {
    case 1:
      invert = invertGrey;
      break;
    case 2:
      invert = invertGreyAlpha;
      break;
    case 3:
      invert = invertRGB;
      break;
    case 4:
      invert = invertRGBA;
      break;
    default:
      return nullptr;
  }
  std::shared_ptr<NSBitmapImageRep> copy = rep.copy();
  if (!copy) return nullptr;
  invert(*copy, n);
  return copy;
}

std::shared_ptr<NSImage> negativeImage(const NSImage& image, int32_t n) {
  std::shared_ptr<NSImage> negative = NSObject::alloc<NSImage>()->initWithSize(image.size());
  if (!negative || image.representations().empty()) return negative;
  auto bitmap = std::dynamic_pointer_cast<NSBitmapImageRep>(image.representations().front());
  if (!bitmap) return negative;
  // A null result adds nothing, leaving an image that has the right size but no representation.
  if (auto rep = negativeImageRep(*bitmap, n)) negative->addRepresentation(rep);
  return negative;
}
