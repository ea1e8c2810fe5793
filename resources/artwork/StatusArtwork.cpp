#include "StatusArtwork.h"

#include "ArtworkGeometry.h"

#include <cmath>

namespace kantorix::artwork {

// A dark strip with a green sung-pitch line across it. It is stored without alpha, so the
// inverted band the indicator sweeps across it is plainly visible on any window colour.
Surface drawStatus(double scale) {
  Surface surface = makeSurface(scaledPixels(kStatusWidth, scale), scaledPixels(kStatusHeight, scale));
  Context ctx(cairo_create(surface.get()));
  cairo_t* cr = ctx.get();
  if (scale != 1) cairo_scale(cr, scale, scale);
  const double w = kStatusWidth, h = kStatusHeight;

  cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, 0, h);
  cairo_pattern_add_color_stop_rgb(ground, 0.0, 0.22, 0.26, 0.32);
  cairo_pattern_add_color_stop_rgb(ground, 1.0, 0.10, 0.12, 0.16);
  cairo_set_source(cr, ground);
  cairo_paint(cr);
  cairo_pattern_destroy(ground);

  // Faint semitone guides, as on the trace graph.
  cairo_set_source_rgba(cr, 1, 1, 1, 0.18);
  for (double y = 3.5; y < h; y += 4.0) {
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, w, y);
  }
  cairo_set_line_width(cr, 1.0);
  cairo_stroke(cr);

  // A held note that wavers, slides up and settles: what the tracker shows.
  cairo_set_source_rgb(cr, 0.30, 0.85, 0.35);
  cairo_set_line_width(cr, 2.0);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // One vertex per device pixel across.
  const int steps = static_cast<int>(std::lround((kStatusWidth - 4) * scale));
  for (int i = 0; i <= steps; ++i) {
    const double x = 2 + i / scale;
    const double t = x / w;
    const double slide = 1.0 / (1.0 + std::exp(-(t - 0.5) * 18.0));
    const double y = h * (0.70 - 0.40 * slide) + 0.9 * std::sin(t * 40.0);
    if (i == 0)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);
  cairo_surface_flush(surface.get());
  return surface;
}

}  // namespace kantorix::artwork
