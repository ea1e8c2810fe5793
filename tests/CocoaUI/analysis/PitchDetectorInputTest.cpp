// The detector's entry point at the edges: empty, quiet, non-finite, denormal, too long and
// growing blocks, and unusable sample rates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "PitchDetectionState.h"
#include "PitchDetector.h"
#include "TestSignals.h"

namespace kantorix::analysis::testing {
namespace {

// 25 / 512, which a float holds exactly, so a peak can be placed precisely on the gate.
constexpr float kGate = 0.048828125f;

// Everything a call carries to the next one.
bool SameCarriedState(const PitchDetectionState& a, const PitchDetectionState& b) {
  // The history is compared byte by byte over the whole array, including entries beyond
  // historyCount, so a stray write there shows too. Of the crossings, only the count is compared.
  return a.previousInterval == b.previousInterval && a.historyCount == b.historyCount &&
         std::memcmp(a.history, b.history, sizeof(a.history)) == 0 &&
         a.smoothedFrequency == b.smoothedFrequency && a.lastFrequency == b.lastFrequency &&
         a.stableCount == b.stableCount && a.crossingCount == b.crossingCount && a.detected == b.detected &&
         a.lastExtreme == b.lastExtreme && a.capacity == b.capacity;
}

// Owns one parameter record. The detector creates its state in params.reserved on the first
// accepted call, and TearDown frees it; a test may release earlier because the release clears the
// pointer.
class DetectorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    params.sampleRate = 44100.0f;
    params.pitchSmoothing = 2;
  }
  void TearDown() override { ReleasePitchDetectionState(&params); }

  // Runs one block; `frequency` starts at -1 so that a missing store shows.
  bool Run(std::vector<float>& block, float& frequency) {
    // data() of an empty vector may or may not be null, so the null is passed explicitly to make
    // the empty case the same on every library.
    params.buffer = block.empty() ? nullptr : block.data();
    params.bufferLength = static_cast<int32_t>(block.size());
    frequency = -1.0f;
    return LBL094167(&params, &frequency) == 1;
  }
  // Null until a call has created the state, so tests assert on it or settle first.
  PitchDetectionState* state() { return static_cast<PitchDetectionState*>(params.reserved); }

  // A 220 Hz tap block at 44.1 kHz whose largest magnitude is exactly `peak`.
  static std::vector<float> Tone(float peak) {
    auto block = SineBlocks(44100, 220.0, kTapBlock44k1).Next();
    float largest = 0.0f;
    for (float x : block) largest = std::max(largest, std::fabs(x));
    // Dividing first makes the largest sample exactly 1 or -1, and the product is then exactly
    // `peak`. Scaling by a precomputed peak / largest could miss it by a rounding, which would
    // spoil the test at the gate.
    for (float& x : block) x = x / largest * peak;
    return block;
  }

  // Detects a steady tone for a few blocks so that there is a previous result to keep.
  float Settle() {
    SineBlocks tone(44100, 220.0, kTapBlock44k1);
    float frequency = 0.0f;
    for (int block = 0; block < 4; ++block) {
      auto samples = tone.Next();
      // Even the first block has to be found, so the frequency returned is a real result that
      // later refusals can be checked against.
      EXPECT_TRUE(Run(samples, frequency));
    }
    return frequency;
  }

  PitchDetectionParams params{};
};

