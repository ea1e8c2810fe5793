// The band-limiting filter on its own: block edges add nothing, the band is where it was
// designed at every rate, and what it cannot filter passes unchanged.
#include "BandLimitFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using kantorix::analysis::BandLimitFilter;

// The 0.3 phase makes the first sample non-zero (0.8 * sin 0.3 is about 0.24), so a signal starts
// with a jump from silence.
std::vector<float> sine(double rate, double frequency, size_t count, double amplitude = 0.8) {
  std::vector<float> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] =
        static_cast<float>(amplitude * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate + 0.3));
  return out;
}

// RMS of the filtered sine after a second of settling, against its input's.
double gainDb(double rate, double frequency) {
  // EXPECT is used here because gtest's ASSERT macros need a function returning void.
  BandLimitFilter filter;
  EXPECT_TRUE(filter.design(rate));
  std::vector<float> x = sine(rate, frequency, static_cast<size_t>(2 * rate), 0.5);
  filter.process(x.data(), x.size());
  double power = 0;
  for (size_t i = x.size() / 2; i < x.size(); ++i) power += double(x[i]) * x[i];
  // A sine of amplitude 0.5 has mean power 0.5 * 0.5 / 2 = 0.125. Half of that left after
  // filtering reads as about -3 dB, the figure expected at the corners.
  return 10 * std::log10(power / double(x.size() - x.size() / 2) / (0.5 * 0.5 / 2));
}

// One filter gets the signal in a single call, its twin the same samples in pieces. They can only
// agree if the state at the end of one call carries into the next.
TEST(BandLimitFilter, BlocksFilteredInTurnEqualTheWholeSignalFiltered) {
  struct Case {
    double rate;
    std::vector<size_t> blocks;  // lengths, in turn
  };
  // The long blocks last about 45 ms at their rate (2004 / 44100, 363 / 8000); lengths such as 1,
  // 7 and 13 put block edges at uneven places.
  const Case cases[] = {
      {44100, {2004, 2004, 2004, 2004}}, {48000, {2181, 2181, 2181}},
      {8000, {363, 1, 362, 363, 7}},     {96000, {4363, 4363}},
      {192000, {8727, 13, 8714}},
  };
  for (int lowPassOrder : {4, 2})  // three sections and two
    for (const Case& c : cases) {
      size_t total = 0;
      for (size_t n : c.blocks) total += n;
      std::vector<float> whole = sine(c.rate, 220, total);
      std::vector<float> pieces = whole;
      BandLimitFilter a, b;
      for (BandLimitFilter* f : {&a, &b})
        ASSERT_TRUE(
            f->design(c.rate, BandLimitFilter::kHighPassHz, BandLimitFilter::kLowPassHz, lowPassOrder));
      a.process(whole.data(), whole.size());
      size_t at = 0;
      for (size_t n : c.blocks) {
        b.process(pieces.data() + at, n);
        at += n;
      }
      // The comparison is exact, without tolerance: how the signal is cut may not change even the
      // rounding.
      for (size_t i = 0; i < total; ++i)
        ASSERT_EQ(pieces[i], whole[i]) << c.rate << " Hz, order " << lowPassOrder << ", sample " << i;
    }
}

// The probe tones must stay below half the lowest rate: 3800 Hz still fits under the 4000 Hz limit
// at 8000 Hz. A limit of -25 dB means less than about 1/18 of the amplitude is left.
TEST(BandLimitFilter, TheBandIsTheSameAtEveryRate) {
  for (double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    EXPECT_NEAR(gainDb(rate, 600), 0, 0.5) << "the middle of the band passes";
    EXPECT_NEAR(gainDb(rate, BandLimitFilter::kHighPassHz), -3.0, 0.3) << "the high-pass corner";
    EXPECT_NEAR(gainDb(rate, BandLimitFilter::kLowPassHz), -3.0, 0.3) << "the low-pass corner";
    EXPECT_LT(gainDb(rate, 30), -25) << "rumble";
    EXPECT_LT(gainDb(rate, 3800), -20) << "hiss above the band";
  }
}

// No second design call follows the reset, so the match with the fresh filter also shows that the
// design survives it. The two tones differ in frequency, so that the first block is no copy of the
// second.
TEST(BandLimitFilter, ResetForgetsTheSignal) {
  BandLimitFilter used, fresh;
  ASSERT_TRUE(used.design(48000));
  ASSERT_TRUE(fresh.design(48000));
  std::vector<float> first = sine(48000, 440, 2181), second = sine(48000, 330, 2181), reference = second;
  used.process(first.data(), first.size());
  used.reset();
  used.process(second.data(), second.size());
  fresh.process(reference.data(), reference.size());
  EXPECT_EQ(second, reference);
}

TEST(BandLimitFilter, WhatCannotBeFilteredPassesUnchanged) {
  // 7999 and 192001 lie just outside 8000 and 192000, which the tests above design successfully.
  // NaN needs its own case because every ordered comparison with it is false, so a plain
  // below-or-above check would let it through.
  for (double rate : {0.0, 7999.0, 192001.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::infinity()}) {
    BandLimitFilter filter;
    EXPECT_FALSE(filter.design(rate)) << rate;
    EXPECT_FALSE(filter.designed());
    std::vector<float> x = sine(48000, 440, 512), y = x;
    filter.process(y.data(), y.size());
    EXPECT_EQ(x, y) << rate;
  }
  BandLimitFilter filter;
  filter.process(nullptr, 100);  // nothing to do, nothing to crash
}

// In a filter that feeds its output back, one NaN would otherwise spoil all later samples. Only
// the block after the bad one is compared; the bad block's own output is left unchecked. Any NaN
// left in next would fail the test too, as NaN never equals itself.
TEST(BandLimitFilter, ANonFiniteSampleDoesNotStayInTheState) {
  BandLimitFilter filter, fresh;
  ASSERT_TRUE(filter.design(44100));
  ASSERT_TRUE(fresh.design(44100));
  std::vector<float> bad = sine(44100, 440, 2004);
  bad[700] = std::numeric_limits<float>::quiet_NaN();
  bad[900] = std::numeric_limits<float>::infinity();
  filter.process(bad.data(), bad.size());
  std::vector<float> next = sine(44100, 440, 2004), reference = next;
  filter.process(next.data(), next.size());
  fresh.process(reference.data(), reference.size());
  EXPECT_EQ(next, reference) << "the next block starts from silence";
}

}  // namespace
