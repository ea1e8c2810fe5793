/*
 * Draws a view tree into an in-memory cairo image and delivers it as pixels or a PNG. Both view
 * functions share renderToSurface, and each destroys the surface it gets back. Existing pixels go
 * the other way, copied into a fresh surface for writing.
 */
#include <AppKit/KXOffscreen.h>

#include "AppKitPrivate.h"
#include "SDLSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

cairo_surface_t* renderToSurface(NSView* view) {
  const NSSize size = view->frame().size;
  constexpr double longest = KXLongestSurfaceSide;
  // Fractional sizes round up so that no edge is lost: 10.2 gives 11. An empty view still gets one
  // pixel.
  const int w = static_cast<int>(std::clamp(std::ceil(size.width), 1.0, longest));
  const int h = static_cast<int>(std::clamp(std::ceil(size.height), 1.0, longest));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  view->kxDrawTree(cr, view, h, NSMakeRect(0, 0, w, h));
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  return surface;
}

}  // namespace

KXPixels KXRenderView(NSView* view) {
  if (!view) return {};
  cairo_surface_t* surface = renderToSurface(view);
  KXPixels pixels = kx::pixelsOfSurface(surface);
  cairo_surface_destroy(surface);
  return pixels;
}

BOOL KXWriteViewPNG(NSView* view, const std::string& path) {
  if (!view) return NO;
  cairo_surface_t* surface = renderToSurface(view);
  const bool ok = kx::writeSurfacePNG(surface, path);
  cairo_surface_destroy(surface);
  return ok;
}

BOOL KXWritePixelsPNG(const KXPixels& pixels, const std::string& path) {
  if (pixels.empty()) return NO;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels.width, pixels.height);
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  // Rows are copied one at a time because cairo chooses the stride, which may exceed width * 4.
  for (int y = 0; y < pixels.height; ++y)
    std::memcpy(data + y * stride, pixels.argb.data() + static_cast<size_t>(y) * pixels.width,
                static_cast<size_t>(pixels.width) * 4);
  cairo_surface_mark_dirty(surface);
  const bool ok = kx::writeSurfacePNG(surface, path);
  cairo_surface_destroy(surface);
  return ok;
}

BOOL KXWriteCairoSurfacePNG(void* cairoSurface, const std::string& path) {
  return kx::writeSurfacePNG(cairoSurface, path);
}

KXRGBA KXUnpremultiply(uint32_t argb) {
  const int a = static_cast<int>(argb >> 24);
  // Adding a / 2 rounds to nearest: c = 64 with a = 128 gives 16384 / 128 = 128. The cap handles a
  // colour above its alpha, and zero alpha would otherwise divide by zero.
  auto un = [a](int c) { return a == 0 ? 0 : std::min(255, (c * 255 + a / 2) / a); };
  return {un((argb >> 16) & 0xff), un((argb >> 8) & 0xff), un(argb & 0xff), a};
}
