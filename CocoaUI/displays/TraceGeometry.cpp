#include "TraceGeometry.h"

#include <cmath>

namespace kantorix::trace {

int columnsPerPitch(int traceSpeed) {
  static constexpr int kColumns[3] = {6, 4, 2};
  // Indexes come from a 0...2 parameter; anything else is outside the model, so it is
  // pinned to the nearest speed rather than read past the table.
  if (traceSpeed < 0) traceSpeed = 0;
  if (traceSpeed > 2) traceSpeed = 2;
  return kColumns[traceSpeed];
}

float dotWidth(int dotSize) {
  static constexpr float kWidths[3] = {5.0f, 3.0f, 1.5f};
  if (dotSize < 0) dotSize = 0;
  if (dotSize > 2) dotSize = 2;
  return kWidths[dotSize];
}

int tuneOffset(int tune) {
  // Compared before adding so that no int can overflow.
  if (tune < -50) return 0;
  if (tune > 50) return 31;
  return (tune + 50) * kSemitoneHeight / 100;
}

int pitchPosition(int note, int tune) { return (note % 12) * kSemitoneHeight + tuneOffset(tune); }

int recordedPitchPosition(int note, int tune) {
  return (note % 12) * kSemitoneHeight + (kSemitoneHeight * tune + 1550) / 100;
}

int grownCapacity(int allocated, int needed) {
  if (allocated >= needed) return allocated;
  long long capacity = allocated == 0 ? needed : 2LL * allocated;
  if (capacity < needed) capacity = 2LL * needed;
  return capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
}

namespace {

// Truncation that saturates instead of overflowing (dirty rectangles are never negative,
// but a NaN or a huge value must not be undefined behaviour).
int wholeColumns(double value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
  if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(value);
}

}  // namespace

int wholePixels(double value, int limit) {
  if (!(value > 0)) return 0;  // also NaN
  if (value >= static_cast<double>(limit)) return limit;
  return static_cast<int>(value);
}

ColumnRange columnsToRedraw(double originX, double width, float w, int pitchIndex) {
  // Compared and subtracted in single precision, as the dot widths are.
  const int x0 = wholeColumns(originX);
  const int first = w > static_cast<float>(x0) ? 0 : static_cast<int>(static_cast<float>(x0) - w);
  int last = wholeColumns(width + originX + w);
  if (last > pitchIndex) last = pitchIndex;
  return {first, last};
}

}  // namespace kantorix::trace
