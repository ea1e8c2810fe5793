// Reads 8-bit interleaved TIFFs into the bitmap layout of NSBitmapImageRep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kx {

struct DecodedTIFF {
  int width = 0;
  int height = 0;
  int samplesPerPixel = 0;      // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
  std::vector<uint8_t> pixels;  // rows packed, top row first, alpha unassociated
};

// False, with `error` saying what is wrong, for anything but the layouts above.
bool readTIFF(const std::string& path, DecodedTIFF& out, std::string& error);

}  // namespace kx
