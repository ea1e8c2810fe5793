// Audio held in memory: the whole input, loaded or synthesised before rendering starts so
// that the render thread only reads it.
#pragma once

#include <cstdint>
#include <vector>

struct AudioClip {
  double rate = 0;  // Hz
  uint32_t channels = 0;
  uint64_t frames = 0;
  std::vector<float> samples;  // interleaved, frames × channels

  float sample(uint64_t frame, uint32_t channel) const { return samples[frame * channels + channel]; }
  double seconds() const { return rate > 0 ? static_cast<double>(frames) / rate : 0; }
};
