// A trace file drawn as the editor draws it: the editor's own graph view, offscreen, at the
// editor's height, with a strip at its left naming the twelve semitone lanes.
#pragma once

#include "TraceCommands.h"

#include <string>

namespace kantorix::tracetool {

// Width of the label strip, pixels.
inline constexpr int kLabelWidth = 40;
// The graph's height in the editor's window.
inline constexpr int kGraphHeight = 374;
// Widest graph drawn (cairo's images stop at 32767 pixels).
inline constexpr int kMaxPictureWidth = 32000;

struct PictureRequest {
  int width = 0;        // graph pixels, one per column; 0: as many as the trace has (at least 1)
  int firstColumn = 0;  // the column drawn at the graph's left edge
};

// Writes the PNG whole or not at all; "" on success, else why not.
std::string writeTracePicture(const TraceBytes& trace, const PictureRequest& request,
                              const std::string& path);

}  // namespace kantorix::tracetool
