// What happens to an accepted estimate: the octave correction, the 5 % jump rule and the
// moving average over the history ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <numeric>
#include <ostream>
#include <string>

#include "EvaluationFixture.h"

namespace kantorix::analysis::testing {
namespace {

struct WindowCase {
  const char* name;
  int32_t pitchSmoothing;
  // How many of the newest estimates, the current one included, the average covers once that many
  // have been accepted.
  size_t valuesAveraged;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

// EvaluationFixture already derives from Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class SmoothingWindow : public EvaluationFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(SmoothingWindow, AveragesTheLastAcceptedEstimatesAndRestartsOnAJump) {
  const WindowCase& c = GetParam();
  mParams.pitchSmoothing = c.pitchSmoothing;
  // Periods within 4 % of each other, so the history never restarts.
  const int32_t periods[] = {100, 101, 102, 103, 104, 103, 102, 101};
  std::deque<double> recent;
  for (int block = 0; block < 40; ++block) {
    const int32_t period = periods[block % 8];
    ASSERT_TRUE(EvaluatePeriod(period)) << c.name << " block " << block;
    recent.push_back(44100.0 / period);
    // One value enters per block, so dropping one is enough to hold the size. With a size of 1 the
    // expected value is the newest estimate itself.
    if (recent.size() > c.valuesAveraged) recent.pop_front();
    const double expected =
        std::accumulate(recent.begin(), recent.end(), 0.0) / static_cast<double>(recent.size());
    // The reference is summed in double and the detector's result is a float, hence the tolerance.
    ASSERT_NEAR(mState->lastFrequency, expected, 1e-3) << c.name << " block " << block;
    ASSERT_EQ(mState->smoothedFrequency, mState->lastFrequency) << c.name;
  }
  // More than 5 % away from the average: reported at once, unsmoothed.
  ASSERT_TRUE(EvaluatePeriod(90));
  // A period of 90 is 490 Hz, while no average so far exceeds 441 Hz: the gap is at least 49 Hz
  // against an allowance of 24.5 Hz, so all settings restart.
  EXPECT_EQ(mState->lastFrequency, 44100.0f / 90.0f) << c.name;
  EXPECT_EQ(mState->historyCount, 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SmoothingWindow,
    ::testing::Values(WindowCase{"setting_0_sixteen_blocks", 0, 16},
                      WindowCase{"setting_1_eight_blocks", 1, 8}, WindowCase{"setting_2_no_smoothing", 2, 1},
                      // Out of the table's range: clamped to its nearest row.
                      WindowCase{"setting_minus_1_as_0", -1, 16}, WindowCase{"setting_7_as_2", 7, 1}),
    [](const ::testing::TestParamInfo<WindowCase>& info) { return std::string(info.param.name); });

TEST_F(EvaluationFixture, JumpRuleComparesWithFivePercentOfTheNewEstimate) {
  // 19000 / 19 = 1000 Hz exactly, so the 5 % edges are exact too.
  struct Row {
    const char* name;
    float smoothed;
    bool restarts;
  };
  // The row at 950 shows which value the 5 % is taken of: it is 50 Hz away, exactly 5 % of the new
  // 1000 Hz but more than 5 % of 950 (47.5 Hz), and it must not restart.
  const Row rows[] = {
      {"same", 1000.0f, false},
      {"exactly_5_percent_below", 950.0f, false},
      {"just_over_5_percent_below", 949.99f, true},
      {"exactly_5_percent_above", 1050.0f, false},
      {"just_over_5_percent_above", 1050.01f, true},
  };
  mParams.sampleRate = 19000.0f;
  mParams.pitchSmoothing = 0;
  for (const Row& row : rows) {
    mState->smoothedFrequency = row.smoothed;
    // The count is the index of the newest slot, so 4 stands for five values in slots 0 to 4, and
    // the next estimate goes into slot 5.
    mState->historyCount = 4;
    // The slots must agree with the planted average for the sum below to hold: for 950 the result
    // is (5 * 950 + 1000) / 6 = 958.33 Hz.
    std::fill(std::begin(mState->history), std::end(mState->history), row.smoothed);
    ASSERT_TRUE(EvaluatePeriod(19)) << row.name;
    if (row.restarts) {
      EXPECT_EQ(mState->historyCount, 0) << row.name;
      EXPECT_EQ(mState->lastFrequency, 1000.0f) << row.name;
    } else {
      EXPECT_EQ(mState->historyCount, 5) << row.name;
      EXPECT_EQ(mState->history[5], 1000.0f) << row.name;
      EXPECT_NEAR(mState->lastFrequency, (5.0 * row.smoothed + 1000.0) / 6.0, 1e-3) << row.name;
    }
  }
}

TEST_F(EvaluationFixture, WideningTheWindowAveragesUnwrittenSlotsAsZero) {
  mParams.pitchSmoothing = 2;
  for (int block = 0; block < 5; ++block) ASSERT_TRUE(EvaluatePeriod(100));
  // The first estimate starts the history at 0 and the next four each advance the count, although
  // a window of one needs no older values.
  ASSERT_EQ(mState->historyCount, 4);
  mParams.pitchSmoothing = 0;
  // The estimate equals the smoothed 441 Hz, so nothing restarts and six slots are averaged: (441
  // + 4 * 0 + 441) / 6 = 147 Hz.
  ASSERT_TRUE(EvaluatePeriod(100));
  // Slot 0 and the new slot 5 hold 441 Hz; slots 1 to 4 were never written.
  EXPECT_FLOAT_EQ(mState->lastFrequency, 2.0f * 441.0f / 6.0f);
}

struct OctaveCase {
  const char* name;
  int32_t octaveJumpDetect;
  int32_t historyCount;
  int32_t stableCount;
  float lastFrequency;
  float estimate;  // Hz, from a period of 100 samples
  float reported;
  // In these rows the count rises whenever the correction is on and historyCount is 3, whether or
  // not the estimate is halved.
  int32_t stableCountAfter;
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const OctaveCase& c, std::ostream* os) { *os << c.name; }

class OctaveCorrection : public EvaluationFixture, public ::testing::WithParamInterface<OctaveCase> {};

TEST_P(OctaveCorrection, HalvesAnEstimateNearTwiceTheLastResult) {
  const OctaveCase& c = GetParam();
  mParams.octaveJumpDetect = c.octaveJumpDetect;
  // Crossings 100 samples apart then give exactly the wanted estimate: 381 Hz needs a rate of
  // 38100.
  mParams.sampleRate = c.estimate * 100.0f;
  mState->historyCount = c.historyCount;
  mState->stableCount = c.stableCount;
  mState->lastFrequency = c.lastFrequency;
  // The jump rule compares with this value after any halving. The fixture's smoothing setting of 2
  // averages one value, so the unwritten history slots cannot affect the reported result.
  mState->smoothedFrequency = c.lastFrequency;
  ASSERT_TRUE(EvaluatePeriod(100)) << c.name;
  EXPECT_FLOAT_EQ(mState->lastFrequency, c.reported) << c.name;
  EXPECT_EQ(mState->stableCount, c.stableCountAfter) << c.name;
}

// The edge rows bracket the tolerance on the halved estimate: 381 halves to 190.5, which is 9.5 Hz
// from 200 and accepted, while 378 halves to 189, 11 Hz away, and is left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, OctaveCorrection,
    ::testing::Values(OctaveCase{"twice_halved", 1, 3, 1, 200.0f, 400.0f, 200.0f, 2},
                      OctaveCase{"inside_low_edge", 1, 3, 1, 200.0f, 381.0f, 190.5f, 2},
                      OctaveCase{"inside_high_edge", 1, 3, 1, 200.0f, 419.0f, 209.5f, 2},
                      OctaveCase{"outside_low_edge", 1, 3, 1, 200.0f, 378.0f, 378.0f, 2},
                      OctaveCase{"outside_high_edge", 1, 3, 1, 200.0f, 422.0f, 422.0f, 2},
                      OctaveCase{"correction_off", 0, 3, 1, 200.0f, 400.0f, 400.0f, 1},
                      OctaveCase{"history_too_short", 1, 2, 1, 200.0f, 400.0f, 400.0f, 1},
                      OctaveCase{"not_yet_stable", 1, 3, 0, 200.0f, 400.0f, 400.0f, 1},
                      OctaveCase{"last_result_below_floor", 1, 3, 1, 9.9f, 19.8f, 19.8f, 2}),
    [](const ::testing::TestParamInfo<OctaveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kantorix::analysis::testing
