// The two marking passes: each follows the normalised block with a decaying tracking level
// and marks one zero crossing per period in `state.crossings`.
#ifndef KANTORIX_ANALYSIS_CROSSING_PASSES_H
#define KANTORIX_ANALYSIS_CROSSING_PASSES_H

#include <cstdint>

#include "PitchDetectionState.h"

namespace kantorix::analysis {

// Tracking level at the start of a pass (45/64): negative for troughs, positive for crests.
inline constexpr float kStartingLevel = 0.703125f;
// Samples-since-mark count before the first crest mark: the fall starts at normalStep and
// only reaches slowStep when slowStepAt exceeds it.
inline constexpr int32_t kCrestStartingCount = 99;

// Marks the first rise above zero after each dip below the level. `length` must not
// exceed `state.capacity`. Resets crossingCount, detected and lastExtreme first.
void MarkTroughCrossings(const float* samples, int32_t length, PitchDetectionState& state);

// Mirror image: marks the first fall below zero after each crest, with a three-stage decay.
void MarkCrestCrossings(const float* samples, int32_t length, PitchDetectionState& state);

}  // namespace kantorix::analysis

#endif
