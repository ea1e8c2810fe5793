// The status indicator's picture: a small strip that reads well both plain and inverted.
#pragma once

#include "RasterImage.h"

namespace kantorix::artwork {

// Drawn for `scale` device pixels per point (1, 1.5, 2).
Surface drawStatus(double scale = 1);

}  // namespace kantorix::artwork
