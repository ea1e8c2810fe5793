// The note view's pictures: note heads with their accidentals, and the staff behind them.
#pragma once

#include "RasterImage.h"

namespace kantorix::artwork {

enum class NoteImage { C, CSharp, Natural, Flat, Sharp };

Surface drawNote(NoteImage which);
// Five staff lines on a transparent ground, the size of the note view.
Surface drawStaff();

}  // namespace kantorix::artwork
