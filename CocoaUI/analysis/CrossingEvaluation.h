// Turns the crossings of one pass into a period: the longest run of mutually consistent
// intervals, accepted when it covers enough of the block, then octave correction and
// smoothing.
#ifndef KANTORIX_ANALYSIS_CROSSING_EVALUATION_H
#define KANTORIX_ANALYSIS_CROSSING_EVALUATION_H

#include <cstdint>

#include "PitchDetectionState.h"

namespace kantorix::analysis {

// A marked extreme shallower than this (25/128 of the peak) is noise, not a period.
inline constexpr float kExtremeGate = 0.1953125f;
// The longest run must reach this share of the crossings.
inline constexpr double kRunAcceptance = 0.45;
// History restarts when an estimate moves by more than this share of itself.
inline constexpr double kJumpThreshold = 0.05;
// lastFrequency below this (Hz) disables the halving test.
inline constexpr float kOctaveFloor = 10.0f;
inline constexpr double kOctaveTolerance = 0.1;

// The ring's window (values averaged minus one) for a smoothing setting; settings outside
// 0...2 are clamped to the nearest row.
int32_t SmoothingWindow(int32_t pitchSmoothing);

// The call in progress is passed down: `params` and `state` belong to the same record.
// Sets `state.detected` and, on acceptance, `smoothedFrequency` and `lastFrequency`.
// Reads `state.crossingCount` crossings; `state.intervals` must hold as many entries.
void EvaluateCrossingIntervals(const PitchDetectionParams& params, PitchDetectionState& state);

}  // namespace kantorix::analysis

#endif
