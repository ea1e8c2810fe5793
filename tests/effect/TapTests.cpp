// The input tap: averaging of distinct input buffers, block lengths across pass boundaries,
// the hand-off to the callback, Reset and the sample-rate dependence.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "KernelRig.h"

namespace {

// One tap block at 44.1 kHz and at 48 kHz; the table of SampleRates below pins the lengths.
constexpr UInt32 kTap = KantorixTapLength(44100);
constexpr UInt32 kTap48k = KantorixTapLength(48000);

// The tap of one pass through three channels whose kernels get the buffers named by
// `layout` (equal letters: the same buffer). Buffer A holds 1.0, B 0.0, C 4.0.
struct SharedBufferCase {
  const char* layout;
  Float32 expectedTap;
};

class SharedBuffers : public testing::TestWithParam<SharedBufferCase> {};

TEST_P(SharedBuffers, EachDistinctAdjacentBufferCountsOnce) {
  const SharedBufferCase& row = GetParam();
  const UInt32 channels = UInt32(std::string(row.layout).size());
  const UInt32 frames = kTap;  // one whole block at 44.1 kHz
  KernelRig rig(44100.0, channels);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);

  std::vector<Float32> a(frames, 1.0f), b(frames, 0.0f), c(frames, 4.0f);
  std::vector<std::vector<Float32>> out(channels, std::vector<Float32>(frames));
  std::vector<const Float32*> sources;
  std::vector<Float32*> destinations;
  for (UInt32 ch = 0; ch < channels; ++ch) {
    const char name = row.layout[ch];
    sources.push_back(name == 'A' ? a.data() : name == 'B' ? b.data() : c.data());
    destinations.push_back(out[ch].data());
  }
  rig.Pass(sources, destinations, frames);

