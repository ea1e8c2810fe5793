// A drawn picture in memory: cairo draws it, the writers store it as TIFF or PNG.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

namespace kantorix::artwork {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct ContextDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// A transparent ARGB32 surface of the given size.
Surface makeSurface(int width, int height);

// The window scales the editor's pictures are drawn for, and the suffix of each one's file
// ("status@2x.tiff"); scale 1 has none.
struct ArtworkScale {
  double scale;
  const char* suffix;
};
inline constexpr ArtworkScale kArtworkScales[] = {{1, ""}, {1.5, "@1.5x"}, {2, "@2x"}};

// The pixels across `points` at `scale`: whole pixels covering them.
int scaledPixels(int points, double scale);

}  // namespace kantorix::artwork
