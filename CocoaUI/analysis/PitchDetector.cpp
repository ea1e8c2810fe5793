#include "PitchDetector.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "CrossingEvaluation.h"
#include "CrossingPasses.h"
#include "PitchDetectionState.h"

namespace kantorix::analysis {
namespace {

// A block whose peak does not exceed 25/512 is too quiet to analyse.
constexpr float kBlockLevelGate = 0.048828125f;

struct Peak {
  float value;
  bool finite;
};

// Largest magnitude, and whether every sample is a number: one NaN or infinity anywhere
// refuses the whole block before anything is written. Magnitudes compare as their bit
// patterns (for floats without a sign bit the orders agree, and infinity and NaN lie above
// every finite value), so the search is an integer maximum that vectorises; the largest
// finite magnitude is the same value in any order.
Peak FindPeak(const float* samples, int32_t length) {
  uint32_t largest = 0;
  for (int32_t j = 0; j < length; ++j) {
    const uint32_t magnitude = std::bit_cast<uint32_t>(samples[j]) & 0x7fffffffu;
    largest = magnitude > largest ? magnitude : largest;
  }
  const bool finite = largest < 0x7f800000u;
  return Peak{finite ? std::bit_cast<float>(largest) : 0.0f, finite};
}

uint8_t Report(const PitchDetectionState* state, float* frequencyOut, uint8_t detected) {
  if (frequencyOut != nullptr) *frequencyOut = state != nullptr ? state->lastFrequency : 0.0f;
  return detected;
}

// An empty or quiet block: the octave correction starts counting again.
uint8_t Fail(PitchDetectionState& state, float* frequencyOut) {
  state.stableCount = 0;
  state.detected = 0;
  return Report(&state, frequencyOut, 0);
}

bool IsAcceptableBlock(const PitchDetectionParams& params) {
  if (params.bufferLength < 0 || params.bufferLength > kMaxBlockLength) return false;
  return params.bufferLength == 0 || params.buffer != nullptr;
}

uint8_t Detect(PitchDetectionParams& params, float* frequencyOut) {
  auto* state = static_cast<PitchDetectionState*>(params.reserved);

  // Refusals leave the state exactly as it was and create none.
  if (!IsAcceptableBlock(params)) return Report(state, frequencyOut, 0);
  if (state == nullptr) {
    if (!IsUsableSampleRate(params.sampleRate)) return Report(nullptr, frequencyOut, 0);
    state = CreatePitchDetectionState(params.sampleRate, params.bufferLength);
    if (state == nullptr) return Report(nullptr, frequencyOut, 0);
    params.reserved = state;
  }
  if (!IsUsableSampleRate(params.sampleRate)) return Report(state, frequencyOut, 0);
  // A longer block than any before: grow rather than drop crossings, which would leave a
  // state created by an empty first call unable ever to detect.
  if (!ReservePitchDetectionState(*state, params.bufferLength)) return Report(state, frequencyOut, 0);

  const int32_t length = params.bufferLength;
  if (length == 0) return Fail(*state, frequencyOut);
  float* samples = params.buffer;
  const Peak peak = FindPeak(samples, length);
  if (!peak.finite) return Report(state, frequencyOut, 0);
  if (!(peak.value > kBlockLevelGate)) return Fail(*state, frequencyOut);
  // x / 1 is x: a block the caller has normalised already is left as it is.
  if (peak.value != 1.0f) {
    const float divisor = peak.value;
    for (int32_t j = 0; j < length; ++j) samples[j] = samples[j] / divisor;
  }

  MarkTroughCrossings(samples, length, *state);
  EvaluateCrossingIntervals(params, *state);
  if (state->detected == 1) return Report(state, frequencyOut, 1);

  MarkCrestCrossings(samples, length, *state);
  EvaluateCrossingIntervals(params, *state);
  return Report(state, frequencyOut, state->detected);
}

}  // namespace
}  // namespace kantorix::analysis

extern "C" uint8_t LBL094167(PitchDetectionParams* params, float* frequencyOut) {
  if (params == nullptr) return kantorix::analysis::Report(nullptr, frequencyOut, 0);
  return kantorix::analysis::Detect(*params, frequencyOut);
}

extern "C" void ReleasePitchDetectionState(PitchDetectionParams* params) {
  if (params == nullptr) return;
  kantorix::analysis::DestroyPitchDetectionState(static_cast<PitchDetectionState*>(params->reserved));
  params->reserved = nullptr;
}