TEST_F(DetectorFixture, EmptyFirstCallCreatesAStateThatLaterBlocksGrow) {
  std::vector<float> empty;
  float frequency = 0.0f;
  EXPECT_FALSE(Run(empty, frequency));
  EXPECT_EQ(frequency, 0.0f);
  ASSERT_NE(state(), nullptr) << "even an empty first call creates the state";
  // The state exists but has no room for crossings yet; the next non-empty block has to enlarge it
  // before marking any.
  EXPECT_EQ(state()->capacity, 0);
  EXPECT_EQ(state()->normalStepAt, 31.0f);

  SineBlocks tone(44100, 220.0, kTapBlock44k1);
  int detected = 0;
  for (int block = 0; block < 6; ++block) {
    auto samples = tone.Next();
    detected += Run(samples, frequency) ? 1 : 0;
  }
  // All six, including the first one after the empty call: growing from nothing must not cost a
  // block.
  EXPECT_EQ(detected, 6);
  EXPECT_NEAR(frequency, 220.0f, 0.2f);
  EXPECT_GE(state()->capacity, kTapBlock44k1);

  // A later empty block reports the previous result and resets the octave count.
  const float previous = frequency;
  // A value planted by hand, since a count that was already zero would hide a missing reset.
  state()->stableCount = 5;
  EXPECT_FALSE(Run(empty, frequency));
  EXPECT_EQ(frequency, previous);
  EXPECT_EQ(state()->stableCount, 0);
}

TEST_F(DetectorFixture, LevelGateAtExactlyTwentyFiveOver512) {
  struct Row {
    const char* name;
    float peak;
    bool detected;
  };
  // The gate itself is still quiet: a peak must exceed it, and the next float above is enough.
  // Peaks over full scale are accepted as well.
  const Row rows[] = {
      {"at_gate", kGate, false},
      {"at_gate_negative", -kGate, false},
      {"just_above_gate", std::nextafter(kGate, 1.0f), true},
      {"half_scale", 0.5f, true},
      {"above_full_scale", 3.0f, true},
      {"far_below", 0.001f, false},
  };
  // Measured through a record of its own at full scale, so the state the rows use is not touched.
  const float reference = [] {
    PitchDetectionParams p{44100.0f, nullptr, 0, 0, 2, nullptr};
    auto block = Tone(1.0f);
    p.buffer = block.data();
    p.bufferLength = kTapBlock44k1;
    float f = 0.0f;
    LBL094167(&p, &f);
    ReleasePitchDetectionState(&p);
    return f;
  }();
  for (const Row& row : rows) {
    // Each row starts as a first call. A frequency kept from an earlier detected row would
    // otherwise be reported by a quiet one, where 0 is expected.
    ReleasePitchDetectionState(&params);
    // Negative peaks: the same tone upside down.
    auto block = Tone(std::fabs(row.peak));
    // Flipping the sign keeps the largest magnitude, which is what the gate is meant to judge.
    if (row.peak < 0)
      for (float& x : block) x = -x;
    // Copied before the call, because a block that passes the gate is normalised in place.
    const auto original = block;
    float frequency = 0.0f;
    const bool detected = Run(block, frequency);
    ASSERT_NE(state(), nullptr) << row.name;
    EXPECT_EQ(detected, row.detected) << row.name;
    if (detected) {
      EXPECT_NEAR(frequency, reference, 1e-3) << row.name << ": analysed whatever its level";
    } else {
      EXPECT_EQ(frequency, 0.0f) << row.name;
      EXPECT_EQ(block, original) << row.name << ": a quiet block is not normalised";
      EXPECT_EQ(state()->stableCount, 0) << row.name;
    }
  }
}

