// Input with an end, read in order a stretch at a time on the render thread: a clip held in
// memory (a file, or the demo phrase made whole), or the demo phrase made as it plays.
#pragma once

#include "AudioClip.h"

#include <cstdint>

class InputSource {
 public:
  virtual ~InputSource() = default;
  virtual uint64_t frames() const = 0;
  virtual uint32_t channels() const = 0;
  // [render thread] The next `count` frames (at most FrameSchedule::kMaxFrames, and no more
  // than are left), interleaved; valid until the next call. Allocates nothing.
  virtual const float* next(uint32_t count) = 0;
};

// A clip held in memory, its own or one that outlives the source.
class ClipSource final : public InputSource {
 public:
  explicit ClipSource(const AudioClip& clip) : clip_(&clip) {}
  explicit ClipSource(AudioClip&& clip) : owned_(std::move(clip)), clip_(&owned_) {}
  ClipSource(const ClipSource&) = delete;
  ClipSource& operator=(const ClipSource&) = delete;

  uint64_t frames() const override { return clip_->frames; }
  uint32_t channels() const override { return clip_->channels; }
  const float* next(uint32_t count) override {
    const float* at = clip_->samples.data() + position_ * clip_->channels;
    position_ += count;
    return at;
  }
  const AudioClip& clip() const { return *clip_; }

 private:
  AudioClip owned_;
  const AudioClip* clip_;
  uint64_t position_ = 0;  // [render thread]
};
