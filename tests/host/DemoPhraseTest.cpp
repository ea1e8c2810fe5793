// The built-in demo phrase: the melody the trace should follow, and a signal that holds it.
#include "DemoPhrase.h"
#include "DemoPhraseStream.h"
#include "FrameSchedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>
#include <cstdio>

namespace {

// Mean fundamental of channel 0 over [t0, t0 + span), by the autocorrelation peak in a range
// of ±4 semitones around `expectHz`.
double measuredHz(const AudioClip& clip, double t0, double span, double expectHz) {
  const auto begin = static_cast<uint64_t>(t0 * clip.rate);
  const auto n = static_cast<uint64_t>(span * clip.rate);
  // 1.26 is about four semitones, 2^(4/12). A longer lag means a lower pitch: for 440 Hz at 44100
  // the search runs from lag 79 to 126. Staying well within an octave keeps the peak at double the
  // period out of reach.
  const int minLag = static_cast<int>(clip.rate / (expectHz * 1.26));
  const int maxLag = static_cast<int>(clip.rate / (expectHz / 1.26));
  double best = -1e300;
  int bestLag = minLag;
  for (int lag = minLag; lag <= maxLag; ++lag) {
    double sum = 0;
    // Each lag sums the same n products, so the sums compare fairly. The price is reading up to
    // maxLag + 1 samples past the span, counting the refinement below, so the clip must go on that
    // far.
    for (uint64_t i = begin; i < begin + n; ++i) sum += clip.sample(i, 0) * clip.sample(i + lag, 0);
    if (sum > best) best = sum, bestLag = lag;
  }
  // Parabolic refinement of the peak.
  auto at = [&](int lag) {
    double sum = 0;
    for (uint64_t i = begin; i < begin + n; ++i) sum += clip.sample(i, 0) * clip.sample(i + lag, 0);
    return sum;
  };
  double l = at(bestLag - 1), c = best, r = at(bestLag + 1);
  // Gives the top of the parabola through the three sums, in fractions of a lag. With l = 1, c =
  // 3, r = 2 it is -1 / -6, about 0.17 towards r; equal neighbours give 0.
  double shift = (l - r) / (2 * (l - 2 * c + r));
  return clip.rate / (bestLag + shift);
}

// Positive when `hz` is sharp; an octave is 1200. The 10 cents allowed below are about 2.5 Hz at
// 440 Hz.
double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

TEST(DemoPhrase, MelodyHasHeldOffNotesRestsAndOneGlide) {
  const auto& notes = demoNotes();
  // A note is counted as a glide, as held 20 to 40 cents off, or else must be exactly in tune; a
  // note 10 cents off fails.
  int off = 0, glides = 0, rests = 0;
  for (size_t i = 0; i < notes.size(); ++i) {
    const DemoNote& n = notes[i];
    if (n.isGlide())
      ++glides;
    else if (std::abs(n.centsOff()) >= 20 && std::abs(n.centsOff()) <= 40)
      ++off;
    else
      EXPECT_EQ(n.centsOff(), 0) << "note " << i;
    if (i > 0 && n.start - notes[i - 1].end >= 0.3) ++rests;
    EXPECT_GE(n.end - n.start, 0.9) << "note " << i << " is long enough to be seen";
  }
  EXPECT_GE(off, 3);
  EXPECT_EQ(glides, 1);
  EXPECT_GE(rests, 2);
  EXPECT_LE(notes.back().end, kDemoSeconds);
}

TEST(DemoPhrase, EachHeldNoteSoundsAtItsPitch) {
  const AudioClip clip = synthesizeDemoPhrase(44100, 1);
  const double vibratoCycle = 1.0 / kDemoVibratoHz;  // one whole cycle averages the vibrato out
  for (size_t i = 0; i < demoNotes().size(); ++i) {
    const DemoNote& n = demoNotes()[i];
    if (n.isGlide()) continue;
    // Measuring from the middle keeps clear of the note's onset.
    double mid = (n.start + n.end) / 2;
    double want = demoPitchToHz(n.endPitch);
    double got = measuredHz(clip, mid, vibratoCycle * 2, want);
    EXPECT_NEAR(cents(got, want), 0.0, 10.0)
        << "note " << i << " at " << mid << " s: " << got << " Hz, want " << want;
  }
}

TEST(DemoPhrase, RestsAreSilentAndNotesAreNot) {
  const AudioClip clip = synthesizeDemoPhrase(16000, 1);
  const auto& notes = demoNotes();
  auto peak = [&](double t0, double t1) {
    // Returned as it is when the range is empty.
    float p = 0;
    for (auto i = static_cast<uint64_t>(t0 * clip.rate); i < static_cast<uint64_t>(t1 * clip.rate); ++i)
      p = std::max(p, std::fabs(clip.sample(i, 0)));
    return p;
  };
  // Exact zeros are demanded: a rest holds no faint tail of the note before it.
  EXPECT_EQ(peak(0, notes.front().start), 0.0f);
  EXPECT_EQ(peak(notes[2].end, notes[3].start), 0.0f);
  EXPECT_EQ(peak(notes.back().end, kDemoSeconds), 0.0f);
  for (size_t i = 0; i < notes.size(); ++i)
    EXPECT_GT(peak(notes[i].start + 0.1, notes[i].end - 0.1), 0.05f) << "note " << i;
}

struct ShapeCase {
  double rate;
  unsigned channels;
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.channels << " channels"; }

class DemoShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(DemoShapes, SameRequestSameSamplesAtAnyRateAndChannelCount) {
  const auto [rate, channels] = GetParam();
  const AudioClip a = synthesizeDemoPhrase(rate, channels);
  const AudioClip b = synthesizeDemoPhrase(rate, channels);
  ASSERT_EQ(a.frames, static_cast<uint64_t>(std::llround(kDemoSeconds * rate)));
  ASSERT_EQ(a.samples.size(), a.frames * channels);
  EXPECT_TRUE(a.samples == b.samples);
  float peak = 0;
  bool finite = true;
  // std::max(peak, NaN) keeps the old peak, so a NaN would slip through the peak check; the
  // separate flag catches it.
  for (float s : a.samples) peak = std::max(peak, std::fabs(s)), finite = finite && std::isfinite(s);
  EXPECT_TRUE(finite);
  EXPECT_NEAR(peak, 0.5f, 1e-6f);
  // Channels differ by their gain only, so that a channel mix-up shows.
  uint64_t probe = static_cast<uint64_t>(1.0 * rate);
  // The gain falls by 0.08 a channel, so the eighth channel, c = 7, has 0.44 of the first.
  for (unsigned c = 1; c < channels; ++c)
    EXPECT_NEAR(a.sample(probe, c), a.sample(probe, 0) * (1.0 - 0.08 * c), 1e-6) << "channel " << c;
}

// The samples of the whole phrase, read from the input the host plays, in stretches of the
// sizes render calls have.
std::vector<float> readAsItPlays(InputSource& input) {
  std::vector<float> samples;
  // A fixed seed, so a failing run has the same stretches when repeated.
  std::mt19937 sizes(7);
  for (uint64_t done = 0; done < input.frames();) {
    // Capped at what is left, so the reads end exactly at the last frame.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(
        std::uniform_int_distribution<uint32_t>(1, FrameSchedule::kMaxFrames)(sizes), input.frames() - done));
    const float* at = input.next(n);
    // Copied out before the next call to next(), so nothing here relies on the pointer staying
    // valid beyond it.
    samples.insert(samples.end(), at, at + size_t(n) * input.channels());
    done += n;
  }
  return samples;
}

