// What an effect that passes its input through must produce, computed offline.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "KantorixContract.h"

namespace kxv {

// Frames of one tap block at `rate`, as the effect's contract gives it.
inline uint32_t tapLength(double rate) { return KantorixTapLength(rate); }

// The mono tap: the distinct input channels summed in channel order in single precision, then
// divided by their count.
inline std::vector<float> offlineTap(const std::vector<std::vector<float>>& input, bool shareFirstBuffer,
                                     size_t frames) {
  size_t distinct = shareFirstBuffer ? 1 : input.size();
  std::vector<float> tap(frames, 0.f);
  for (size_t k = 0; k < frames; ++k) {
    float sum = 0.f;
    for (size_t c = 0; c < distinct; ++c) sum += input[c][k];
    tap[k] = sum / static_cast<float>(distinct);
  }
  return tap;
}

// Index of the first sample whose bits differ, or -1 when equal over `frames`.
inline long firstBitDifference(const std::vector<float>& a, const std::vector<float>& b, size_t frames) {
  for (size_t k = 0; k < frames; ++k) {
    if (k >= a.size() || k >= b.size()) return static_cast<long>(k);
    if (std::memcmp(&a[k], &b[k], sizeof(float)) != 0) return static_cast<long>(k);
  }
  return -1;
}

inline std::string describeCase(double rate, unsigned channels, unsigned frames, const char* mode) {
  char text[128];
  std::snprintf(text, sizeof text, "rate %.4f, %u ch, %u frames, %s", rate, channels, frames, mode);
  return text;
}

}  // namespace kxv
