// The evaluation step on exact interval sequences: run consistency, acceptance share,
// tie-breaking, the carried interval and the extreme gate.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "EvaluationFixture.h"

namespace kantorix::analysis::testing {
namespace {

std::vector<int32_t> Concat(std::initializer_list<std::vector<int32_t>> parts) {
  std::vector<int32_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<int32_t> Repeat(int32_t interval, int32_t count) {
  return std::vector<int32_t>(static_cast<size_t>(count), interval);
}

struct RunCase {
  const char* name;
  int32_t carried;                 // previousInterval before the evaluation
  std::vector<int32_t> intervals;  // crossings = intervals + 1
  bool accepted;
  double period;  // samples, when accepted
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunSelection : public EvaluationFixture, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunSelection, FindsTheLongestEarliestConsistentRun) {
  const RunCase& c = GetParam();
  mState->previousInterval = c.carried;
  Mark(c.intervals);
  const bool accepted = Evaluate();
  ASSERT_EQ(accepted, c.accepted) << c.name;
  EXPECT_EQ(mState->previousInterval, c.intervals.back()) << c.name << ": the last interval is carried on";
  if (accepted) {
    EXPECT_FLOAT_EQ(mState->lastFrequency, static_cast<float>(44100.0 / c.period)) << c.name;
  }
}

// Breaking intervals grow by far more than the tolerance, so each starts a new run.
const std::vector<int32_t> kBreakers = {80, 120, 170, 240};

INSTANTIATE_TEST_SUITE_P(
    Cases, RunSelection,
    ::testing::Values(
        // 10 crossings need a run of length round(4.5) = 5: six consistent intervals.
        RunCase{"ten_crossings_run_of_six", 0, Concat({Repeat(50, 6), {80, 120, 170}}), true, 50.0},
        RunCase{"ten_crossings_run_of_five", 0, Concat({Repeat(50, 5), kBreakers}), false, 0.0},
        // 31 crossings need round(13.95) = 14; two runs of 15 intervals tie, the earlier wins.
        RunCase{"equal_runs_earlier_first", 0, Concat({Repeat(40, 15), Repeat(60, 15)}), true, 40.0},
        RunCase{"equal_runs_earlier_second", 0, Concat({Repeat(60, 15), Repeat(40, 15)}), true, 60.0},
        RunCase{"longer_later_run_wins", 0, Concat({Repeat(40, 15), Repeat(60, 16)}), true, 60.0},
        // Within (previous >> 5) + 1 samples: 64 allows 3, so 64/67 alternate in one run.
        RunCase{"tolerance_edge_inside", 0, Concat({{64, 67, 64, 67, 64, 67, 64}}), true,
                (64 * 4 + 67 * 3) / 7.0},
        RunCase{"tolerance_edge_outside", 0, Concat({{64, 68, 64, 68, 64, 68, 64}}), false, 0.0},
        // A consistent carried interval joins the run and its sum.
        RunCase{"carried_interval_joins", 52, Repeat(50, 4), true, (52.0 + 4 * 50.0) / 5.0},
        RunCase{"carried_interval_inconsistent", 60, Repeat(50, 4), true, 50.0},
        // With nothing carried (0) only a first interval of at most 1 sample can join; the
        // carried 0 then counts as one of the run's intervals.
        RunCase{"nothing_carried_one_sample", 0, Concat({{1}, Repeat(2, 5)}), true, (0.0 + 1 + 2 * 5) / 7.0},
        RunCase{"nothing_carried_two_samples", 0, Repeat(2, 3), true, 2.0},
        // Differences are signed 16-bit: from a carried 65000, 500 is 1036 away, within 2032.
        RunCase{"difference_wraps_at_16_bits", 65000, Repeat(500, 4), true, (65000.0 + 4 * 500.0) / 5.0},
        // Two crossings give one interval, judged against the carried one.
        RunCase{"two_crossings_carried", 100, {100}, true, 100.0}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(EvaluationFixture, FewerThanTwoCrossingsNeitherDetectNorResetTheOctaveCount) {
  mState->stableCount = 3;
  mState->previousInterval = 77;
  Mark({});
  EXPECT_FALSE(Evaluate());
  EXPECT_EQ(mState->stableCount, 3);
  EXPECT_EQ(mState->previousInterval, 77);
}

TEST_F(EvaluationFixture, ExtremeGateAtExactlyTwentyFiveOver128) {
  struct Row {
    const char* name;
    float lastExtreme;
    bool accepted;
    int32_t stableCountAfter;
  };
  const Row rows[] = {
      {"trough_at_gate", -0.1953125f, true, 3},
      {"crest_at_gate", 0.1953125f, true, 3},
      {"trough_just_shallower", -0.19531249f, false, 0},
      {"no_mark_at_all", 0.0f, false, 0},
  };
  for (const Row& row : rows) {
    mState->stableCount = 3;
    mState->previousInterval = 0;
    Mark(Repeat(100, 10), row.lastExtreme);
    EXPECT_EQ(Evaluate(), row.accepted) << row.name;
    EXPECT_EQ(mState->stableCount, row.stableCountAfter) << row.name;
    EXPECT_GE(mState->lastExtreme, 0.0f) << row.name << ": kept as a magnitude";
  }
}

TEST_F(EvaluationFixture, RejectedRunKeepsTheLastResultAndTheOctaveCount) {
  ASSERT_TRUE(EvaluatePeriod(100));
  const float accepted = mState->lastFrequency;
  mState->stableCount = 2;
  mState->previousInterval = 0;
  Mark(Concat({Repeat(50, 5), kBreakers}));
  EXPECT_FALSE(Evaluate());
  EXPECT_EQ(mState->lastFrequency, accepted);
  EXPECT_EQ(mState->smoothedFrequency, accepted);
  EXPECT_EQ(mState->stableCount, 2);
}

}  // namespace
}  // namespace kantorix::analysis::testing
