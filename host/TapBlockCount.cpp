#include "TapBlockCount.h"

#include <cmath>

uint64_t tapBlockFrames(double rate) {
  // The same double constant and truncation as the unit, so that the count is exact at rates
  // such as 44.1 kHz where rate / 22 is not a whole number.
  constexpr double kTapBlockSeconds = 0.045454545454545456;
  if (!std::isfinite(rate) || rate <= 0) return 0;
  return static_cast<uint64_t>(rate * kTapBlockSeconds);
}

uint64_t tapBlocksInFrames(uint64_t framesRendered, double rate) {
  const uint64_t block = tapBlockFrames(rate);
  return block ? framesRendered / block : 0;
}
