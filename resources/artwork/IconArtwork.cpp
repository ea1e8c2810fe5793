/*
 * Draws the application icon with cairo and saves it as SVG or PNG. One painting routine serves
 * both formats: it works in fixed grid units and scales them to the size asked for, so the vector
 * and pixel versions cannot drift apart. The writers return an empty string on success and a
 * message otherwise.
 */
#include "IconArtwork.h"

#include <cairo-svg.h>

#include <cmath>

namespace kantorix::artwork {
namespace {

void roundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
  // Without a new sub-path, cairo would draw a line from the current point to the first arc. The
  // arcs run clockwise from the top right, and cairo joins them with the straight sides.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + side - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + side - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Drawn on a 256-unit grid and scaled, so every size shows the same picture: a staff on a
// deep blue tile, a note head, and the green pitch trace sliding into it.
void paintIcon(cairo_t* cr, int size) {
  // The scale stays on the context, so each call needs a fresh one. At size 128 the factor is 0.5.
  cairo_scale(cr, size / 256.0, size / 256.0);

  roundedSquare(cr, 12, 12, 232, 48);
  cairo_pattern_t* tile = cairo_pattern_create_linear(0, 12, 0, 244);
  cairo_pattern_add_color_stop_rgb(tile, 0.0, 0.20, 0.38, 0.72);
  cairo_pattern_add_color_stop_rgb(tile, 1.0, 0.07, 0.13, 0.30);
  cairo_set_source(cr, tile);
  // Keeps the path, so the same outline can be stroked as the pale border.
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(tile);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.25);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);

  cairo_set_source_rgba(cr, 1, 1, 1, 0.80);
  cairo_set_line_width(cr, 4);
  for (int i = 0; i < 5; ++i) {
    // Gives 72, 100, 128, 156 and 184; the note head is centred on the third.
    const double y = 72 + 28.0 * i;
    cairo_move_to(cr, 36, y);
    cairo_line_to(cr, 220, y);
  }
  cairo_stroke(cr);

  // The trace: wavering below the note, then gliding up onto it.
  cairo_set_source_rgb(cr, 0.25, 0.90, 0.35);
  cairo_set_line_width(cr, 9);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (int x = 40; x <= 150; x += 2) {
    const double t = (x - 40) / 110.0;
    // A logistic step from about 0 to about 1, centred at t = 0.55. It lifts y from about 178 to
    // 128.5 and fades out the waver as it rises.
    const double glide = 1.0 / (1.0 + std::exp(-(t - 0.55) * 10.0));
    const double y = 178 - 50 * glide + 5 * std::sin(t * 18.0) * (1 - glide);
    if (x == 40)
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  cairo_stroke(cr);

  // Note head on the third line, with its stem.
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The unit circle becomes a tilted ellipse. Restoring before the fill keeps the path but drops
  // the transform, so the stem is drawn upright.
  cairo_save(cr);
  cairo_translate(cr, 176, 128);
  cairo_rotate(cr, -20.0 * M_PI / 180.0);
  cairo_scale(cr, 22, 15.5);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);
  cairo_rectangle(cr, 193, 40, 7, 86);
  cairo_fill(cr);
}

}  // namespace

Surface drawIcon(int size) {
  Surface surface = makeSurface(size, size);
  Context ctx(cairo_create(surface.get()));
  paintIcon(ctx.get(), size);
  cairo_surface_flush(surface.get());
  return surface;
}

std::string writeIconSVG(const std::string& path, int size) {
  Surface surface(cairo_svg_surface_create(path.c_str(), size, size));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return "cannot write " + path;
  {
    // The block releases the context before the surface is finished. Finishing writes out the
    // remaining SVG, so the status is checked again afterwards.
    Context ctx(cairo_create(surface.get()));
    paintIcon(ctx.get(), size);
  }
  cairo_surface_finish(surface.get());
  return cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS ? "" : "cannot write " + path;
}

std::string writeIconPNG(const std::string& path, int size) {
  Surface surface = drawIcon(size);
  return cairo_surface_write_to_png(surface.get(), path.c_str()) == CAIRO_STATUS_SUCCESS
             ? ""
             : "cannot write " + path;
}

}  // namespace kantorix::artwork
