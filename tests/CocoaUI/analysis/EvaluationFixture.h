// A detector state whose crossings a test writes directly, to exercise the evaluation step
// with exact interval sequences.
#ifndef KANTORIX_TESTS_ANALYSIS_EVALUATION_FIXTURE_H
#define KANTORIX_TESTS_ANALYSIS_EVALUATION_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "CrossingEvaluation.h"
#include "PitchDetectionState.h"
#include "PitchDetector.h"

namespace kantorix::analysis::testing {

class EvaluationFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kCapacity = 4096;

  void SetUp() override {
    mState = CreatePitchDetectionState(44100.0f, kCapacity);
    ASSERT_NE(mState, nullptr);
    mParams.sampleRate = 44100.0f;
    mParams.pitchSmoothing = 2;
    mParams.reserved = mState;
  }
  void TearDown() override { ReleasePitchDetectionState(&mParams); }

  // Marks crossings from position 10 with the given intervals, as a pass that reached a
  // full-depth extreme would.
  void Mark(const std::vector<int32_t>& intervals, float lastExtreme = -1.0f) {
    int32_t position = 10;
    mState->crossingCount = 0;
    mState->crossings[mState->crossingCount++] = static_cast<int16_t>(position);
    for (int32_t interval : intervals) {
      position += interval;
      mState->crossings[mState->crossingCount++] = static_cast<int16_t>(position);
    }
    mState->lastExtreme = lastExtreme;
  }

  // One evaluation of evenly spaced crossings whose first interval starts a fresh run, so
  // the estimate is exactly sampleRate / period.
  bool EvaluatePeriod(int32_t period, int32_t intervals = 12) {
    mState->previousInterval = 0;
    Mark(std::vector<int32_t>(static_cast<size_t>(intervals), period));
    EvaluateCrossingIntervals(mParams, *mState);
    return mState->detected == 1;
  }

  bool Evaluate() {
    EvaluateCrossingIntervals(mParams, *mState);
    return mState->detected == 1;
  }

  PitchDetectionParams mParams{};
  PitchDetectionState* mState = nullptr;
};

}  // namespace kantorix::analysis::testing

#endif
