#include <AppKit/NSBitmapImageRep.h>

#include "AppKitPrivate.h"
#include "TIFFReader.h"

#include <cmath>
#include <cstring>

namespace {
constexpr NSInteger kMaxSide = 1 << 15;
bool layoutOK(NSInteger w, NSInteger h, NSInteger spp) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && spp >= 1 && spp <= 4;
}
}  // namespace

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithBitmapDataPlanes(
    unsigned char** planes, NSInteger pixelsWide, NSInteger pixelsHigh, NSInteger bitsPerSample,
    NSInteger samplesPerPixel, BOOL hasAlpha, BOOL isPlanar, const std::string& colorSpaceName,
    NSInteger bytesPerRow, NSInteger bitsPerPixel) {
  if (!layoutOK(pixelsWide, pixelsHigh, samplesPerPixel) || bitsPerSample != 8 ||
      (isPlanar && samplesPerPixel > 1) ||
      hasAlpha != (samplesPerPixel == 2 || samplesPerPixel == 4) ||
      (bytesPerRow != 0 && bytesPerRow != pixelsWide * samplesPerPixel) ||
      (bitsPerPixel != 0 && bitsPerPixel != 8 * samplesPerPixel))
    return nullptr;
  width_ = pixelsWide;
  height_ = pixelsHigh;
  samples_ = samplesPerPixel;
  size_ = NSMakeSize(static_cast<CGFloat>(pixelsWide), static_cast<CGFloat>(pixelsHigh));
  pixels_.assign(static_cast<size_t>(pixelsWide * pixelsHigh * samplesPerPixel), 0);
  if (planes && planes[0]) std::memcpy(pixels_.data(), planes[0], pixels_.size());
  return selfAs<NSBitmapImageRep>();
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::bitmapWithPixels(NSInteger w, NSInteger h,
                                                                    NSInteger spp,
                                                                    std::vector<uint8_t> pixels) {
  if (!layoutOK(w, h, spp)) return nullptr;
  if (!pixels.empty() && pixels.size() != static_cast<size_t>(w * h * spp)) return nullptr;
  auto rep = alloc<NSBitmapImageRep>()->initWithBitmapDataPlanes(
      nullptr, w, h, 8, spp, spp == 2 || spp == 4, NO, spp >= 3 ? "NSCalibratedRGBColorSpace"
                                                                 : "NSCalibratedWhiteColorSpace",
      0, 0);
  if (rep && !pixels.empty()) rep->pixels_ = std::move(pixels);
  return rep;
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::imageRepWithContentsOfFile(
    const std::string& path) {
  kx::DecodedTIFF tiff;
  std::string error;
  if (!kx::readTIFF(path, tiff, error)) {
    kx::log("NSImage: cannot read TIFF \"" + path + "\": " + error);
    return nullptr;
  }
  return bitmapWithPixels(tiff.width, tiff.height, tiff.samplesPerPixel, std::move(tiff.pixels));
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::copy() const {
  auto rep = alloc<NSBitmapImageRep>();
  rep->width_ = width_;
  rep->height_ = height_;
  rep->samples_ = samples_;
  rep->size_ = size_;
  rep->pixels_ = pixels_;
  return rep;
}

BOOL NSBitmapImageRep::drawAtPoint(NSPoint point, NSCompositingOperation operation) const {
  cairo_t* cr = kx::currentCairo();
  if (!cr || pixels_.empty() || !std::isfinite(point.x) || !std::isfinite(point.y)) return NO;
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_),
                                 static_cast<int>(height_));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return NO;
  }
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (NSInteger y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
    const uint8_t* src = pixels_.data() + y * width_ * samples_;
    for (NSInteger x = 0; x < width_; ++x, src += samples_) {
      unsigned r, g, b, a;
      switch (samples_) {
        case 1: r = g = b = src[0]; a = 255; break;
        case 2: r = g = b = src[0]; a = src[1]; break;
        case 3: r = src[0]; g = src[1]; b = src[2]; a = 255; break;
        default: r = src[0]; g = src[1]; b = src[2]; a = src[3]; break;
      }
      // cairo keeps premultiplied colour.
      r = (r * a + 127) / 255;
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);

  // The lower-left corner goes to `point`; the image is drawn unscaled and upright in device
  // space (y down), whichever way the view is flipped.
  double dx = point.x, dy = point.y;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, operation == NSCompositeCopy    ? CAIRO_OPERATOR_SOURCE
                         : operation == NSCompositeClear ? CAIRO_OPERATOR_CLEAR
                                                         : CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, surface, dx, dy - static_cast<double>(height_));
  cairo_new_path(cr);
  cairo_rectangle(cr, dx, dy - static_cast<double>(height_), static_cast<double>(width_),
                  static_cast<double>(height_));
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return YES;
}
