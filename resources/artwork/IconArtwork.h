// The effect's icon, drawn at any square size.
#pragma once

#include "RasterImage.h"

namespace kantorix::artwork {

Surface drawIcon(int size);

}  // namespace kantorix::artwork
