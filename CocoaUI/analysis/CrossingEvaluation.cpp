#include "CrossingEvaluation.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace kantorix::analysis {
namespace {

constexpr int32_t kSmoothingTable[] = {15, 7, 0};

// historyCount only matters modulo the ring length and as "at least the window", so a
// long-running count is folded back by a multiple of 16 instead of overflowing.
constexpr int32_t kHistoryCountFold = 1 << 30;

struct Run {
  int32_t length;  // intervals in the run minus one
  int32_t sum;     // samples covered by the run's intervals
};

// Longest run of intervals each within (previous >> 5) + 1 samples of the one before,
// the first judged against the interval carried from the previous evaluation. Among runs
// of equal length the earliest wins.
Run LongestConsistentRun(PitchDetectionState& state, int32_t intervalCount) {
  int32_t previous = state.previousInterval;
  int32_t runLength = 0;
  int32_t runSum = previous;
  Run best{0, previous};
  for (int32_t i = 0; i < intervalCount; ++i) {
    const int32_t current = static_cast<uint16_t>(state.intervals[i]);
    const int32_t difference = static_cast<int16_t>(static_cast<uint16_t>(current - previous));
    const int32_t tolerance = (previous >> 5) + 1;
    if (std::abs(difference) <= tolerance) {
      runSum += current;
      if (runLength >= best.length) best = Run{runLength + 1, runSum};
      runLength += 1;
    } else {
      runSum = current;
      runLength = 0;
    }
    state.previousInterval = current;
    previous = current;
  }
  return best;
}

// Halves an estimate that is about twice the last result once the history is settled.
float CorrectOctave(const PitchDetectionParams& params, PitchDetectionState& state, float frequency) {
  if (params.octaveJumpDetect == 0 || state.historyCount < 3) return frequency;
  if (state.stableCount < std::numeric_limits<int32_t>::max()) state.stableCount += 1;
  if (state.stableCount < 2 || state.lastFrequency < kOctaveFloor) return frequency;
  const float ratioOff = frequency / state.lastFrequency - 2.0f;
  if (static_cast<double>(std::fabs(ratioOff)) < kOctaveTolerance) return frequency / 2.0f;
  return frequency;
}

// Appends to the history ring, or restarts it on a jump of more than 5 %, and returns the
// moving average over the window.
float Smooth(PitchDetectionState& state, int32_t window, float frequency) {
  const double jump = static_cast<double>(std::fabs(frequency - state.smoothedFrequency));
  if (jump > kJumpThreshold * static_cast<double>(frequency)) {
    state.historyCount = 0;
    state.history[0] = frequency;
  } else {
    if (state.historyCount >= kHistoryCountFold) state.historyCount -= kHistoryCountFold / 2;
    state.historyCount += 1;
    state.history[state.historyCount % (window + 1)] = frequency;
  }
  const int32_t n = state.historyCount < window ? state.historyCount : window;
  float sum = 0.0f;
  for (int32_t slot = 0; slot <= n; ++slot) sum += state.history[slot];
  return sum / static_cast<float>(n + 1);
}

}  // namespace

int32_t SmoothingWindow(int32_t pitchSmoothing) {
  if (pitchSmoothing < 0) pitchSmoothing = 0;
  if (pitchSmoothing > 2) pitchSmoothing = 2;
  return kSmoothingTable[pitchSmoothing];
}

void EvaluateCrossingIntervals(const PitchDetectionParams& params, PitchDetectionState& state) {
  state.detected = 0;
  state.lastExtreme = std::fabs(state.lastExtreme);
  if (state.lastExtreme < kExtremeGate) {
    state.stableCount = 0;
    return;
  }
  if (state.crossingCount < 2) return;

  const int32_t intervalCount = state.crossingCount - 1;
  for (int32_t i = 1; i < state.crossingCount; ++i) {
    state.intervals[i - 1] = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<uint16_t>(state.crossings[i]) - static_cast<uint16_t>(state.crossings[i - 1])));
  }
  const Run best = LongestConsistentRun(state, intervalCount);

  // Compared with the number of crossings, not of intervals.
  const int32_t required = static_cast<int32_t>(std::lround(state.crossingCount * kRunAcceptance));
  if (best.length <= 0 || best.length < required) return;

  const float period =
      static_cast<float>(static_cast<uint32_t>(best.sum)) / static_cast<float>(best.length + 1);
  float frequency = params.sampleRate / period;
  state.detected = 1;

  frequency = CorrectOctave(params, state, frequency);
  const float result = Smooth(state, SmoothingWindow(params.pitchSmoothing), frequency);
  state.smoothedFrequency = result;
  state.lastFrequency = result;
}

}  // namespace kantorix::analysis
