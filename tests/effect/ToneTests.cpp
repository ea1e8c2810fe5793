// The sound-back tone: its exact samples, its envelope, the automatic 0 Hz write, and what
// writes of the frequency do.
#include <gtest/gtest.h>

#include <bit>

#include <cmath>
#include <string>
#include <vector>

#include "KernelRig.h"

namespace {

// Renders the tone through a test rig and compares the output with values computed here, bit for
// bit in nearly all checks. Two places hold the state: the unit has the frequency and a counter of
// samples since the last accepted write, while a kernel per channel has the sine's phase and a
// ramp position. The counter decides whether the ramp climbs, holds or falls, and a pass in which
// the fade reaches 0 sets the frequency back to 0 Hz. ToneReference repeats that arithmetic step
// for step, so the order of its operations matters as much as its formulas.
constexpr Float64 kTwoPi = 6.283185307179586;

// Renders `total` frames of silence in passes of `frames`, returning the output; after each
// pass `afterPass` is called with the index of the pass's last frame.
template <class AfterPass>
std::vector<Float32> RenderSilence(KernelRig& rig, UInt32 total, UInt32 frames, AfterPass afterPass) {
  std::vector<Float32> output;
  std::vector<Float32> in(frames, 0.0f), out(frames);
  // Only whole passes are rendered, so a total that is no multiple of `frames` is rounded up: 1000
  // in passes of 512 gives 1024 samples.
  for (UInt32 done = 0; done < total; done += frames) {
    rig.PassMono(in.data(), out.data(), frames);
    output.insert(output.end(), out.begin(), out.end());
    afterPass(done + frames - 1);
  }
  return output;
}

// The tone's value at sample k of a tone written on a fresh unit, with the phase
// accumulated sample by sample as the kernel does.
struct ToneReference {
  // Radians per sample: 440 Hz at 44100 gives about 0.0627.
  Float64 delta;
  UInt32 rampLength, holdLength;
  std::vector<Float32> samples;
  ToneReference(Float64 sampleRate, Float32 frequency, UInt32 count)
      : delta((Float64(frequency) * kTwoPi) / sampleRate),
        rampLength(UInt32(sampleRate / 10.0)),
        holdLength(UInt32(sampleRate * 0.7)) {
    Float64 phase = 0.0;
    UInt32 ramp = 0;
    for (UInt32 c = 0; c < count; ++c) {
      // The sine is taken before the phase advances but the ramp steps before it is used, so
      // sample 0 is sin(0) with gain 1/R, and sample k of the rise has gain (k + 1)/R.
      Float64 s = std::sin(phase) * 0.5;
      phase += delta;
      // The comparison includes holdLength itself. At 44100 the product with 0.7 lands just under
      // 30870 and truncates to 30869, so sample 30869 is still held and 30870 is the first to
      // fade, with gain 4409/4410.
      if (c <= holdLength) {
        if (ramp < rampLength) ++ramp;
      } else if (ramp > 0) {
        --ramp;
      }
      // The 0.0 stands for the silent input. The sum stays in double and is narrowed once, at the
      // end; narrowing earlier would round differently and break the exact comparisons.
      samples.push_back(Float32(0.0 + s * (Float64(ramp) / Float64(rampLength))));
    }
  }
};

TEST(Tone, SamplesAt44100MatchTheEnvelope) {
  KernelRig rig(44100.0, 1);  // just constructed: phase and ramp 0
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  const Float64 delta = (440.0 * kTwoPi) / 44100.0;
  // Starts at -1, which is neither 440 nor 0, so a pass end that is never reached fails the checks
  // below.
  Float32 toneAfterPass34815 = -1, toneAfterPass35327 = -1;
  const std::vector<Float32> out = RenderSilence(rig, 36864, 512, [&](UInt32 last) {
    if (last == 34815) toneAfterPass34815 = rig.Tone();
    if (last == 35327) toneAfterPass35327 = rig.Tone();
  });

  EXPECT_EQ(out[0], 0.0f) << "0.5 sin(0) / 4410";
  EXPECT_EQ(out[1], Float32((std::sin(delta) * 0.5) * (2.0 / 4410.0)));
  const ToneReference reference(44100.0, 440.0f, 36864);
  struct Row {
    UInt32 sample;
    const char* what;
  };
  // Both sides of each turn in the envelope, with R = 4410 and H = 30869: the fade takes R samples
  // after H, so the gain is 0 from H + R = 35279 on.
  for (const Row& row : {Row{0, "first"}, Row{1, "second, gain 2/R"}, Row{4408, "gain (R-1)/R"},
                         Row{4409, "full gain reached"}, Row{20000, "hold"}, Row{30869, "last held sample"},
                         Row{30870, "fade-out starts"}, Row{35278, "gain 1/R"}, Row{35279, "gain 0"}}) {
    EXPECT_EQ(out[row.sample], reference.samples[row.sample])
        << "sample " << row.sample << " (" << row.what << ")";
  }
  // Full gain exactly from 4409 to 30869: the magnitude of the reference's own sine.
  Float64 phase = 0.0;
  for (UInt32 k = 0; k < 36864; ++k, phase += delta) {
    const Float64 s = std::sin(phase) * 0.5;
    if (k >= 4409 && k <= 30869) {
      ASSERT_EQ(out[k], Float32(s)) << "full gain at " << k;
    }
    if (k >= 35279) {
      ASSERT_EQ(out[k], 0.0f) << "silent after the fade at " << k;
    }
  }
  EXPECT_EQ(toneAfterPass34815, 440.0f) << "still fading";
  EXPECT_EQ(toneAfterPass35327, 0.0f) << "the pass containing sample 35279 writes 0 Hz";
}

TEST(Tone, EnvelopeLengthsAtEveryRate) {
  for (Float64 rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    KernelRig rig(rate, 1);
    rig.Reset();  // lengths for this rate
    ASSERT_EQ(rig.SetTone(1000.0f), noErr);
    const UInt32 R = UInt32(rate / 10.0), H = UInt32(rate * 0.7);
    // Whole passes reaching more than 4096 samples past the fade. At 44100, H + R + 4096 = 39375,
    // which becomes 39 passes or 39936 samples.
    const UInt32 total = ((H + R + 4096) / 1024 + 1) * 1024;
    UInt32 stopPassEnd = 0;
    const std::vector<Float32> out = RenderSilence(rig, total, 1024, [&](UInt32 last) {
      // Keeps the first pass end at which the tone reads 0. Zero can mark "not seen yet" because
      // the earliest possible pass end is 1023.
      if (stopPassEnd == 0 && rig.Tone() == 0.0f) stopPassEnd = last;
    });
    const ToneReference reference(rate, 1000.0f, total);
    const std::string name = "rate " + std::to_string(rate);
    EXPECT_EQ(out, reference.samples) << name;
    EXPECT_NE(out[H + R - 1], 0.0f) << name;
    for (UInt32 k = H + R; k < total; ++k) ASSERT_EQ(out[k], 0.0f) << name << " sample " << k;
    // At 44100, 35279 / 1024 is 34 in whole numbers, so the expected end is 34 * 1024 + 1023 =
    // 35839.
    EXPECT_EQ(stopPassEnd, (H + R) / 1024 * 1024 + 1023)
        << name << ": stop at the end of the pass with H + R";
  }
}

struct ThresholdCase {
  const char* name;
  Float32 frequency;
  bool plays;
};

class ToneThreshold : public testing::TestWithParam<ThresholdCase> {};

TEST_P(ToneThreshold, TwentyHertzOrMorePlays) {
  const ThresholdCase& row = GetParam();
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(row.frequency), noErr) << row.name;
  std::vector<Float32> in(1024), out(1024);
  // A signal that is not silent, so that equal output proves the input was passed through and not
  // merely that nothing sounded.
  for (UInt32 k = 0; k < 1024; ++k) in[k] = 0.001f * Float32(k % 7);
  // The flag goes in as true although the input has sound: what is tested is whether the pass
  // clears it, not whether it detects silence.
  const bool silent = rig.Pass({in.data()}, {out.data()}, 1024, 1, true);
  if (row.plays) {
    EXPECT_NE(out, in) << row.name;
    EXPECT_FALSE(silent) << row.name << ": the tone branch clears the silence flag";
  } else {
    EXPECT_EQ(out, in) << row.name;
    EXPECT_TRUE(silent) << row.name << ": pass-through leaves the silence flag";
    // Its fade never left 0, so the pass ends it: a frequency that does not play is not kept.
    EXPECT_EQ(std::bit_cast<UInt32>(rig.Tone()), 0u) << row.name << ": stopped automatically";
  }
}