TEST_P(DemoShapes, MadeAsItPlaysTheSameSamplesAsMadeWhole) {
  const auto [rate, channels] = GetParam();
  ASSERT_TRUE(knownDemoVoicePeak(rate)) << "a common rate: the phrase is made as it plays";
  std::unique_ptr<InputSource> input = demoPhraseInput(rate, channels);
  const AudioClip whole = synthesizeDemoPhrase(rate, channels);
  ASSERT_EQ(input->frames(), whole.frames);
  ASSERT_EQ(input->channels(), channels);
  EXPECT_TRUE(readAsItPlays(*input) == whole.samples) << "bit for bit";
}

INSTANTIATE_TEST_SUITE_P(Table, DemoShapes,
                         ::testing::Values(ShapeCase{8000, 1}, ShapeCase{44100, 2}, ShapeCase{48000, 2},
                                           ShapeCase{96000, 3}, ShapeCase{192000, 8}),
                         [](const auto& info) {
                           // Cast to int because test names take only letters, digits and
                           // underscores; std::to_string of the double would add a decimal point.
                           return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
                                  std::to_string(info.param.channels) + "ch";
                         });

// The peaks pinned for the common rates are those the whole phrase has there, exactly: the
// phrase made as it plays is scaled by them.
TEST(DemoPhrase, KnownPeaksAreThoseOfTheWholePhrase) {
  for (double rate : {8000.0, 11025.0, 16000.0, 22050.0, 24000.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0,
                      176400.0, 192000.0}) {
    DemoVoice voice(rate);
    std::vector<double> samples(voice.frames());
    voice.next(samples.data(), samples.size());
    ASSERT_TRUE(knownDemoVoicePeak(rate)) << rate;
    // Compared exactly, not nearly: the peak sets the scale of each sample, so even a last-bit
    // difference could change the phrase played.
    EXPECT_EQ(*knownDemoVoicePeak(rate), demoVoicePeak(samples.data(), samples.size())) << rate << " Hz";
  }
}

// Another rate has no pinned peak: the phrase is made whole first, as it always was.
TEST(DemoPhrase, AnUncommonRateIsMadeWholeWithTheSameSamples) {
  EXPECT_FALSE(knownDemoVoicePeak(12345));
  // Stereo, so the interleaving is compared as well on this path.
  std::unique_ptr<InputSource> input = demoPhraseInput(12345, 2);
  EXPECT_TRUE(readAsItPlays(*input) == synthesizeDemoPhrase(12345, 2).samples);
}

}  // namespace
