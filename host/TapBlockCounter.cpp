/*
 * Takes the place of the unit's tap callback by swapping two properties, the function and its user
 * data, and puts the earlier pair back on destruction. In between, each block runs through a
 * static function that counts it, measures its peak and hands it on. The counts are atomics that
 * other threads may read; the running state of a quiet stretch belongs to the render thread alone.
 */
#include "TapBlockCounter.h"

#include "KantorixContract.h"

#include <cmath>

namespace {

// 3 s of 1/22 s blocks; a peak under -80 dBFS counts as silence (nothing plugged in).
constexpr uint32_t kQuietBlocks = 66;
constexpr float kSilence = 1e-4f;

template <typename T>
bool readProperty(AudioUnit unit, AudioUnitPropertyID id, T* value) {
  // A size other than T's counts as a failed read, so a value of another type is never taken for a
  // T.
  UInt32 size = sizeof(T);
  return AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, value, &size) == noErr &&
         size == sizeof(T);
}

template <typename T>
bool writeProperty(AudioUnit unit, AudioUnitPropertyID id, T value) {
  return AudioUnitSetProperty(unit, id, kAudioUnitScope_Global, 0, &value, sizeof(T)) == noErr;
}

}  // namespace

TapBlockCounter::TapBlockCounter(AudioUnit unit) : unit_(unit) {
  if (!unit_) return;
  // Both old values are read before either is overwritten; if one cannot be read, the unit is left
  // untouched and installed() stays false.
  if (!readProperty(unit_, kKantorixProperty_Callback, &target_) ||
      !readProperty(unit_, kKantorixProperty_CallbackUserData, &targetUserData_))
    return;
  // Nothing renders yet, so the two writes need no order.
  installed_ = writeProperty<TapCallback>(unit_, kKantorixProperty_Callback, &TapBlockCounter::pass) &&
               writeProperty<void*>(unit_, kKantorixProperty_CallbackUserData, this);
}

TapBlockCounter::~TapBlockCounter() {
  if (!installed_) return;
  TapCallback current = nullptr;
  void* currentUserData = nullptr;
  if (!readProperty(unit_, kKantorixProperty_Callback, &current) ||
      !readProperty(unit_, kKantorixProperty_CallbackUserData, &currentUserData))
    return;
  if (current != &TapBlockCounter::pass || currentUserData != this) return;
  writeProperty<TapCallback>(unit_, kKantorixProperty_Callback, target_);
  writeProperty<void*>(unit_, kKantorixProperty_CallbackUserData, targetUserData_);
}

void TapBlockCounter::pass(void* self, const float* samples, uint32_t frames) {
  auto* counter = static_cast<TapBlockCounter*>(self);
  counter->blocks_.fetch_add(1, std::memory_order_relaxed);
  counter->blockFrames_.store(frames, std::memory_order_relaxed);
  float peak = 0;
  for (uint32_t i = 0; i < frames; ++i) peak = std::fmax(peak, std::fabs(samples[i]));
  // Silence and a block above the gate both end the run, so 65 quiet blocks followed by one loud
  // one report nothing.
  if (peak > kSilence && peak <= kKantorixDetectionGate) {
    counter->quietLoudest_ = counter->quietBlocks_ == 0 ? peak : std::fmax(counter->quietLoudest_, peak);
    // The equality fires once per run, at block 66, and the zero test keeps the first run's peak
    // for good.
    if (++counter->quietBlocks_ == kQuietBlocks && counter->tooQuietPeak() == 0)
      counter->tooQuietPeak_.store(counter->quietLoudest_, std::memory_order_relaxed);
  } else {
    counter->quietBlocks_ = 0;
  }
  if (counter->target_ && counter->targetUserData_)
    counter->target_(counter->targetUserData_, samples, frames);
}
