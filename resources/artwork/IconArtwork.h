// The effect's icon, drawn at any square size.
#pragma once

#include "RasterImage.h"

#include <string>

namespace kantorix::artwork {

Surface drawIcon(int size);
// The same picture as a scalable SVG file, `size` units square; "" or what went wrong.
std::string writeIconSVG(const std::string& path, int size = 256);
// The same picture as a PNG file, `size` pixels square; "" or what went wrong.
std::string writeIconPNG(const std::string& path, int size);

}  // namespace kantorix::artwork
