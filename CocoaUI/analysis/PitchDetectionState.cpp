#include "PitchDetectionState.h"

#include <cmath>
#include <cstddef>
#include <new>

namespace kantorix::analysis {
namespace {

constexpr float kMinSampleRate = 1.0f;
constexpr float kMaxSampleRate = 1.0e7f;

// Rounds halves away from zero, as the step counts are defined.
float RoundHalfAway(double value) { return static_cast<float>(std::round(value)); }

int16_t* NewArray(int32_t length) {
  // One entry at least, so that a state of capacity 0 still owns two valid arrays.
  return new (std::nothrow) int16_t[static_cast<size_t>(length > 0 ? length : 1)]();
}

}  // namespace

bool IsUsableSampleRate(float sampleRate) {
  return std::isfinite(sampleRate) && sampleRate >= kMinSampleRate && sampleRate <= kMaxSampleRate;
}

PitchDetectionState* CreatePitchDetectionState(float sampleRate, int32_t capacity) {
  auto* state = new (std::nothrow) PitchDetectionState{};
  if (state == nullptr) return nullptr;
  state->crossings = NewArray(capacity);
  state->intervals = NewArray(capacity);
  if (state->crossings == nullptr || state->intervals == nullptr) {
    DestroyPitchDetectionState(state);
    return nullptr;
  }
  state->capacity = capacity;

  // b is 1024 over the nominal block length (sampleRate / 22), so normalStep summed over
  // one block covers the whole normalised range of about 2.
  const double b = 22528.0 / static_cast<double>(sampleRate);
  state->fastStep = static_cast<float>(b * 0x1p-8);
  state->normalStep = static_cast<float>(b * 0x1p-9);
  state->slowStep = static_cast<float>(b * 0x1p-10);
  state->normalStepAt = RoundHalfAway(16.0 / b);
  state->slowStepAt = RoundHalfAway(64.0 / b);
  return state;  // counts, frequencies, history and previousInterval start at 0
}

bool ReservePitchDetectionState(PitchDetectionState& state, int32_t length) {
  if (length <= state.capacity) return true;
  int16_t* crossings = NewArray(length);
  int16_t* intervals = NewArray(length);
  if (crossings == nullptr || intervals == nullptr) {
    delete[] crossings;
    delete[] intervals;
    return false;
  }
  // The arrays only hold the current pass, so nothing needs copying.
  delete[] state.crossings;
  delete[] state.intervals;
  state.crossings = crossings;
  state.intervals = intervals;
  state.capacity = length;
  return true;
}

void DestroyPitchDetectionState(PitchDetectionState* state) {
  if (state == nullptr) return;
  delete[] state->crossings;
  delete[] state->intervals;
  delete state;
}

}  // namespace kantorix::analysis
