// Counts the tap blocks the unit hands to its editor as they pass, rather than working them
// out from the frames rendered: the host puts itself between the unit and the editor's
// callback (the editor link's properties 64000 and 64001) and forwards every block unchanged.
// Without an editor it counts the blocks the unit completes and drops them, as the unit would.
// Installed before the render side starts and removed after it has stopped. [main thread]
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <atomic>
#include <cstdint>

#include "KantorixEditorLink.h"

class TapBlockCounter {
 public:
  // Takes the unit's current callback and user data (the editor's, or none) as the target.
  explicit TapBlockCounter(AudioUnit unit);
  // Gives the unit its earlier callback back, unless someone replaced ours meanwhile.
  ~TapBlockCounter();
  TapBlockCounter(const TapBlockCounter&) = delete;
  TapBlockCounter& operator=(const TapBlockCounter&) = delete;

  bool installed() const { return installed_; }
  // True when the blocks went on to a callback (the editor's).
  bool forwarding() const { return target_ != nullptr && targetUserData_ != nullptr; }
  // [any thread] The loudest peak of a run of 3 s of blocks that were all too quiet for the
  // editor to detect a pitch in (at or under its gate) but not silent; 0 while there was none.
  float tooQuietPeak() const { return tooQuietPeak_.load(std::memory_order_relaxed); }
  // [any thread] Blocks that passed, and the frames of the last one (0 before the first).
  uint64_t blocks() const { return blocks_.load(std::memory_order_relaxed); }
  uint32_t blockFrames() const { return blockFrames_.load(std::memory_order_relaxed); }

 private:
  // [render thread]
  static void pass(void* self, const float* samples, uint32_t frames);

  AudioUnit unit_;
  TapCallback target_ = nullptr;
  void* targetUserData_ = nullptr;
  bool installed_ = false;
  // Relaxed: counts read for the summary after the render side has stopped (its thread
  // joined, or the JACK client deactivated), which orders them.
  std::atomic<uint64_t> blocks_{0};
  std::atomic<uint32_t> blockFrames_{0};
  std::atomic<float> tooQuietPeak_{0};
  uint32_t quietBlocks_ = 0;  // [render thread] consecutive quiet, not silent blocks
  float quietLoudest_ = 0;    // [render thread] their loudest peak
};