  ASSERT_EQ(recorder.blocks.size(), 1u) << row.layout;
  for (UInt32 i = 0; i < frames; ++i) {
    ASSERT_EQ(recorder.blocks[0][i], row.expectedTap) << row.layout << " sample " << i;
  }
  for (UInt32 ch = 0; ch < channels; ++ch) {
    EXPECT_EQ(out[ch], std::vector<Float32>(sources[ch], sources[ch] + frames))
        << row.layout << " channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, SharedBuffers,
                         testing::Values(SharedBufferCase{"AB", 0.5f},          // stereo 1.0 / 0.0
                                         SharedBufferCase{"AA", 1.0f},          // one buffer, two channels
                                         SharedBufferCase{"AAB", 0.5f},         // counted once, not 2/3
                                         SharedBufferCase{"ABA", 2.0f / 3.0f},  // not adjacent: counted again
                                         SharedBufferCase{"ACC", 2.5f}, SharedBufferCase{"AAA", 1.0f},
                                         SharedBufferCase{"C", 4.0f}),
                         [](const auto& info) { return std::string(info.param.layout); });

TEST(Tap, InterleavedStereoAveragesBothChannels) {
  const UInt32 frames = kTap;
  KernelRig rig(44100.0, 2);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  std::vector<Float32> in(2 * frames), out(2 * frames, -7.0f);
  for (UInt32 k = 0; k < frames; ++k) {
    in[2 * k] = Float32(k);              // left
    in[2 * k + 1] = -0.5f * Float32(k);  // right
  }
  rig.Pass({in.data(), in.data() + 1}, {out.data(), out.data() + 1}, frames, 2);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  for (UInt32 k = 0; k < frames; ++k) {
    ASSERT_EQ(recorder.blocks[0][k], (Float32(k) + -0.5f * Float32(k)) / 2.0f) << "frame " << k;
  }
  EXPECT_EQ(out, in);  // sample by sample through the stride
}

// Mono at 44.1 kHz from an empty block: when do the callbacks come, and what is left.
struct BlockTimingCase {
  const char* name;
  UInt32 framesPerCall;
  UInt32 calls;
  std::vector<UInt32> blocksAfterCall;  // total callbacks after each call
  UInt32 fillAfterwards;
};

class BlockTiming : public testing::TestWithParam<BlockTimingCase> {};

TEST_P(BlockTiming, BlocksFollowEachOtherAcrossPasses) {
  const BlockTimingCase& row = GetParam();
  KernelRig rig(44100.0, 1);
  ASSERT_EQ(rig.Unit().TapLength(), kTap);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  std::vector<Float32> in(row.framesPerCall), out(row.framesPerCall);
  UInt64 frame = 0;
  for (UInt32 call = 0; call < row.calls; ++call) {
    for (auto& v : in) v = Float32(frame++);  // exact in Float32 for these counts
    rig.PassMono(in.data(), out.data(), row.framesPerCall);
    EXPECT_EQ(recorder.blocks.size(), row.blocksAfterCall[call]) << row.name << " after call " << call + 1;
  }
  EXPECT_EQ(rig.Unit().TapFill(), row.fillAfterwards) << row.name;
  // No overlap and no gap: block b holds frames kTap b ... kTap b + kTap - 1.
  for (size_t b = 0; b < recorder.blocks.size(); ++b) {
    ASSERT_EQ(recorder.blocks[b].size(), kTap) << row.name;
    for (UInt32 i = 0; i < kTap; ++i) {
      ASSERT_EQ(recorder.blocks[b][i], Float32(kTap * b + i))
          << row.name << " block " << b << " sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(CallSizes, BlockTiming,
                         testing::Values(BlockTimingCase{"calls512", 512, 5, {0, 0, 0, 1, 1}, 44 + 512},
                                         BlockTimingCase{"calls512_four", 512, 4, {0, 0, 0, 1}, 44},
                                         BlockTimingCase{"calls4096", 4096, 1, {2}, 88},
                                         BlockTimingCase{"callsOneBlock", kTap, 3, {1, 2, 3}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tap, BlocksStayWholeWhenTheInputMovesBetweenPasses) {
  // A block is placed in its storage to suit the input where it starts; an input that moves
  // to other 32-byte offsets in the middle of a block must not move what was written.
  KernelRig rig(44100.0, 1);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  constexpr UInt32 kCall = 300;
  std::vector<Float32> in(kCall + 8), out(kCall + 8);
  UInt64 frame = 0;
  for (UInt32 call = 0; call < 30; ++call) {
    Float32* at = in.data() + (call * 3) % 8;
    for (UInt32 i = 0; i < kCall; ++i) at[i] = Float32(frame++);
    rig.PassMono(at, call % 2 == 0 ? at : out.data() + call % 5, kCall);
  }
  ASSERT_EQ(recorder.blocks.size(), size_t(30 * kCall / kTap));
  for (size_t b = 0; b < recorder.blocks.size(); ++b)
    for (UInt32 i = 0; i < kTap; ++i)
      ASSERT_EQ(recorder.blocks[b][i], Float32(kTap * b + i)) << "block " << b << " sample " << i;
}

TEST(Tap, FramesOneCallAfterAnotherAtOneFrame) {
  // A block completes on exactly its last frame, even one frame per pass.
  KernelRig rig(44100.0, 1);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  Float32 in = 0.25f, out = 0.0f;
  for (int i = 0; i < 2003; ++i) rig.PassMono(&in, &out, 1);
  EXPECT_TRUE(recorder.blocks.empty());
  rig.PassMono(&in, &out, 1);
  EXPECT_EQ(recorder.blocks.size(), 1u);
}

TEST(Tap, WithoutCallbackOrUserDataBlocksAreDropped) {
  KernelRig rig(44100.0, 1);
  TapRecorder recorder;
  // Callback without user data: not called, and the block position still wraps.
  TapCallback callback = &TapRecorder::Callback;
  ASSERT_EQ(rig.Unit().DispatchSetProperty(kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &callback,
                                           sizeof callback),
            noErr);
  std::vector<Float32> in(3000, 1.0f), out(3000);
  rig.PassMono(in.data(), out.data(), 3000);
  EXPECT_EQ(rig.Unit().TapFill(), 3000u - kTap);
  // Now both set: the next block completes after kTap - 996 further frames, holding the
  // frames taken while the callback was not set.
  void* userData = &recorder;
  ASSERT_EQ(rig.Unit().DispatchSetProperty(kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0,
                                           &userData, sizeof userData),
            noErr);
  std::vector<Float32> two(1008, 2.0f);
  rig.PassMono(two.data(), out.data(), 1008);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0][995], 1.0f);
  EXPECT_EQ(recorder.blocks[0][996], 2.0f);
  EXPECT_EQ(recorder.blocks[0][2003], 2.0f);
  EXPECT_EQ(rig.Unit().TapFill(), 0u);
}

TEST(Tap, CallbackSetWhileBlockPartFilledGetsTheWholeBlock) {
  KernelRig rig(44100.0, 1);
  std::vector<Float32> in(1000), out(1000);
  for (UInt32 i = 0; i < 1000; ++i) in[i] = Float32(i);
  rig.PassMono(in.data(), out.data(), 1000);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  for (UInt32 i = 0; i < 1000; ++i) in[i] = Float32(1000 + i);
  rig.PassMono(in.data(), out.data(), 1000);
  EXPECT_TRUE(recorder.blocks.empty()) << "block not complete yet";
  rig.PassMono(in.data(), out.data(), 1000);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0][0], 0.0f);  // taken before the callback was set
  EXPECT_EQ(recorder.blocks[0][999], 999.0f);
  EXPECT_EQ(recorder.blocks[0][1000], 1000.0f);
}

TEST(Tap, ResetStartsAnEmptyBlockAndAFreshAccumulator) {
  KernelRig rig(44100.0, 2);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  std::vector<Float32> l(1500, 1.0f), r(1500, 3.0f), out0(1500), out1(1500);
  rig.Pass({l.data(), r.data()}, {out0.data(), out1.data()}, 1500);
  EXPECT_EQ(rig.Unit().TapFill(), 1500u);
  EXPECT_TRUE(rig.Unit().HasAccumulator());
  rig.Reset();
  EXPECT_EQ(rig.Unit().TapFill(), 0u);
  EXPECT_FALSE(rig.Unit().HasAccumulator());
  EXPECT_GE(rig.Unit().AccumulatorCapacity(), 4096u) << "storage kept for the next pass";
  // The first block after the reset holds only new frames.
  std::vector<Float32> l2(kTap, 5.0f), r2(kTap, 7.0f), o0(kTap), o1(kTap);
  rig.Pass({l2.data(), r2.data()}, {o0.data(), o1.data()}, kTap);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  for (Float32 v : recorder.blocks[0]) ASSERT_EQ(v, 6.0f);
  EXPECT_TRUE(rig.Unit().HasAccumulator());
}

TEST(Tap, FrameCountChangesBetweenPassesKeepValuesExact) {
  // A longer pass after a shorter one must not see stale sums beyond the shorter length.
  KernelRig rig(44100.0, 2);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  const UInt32 counts[] = {100, 900, 17, 1004, 4096, 1, kTap};
  UInt64 frame = 0;
  std::vector<Float32> expected;
  for (UInt32 frames : counts) {
    std::vector<Float32> l(frames), r(frames), o0(frames), o1(frames);
    for (UInt32 i = 0; i < frames; ++i, ++frame) {
      l[i] = Float32(frame % 1000);
      r[i] = 1.0f;
      expected.push_back((l[i] + r[i]) / 2.0f);
    }
    rig.Pass({l.data(), r.data()}, {o0.data(), o1.data()}, frames);
  }
  std::vector<Float32> got;
  for (auto& b : recorder.blocks) got.insert(got.end(), b.begin(), b.end());
  ASSERT_EQ(got.size(), (expected.size() / kTap) * kTap);
  for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], expected[i]) << "tap sample " << i;
}

