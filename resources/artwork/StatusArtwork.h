// The status indicator's picture: a small strip that reads well both plain and inverted.
#pragma once

#include "RasterImage.h"

namespace kantorix::artwork {

Surface drawStatus();

}  // namespace kantorix::artwork
