#include "CrossingPasses.h"

namespace kantorix::analysis {
namespace {

void StartPass(PitchDetectionState& state) {
  state.crossingCount = 0;
  state.detected = 0;
  state.lastExtreme = 0.0f;
}

// Positions are kept modulo 65536; blocks are at most 32767 samples long.
void AppendCrossing(PitchDetectionState& state, int32_t position) {
  state.crossings[state.crossingCount++] = static_cast<int16_t>(position);
}

}  // namespace

void MarkTroughCrossings(const float* samples, int32_t length, PitchDetectionState& state) {
  StartPass(state);
  float level = -kStartingLevel;
  bool armed = true;
  for (int32_t j = 0; j < length; ++j) {
    const float x = samples[j];
    if (x < level) armed = false;
    level = x < level ? x : level;
    if (!armed && x > 0.0f) {
      AppendCrossing(state, j);
      state.lastExtreme = level;
      armed = true;
    }
    // The level already rises on the marking sample.
    if (armed && level < 0.0f) level = level + state.normalStep;
  }
}

void MarkCrestCrossings(const float* samples, int32_t length, PitchDetectionState& state) {
  StartPass(state);
  float level = kStartingLevel;
  bool armed = true;
  float step = state.normalStep;
  int32_t sinceMark = kCrestStartingCount;
  for (int32_t j = 0; j < length; ++j) {
    const float x = samples[j];
    if (x > level) armed = false;
    level = x > level ? x : level;
    if (!armed && x < 0.0f) {
      state.lastExtreme = level;
      AppendCrossing(state, j);
      step = state.fastStep;
      armed = true;
      sinceMark = 0;
    }
    // Fast right after a crest, then normal, then slow; each step holds until the next.
    if (armed && level > 0.0f) {
      sinceMark += 1;
      const float count = static_cast<float>(sinceMark);
      if (count == state.normalStepAt) {
        step = state.normalStep;
      } else if (count == state.slowStepAt) {
        step = state.slowStep;
      }
      level = level - step;
    }
  }
}

}  // namespace kantorix::analysis