// Tap, ramp and hold lengths at the common rates; each is truncated toward zero.
struct RateCase {
  const char* name;
  Float64 sampleRate;
  UInt32 tapLength;   // sampleRate * (1/22 as a double), worked out by hand
  UInt32 rampLength;  // sampleRate / 10
  UInt32 holdLength;  // sampleRate * 0.7
};

class SampleRates : public testing::TestWithParam<RateCase> {};

TEST_P(SampleRates, LengthsFollowTheRate) {
  const RateCase& row = GetParam();
  KernelRig rig(row.sampleRate, 1);
  // Initialize sizes the tap block for the rate (a host need not reset before rendering),
  // and Reset sizes it the same again.
  EXPECT_EQ(rig.Unit().TapLength(), row.tapLength) << row.name;
  rig.Reset();
  EXPECT_EQ(rig.Unit().TapLength(), row.tapLength) << row.name;
  EXPECT_EQ(KantorixTapLength(row.sampleRate), row.tapLength) << row.name << ": the contract's length";
  EXPECT_EQ(rig.Kernel(0).RampLength(), row.rampLength) << row.name;
  EXPECT_EQ(rig.Kernel(0).HoldLength(), row.holdLength) << row.name;

  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  std::vector<Float32> in(row.tapLength + 5, 0.5f), out(row.tapLength + 5);
  rig.PassMono(in.data(), out.data(), UInt32(in.size()) <= 4096 ? UInt32(in.size()) : 4096);
  if (row.tapLength + 5 <= 4096) {
    ASSERT_EQ(recorder.blocks.size(), 1u) << row.name;
    EXPECT_EQ(recorder.blocks[0].size(), row.tapLength) << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleRates,
                         testing::Values(RateCase{"r8000", 8000.0, 363, 800, 5600},
                                         RateCase{"r44100", 44100.0, 2004, 4410, 30869},
                                         RateCase{"r48000", 48000.0, 2181, 4800, 33600},
                                         RateCase{"r96000", 96000.0, 4363, 9600, 67200},
                                         RateCase{"r192000", 192000.0, 8727, 19200, 134400}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Tap, NonFiniteInputPassesThroughUnchanged) {
  KernelRig rig(44100.0, 2);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  const Float32 nan = std::nanf(""), inf = INFINITY;
  std::vector<Float32> l(kTap, nan), r(kTap, -inf), o0(kTap), o1(kTap);
  l[1] = inf;
  r[1] = 1.0f;
  rig.Pass({l.data(), r.data()}, {o0.data(), o1.data()}, kTap);
  EXPECT_TRUE(std::isnan(o0[0]));
  EXPECT_EQ(o0[1], inf);
  EXPECT_EQ(o1[0], -inf);
  EXPECT_EQ(o1[1], 1.0f);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_TRUE(std::isnan(recorder.blocks[0][0]));
  EXPECT_EQ(recorder.blocks[0][1], inf);
}

TEST(Tap, InPlaceWritesNothingAndStillTaps) {
  KernelRig rig(44100.0, 1);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  std::vector<Float32> buffer(kTap);
  std::iota(buffer.begin(), buffer.end(), 0.0f);
  const std::vector<Float32> before = buffer;
  rig.PassMono(buffer.data(), buffer.data(), kTap);
  EXPECT_EQ(buffer, before);
  ASSERT_EQ(recorder.blocks.size(), 1u);
  EXPECT_EQ(recorder.blocks[0], before);
}

TEST(Tap, TwoInstancesNeverShareBlocksOrTones) {
  KernelRig a(44100.0, 1), b(48000.0, 1);
  a.Reset();
  b.Reset();
  TapRecorder ra, rb;
  ASSERT_EQ(a.SetCallback(&TapRecorder::Callback, &ra), noErr);
  ASSERT_EQ(b.SetCallback(&TapRecorder::Callback, &rb), noErr);
  ASSERT_EQ(a.SetTone(440.0f), noErr);
  std::vector<Float32> ina(512, 1.0f), inb(512, -1.0f), outa(512), outb(512);
  for (int pass = 0; pass < 20; ++pass) {
    a.PassMono(ina.data(), outa.data(), 512);
    b.PassMono(inb.data(), outb.data(), 512);
  }
  EXPECT_EQ(a.Tone(), 440.0f);
  EXPECT_EQ(b.Tone(), 0.0f);
  EXPECT_EQ(outb, inb) << "no tone in the other instance";
  EXPECT_NE(outa, ina);
  ASSERT_EQ(ra.blocks.size(), 5u);  // 10240 / kTap
  ASSERT_EQ(rb.blocks.size(), 4u);  // 10240 / kTap48k
  for (auto& block : ra.blocks) {
    EXPECT_EQ(block.size(), kTap);
    for (Float32 v : block) ASSERT_EQ(v, 1.0f) << "the tap carries the input only";
  }
  for (auto& block : rb.blocks) {
    EXPECT_EQ(block.size(), kTap48k);
    for (Float32 v : block) ASSERT_EQ(v, -1.0f);
  }
}

}  // namespace
