// Frames per render call: random counts cover 1...4096 and repeat exactly for a seed; under
// JACK the period sets the calls.
#include "FrameSchedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the schedule by value, so the draws do not advance the caller's copy.
std::vector<uint32_t> draw(FrameSchedule s, int n) {
  std::vector<uint32_t> v;
  for (int i = 0; i < n; ++i) v.push_back(s.next());
  return v;
}

TEST(FrameSchedule, RandomCountsStayInRangeAndReachBothEnds) {
  // If the counts are spread evenly, 200000 draws hit each of the 4096 values about 49 times, so
  // missing either end by chance is next to impossible.
  auto v = draw(FrameSchedule::random(5), 200000);
  uint32_t lo = 4096, hi = 0;
  for (uint32_t f : v) lo = std::min(lo, f), hi = std::max(hi, f);
  EXPECT_EQ(lo, 1u);
  EXPECT_EQ(hi, 4096u);
}

TEST(FrameSchedule, TheSameSeedGivesTheSameCountsAndAnotherSeedOthers) {
  EXPECT_EQ(draw(FrameSchedule::random(42), 1000), draw(FrameSchedule::random(42), 1000));
  EXPECT_NE(draw(FrameSchedule::random(42), 1000), draw(FrameSchedule::random(43), 1000));
  EXPECT_EQ(draw(FrameSchedule::fixed(17), 3), (std::vector<uint32_t>{17, 17, 17}));
}

// Under JACK the period sets the calls: the line said 512 at a 64-frame period.
TEST(FrameSchedule, DescribesTheCallsWithinAJackPeriod) {
  struct Case {
    FrameSchedule schedule;
    uint32_t period;
    const char* said;
  };
  const Case cases[] = {
      {FrameSchedule::fixed(512), 64, "64 (the JACK period)"},
      {FrameSchedule::fixed(512), 512, "512 (the JACK period)"},
      {FrameSchedule::fixed(512), 2048, "512 (4 to each JACK period of 2048)"},
      {FrameSchedule::fixed(100), 256, "100 (3 to each JACK period of 256)"},
      {FrameSchedule::random(3), 128, "random 1-4096 (seed 3), within each JACK period (128)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.schedule.describeWithinJackPeriod(c.period), c.said);
}

}  // namespace
