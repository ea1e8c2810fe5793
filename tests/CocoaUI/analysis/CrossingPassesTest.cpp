// The marking passes and the steps they are driven by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "CrossingEvaluation.h"
#include "CrossingPasses.h"
#include "PitchDetectionState.h"
#include "PitchDetector.h"
#include "TestSignals.h"

namespace kantorix::analysis::testing {
namespace {

TEST(DerivedSteps, FollowTheCreatingSampleRateRoundingHalvesAwayFromZero) {
  struct Row {
    float sampleRate;
    float normalStepAt;
    float slowStepAt;
  };
  const Row rows[] = {
      {44100.0f, 31.0f, 125.0f}, {48000.0f, 34.0f, 136.0f}, {96000.0f, 68.0f, 273.0f},
      {8000.0f, 6.0f, 23.0f},    {42944.0f, 31.0f, 122.0f},  // 16 / b is exactly 30.5
      {36784.0f, 26.0f, 105.0f},                             // 64 / b is exactly 104.5
  };
  for (const Row& row : rows) {
    PitchDetectionState* state = CreatePitchDetectionState(row.sampleRate, 16);
    ASSERT_NE(state, nullptr);
    const double b = 22528.0 / row.sampleRate;
    EXPECT_EQ(state->normalStepAt, row.normalStepAt) << row.sampleRate;
    EXPECT_EQ(state->slowStepAt, row.slowStepAt) << row.sampleRate;
    EXPECT_EQ(state->fastStep, static_cast<float>(b / 256.0)) << row.sampleRate;
    EXPECT_EQ(state->normalStep, static_cast<float>(b / 512.0)) << row.sampleRate;
    EXPECT_EQ(state->slowStep, static_cast<float>(b / 1024.0)) << row.sampleRate;
    DestroyPitchDetectionState(state);
  }
}

constexpr int32_t kPassLength = kantorix::analysis::testing::kTapBlock44k1;

class PassFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kLength = kPassLength;  // one tap block at 44.1 kHz
  void SetUp() override {
    state = CreatePitchDetectionState(44100.0f, kLength);
    ASSERT_NE(state, nullptr);
    params.sampleRate = 44100.0f;
    params.pitchSmoothing = 2;
    params.reserved = state;
  }
  void TearDown() override { ReleasePitchDetectionState(&params); }

  float Detect(std::vector<float> block, bool& detected) {
    params.buffer = block.data();
    params.bufferLength = static_cast<int32_t>(block.size());
    float frequency = 0.0f;
    detected = LBL094167(&params, &frequency) == 1;
    return frequency;
  }

