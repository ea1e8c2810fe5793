/*
 * Hands out render-call sizes, either one constant or a generator's running state folded into 1 to
 * 4096, and words the choice for messages. The seed is kept apart from the advancing state, so the
 * description still names it after calls.
 */
#include "FrameSchedule.h"

FrameSchedule FrameSchedule::fixed(uint32_t frames) {
  FrameSchedule s;
  s.fixed_ = frames;
  return s;
}

FrameSchedule FrameSchedule::random(uint64_t seed) {
  FrameSchedule s;
  s.random_ = true;
  s.seed_ = seed;
  s.state_ = seed;
  return s;
}

uint32_t FrameSchedule::next() {
  if (!random_) return fixed_;
  // splitmix64: the same seed gives the same sequence on every machine.
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  // The remainder is 0 to 4095; adding one rules out an empty call.
  return static_cast<uint32_t>(z % kMaxFrames) + 1;
}

std::string FrameSchedule::describe() const {
  if (random_) return "random 1-4096 (seed " + std::to_string(seed_) + ")";
  return std::to_string(fixed_);
}

std::string FrameSchedule::describeWithinJackPeriod(uint32_t period) const {
  const std::string jack = "JACK period";
  if (random_) return describe() + ", within each " + jack + " (" + std::to_string(period) + ")";
  if (fixed_ >= period) return std::to_string(period) + " (the " + jack + ")";
  // Rounds up: period 1024 with count 300 gives 1323 / 300 = 4 calls.
  const uint32_t calls = (period + fixed_ - 1) / fixed_;
  return std::to_string(fixed_) + " (" + std::to_string(calls) + " to each " + jack + " of " +
         std::to_string(period) + ")";
}
