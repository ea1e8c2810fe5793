#include "GraphBackgroundCache.h"

#include <AppKit/NSGraphicsContext.h>

#include <cairo.h>

#include <cmath>

namespace kantorix::graph {
namespace {

// Heights beyond this are drawn directly rather than held as a tile.
constexpr int kMaxTileHeight = 8192;

bool isWhole(double v) { return std::isfinite(v) && v == std::floor(v); }

}  // namespace

BackgroundCache::~BackgroundCache() { reset(); }

void BackgroundCache::reset() {
  if (tile_) cairo_surface_destroy(tile_);
  tile_ = nullptr;
  tileHeight_ = 0;
}

bool BackgroundCache::rebuild(int height, double scale, const DrawDirectly& draw) {
  reset();
  cairo_surface_t* tile = cairo_image_surface_create(
      CAIRO_FORMAT_ARGB32, static_cast<int>(kTileWidth * scale), static_cast<int>(std::ceil(height * scale)));
  if (cairo_surface_status(tile) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(tile);
    return false;
  }
  cairo_t* cr = cairo_create(tile);
  cairo_scale(cr, scale, scale);
  {
    // The tile's coordinates are the view's own: flipped, in points, `scale` pixels each.
    KXGraphicsContextScope scope(NSGraphicsContext::graphicsContextWithCairo(cr, true));
    draw(NSMakeRect(0, 0, kTileWidth, height), NSMakePoint(0, 0));
  }
  const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(tile);
  if (!ok) {
    cairo_surface_destroy(tile);
    return false;
  }
  tile_ = tile;
  tileHeight_ = height;
  tileScale_ = scale;
  return true;
}

bool BackgroundCache::paint(cairo_t* cr, NSRect bounds, NSPoint q, const DrawDirectly& draw) {
  if (!cr) return false;
  // A copy is exact only if every device pixel maps onto one tile pixel: a whole-pixel
  // translation at one of the window scales, whose tile widths are whole pixels.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double s = m.xx;
  if ((s != 1 && s != 1.5 && s != 2) || m.yy != s || m.xy != 0 || m.yx != 0 || !isWhole(m.x0) ||
      !isWhole(m.y0))
    return false;
  if (!isWhole(q.x) || !isWhole(q.y) || bounds.origin.x != 0 || bounds.origin.y != 0) return false;
  const double w = bounds.size.width, h = bounds.size.height;
  if (!isWhole(w) || !isWhole(h) || w <= 0 || h <= 0 || h > kMaxTileHeight) return false;
  // Direct drawing covers only the bounds-sized rectangle at q; the tile stands for it
  // only where that rectangle and the bounds overlap, so the clip must lie inside both.
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
  if (cx0 < q.x || cy0 < q.y || cx1 > q.x + w || cy1 > q.y + h || cx0 < 0 || cy0 < 0 || cx1 > w || cy1 > h)
    return false;
  if (cx1 <= cx0 || cy1 <= cy0) return true;  // nothing visible to paint
  const int height = static_cast<int>(h);
  if ((!tile_ || tileHeight_ != height || tileScale_ != s) && !rebuild(height, s, draw)) return false;

  cairo_save(cr);
  // The copy is made in device pixels.
  cairo_identity_matrix(cr);
  // The direct drawing's white fill replaces what was there; so does the copy.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  // One plain copy per tile width across the clip: a repeating pattern would take
  // pixman's slow general path.
  const double top = std::floor(m.y0 + cy0 * s), bottom = std::ceil(m.y0 + cy1 * s);
  const double tileWidth = kTileWidth * s;
  for (double x = std::floor(cx0 / kTileWidth) * kTileWidth; x < cx1; x += kTileWidth) {
    const double left = m.x0 + x * s;
    cairo_set_source_surface(cr, tile_, left, m.y0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_new_path(cr);
    cairo_rectangle(cr, left, top, tileWidth, bottom - top);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  return true;
}

}  // namespace kantorix::graph
