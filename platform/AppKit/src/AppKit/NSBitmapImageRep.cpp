/*
 * Stores a bitmap as tightly packed 8-bit samples, one to four per pixel with rows top down, and
 * paints it through cairo. Files and ready-made pixel vectors go through bitmapWithPixels into
 * initWithBitmapDataPlanes, so one set of layout checks covers them; copy duplicates an existing
 * object directly. Each draw call converts the samples it needs into a temporary cairo surface,
 * places that in device space on the current context and then frees it. A NO from a draw method
 * means that it could not draw, while YES also covers the case where nothing was visible.
 */
#include <AppKit/NSBitmapImageRep.h>

#include "AppKitPrivate.h"
#include "TIFFReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// With both sides at most 32768 and four samples per pixel, a buffer is at most 2^32 bytes, so the
// size products below fit a 64-bit NSInteger.
constexpr NSInteger kMaxSide = 1 << 15;
bool layoutOK(NSInteger w, NSInteger h, NSInteger spp) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && spp >= 1 && spp <= 4;
}
}  // namespace

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::initWithBitmapDataPlanes(
    unsigned char** planes, NSInteger pixelsWide, NSInteger pixelsHigh, NSInteger bitsPerSample,
    NSInteger samplesPerPixel, BOOL hasAlpha, BOOL isPlanar, const std::string& colorSpaceName,
    NSInteger bytesPerRow, NSInteger bitsPerPixel) {
  // One interleaved 8-bit layout is accepted; planar data passes only with a single sample, where
  // the two layouts are the same. Alpha must agree with the sample count: 2 is grey plus alpha, 4
  // is RGB plus alpha. Zero for bytesPerRow or bitsPerPixel means "work it out": 10 pixels of 3
  // samples take 0 or 30 bytes per row, but not 32. A refusal leaves the fields untouched.
  if (!layoutOK(pixelsWide, pixelsHigh, samplesPerPixel) || bitsPerSample != 8 ||
      (isPlanar && samplesPerPixel > 1) || hasAlpha != (samplesPerPixel == 2 || samplesPerPixel == 4) ||
      (bytesPerRow != 0 && bytesPerRow != pixelsWide * samplesPerPixel) ||
      (bitsPerPixel != 0 && bitsPerPixel != 8 * samplesPerPixel))
    return nullptr;
  width_ = pixelsWide;
  height_ = pixelsHigh;
  samples_ = samplesPerPixel;
  size_ = NSMakeSize(static_cast<CGFloat>(pixelsWide), static_cast<CGFloat>(pixelsHigh));
  // Without source data the bitmap stays zeroed: transparent if it has alpha, black if not.
  pixels_.assign(static_cast<size_t>(pixelsWide * pixelsHigh * samplesPerPixel), 0);
  // The plane must hold at least width * height * samples bytes. They are copied, so the caller
  // keeps its buffer.
  if (planes && planes[0]) std::memcpy(pixels_.data(), planes[0], pixels_.size());
  return selfAs<NSBitmapImageRep>();
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::bitmapWithPixels(NSInteger w, NSInteger h, NSInteger spp,
                                                                     std::vector<uint8_t> pixels) {
  // Tested before the product on the next line, so that is computed from bounded values only.
  if (!layoutOK(w, h, spp)) return nullptr;
  // An empty vector asks for a blank bitmap. Any other size must match exactly, because the
  // drawing code indexes the samples without further checks.
  if (!pixels.empty() && pixels.size() != static_cast<size_t>(w * h * spp)) return nullptr;
  auto rep = alloc<NSBitmapImageRep>()->initWithBitmapDataPlanes(
      nullptr, w, h, 8, spp, spp == 2 || spp == 4, NO,
      spp >= 3 ? "NSCalibratedRGBColorSpace" : "NSCalibratedWhiteColorSpace", 0, 0);
  if (rep && !pixels.empty()) rep->pixels_ = std::move(pixels);
  return rep;
}

std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::imageRepWithContentsOfFile(const std::string& path) {
  kx::DecodedTIFF tiff;
  std::string error;
  if (!kx::readTIFF(path, tiff, error)) {
    kx::log("NSImage: cannot read TIFF \"" + path + "\": " + error);
    return nullptr;
  }
  // A file that reads well but has a layout outside the limits also gives null, without a log
  // line.
  return bitmapWithPixels(tiff.width, tiff.height, tiff.samplesPerPixel, std::move(tiff.pixels));
}

// The samples are duplicated, so changes to one bitmap do not show in the other. The size in
// points is copied as well, since it may differ from the pixel size.
std::shared_ptr<NSBitmapImageRep> NSBitmapImageRep::copy() const {
  auto rep = alloc<NSBitmapImageRep>();
  rep->width_ = width_;
  rep->height_ = height_;
  rep->samples_ = samples_;
  rep->size_ = size_;
  rep->pixels_ = pixels_;
  return rep;
}

namespace {

// Columns `left`... and rows `top`... (rows counted top down) of the bitmap as a
// premultiplied ARGB32 cairo surface (null if cairo cannot make one); the caller destroys it.
cairo_surface_t* surfaceOfBitmap(const uint8_t* pixels, NSInteger bitmapWidth, NSInteger samples_,
                                 NSInteger left, NSInteger top, NSInteger width_, NSInteger height_) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width_), static_cast<int>(height_));
  // cairo reports failure through a surface in an error state rather than a null pointer, and that
  // surface must be destroyed too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  // Direct access to the pixel memory needs a flush before it and cairo_surface_mark_dirty after
  // it, or cairo may work from stale contents.
  cairo_surface_flush(surface);
  unsigned char* dst = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (NSInteger y = 0; y < height_; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(dst + y * stride);
    // The source row step uses the full bitmap width, not the cropped one. For a bitmap 10 wide
    // with 4 samples, left 2 and top 3 start at byte (3 * 10 + 2) * 4 = 128.
    const uint8_t* src = pixels + ((top + y) * bitmapWidth + left) * samples_;
    for (NSInteger x = 0; x < width_; ++x, src += samples_) {
      unsigned r, g, b, a;
      switch (samples_) {
        case 1:
          r = g = b = src[0];
          a = 255;
          break;
        case 2:
          r = g = b = src[0];
          a = src[1];
          break;
        case 3:
          r = src[0];
          g = src[1];
          b = src[2];
          a = 255;
          break;
        default:
          r = src[0];
          g = src[1];
          b = src[2];
          a = src[3];
          break;
      }
      // cairo keeps premultiplied colour.
      r = (r * a + 127) / 255;
      // Adding 127 rounds to the nearest value: 201 at alpha 128 gives (25728 + 127) / 255 = 101.
      // Alpha 255 leaves the colour unchanged, and a result never exceeds its alpha, as
      // premultiplied pixels require.
      g = (g * a + 127) / 255;
      b = (b * a + 127) / 255;
      // ARGB32 is defined as a 32-bit word in native byte order, so the pixel is built with shifts
      // and not byte by byte.
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// Any operation other than copy and clear is drawn as source-over.
cairo_operator_t operatorOf(NSCompositingOperation operation) {
  return operation == NSCompositeCopy    ? CAIRO_OPERATOR_SOURCE
         : operation == NSCompositeClear ? CAIRO_OPERATOR_CLEAR
                                         : CAIRO_OPERATOR_OVER;
}

// NaN or infinity must be refused before drawInRect converts coordinates to integers, where such a
// conversion is undefined.
bool finite(NSRect r) {
  return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
         std::isfinite(r.size.height);
}

}  // namespace

// A bitmap 200 pixels wide whose size is 100 points has a density of 2. Only the width is
// considered, and a width of zero falls back to 1.
CGFloat NSBitmapImageRep::kxPixelsPerPoint() const {
  return size_.width > 0 ? static_cast<CGFloat>(width_) / size_.width : 1;
}

BOOL NSBitmapImageRep::drawAtPoint(NSPoint point, NSCompositingOperation operation) const {
  cairo_t* cr = kx::currentCairo();
  if (!cr || pixels_.empty() || !std::isfinite(point.x) || !std::isfinite(point.y)) return NO;
  cairo_surface_t* surface = surfaceOfBitmap(pixels_.data(), width_, samples_, 0, 0, width_, height_);
  if (!surface) return NO;

  // The lower-left corner goes to `point`; the image is drawn upright in device space (y
  // down), whichever way the view is flipped: pixel for pixel where it was drawn for the
  // device's scale, else scaled to its points.
  double dx = point.x, dy = point.y;
  // The point has to be converted while the view's transform is still in force; the identity
  // matrix set below replaces it.
  cairo_user_to_device(cr, &dx, &dy);
  const double scale = kx::deviceScale(cr);
  // A bitmap of density 2 on a device of scale 2 gives k = 1, a plain pixel copy; on a device of
  // scale 1 it gives 0.5.
  const double k = scale / kxPixelsPerPoint();  // device pixels per bitmap pixel
  // On a scaled device the corner moves to a whole pixel, e.g. 10.5 points at scale 1.5 is 15.75
  // and becomes 16, so that an unscaled copy is not resampled.
  if (scale != 1) {
    dx = std::round(dx);
    dy = std::round(dy);
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, operatorOf(operation));
  if (std::fabs(k - 1) < 1e-6) {
    // dy is the bottom edge and device y grows downwards, so the top row lies height_ above it:
    // with dy 100 and 40 rows, the image covers 60 to 100.
    cairo_set_source_surface(cr, surface, dx, dy - static_cast<double>(height_));
    cairo_new_path(cr);
    cairo_rectangle(cr, dx, dy - static_cast<double>(height_), static_cast<double>(width_),
                    static_cast<double>(height_));
  } else {
    const double w = width_ * k, h = height_ * k;
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_matrix_t m;
    // A pattern matrix maps device space back to the bitmap, hence the inverse scale. With k = 2
    // and dx = 10, device x 14 reads bitmap x 14 / 2 - 10 / 2 = 2.
    cairo_matrix_init(&m, 1 / k, 0, 0, 1 / k, -dx / k, -(dy - h) / k);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    cairo_set_source(cr, pattern);
    // The context holds its own reference to the pattern, so ours can go before the fill.
    cairo_pattern_destroy(pattern);
    cairo_new_path(cr);
    cairo_rectangle(cr, dx, dy - h, w, h);
  }
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return YES;
}

BOOL NSBitmapImageRep::drawInRect(NSRect rect, NSRect fromRect, NSCompositingOperation operation,
                                  CGFloat fraction) const {
  cairo_t* cr = kx::currentCairo();
  // Writing the test as !(fraction > 0) also catches NaN. Both sizes must be positive because they
  // are divisors below.
  if (!cr || pixels_.empty() || !finite(rect) || !finite(fromRect) || !(fraction > 0) || !(size_.width > 0) ||
      !(size_.height > 0))
    return NO;
  // An empty source rectangle stands for the whole image.
  NSRect from = NSIsEmptyRect(fromRect) ? NSMakeRect(0, 0, size_.width, size_.height) : fromRect;
  from = NSIntersectionRect(from, NSMakeRect(0, 0, size_.width, size_.height));
  if (NSIsEmptyRect(from) || NSIsEmptyRect(rect)) return YES;  // nothing to draw

  // The destination in device pixels (y down): whichever corner the view's transform puts on
  // top, the image's top row goes there, so the image stays upright.
  double x0 = NSMinX(rect), y0 = NSMinY(rect), x1 = NSMaxX(rect), y1 = NSMaxY(rect);
  // A flipped view swaps which corner is on top, so both corners are converted and then sorted
  // with min and fabs.
  cairo_user_to_device(cr, &x0, &y0);
  cairo_user_to_device(cr, &x1, &y1);
  const double left = std::min(x0, x1), top = std::min(y0, y1);
  const double width = std::fabs(x1 - x0), height = std::fabs(y1 - y0);
  if (width <= 0 || height <= 0) return YES;

  // Points to pixels of the bitmap (they differ when the representation's size was set).
  const double px = static_cast<double>(width_) / size_.width;
  const double py = static_cast<double>(height_) / size_.height;
  double srcLeft = from.origin.x * px;
  // `from` counts up from the bottom. With a height of 100 points, y 10 and height 20 end at 30,
  // so the first row is 70 points down, or pixel row 140 at density 2.
  double srcTop = (size_.height - NSMaxY(from)) * py;  // rows run top down
  // Bitmap pixels per device pixel: 100 source pixels across 200 device pixels give 0.5.
  const double sx = from.size.width * px / width, sy = from.size.height * py / height;
  // Only the pixels under `from` go into the surface, so that filtering at its edges repeats
  // them instead of blending in the rest of the bitmap.
  const NSInteger cropLeft =
      std::clamp<NSInteger>(static_cast<NSInteger>(std::floor(srcLeft)), 0, width_ - 1);
  // The crop grows outwards to whole pixels: a top of 2.4 with 3 rows takes rows 2 up to, but not
  // including, 6.
  const NSInteger cropTop = std::clamp<NSInteger>(static_cast<NSInteger>(std::floor(srcTop)), 0, height_ - 1);
  // The lower bound keeps at least one column, and it cannot pass width_ because cropLeft is at
  // most width_ - 1; std::clamp needs its bounds in that order.
  const NSInteger cropRight = std::clamp<NSInteger>(
      static_cast<NSInteger>(std::ceil(srcLeft + from.size.width * px)), cropLeft + 1, width_);
  const NSInteger cropBottom = std::clamp<NSInteger>(
      static_cast<NSInteger>(std::ceil(srcTop + from.size.height * py)), cropTop + 1, height_);
  cairo_surface_t* surface = surfaceOfBitmap(pixels_.data(), width_, samples_, cropLeft, cropTop,
                                             cropRight - cropLeft, cropBottom - cropTop);
  if (!surface) return NO;
  // The surface starts at the crop, so only the fractional offset remains: 2.4 - 2 = 0.4.
  srcLeft -= static_cast<double>(cropLeft);
  srcTop -= static_cast<double>(cropTop);

  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
  cairo_matrix_t m;
  // Device x `left` maps to srcLeft, and each further device pixel advances by sx.
  cairo_matrix_init(&m, sx, 0, 0, sy, srcLeft - left * sx, srcTop - top * sy);
  cairo_pattern_set_matrix(pattern, &m);
  // Scaled edges repeat the border pixels rather than fading into transparency.
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(pattern, sx == 1 && sy == 1 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);

  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, operatorOf(operation));
  cairo_new_path(cr);
  cairo_rectangle(cr, left, top, width, height);
  // Painting covers the whole clip area, so without this clip the image's padded edges would
  // spread beyond the destination.
  cairo_clip(cr);
  cairo_set_source(cr, pattern);
  cairo_paint_with_alpha(cr, std::min<double>(fraction, 1));
  cairo_restore(cr);
  cairo_pattern_destroy(pattern);
  cairo_surface_destroy(surface);
  return YES;
}
