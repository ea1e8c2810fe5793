// Sample storage for one render call, laid out as the stream is: one block per channel, or
// one interleaved block. Sized once at setup; the render thread only reads and writes it.
#pragma once

#include "StreamFormat.h"

#include <cstdint>
#include <vector>

class StreamBuffer {
 public:
  StreamBuffer(const StreamFormat& format, uint32_t capacityFrames);

  uint32_t channels() const { return channels_; }
  bool interleaved() const { return interleaved_; }
  uint32_t capacityFrames() const { return capacity_; }
  // Samples of one channel lie stride() apart from channelData(c) on.
  uint32_t stride() const { return interleaved_ ? channels_ : 1; }
  float* channelData(uint32_t c) {
    return interleaved_ ? storage_.data() + c : storage_.data() + size_t(c) * capacity_;
  }
  const float* channelData(uint32_t c) const {
    return interleaved_ ? storage_.data() + c : storage_.data() + size_t(c) * capacity_;
  }
  float& at(uint32_t frame, uint32_t c) { return channelData(c)[size_t(frame) * stride()]; }
  float at(uint32_t frame, uint32_t c) const { return channelData(c)[size_t(frame) * stride()]; }
  // The interleaved block, or the block of channel 0 (the start of the storage).
  float* data() { return storage_.data(); }

 private:
  uint32_t channels_;
  bool interleaved_;
  uint32_t capacity_;
  std::vector<float> storage_;
};
