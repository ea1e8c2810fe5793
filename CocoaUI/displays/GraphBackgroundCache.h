// The trace graph's background (white with twelve dotted grid lines) as a cached image.
// Redrawing it with cairo costs far more than copying its pixels, and it is the same
// for every redraw of a given height: its dots fall on the same pixel columns whichever
// integral x a redraw starts at. [main thread]
#pragma once

#include <Foundation/NSGeometry.h>

#include <functional>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace kantorix::graph {

class BackgroundCache {
 public:
  // Draws the background of the rectangle r, moved to q, into the current context.
  using DrawDirectly = std::function<void(NSRect r, NSPoint q)>;

  BackgroundCache() = default;
  ~BackgroundCache();
  BackgroundCache(const BackgroundCache&) = delete;
  BackgroundCache& operator=(const BackgroundCache&) = delete;

  // Paints what draw(bounds, q) would paint into `cr`, from the cached tile, and returns
  // true; false (nothing painted) when the pixels would not be the same: a transform
  // other than a whole-pixel translation at scale 1, 1.5 or 2 (the tile is held at the
  // scale last painted), a fractional q or size, or bounds not at (0, 0).
  bool paint(cairo_t* cr, NSRect bounds, NSPoint q, const DrawDirectly& draw);

  // Frees the tile (the next paint rebuilds it).
  void reset();

  // Width of the tile, in points: even, as the dots repeat every two columns; wider than
  // the editor's graph, so that one copy usually covers a redraw.
  static constexpr int kTileWidth = 1024;

 private:
  bool rebuild(int height, double scale, const DrawDirectly& draw);

  cairo_surface_t* tile_ = nullptr;
  int tileHeight_ = 0;
  double tileScale_ = 1;
};

}  // namespace kantorix::graph