TEST_F(DetectorFixture, NonFiniteSampleAnywhereIsRefusedAndChangesNothing) {
  const float settled = Settle();
  ASSERT_GT(settled, 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Row {
    const char* name;
    size_t position;
    float value;
  };
  // First, middle and last positions catch a scan that skips an end or stops early, and infinities
  // are covered as well as NaNs.
  const Row rows[] = {
      {"nan_first", 0, nan},     {"nan_middle", 1000, nan},
      {"nan_last", 2003, nan},   {"plus_inf", 500, inf},
      {"minus_inf", 1500, -inf}, {"signalling_nan", 7, std::numeric_limits<float>::signaling_NaN()},
  };
  for (const Row& row : rows) {
    auto block = Tone(0.7f);
    block[row.position] = row.value;
    std::vector<float> original = block;
    // Taken afresh for each row, so a change is pinned to the row that made it.
    const PitchDetectionState before = *state();
    float frequency = 0.0f;
    EXPECT_FALSE(Run(block, frequency)) << row.name;
    EXPECT_EQ(frequency, settled) << row.name << ": the previous result, never NaN";
    // Compared as bytes because NaN is unequal to itself; comparing the vectors would fail even on
    // an untouched block.
    EXPECT_EQ(std::memcmp(block.data(), original.data(), block.size() * sizeof(float)), 0) << row.name;
    EXPECT_TRUE(SameCarriedState(before, *state())) << row.name << ": state untouched";
  }
  auto clean = Tone(0.7f);
  float frequency = 0.0f;
  // The refusals must leave nothing behind that spoils the next good block.
  EXPECT_TRUE(Run(clean, frequency)) << "a clean block after the refusals";
}

TEST_F(DetectorFixture, DenormalSamplesGiveTheSameResultAsTheirNeighboursWould) {
  // A second record receives the unaltered samples in step with the doctored ones, so both build
  // up the same history and can be compared block by block.
  PitchDetectionParams plain{44100.0f, nullptr, 0, 0, 2, nullptr};
  SineBlocks tone(44100, 220.0, kTapBlock44k1);
  // A thousand times the smallest denormal is about 1.4e-42, still far below the smallest normal
  // float of about 1.2e-38.
  const float denormal = std::numeric_limits<float>::denorm_min() * 1000.0f;
  for (int block = 0; block < 6; ++block) {
    auto samples = tone.Next();
    auto doctored = samples;
    // Small samples become denormals of the same sign, as a decaying filter leaves them.
    for (float& x : doctored) {
      // Keeping the sign leaves each sign change between the same two samples, and the peak is
      // untouched because only small samples are replaced. Nothing that places a crossing should
      // differ.
      if (std::fabs(x) < 0.02f) x = std::copysign(denormal, x);
    }
    plain.buffer = samples.data();
    plain.bufferLength = kTapBlock44k1;
    float expected = 0.0f;
    const bool expectedDetected = LBL094167(&plain, &expected) == 1;
    float frequency = 0.0f;
    EXPECT_EQ(Run(doctored, frequency), expectedDetected) << "block " << block;
    // Exact equality: a tolerance could hide a crossing moved by one sample.
    EXPECT_EQ(frequency, expected) << "block " << block;
  }
  ReleasePitchDetectionState(&plain);

  std::vector<float> allDenormal(kTapBlock44k1);
  // Three positive and four negative samples repeat every seven, so the block has a clear period
  // and has to be refused for its level, not for lack of a pattern.
  for (size_t j = 0; j < allDenormal.size(); ++j) allDenormal[j] = (j % 7 < 3 ? 1.0f : -1.0f) * denormal;
  float frequency = 0.0f;
  const float previous = state()->lastFrequency;
  EXPECT_FALSE(Run(allDenormal, frequency)) << "far below the level gate";
  EXPECT_EQ(frequency, previous);
}

TEST_F(DetectorFixture, LongerBlocksGrowTheArraysAndKeepStepsAndHistory) {
  // One continuous 220 Hz sine cut into blocks of growing length.
  const int32_t lengths[] = {1000, kTapBlock44k1, 1500, 4410, 32767, kTapBlock44k1};
  std::vector<float> signal;
  {
    int32_t total = 0;
    for (int32_t length : lengths) total += length;
    // Generated in one piece and then cut, so the phase runs on across blocks of different length
    // and the history has no reason to restart.
    SineBlocks tone(44100, 220.0, total);
    signal = tone.Next();
  }
  size_t offset = 0;
  int32_t previousHistory = -1;
  float normalStep = 0.0f;
  for (int32_t length : lengths) {
    std::vector<float> block(
        signal.begin() + static_cast<std::ptrdiff_t>(offset),
        signal.begin() + static_cast<std::ptrdiff_t>(offset + static_cast<size_t>(length)));
    offset += static_cast<size_t>(length);
    float frequency = 0.0f;
    ASSERT_TRUE(Run(block, frequency)) << "length " << length;
    EXPECT_NEAR(frequency, 220.0f, 0.2f) << "length " << length;
    // At least the length, not equal to it: the sequence also shrinks, and an array that is
    // already large enough may stay.
    EXPECT_GE(state()->capacity, length);
    EXPECT_LE(state()->crossingCount, length);
    if (previousHistory >= 0)
      EXPECT_EQ(state()->historyCount, previousHistory + 1) << "length " << length;
    else
      normalStep = state()->normalStep;
    EXPECT_EQ(state()->normalStep, normalStep) << "steps are fixed at creation";
    previousHistory = state()->historyCount;
  }
}

TEST_F(DetectorFixture, MalformedBlocksAreRefusedWithoutCreatingOrTouchingState) {
  // One sample more than 32767, the longest block the test above has accepted.
  std::vector<float> tooLong(32768, 0.5f);
  float frequency = 0.0f;
  EXPECT_FALSE(Run(tooLong, frequency));
  EXPECT_EQ(frequency, 0.0f);
  EXPECT_EQ(params.reserved, nullptr) << "no state from a refused first call";

  const float settled = Settle();
  const int32_t capacity = state()->capacity;
  const auto original = tooLong;
  EXPECT_FALSE(Run(tooLong, frequency));
  EXPECT_EQ(frequency, settled);
  // The length is refused before anything is enlarged, and the samples, though well above the
  // gate, stay unnormalised.
  EXPECT_EQ(state()->capacity, capacity);
  EXPECT_EQ(tooLong, original);

  struct Row {
    const char* name;
    float* buffer;
    int32_t length;
  };
  float one = 0.5f;
  // The buffer behind the bad lengths is a single float, so the length has to be judged before any
  // sample is read. The most negative value also cannot be negated without overflow.
  const Row rows[] = {
      {"negative_length", &one, -5},
      {"most_negative_length", &one, std::numeric_limits<int32_t>::min()},
      {"null_buffer", nullptr, 10},
      {"huge_length", &one, std::numeric_limits<int32_t>::max()},
  };
  for (const Row& row : rows) {
    params.buffer = row.buffer;
    params.bufferLength = row.length;
    frequency = -1.0f;
    EXPECT_EQ(LBL094167(&params, &frequency), 0) << row.name;
    EXPECT_EQ(frequency, settled) << row.name;
  }
  EXPECT_EQ(LBL094167(nullptr, &frequency), 0);
  EXPECT_EQ(frequency, 0.0f) << "no record, no previous result";
  auto block = Tone(1.0f);
  params.buffer = block.data();
  params.bufferLength = kTapBlock44k1;
  // A null result pointer does not turn the call into a refusal: the block is still analysed and
  // the return value tells the outcome.
  EXPECT_EQ(LBL094167(&params, nullptr), 1) << "the result may be ignored";
}

TEST_F(DetectorFixture, UnusableSampleRateCreatesNoStateAndIsRefusedLater) {
  // Besides zero, negative and non-finite rates, the list holds finite positive ones that are too
  // low or too high to use, so a mere test for a positive number is not enough.
  const float rates[] = {
      0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
      0.5f, 1.0e9f,    std::numeric_limits<float>::denorm_min()};
  for (float rate : rates) {
    auto block = Tone(1.0f);
    params.sampleRate = rate;
    float frequency = 0.0f;
    EXPECT_FALSE(Run(block, frequency)) << rate;
    EXPECT_EQ(frequency, 0.0f) << rate;
    // Checked for each rate, so every round really is a first call and no state slips into the
    // next.
    EXPECT_EQ(params.reserved, nullptr) << rate;
  }
  params.sampleRate = 44100.0f;
  const float settled = Settle();
  for (float rate : rates) {
    auto block = Tone(1.0f);
    // The state was created at 44100 Hz and remains, so this shows the rate is examined on later
    // calls too, not just at creation.
    params.sampleRate = rate;
    const int32_t history = state()->historyCount;
    float frequency = 0.0f;
    EXPECT_FALSE(Run(block, frequency)) << rate;
    EXPECT_EQ(frequency, settled) << rate;
    // A refused block must not count as a measurement, or it would enter the smoothing of later
    // ones.
    EXPECT_EQ(state()->historyCount, history) << rate;
  }
}

TEST_F(DetectorFixture, ReleaseClearsTheRecordAndIsSafeTwice) {
  Settle();
  ASSERT_NE(params.reserved, nullptr);
  ReleasePitchDetectionState(&params);
  EXPECT_EQ(params.reserved, nullptr);
  // The first release cleared the pointer, so this one finds nothing to free; TearDown depends on
  // the same behaviour. A null record is accepted too.
  ReleasePitchDetectionState(&params);
  ReleasePitchDetectionState(nullptr);
}

}  // namespace
}  // namespace kantorix::analysis::testing

