// Pure tones at 44.1 and 48 kHz, fed as consecutive tap-sized blocks of one continuous sine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "CrossingEvaluation.h"
#include "CrossingPasses.h"
#include "PitchDetectionState.h"
#include "PitchDetector.h"
#include "TestSignals.h"

namespace kantorix::analysis::testing {
namespace {

constexpr int kBlocks = 24;

struct Detector {
  Detector(float sampleRate, int32_t pitchSmoothing) {
    params.sampleRate = sampleRate;
    params.pitchSmoothing = pitchSmoothing;
  }
  ~Detector() { ReleasePitchDetectionState(&params); }
  bool Run(std::vector<float>& block, float& frequency) {
    params.buffer = block.data();
    params.bufferLength = static_cast<int32_t>(block.size());
    frequency = -1.0f;
    return LBL094167(&params, &frequency) == 1;
  }
  const PitchDetectionState& state() const {
    return *static_cast<const PitchDetectionState*>(params.reserved);
  }
  PitchDetectionParams params{};
};

// Crossings fall on whole samples, so a run's summed intervals are off by less than one
// sample at each end: under 2 samples over the run, which covers at least
// round(0.45 × crossings) + 1 intervals.
double QuantisationBound(double sampleRate, double frequency, int32_t crossingCount) {
  const double period = sampleRate / frequency;
  const long required = std::max(1L, std::lround(0.45 * crossingCount));
  const double intervals = static_cast<double>(required + 1);
  return frequency * 2.0 / (intervals * period - 2.0);
}

struct ToneCase {
  double sampleRate;
  double frequency;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.frequency << " Hz at " << c.sampleRate; }

std::string ToneName(const ::testing::TestParamInfo<ToneCase>& info) {
  std::ostringstream name;
  const long centiHertz = std::lround(info.param.frequency * 100);
  name << "rate" << static_cast<int>(info.param.sampleRate) << "_tone" << centiHertz / 100 << "_"
       << centiHertz % 100 / 10 << centiHertz % 10 << "Hz";
  return name.str();
}

class PureTone : public ::testing::TestWithParam<ToneCase> {};

// The first block has no interval carried over, so only later blocks must all be found.
TEST_P(PureTone, EveryBlockAfterTheFirstIsFoundWithinThePeriodQuantisation) {
  const auto [sampleRate, frequency] = GetParam();
  SineBlocks tone(sampleRate, frequency, TapBlockLength(sampleRate));
  Detector detector(static_cast<float>(sampleRate), 2);
  for (int block = 0; block < kBlocks; ++block) {
    auto samples = tone.Next();
    float found = 0.0f;
    const bool detected = detector.Run(samples, found);
    if (block == 0) continue;
    ASSERT_TRUE(detected) << frequency << " Hz at " << sampleRate << ": block " << block;
    const double bound = QuantisationBound(sampleRate, frequency, detector.state().crossingCount);
    ASSERT_NEAR(found, frequency, bound) << frequency << " Hz at " << sampleRate << ": block " << block;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, PureTone,
    ::testing::Values(ToneCase{44100, 44.0}, ToneCase{44100, 55.0}, ToneCase{44100, 82.41},
                      ToneCase{44100, 110.0}, ToneCase{44100, 196.0}, ToneCase{44100, 261.63},
                      ToneCase{44100, 440.0}, ToneCase{44100, 659.26}, ToneCase{44100, 987.77},
                      ToneCase{44100, 1318.5}, ToneCase{44100, 1760.0}, ToneCase{44100, 2637.0},
                      ToneCase{44100, 3000.0}, ToneCase{48000, 44.0}, ToneCase{48000, 55.0},
                      ToneCase{48000, 110.0}, ToneCase{48000, 233.08}, ToneCase{48000, 440.0},
                      ToneCase{48000, 739.99}, ToneCase{48000, 1174.7}, ToneCase{48000, 1975.5},
                      ToneCase{48000, 2793.0}, ToneCase{48000, 3200.0}),
    ToneName);

// Beyond the range where the trough and crest passes keep one mark per period, pure tones
// are refused: at the low end the block holds under two periods, at the high end sampled
// troughs vary more than the level rises in one period and marks go missing.
struct RefusalCase {
  double sampleRate;
  double frequency;
  int maxAccepted;  // of kBlocks
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.frequency << " Hz at " << c.sampleRate; }

class RefusedTone : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedTone, IsRefusedInAllOrMostBlocks) {
  const auto [sampleRate, frequency, maxAccepted] = GetParam();
  SineBlocks tone(sampleRate, frequency, TapBlockLength(sampleRate));
  Detector detector(static_cast<float>(sampleRate), 2);
  int accepted = 0;
  float last = 0.0f;
  for (int block = 0; block < kBlocks; ++block) {
    auto samples = tone.Next();
    float found = 0.0f;
    if (detector.Run(samples, found)) {
      ++accepted;
      last = found;
    } else {
      EXPECT_EQ(found, last) << frequency << " Hz: a refusal reports the previous result";
    }
  }
  EXPECT_LE(accepted, maxAccepted) << frequency << " Hz at " << sampleRate;
}

INSTANTIATE_TEST_SUITE_P(Edges, RefusedTone,
                         ::testing::Values(RefusalCase{44100, 20.0, 0}, RefusalCase{44100, 26.0, 0},
                                           RefusalCase{44100, 28.0, kBlocks / 2},
                                           RefusalCase{44100, 3250.0, 0}, RefusalCase{44100, 3500.0, 0},
                                           RefusalCase{44100, 3800.0, 0}, RefusalCase{44100, 4500.0, 0},
                                           RefusalCase{44100, 5000.0, 0}, RefusalCase{48000, 20.0, 0},
                                           RefusalCase{48000, 23.0, 0}, RefusalCase{48000, 29.0, kBlocks / 2},
                                           RefusalCase{48000, 3300.0, 0}, RefusalCase{48000, 3550.0, 0},
                                           RefusalCase{48000, 3850.0, 0}, RefusalCase{48000, 4500.0, 0}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           std::ostringstream name;
                           name << "rate" << static_cast<int>(info.param.sampleRate) << "_tone"
                                << static_cast<int>(info.param.frequency) << "Hz";
                           return name.str();
                         });

TEST(PureTone220, FoundByTheTroughPassWithNineOrTenCrossingsWithinPointTwoHertz) {
  SineBlocks tone(44100, 220.0, kTapBlock44k1);
  Detector detector(44100.0f, 2);
  // A second state that sees each block through the trough pass alone: if the detector
  // never needs its crest pass, both evolve alike.
  PitchDetectionParams troughParams = detector.params;
  PitchDetectionState* trough = CreatePitchDetectionState(44100.0f, kTapBlock44k1);
  ASSERT_NE(trough, nullptr);
  troughParams.reserved = trough;
  for (int block = 0; block < kBlocks; ++block) {
    auto samples = tone.Next();
    auto normalised = samples;
    float peak = 0.0f;
    for (float x : normalised) peak = std::max(peak, std::fabs(x));
    for (float& x : normalised) x /= peak;
    MarkTroughCrossings(normalised.data(), kTapBlock44k1, *trough);
    EXPECT_GE(trough->crossingCount, 9) << "block " << block;
    EXPECT_LE(trough->crossingCount, 10) << "block " << block;
    EvaluateCrossingIntervals(troughParams, *trough);
    EXPECT_EQ(trough->detected, 1) << "block " << block;

    float found = 0.0f;
    ASSERT_TRUE(detector.Run(samples, found)) << "block " << block;
    EXPECT_NEAR(found, 220.0, 0.2) << "block " << block;
    EXPECT_EQ(found, trough->lastFrequency) << "block " << block;
    EXPECT_EQ(samples, normalised) << "block " << block << ": normalised in place";
  }
  ReleasePitchDetectionState(&troughParams);
}

TEST(PureTone220, SmoothingSettingsAllStayWithinTheQuantisation) {
  for (int32_t smoothing : {0, 1, 2}) {
    SineBlocks tone(44100, 220.0, kTapBlock44k1);
    Detector detector(44100.0f, smoothing);
    for (int block = 0; block < kBlocks; ++block) {
      auto samples = tone.Next();
      float found = 0.0f;
      ASSERT_TRUE(detector.Run(samples, found)) << "smoothing " << smoothing << " block " << block;
      EXPECT_NEAR(found, 220.0, 0.2) << "smoothing " << smoothing << " block " << block;
    }
    EXPECT_GE(detector.state().historyCount, kBlocks - 1) << "smoothing " << smoothing << ": never restarted";
  }
}

}  // namespace
}  // namespace kantorix::analysis::testing