// The limit of 20 Hz is inclusive, hence a case one representable step below it. NaN is accepted
// by the write, unlike infinity, but fails a "20 or more" comparison and so does not play.
INSTANTIATE_TEST_SUITE_P(
    Frequencies, ToneThreshold,
    testing::Values(ThresholdCase{"zero", 0.0f, false}, ThresholdCase{"just_below", 19.99f, false},
                    ThresholdCase{"below_by_one_ulp", std::nextafter(20.0f, 0.0f), false},
                    ThresholdCase{"exactly_twenty", 20.0f, true}, ThresholdCase{"a440", 440.0f, true},
                    ThresholdCase{"negative", -440.0f, false}, ThresholdCase{"nan", std::nanf(""), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tone, InfiniteFrequencyIsRefusedAndChangesNothing) {
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  // Some frames are rendered first so that the counter stands at 100; at 0, a restart caused by
  // the refused writes could not be seen.
  std::vector<Float32> in(100, 0.0f), out(100);
  rig.PassMono(in.data(), out.data(), 100);
  EXPECT_EQ(rig.SetTone(INFINITY), kAudio_ParamError);
  EXPECT_EQ(rig.SetTone(-INFINITY), kAudio_ParamError);
  EXPECT_EQ(rig.Tone(), 440.0f);
  EXPECT_EQ(rig.Unit().ToneCounter(), 100u) << "a refused write does not restart the tone";
}

TEST(Tone, WrongSizeWritesAreRefusedAndChangeNothing) {
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  // 880 would be an acceptable frequency, so only the size of 8 bytes instead of a Float32's 4 can
  // be the reason for the refusal.
  const Float64 wide = 880.0;
  EXPECT_EQ(
      rig.Unit().DispatchSetProperty(kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &wide, 8),
      kAudio_ParamError);
  const UInt16 narrow = 1;
  EXPECT_EQ(
      rig.Unit().DispatchSetProperty(kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &narrow, 2),
      kAudio_ParamError);
  EXPECT_EQ(rig.Tone(), 440.0f);
}

TEST(Tone, WritingZeroStopsAtOnceAndTheRampKeepsItsPosition) {
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  // 5000 frames exceed the 4410 of the rise, so the ramp stands at its top when the tone is
  // stopped.
  std::vector<Float32> in(5000, 0.0f), out(5000);
  rig.PassMono(in.data(), out.data(), 5000);
  ASSERT_EQ(rig.Kernel(0).RampPosition(), 4410u);
  const Float64 phase = rig.Kernel(0).Phase();

  ASSERT_EQ(rig.SetTone(0.0f), noErr);
  EXPECT_EQ(rig.Unit().ToneCounter(), 0u) << "a 0 Hz write also restarts the counter";
  rig.PassMono(in.data(), out.data(), 512);
  EXPECT_EQ(std::vector<Float32>(out.begin(), out.begin() + 512), std::vector<Float32>(512, 0.0f));
  EXPECT_EQ(rig.Kernel(0).RampPosition(), 4410u);
  EXPECT_EQ(rig.Tone(), 0.0f);

  // A tone written later starts at full level, with the phase carried on.
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  rig.PassMono(in.data(), out.data(), 1);
  // The gain is 1 because the ramp stayed at 4410 through the stop. Had it been cleared, this
  // first sample would be scaled by 1/4410.
  EXPECT_EQ(out[0], Float32(std::sin(phase) * 0.5));
}

TEST(Tone, NewFrequencyWhilePlayingRestartsTheTiming) {
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  std::vector<Float32> in(1000, 0.0f), out(1000);
  for (int i = 0; i < 20; ++i) rig.PassMono(in.data(), out.data(), 1000);
  EXPECT_EQ(rig.Unit().ToneCounter(), 20000u);
  ASSERT_EQ(rig.SetTone(660.0f), noErr);
  EXPECT_EQ(rig.Unit().ToneCounter(), 0u);
  // 30000 frames later the first tone would have faded (its hold ended at 30869); the new
  // one is still held at full level.
  for (int i = 0; i < 30; ++i) rig.PassMono(in.data(), out.data(), 1000);
  EXPECT_EQ(rig.Kernel(0).RampPosition(), 4410u);
  EXPECT_EQ(rig.Tone(), 660.0f);
  // 36 passes after the second write make 36000 samples, and the last of them covers 35000 to
  // 35999, which contains 35279.
  for (int i = 0; i < 6; ++i) rig.PassMono(in.data(), out.data(), 1000);
  EXPECT_EQ(rig.Tone(), 0.0f) << "faded 35279 samples after the second write";
}

TEST(Tone, ResetKeepsFrequencyAndCounterButRestartsPhaseAndRamp) {
  KernelRig rig(44100.0, 2);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  std::vector<Float32> l(1000, 0.0f), r(1000, 0.0f), o0(1000), o1(1000);
  rig.Pass({l.data(), r.data()}, {o0.data(), o1.data()}, 1000);
  ASSERT_GT(rig.Kernel(1).RampPosition(), 0u);
  rig.Reset();
  for (UInt32 c = 0; c < 2; ++c) {
    EXPECT_EQ(rig.Kernel(c).Phase(), 0.0) << "channel " << c;
    EXPECT_EQ(rig.Kernel(c).RampPosition(), 0u) << "channel " << c;
  }
  EXPECT_EQ(rig.Tone(), 440.0f);
  // The counter belongs to the unit and advances once per pass, not once per channel: two channels
  // of 1000 frames still give 1000.
  EXPECT_EQ(rig.Unit().ToneCounter(), 1000u);
}

TEST(Tone, GoesOnceIntoEachDistinctOutputBuffer) {
  const UInt32 frames = 5000;
  // Interleaved stereo: the two channels' destinations differ, both get the tone.
  {
    KernelRig rig(44100.0, 2);
    ASSERT_EQ(rig.SetTone(440.0f), noErr);
    std::vector<Float32> in(2 * frames, 0.0f), out(2 * frames);
    // Each channel pointer starts at its own sample and steps by 2, so the destinations are
    // distinct addresses within one vector.
    rig.Pass({in.data(), in.data() + 1}, {out.data(), out.data() + 1}, frames, 2);
    const ToneReference reference(44100.0, 440.0f, frames);
    for (UInt32 k = 0; k < frames; ++k) {
      ASSERT_EQ(out[2 * k], reference.samples[k]) << "left " << k;
      ASSERT_EQ(out[2 * k + 1], reference.samples[k]) << "right " << k;
    }
  }
  // One buffer processed in place for two channels: the tone is added once, not twice.
  {
    KernelRig rig(44100.0, 2);
    ASSERT_EQ(rig.SetTone(440.0f), noErr);
    std::vector<Float32> buffer(frames, 0.0f);
    rig.Pass({buffer.data(), buffer.data()}, {buffer.data(), buffer.data()}, frames);
    const ToneReference reference(44100.0, 440.0f, frames);
    for (UInt32 k = 0; k < frames; ++k) ASSERT_EQ(buffer[k], reference.samples[k]) << "sample " << k;
  }
}

TEST(Tone, ToneIsAddedToTheInput) {
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  std::vector<Float32> in(4096), out(4096);
  for (UInt32 k = 0; k < 4096; ++k) in[k] = 0.25f * std::sin(Float32(k) * 0.01f);
  rig.PassMono(in.data(), out.data(), 4096);
  const ToneReference reference(44100.0, 440.0f, 4096);
  for (UInt32 k = 0; k < 4096; ++k) {
    // The sum is formed in double: input + (sin * 0.5 * gain).
    const Float64 s = Float64(reference.samples[k]);
    // The reference was already narrowed to float, so the sum here is rounded at other points than
    // the kernel's and can't match bit for bit. With sums below 0.75 those roundings stay under
    // 1e-7.
    ASSERT_NEAR(out[k], Float64(in[k]) + s, 1e-7) << "sample " << k;
  }
}

TEST(Tone, ZeroFramePassWithToneClearsSilenceAndKeepsState) {
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  std::vector<Float32> in(100, 0.0f), out(100);
  rig.PassMono(in.data(), out.data(), 100);
  const Float64 phase = rig.Kernel(0).Phase();
  const UInt32 ramp = rig.Kernel(0).RampPosition();
  // Gives the pass a valid address even though no frame is read or written.
  Float32 dummy = 0;
  EXPECT_FALSE(rig.Pass({&dummy}, {&dummy}, 0, 1, true));
  EXPECT_EQ(rig.Kernel(0).Phase(), phase);
  EXPECT_EQ(rig.Kernel(0).RampPosition(), ramp);
  EXPECT_EQ(rig.Unit().ToneCounter(), 100u);
  EXPECT_EQ(rig.Tone(), 440.0f);
}

TEST(Tone, ReadsBackAsStored) {
  KernelRig rig(44100.0, 1);
  EXPECT_EQ(rig.Tone(), 0.0f) << "just constructed";
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  EXPECT_EQ(rig.Tone(), 440.0f);
  // No pass is rendered after this write; one would set the frequency back to 0, as the threshold
  // cases show.
  ASSERT_EQ(rig.SetTone(12.5f), noErr);
  EXPECT_EQ(rig.Tone(), 12.5f) << "a frequency below 20 Hz is stored too";
}

}  // namespace
