// Reading the pitch trace back from rendered pixels. The trace is the only green in the
// graph (0, 150, 0); white background and grey grid dots have equal red and green, so a
// pixel touched by the trace, even partly, has more green than red.
#pragma once

#include <AppKit/KXOffscreen.h>

#include <functional>

namespace editor_test {

inline bool isTracePixel(const KXRGBA& c) { return c.a > 0 && int(c.g) - int(c.r) > 8; }

// Pixels touched by the trace within columns [x0, x1) of a picture (all columns by default).
inline int tracePixels(const KXPixels& pixels, int x0 = 0, int x1 = -1) {
  if (x1 < 0 || x1 > pixels.width) x1 = pixels.width;
  int count = 0;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = x0; x < x1; ++x) count += isTracePixel(KXUnpremultiply(pixels.at(x, y))) ? 1 : 0;
  return count;
}

// How much of column x the trace covers, in pixels: a pixel the trace covers by a fraction
// a over any background has its red reduced by that fraction (the trace has no red).
inline double traceThickness(const KXPixels& pixels, int x) {
  double covered = 0;
  for (int y = 0; y < pixels.height; ++y) {
    const KXRGBA c = KXUnpremultiply(pixels.at(x, y));
    if (!isTracePixel(c)) continue;
    // Over white (255) or a grid dot (85): the green rises by 150 a relative to the red.
    covered += (int(c.g) - int(c.r)) / 150.0;
  }
  return covered;
}

// The rows [y0, y1) (top row 0) in which column x shows the trace.
inline void traceRows(const KXPixels& pixels, int x, int& y0, int& y1) {
  y0 = -1;
  y1 = -1;
  for (int y = 0; y < pixels.height; ++y) {
    if (!isTracePixel(KXUnpremultiply(pixels.at(x, y)))) continue;
    if (y0 < 0) y0 = y;
    y1 = y + 1;
  }
}

}  // namespace editor_test
