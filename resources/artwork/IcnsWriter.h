// The icon container: "icns", the total length, then typed elements each holding a PNG.
#pragma once

#include "RasterImage.h"

#include <string>
#include <utility>
#include <vector>

namespace kantorix::artwork {

// Elements as (four-character type, square surface), e.g. {"ic07", 128 px}, {"ic08", 256 px}.
// Empty on success, otherwise what went wrong.
std::string writeIcns(const std::vector<std::pair<std::string, cairo_surface_t*>>& elements,
                      const std::string& path);

}  // namespace kantorix::artwork
