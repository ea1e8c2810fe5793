// Test helper: the pixels of a PNG file (a screenshot the X server gave, say) through cairo;
// the program links cairo. Empty when the file cannot be read.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

struct PngPixels {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // rows from the top
  // 0xRRGGBB of pixel (x, y).
  uint32_t at(int x, int y) const { return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF; }
};

inline PngPixels readPngPixels(const std::string& path) {
  PngPixels p;
  cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(s);
    p.height = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        p.argb.push_back(*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4));
  }
  cairo_surface_destroy(s);
  return p;
}