namespace kantorix::analysis::testing {
namespace {

// Each record keeps its own state: two editor views at different rates, called in turn,
// get what each would get alone.
TEST(DetectorRecords, InterleavedRecordsAtDifferentRatesDoNotShareState) {
  struct Stream {
    double sampleRate;
    double frequency;
    int32_t smoothing;
  };
  // The streams differ in rate, tone and smoothing, so a value leaking from one record to the
  // other would be likely to change a result.
  const Stream streams[2] = {{44100, 220.0, 0}, {48000, 330.0, 2}};
  auto runAlone = [](const Stream& s, int blocks) {
    std::vector<float> results;
    PitchDetectionParams p{static_cast<float>(s.sampleRate), nullptr, 0, 0, s.smoothing, nullptr};
    SineBlocks tone(s.sampleRate, s.frequency, TapBlockLength(s.sampleRate));
    for (int b = 0; b < blocks; ++b) {
      auto block = tone.Next();
      p.buffer = block.data();
      p.bufferLength = static_cast<int32_t>(block.size());
      float f = 0.0f;
      LBL094167(&p, &f);
      results.push_back(f);
    }
    ReleasePitchDetectionState(&p);
    return results;
  };
  constexpr int kBlocks = 12;
  // The expected results are collected before the interleaved run, each with a record that is
  // released again.
  const std::vector<float> alone[2] = {runAlone(streams[0], kBlocks), runAlone(streams[1], kBlocks)};

  PitchDetectionParams records[2]{};
  // New generators start each tone from the beginning, so the interleaved run sees the same
  // samples as the runs alone.
  SineBlocks tones[2] = {SineBlocks(44100, 220.0, TapBlockLength(44100)),
                         SineBlocks(48000, 330.0, TapBlockLength(48000))};
  for (int b = 0; b < kBlocks; ++b) {
    for (int r = 0; r < 2; ++r) {
      auto block = tones[r].Next();
      records[r].sampleRate = static_cast<float>(streams[r].sampleRate);
      records[r].pitchSmoothing = streams[r].smoothing;
      records[r].buffer = block.data();
      records[r].bufferLength = static_cast<int32_t>(block.size());
      float f = 0.0f;
      LBL094167(&records[r], &f);
      // Exact equality with the run alone, at every block, since shared state might shift a result
      // only slightly.
      EXPECT_EQ(f, alone[r][static_cast<size_t>(b)]) << "record " << r << " block " << b;
    }
  }
  ReleasePitchDetectionState(&records[0]);
  ReleasePitchDetectionState(&records[1]);
}

}  // namespace
}  // namespace kantorix::analysis::testing
