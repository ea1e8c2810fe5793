// Stores a cairo surface as an 8-bit TIFF: RGBA (straight alpha) or RGB.
#pragma once

#include "RasterImage.h"

#include <string>

namespace kantorix::artwork {

enum class TiffChannels { RGBA, RGB };

// Empty on success, otherwise what went wrong and with which file.
std::string writeTiff(cairo_surface_t* surface, const std::string& path, TiffChannels channels);

}  // namespace kantorix::artwork
