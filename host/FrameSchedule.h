// How many frames each render call asks for: a fixed count, or a reproducible random count
// in 1...4096 from a seed. next() is called on the render thread: no allocation, no lock.
#pragma once

#include <cstdint>
#include <string>

class FrameSchedule {
 public:
  static constexpr uint32_t kMaxFrames = 4096;  // the unit's MaximumFramesPerSlice

  static FrameSchedule fixed(uint32_t frames);
  static FrameSchedule random(uint64_t seed);

  // [render thread] The frame count of the next call, 1...kMaxFrames.
  uint32_t next();

  bool isRandom() const { return random_; }
  uint32_t fixedFrames() const { return fixed_; }
  uint64_t seed() const { return seed_; }
  std::string describe() const;
  // The same when the JACK process callback sets the pace: each period of `period` frames is
  // rendered in calls of at most the schedule's count, so a period shorter than the count is
  // rendered in one call of the period.
  std::string describeWithinJackPeriod(uint32_t period) const;

 private:
  bool random_ = false;
  uint32_t fixed_ = 512;
  uint64_t seed_ = 0;
  uint64_t state_ = 0;
};
