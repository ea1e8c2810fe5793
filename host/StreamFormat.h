// The stream the host renders: one sample rate, the same channel count in and out, 32-bit
// float samples, either one buffer per channel or one interleaved buffer.
#pragma once

#include <cstdint>
#include <string>

struct StreamFormat {
  double rate = 48000;  // Hz
  uint32_t channels = 2;
  bool interleaved = false;

  std::string describe() const;
};