  PitchDetectionParams params{};
  PitchDetectionState* state = nullptr;
};

// Narrow positive pulses every 200 samples on a baseline at -0.1 of the peak.
std::vector<float> PulseTrain() {
  std::vector<float> block(kPassLength, -0.1f);
  for (int32_t start = 50; start + 3 <= kPassLength; start += 200) {
    for (int32_t j = start; j < start + 3; ++j) block[static_cast<size_t>(j)] = 1.0f;
  }
  return block;
}

TEST_F(PassFixture, PulseTrainFailsTheTroughPassAndIsFoundByTheCrestPass) {
  const std::vector<float> pulses = PulseTrain();
  MarkTroughCrossings(pulses.data(), kLength, *state);
  EXPECT_GT(state->crossingCount, 2) << "the troughs are marked";
  EXPECT_GT(state->lastExtreme, -kExtremeGate) << "but they are too shallow";
  state->stableCount = 4;
  EvaluateCrossingIntervals(params, *state);
  EXPECT_EQ(state->detected, 0);
  EXPECT_EQ(state->stableCount, 0);

  MarkCrestCrossings(pulses.data(), kLength, *state);
  ASSERT_EQ(state->crossingCount, 10);
  for (int32_t i = 0; i < state->crossingCount; ++i) {
    EXPECT_EQ(state->crossings[i], 53 + 200 * i) << "the first fall below zero after crest " << i;
  }
  EXPECT_EQ(state->lastExtreme, 1.0f);

  state->previousInterval = 0;
  bool detected = false;
  EXPECT_EQ(Detect(pulses, detected), 44100.0f / 200.0f);
  EXPECT_TRUE(detected);
}

TEST_F(PassFixture, TroughsAboveTheStartingLevelAreMarkedOnceTheLevelRisesToThem) {
  // Crests at +1, troughs at -0.4, 200 samples a period.
  std::vector<float> block(kLength);
  for (int32_t j = 0; j < kLength; ++j) {
    const double s = std::sin(2.0 * M_PI * j / 200.0);
    block[static_cast<size_t>(j)] = static_cast<float>(s > 0 ? s : 0.4 * s);
  }
  MarkTroughCrossings(block.data(), kLength, *state);
  ASSERT_GT(state->crossingCount, 0);
  // The level starts at -0.703125 and must rise past -0.4 before a trough dips below it.
  const double samplesToMeet = (0.703125 - 0.4) / state->normalStep;
  EXPECT_GT(state->crossings[0], samplesToMeet);
  for (int32_t i = 1; i < state->crossingCount; ++i) {
    EXPECT_EQ(state->crossings[i] - state->crossings[i - 1], 200) << "crossing " << i;
  }
  EXPECT_FLOAT_EQ(state->lastExtreme, -0.4f);

  state->previousInterval = 0;
  bool detected = false;
  EXPECT_EQ(Detect(block, detected), 44100.0f / 200.0f);
  EXPECT_TRUE(detected);
}

struct DecayCase {
  const char* name;
  int32_t samplesAfterMark;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const DecayCase& c, std::ostream* os) { *os << c.name; }

class CrestDecay : public PassFixture, public ::testing::WithParamInterface<DecayCase> {};

// After a crest mark the level falls by fastStep, from the 31st sample (44.1 kHz) by
// normalStep, from the 125th by slowStep. A second crest is marked only if it rises above
// the level, which places the level to within a fraction of one step.
TEST_P(CrestDecay, LevelFallsInThreeStages) {
  const int32_t k = GetParam().samplesAfterMark;
  const double fast = state->fastStep, normal = state->normalStep, slow = state->slowStep;
  const double level = 1.0 - fast * std::min(k, 30) - normal * std::max(0, std::min(k, 124) - 30) -
                       slow * std::max(0, k - 124);
  for (const double offset : {+2e-4, -2e-4}) {
    // Crest at sample 0, marked at sample 1; the second crest at sample k + 1 meets the
    // level left after k samples of decay.
    std::vector<float> block(kLength, -0.5f);
    block[0] = 1.0f;
    block[static_cast<size_t>(k + 1)] = static_cast<float>(level + offset);
    MarkCrestCrossings(block.data(), kLength, *state);
    EXPECT_EQ(state->crossingCount, offset > 0 ? 2 : 1) << GetParam().name << " offset " << offset;
    EXPECT_EQ(state->crossings[0], 1) << GetParam().name;
  }
}

// Before the first mark the count starts at 99, so the fall is normalStep until the count
// reaches slowStepAt (125 at 44.1 kHz, 26 samples in) and slowStep from there.
class CrestDecayBeforeFirstMark : public PassFixture, public ::testing::WithParamInterface<DecayCase> {};

TEST_P(CrestDecayBeforeFirstMark, LevelFallsNormallyThenSlowly) {
  const int32_t k = GetParam().samplesAfterMark;
  const int32_t normalSamples = static_cast<int32_t>(state->slowStepAt) - kCrestStartingCount - 1;
  const double level = kStartingLevel - state->normalStep * std::min(k, normalSamples) -
                       state->slowStep * std::max(0, k - normalSamples);
  for (const double offset : {+2e-4, -2e-4}) {
    // Below zero throughout, which marks nothing while armed, except one crest at sample k.
    std::vector<float> block(kLength, -0.5f);
    block[static_cast<size_t>(k)] = static_cast<float>(level + offset);
    MarkCrestCrossings(block.data(), kLength, *state);
    EXPECT_EQ(state->crossingCount, offset > 0 ? 1 : 0) << GetParam().name << " offset " << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Stages, CrestDecayBeforeFirstMark,
                         ::testing::Values(DecayCase{"normal", 10}, DecayCase{"last_normal", 25},
                                           DecayCase{"first_slow", 26}, DecayCase{"slow", 300}),
                         [](const ::testing::TestParamInfo<DecayCase>& info) {
                           return std::string(info.param.name);
                         });

INSTANTIATE_TEST_SUITE_P(Stages, CrestDecay,
                         ::testing::Values(DecayCase{"fast", 20}, DecayCase{"last_fast", 30},
                                           DecayCase{"first_normal", 31}, DecayCase{"normal", 60},
                                           DecayCase{"last_normal", 124}, DecayCase{"first_slow", 125},
                                           DecayCase{"slow", 300}),
                         [](const ::testing::TestParamInfo<DecayCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kantorix::analysis::testing
