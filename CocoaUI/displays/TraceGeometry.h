// The arithmetic of the pitch trace graph: where a column goes and how thick it is drawn.
// Pure functions, shared by the graph and the trace file reader.
#pragma once

#include <climits>

namespace kantorix::trace {

// Pixels per semitone band; the twelve bands stack C (bottom) to B (top).
inline constexpr int kSemitoneHeight = 31;

// The trace never holds more columns than this (4 Mi columns, 24 MiB of storage): a frame
// of absurd width or a trace file with absurdly many records is refused, not allocated.
inline constexpr int kMaxColumns = 1 << 22;

// The dotted line of pitch class k (0 = C ... 11 = B) in the graph's flipped coordinates,
// for a graph `height` pixels high: on half-pixel rows, C lowest.
inline constexpr double gridLineY(double height, int pitchClass) {
  return height - 20.5 - kSemitoneHeight * pitchClass;
}

// Columns one accepted pitch adds, by the Trace Speed index 0, 1, 2.
int columnsPerPitch(int traceSpeed);
// Thickness of the trace in pixels, by the Dot Size index 0, 1, 2.
float dotWidth(int dotSize);

// Cents mapped onto a semitone band, 0...31 (clamped): -50 -> 0, 0 -> 15, +50 -> 31.
int tuneOffset(int tune);
// Pixels above the bottom of the grid for a live pitch: octaves fold onto one band of twelve.
int pitchPosition(int note, int tune);
// The same for a column read back from a file: the bytes are trusted, not clamped, so a
// tune outside -50...+50 lands outside its band (-60 -> -3).
int recordedPitchPosition(int note, int tune);

// The storage a trace needs to hold `needed` columns when it has `allocated`: doubling, so
// that a growing trace reallocates now and then rather than on every pitch.
int grownCapacity(int allocated, int needed);

// A frame dimension as a whole number of pixels: truncated, NaN and negatives giving 0, and
// never more than `limit`.
int wholePixels(double value, int limit = INT_MAX);

// The columns a redraw of [originX, originX + width) touches: widened by a dot width on
// both sides, never past the filled ones. `last` is exclusive.
struct ColumnRange {
  int first;
  int last;
};
ColumnRange columnsToRedraw(double originX, double width, float dotWidth, int pitchIndex);

// Calls run(i, k) for each run of equal positions in [first, last): column i and the k
// columns after it share one position, so the run is drawn as one segment.
template <class Run>
void forEachRun(const int* pitches, int first, int last, Run&& run) {
  int i = first;
  while (i < last) {
    int k = 0;
    while (i + k + 1 < last && pitches[i + k + 1] == pitches[i + k]) ++k;
    run(i, k);
    i += k + 1;
  }
}

}  // namespace kantorix::trace
