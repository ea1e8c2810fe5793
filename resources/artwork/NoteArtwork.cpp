#include "NoteArtwork.h"

#include "ArtworkGeometry.h"

#include <cmath>

namespace kantorix::artwork {
namespace {

constexpr double kInk = 0.08;        // near-black, a touch softer than pure black on grey
constexpr double kStaffGrey = 0.30;  // lines recede behind the ink of the notes

// Image offsets are y-up from the lower-left corner; cairo is y-down from the top. The canvas
// draws in points; its height is the picture's pixel height in points.
struct Canvas {
  Surface surface;
  Context cr;
  double height;
  double cx(double x) const { return x; }
  double cy(double y) const { return height - y; }
};

Canvas makeCanvas(ImageSize size, double scale) {
  const int pixelsHigh = scaledPixels(size.height, scale);
  Canvas c{makeSurface(scaledPixels(size.width, scale), pixelsHigh), nullptr, pixelsHigh / scale};
  c.cr.reset(cairo_create(c.surface.get()));
  if (scale != 1) cairo_scale(c.cr.get(), scale, scale);
  cairo_set_source_rgba(c.cr.get(), kInk, kInk, kInk, 1.0);
  return c;
}

// A filled quarter-note head, tilted as engraved heads are, with its stem on the right.
void drawHeadAndStem(const Canvas& c, HeadOffset head) {
  cairo_t* cr = c.cr.get();
  const double x = c.cx(head.x), y = c.cy(head.y);
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, -20.0 * M_PI / 180.0);
  cairo_scale(cr, 4.7, 3.3);
  cairo_arc(cr, 0, 0, 1.0, 0, 2 * M_PI);
  cairo_restore(cr);
  cairo_fill(cr);

  cairo_rectangle(cr, x + 3.5, y - 24.0, 1.0, 23.5);
  cairo_fill(cr);
}

// A ledger line one pixel row high, centred on the head.
void drawLedger(const Canvas& c, HeadOffset head, double halfLength) {
  cairo_t* cr = c.cr.get();
  const double y = c.cy(head.y) - 0.5;
  cairo_set_source_rgba(cr, kStaffGrey, kStaffGrey, kStaffGrey, 1.0);
  cairo_rectangle(cr, c.cx(head.x) - halfLength, y, 2 * halfLength, 1.0);
  cairo_fill(cr);
  cairo_set_source_rgba(cr, kInk, kInk, kInk, 1.0);
}

// ♯ centred at (x, y) image offsets, x on a pixel centre: two upright strokes on whole pixel
// columns (so they stay crisp at this size), two thick bars rising to the right.
void drawSharp(const Canvas& c, double x, double y) {
  cairo_t* cr = c.cr.get();
  const double px = c.cx(x), py = c.cy(y);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, px - 2.0, py + 10.0);
  cairo_line_to(cr, px - 2.0, py - 8.5);
  cairo_move_to(cr, px + 1.0, py + 8.5);
  cairo_line_to(cr, px + 1.0, py - 10.0);
  cairo_stroke(cr);
  for (double bar : {-3.0, 3.0}) {
    cairo_move_to(cr, px - 4.5, py + bar + 2.4);
    cairo_line_to(cr, px + 3.5, py + bar - 0.2);
    cairo_line_to(cr, px + 3.5, py + bar - 2.6);
    cairo_line_to(cr, px - 4.5, py + bar);
    cairo_close_path(cr);
    cairo_fill(cr);
  }
}

// ♭ whose bowl sits on (x, y) image offsets: a tall stem and a bowl swelling to the right.
void drawFlat(const Canvas& c, double x, double y) {
  cairo_t* cr = c.cr.get();
  const double px = c.cx(x), py = c.cy(y);
  const double stem = px - 2.0;
  cairo_rectangle(cr, stem - 0.5, py - 13.0, 1.0, 17.0);
  cairo_fill(cr);
  // The bowl: a thick stroke out to the right and back down to the foot of the stem.
  cairo_set_line_width(cr, 1.6);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, stem, py - 0.3);
  cairo_curve_to(cr, stem + 2.0, py - 3.8, stem + 6.0, py - 3.0, stem + 4.6, py + 0.3);
  cairo_curve_to(cr, stem + 3.8, py + 2.0, stem + 1.8, py + 3.2, stem, py + 3.8);
  cairo_stroke(cr);
}

}  // namespace

Surface drawNote(NoteImage which, double scale) {
  switch (which) {
    case NoteImage::Natural: {
      Canvas c = makeCanvas(kSizeNatural, scale);
      drawHeadAndStem(c, kHeadNatural);
      return std::move(c.surface);
    }
    case NoteImage::C: {
      Canvas c = makeCanvas(kSizeC, scale);
      drawLedger(c, kHeadC, 7.0);
      drawHeadAndStem(c, kHeadC);
      return std::move(c.surface);
    }
    case NoteImage::Sharp: {
      Canvas c = makeCanvas(kSizeSharp, scale);
      drawSharp(c, kHeadSharp.x - 10.0, kHeadSharp.y);
      drawHeadAndStem(c, kHeadSharp);
      return std::move(c.surface);
    }
    case NoteImage::Flat: {
      Canvas c = makeCanvas(kSizeFlat, scale);
      drawFlat(c, kHeadFlat.x - 9.0, kHeadFlat.y);
      drawHeadAndStem(c, kHeadFlat);
      return std::move(c.surface);
    }
    case NoteImage::CSharp: {
      Canvas c = makeCanvas(kSizeCSharp, scale);
      drawLedger(c, kHeadCSharp, 6.5);
      drawSharp(c, kHeadCSharp.x - 11.0, kHeadCSharp.y);
      drawHeadAndStem(c, kHeadCSharp);
      return std::move(c.surface);
    }
  }
  return nullptr;
}

Surface drawStaff(double scale) {
  Canvas c = makeCanvas({kStaffWidth, kStaffHeight}, scale);
  cairo_t* cr = c.cr.get();
  cairo_set_source_rgba(cr, kStaffGrey, kStaffGrey, kStaffGrey, 1.0);
  for (int row : kStaffLineRows) {
    cairo_rectangle(cr, 0, c.cy(row + 1), kStaffWidth, 1.0);
  }
  cairo_fill(cr);
  return std::move(c.surface);
}

}  // namespace kantorix::artwork
