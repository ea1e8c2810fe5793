// The note view's pictures: note heads with their accidentals, and the staff behind them.
#pragma once

#include "RasterImage.h"

namespace kantorix::artwork {

enum class NoteImage { C, CSharp, Natural, Flat, Sharp };

// Drawn for `scale` device pixels per point: the points of ArtworkGeometry.h times the scale,
// rounded up to whole pixels (the picture's lower-left corner is its origin).
Surface drawNote(NoteImage which, double scale = 1);
// Five staff lines on a transparent ground, the size of the note view.
Surface drawStaff(double scale = 1);

}  // namespace kantorix::artwork
