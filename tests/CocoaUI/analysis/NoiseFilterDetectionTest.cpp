// The detector behind the editor's band-limiting filter, on sung vowels of five voices in
// room noise, against the same takes unfiltered. The bounds are what the chosen corners
// (160 Hz, 2 kHz) reach on these signals, with a margin; bench/analysis prints the table.
#include "SungVowels.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kantorix::analysis::BandLimitFilter;
using namespace kantorix::testing;

using Pair = FilterComparison;

// Every voice on every vowel, one take each, through both paths.
Pair singAll(Noise noise, double snrDb, double clipGain = 0, double rate = 48000) {
  TakeSettings settings;
  settings.rate = rate;
  settings.noise = noise;
  settings.snrDb = snrDb;
  settings.clipGain = clipGain;
  settings.noteSeconds = 0.6;
  const Pair pair = SingEveryVoice(settings);
  // A function that returns a value cannot use ASSERT, so a failed filter design is recorded as a
  // test failure here and the counts still go back to the caller.
  EXPECT_TRUE(pair.designed) << rate;
  return pair;
}

// Puts both paths' counts side by side, unfiltered first, so a missed bound shows the numbers
// behind it.
std::string describe(const Pair& p) {
  return "off " + std::to_string(p.off.correct) + "/" + std::to_string(p.off.blocks) + ", on " +
         std::to_string(p.on.correct) + "/" + std::to_string(p.on.blocks) + ", false alarms " +
         std::to_string(p.off.falseAlarms) + " / " + std::to_string(p.on.falseAlarms);
}

TEST(NoiseFilterDetection, HissNearTheVoiceIsHeardThrough) {
  const Pair at10 = singAll(Noise::Hiss, 10);
  EXPECT_GE(at10.on.correct, 1.15 * at10.off.correct) << describe(at10);
  const Pair at0 = singAll(Noise::Hiss, 0);
  EXPECT_GE(at0.on.correct, 4 * at0.off.correct) << describe(at0);
  // Four times a count of zero is still zero, so the ratio above could hold with nothing found;
  // this floor rules that out.
  EXPECT_GE(at0.on.percentCorrect(), 20) << describe(at0);
  EXPECT_EQ(at10.on.falseAlarms + at0.on.falseAlarms, 0) << "breath gaps";
}

TEST(NoiseFilterDetection, WhiteAndPinkNoiseNeverCostMoreThanAPoint) {
  for (Noise noise : {Noise::White, Noise::Pink})
    for (double snr : {30.0, 20.0, 10.0, 0.0}) {
      const Pair p = singAll(noise, snr);
      const std::string name = std::string(NoiseName(noise)) + " at " + std::to_string(int(snr)) + " dB: ";
      // The margin is in percentage points, not a ratio: 50 % unfiltered allows 49 % filtered.
      EXPECT_GE(p.on.percentCorrect(), p.off.percentCorrect() - 1.0) << name << describe(p);
      EXPECT_EQ(p.on.falseAlarms, 0) << name << "breath gaps; " << describe(p);
    }
}

TEST(NoiseFilterDetection, CleanVowelsLoseAtMostThreePoints) {
  for (double rate : {44100.0, 48000.0}) {
    const Pair p = singAll(Noise::None, 100, 0, rate);
    EXPECT_GE(p.on.percentCorrect(), p.off.percentCorrect() - 3.0) << rate << " Hz: " << describe(p);
  }
}

TEST(NoiseFilterDetection, HardClippedVowelsAreRescued) {
  const Pair p = singAll(Noise::None, 100, 4);
  EXPECT_GE(p.on.correct, 1.5 * p.off.correct) << describe(p);
  // Strictly fewer: 10 octave errors unfiltered allow at most 5 filtered. With none unfiltered the
  // check fails, so the clipped takes have to provoke some.
  EXPECT_LT(p.on.octaveErrors, p.off.octaveErrors * 0.6) << describe(p);
}

TEST(NoiseFilterDetection, NoiseAloneIsNeverAPitch) {
  for (Noise noise : {Noise::White, Noise::Pink, Noise::Hiss})
    for (uint32_t seed : {7u, 8u, 9u}) {
      TakeSettings settings;
      settings.voice = nullptr;  // the noise alone, at peak 0.7
      settings.noise = noise;
      settings.seed = seed;
      const Take take = SingTake(settings);
      // Each take gets a new filter, so nothing carries over from the previous seed or noise.
      BandLimitFilter filter;
      ASSERT_TRUE(filter.design(48000));
      const Tally on = AnalyseTake(take, 48000, &filter);
      // Zero false alarms mean little without enough pitchless blocks to raise them, so their
      // number is required first.
      ASSERT_GT(on.gapBlocks, 40);
      EXPECT_EQ(on.falseAlarms, 0) << NoiseName(noise) << ", seed " << seed;
      // The same take without the filter, so a failure on one of the two lines tells which path
      // raised the alarm.
      EXPECT_EQ(AnalyseTake(take, 48000, nullptr).falseAlarms, 0) << NoiseName(noise) << ", seed " << seed;
    }
}

}  // namespace
