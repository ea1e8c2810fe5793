// The detector's working state, kept in `PitchDetectionParams::reserved` between calls.
//
// Steps and counts are derived once from the sample rate of the creating call and never
// recomputed. The two arrays hold one entry per sample of the longest block seen so far.
#ifndef KANTORIX_ANALYSIS_PITCH_DETECTION_STATE_H
#define KANTORIX_ANALYSIS_PITCH_DETECTION_STATE_H

#include <cstdint>

#include "PitchDetector.h"

namespace kantorix::analysis {

// Ring length of `history`; the widest smoothing window averages all of it.
inline constexpr int kHistorySize = 16;
// Positions are 16-bit and differences are compared as signed 16-bit values, so longer
// blocks could not be told apart from wrapped ones.
inline constexpr int32_t kMaxBlockLength = 32767;

}  // namespace kantorix::analysis

struct PitchDetectionState {
  int16_t* crossings;       // sample positions of the current pass's marks, mod 65536
  int16_t* intervals;       // differences of successive `crossings`, read as unsigned
  float smoothedFrequency;  // Hz, last accepted evaluation; reference of the jump rule
  int32_t historyCount;     // values appended to `history` since its last restart
  float history[kantorix::analysis::kHistorySize];  // Hz; slot 0 restarted it; unwritten slots 0
  int32_t crossingCount;                            // entries in `crossings` for the current pass
  uint8_t detected;                                 // 1 when the last evaluation accepted a period
  int32_t previousInterval;  // samples, last interval examined, carried to the next evaluation
  int32_t stableCount;       // accepted evaluations counted for the octave correction
  float lastExtreme;         // tracking level at the last mark of the current pass
  float lastFrequency;       // Hz, the value handed to the caller
  float fastStep;            // b / 256, per sample
  float normalStep;          // b / 512, per sample
  float slowStep;            // b / 1024, per sample
  float normalStepAt;        // samples after a crest mark when the fall slows to normalStep
  float slowStepAt;          // samples after a crest mark when the fall slows to slowStep
  int32_t capacity;          // entries in each of `crossings` and `intervals`
};

namespace kantorix::analysis {

// True when a state can be derived from `sampleRate` and blocks at that rate give finite
// frequencies: finite, at least 1 Hz and at most 10 MHz.
bool IsUsableSampleRate(float sampleRate);

// Creates a state for blocks of `capacity` samples at `sampleRate` (which must be usable).
// Returns null when memory runs out.
PitchDetectionState* CreatePitchDetectionState(float sampleRate, int32_t capacity);

// Makes room for blocks of `length` samples, keeping steps, counts and history. Returns false
// (state unchanged) when memory runs out.
bool ReservePitchDetectionState(PitchDetectionState& state, int32_t length);

void DestroyPitchDetectionState(PitchDetectionState* state);

}  // namespace kantorix::analysis

#endif
