// The tap sums each input buffer as it is when its own kernel runs, whatever the other
// kernels of the pass write: a host may hand one channel's output buffer to another
// channel as input, write a channel in place with the tone, or lay its buffers over each
// other. Each case runs the kernels one by one against a model that adds the live samples
// at every call (in channel order, from 0.0f, then one Float32 division), and compares
// every tap value bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "KernelRig.h"

namespace {

constexpr UInt32 kFrames = KantorixTapLength(44100);  // one tap block at 44.1 kHz per pass
constexpr size_t kSlot = 2 * kFrames;                 // room for one channel, interleaved by two at most
constexpr size_t kArenaSize = 12 * kSlot;

// Offsets into one arena of samples, so that buffers can share memory.
constexpr size_t Slot(size_t n) { return n * kSlot; }

struct OrderCase {
  const char* name;
  UInt32 stride;
  std::vector<size_t> sources;       // one offset per channel
  std::vector<size_t> destinations;  // one offset per channel
  bool tone;
};

class TapOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(TapOrder, SumsEachBufferAsItsKernelFindsIt) {
  const OrderCase& row = GetParam();
  const UInt32 channels = UInt32(row.sources.size());
  KernelRig rig(44100.0, channels);
  TapRecorder recorder;
  ASSERT_EQ(rig.SetCallback(&TapRecorder::Callback, &recorder), noErr);
  if (row.tone) {
    ASSERT_EQ(rig.SetTone(440.0f), noErr);
  }

  // Values whose sums round differently in another order, a negative zero (0.0f + -0.0f
  // is +0.0f) and a large one next to small ones.
  std::vector<Float32> arena(kArenaSize);
  for (size_t i = 0; i < arena.size(); ++i) {
    const size_t k = i % 7;
    arena[i] = k == 0 ? -0.0f : k == 1 ? 16777216.0f : Float32(std::sin(0.37 * double(i))) * 3.0f;
  }

  for (int pass = 0; pass < 2; ++pass) {
    std::vector<Float32> expected(kFrames, 0.0f);
    UInt32 contributions = 0;
    const Float32* previous = nullptr;
    bool silence = false;
    for (UInt32 c = 0; c < channels; ++c) {
      const Float32* source = arena.data() + row.sources[c];
      Float32* destination = arena.data() + row.destinations[c];
      if (source != previous) {
        ++contributions;
        for (UInt32 i = 0; i < kFrames; ++i) expected[i] += source[size_t(i) * row.stride];
      }
      previous = source;
      rig.Kernel(c).Process(source, destination, kFrames, row.stride, silence);
    }
    for (Float32& v : expected) v /= Float32(contributions);

    ASSERT_EQ(recorder.blocks.size(), size_t(pass + 1)) << row.name << " pass " << pass;
    const std::vector<Float32>& tap = recorder.blocks.back();
    for (UInt32 i = 0; i < kFrames; ++i) {
      ASSERT_EQ(std::bit_cast<UInt32>(tap[i]), std::bit_cast<UInt32>(expected[i]))
          << row.name << " pass " << pass << " frame " << i << ": " << tap[i] << " vs " << expected[i];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, TapOrder,
    testing::Values(
        OrderCase{"Mono", 1, {Slot(0)}, {Slot(1)}, false},
        OrderCase{"MonoInPlace", 1, {Slot(0)}, {Slot(0)}, false},
        OrderCase{"MonoOutputOneFrameIntoInput", 1, {Slot(0)}, {Slot(0) + 1}, false},
        OrderCase{"MonoOffTheVectorBoundaries", 1, {Slot(0) + 3}, {Slot(1) + 5}, false},
        OrderCase{"MonoWithTone", 1, {Slot(0)}, {Slot(1)}, true},
        OrderCase{"DisjointStereo", 1, {Slot(0), Slot(1)}, {Slot(2), Slot(3)}, false},
        OrderCase{"FirstOutputIsSecondInput", 1, {Slot(0), Slot(1)}, {Slot(1), Slot(2)}, false},
        OrderCase{"SecondOutputIsFirstInput", 1, {Slot(0), Slot(1)}, {Slot(2), Slot(0)}, false},
        OrderCase{"LastOutputOverlapsFirstInputByOneFrame",
                  1,
                  {Slot(0), Slot(1), Slot(2)},
                  {Slot(3), Slot(4), Slot(0) + 1},
                  false},
        OrderCase{"EightChannelsLastWritesFirstInput",
                  1,
                  {Slot(0), Slot(1), Slot(2), Slot(3), Slot(4), Slot(5), Slot(6), Slot(7)},
                  {Slot(8), Slot(9), Slot(10), Slot(11), Slot(8) + 7, Slot(9) + 5, Slot(10) + 3, Slot(0)},
                  false},
        OrderCase{
            "MiddleOutputIsFirstInput", 1, {Slot(0), Slot(1), Slot(2)}, {Slot(3), Slot(0), Slot(4)}, false},
        OrderCase{"NineChannelsInPlace",
                  1,
                  {Slot(0), Slot(1), Slot(2), Slot(3), Slot(4), Slot(5), Slot(6), Slot(7), Slot(8)},
                  {Slot(0), Slot(1), Slot(2), Slot(3), Slot(4), Slot(5), Slot(6), Slot(7), Slot(8)},
                  false},
        OrderCase{"FiveChannelsDivide",
                  1,
                  {Slot(0), Slot(1), Slot(2), Slot(3), Slot(4)},
                  {Slot(5), Slot(6), Slot(7), Slot(8), Slot(9)},
                  false},
        OrderCase{
            "SharedThenOverwritten", 1, {Slot(0), Slot(0), Slot(1)}, {Slot(2), Slot(3), Slot(0)}, false},
        OrderCase{"InPlaceStereo", 1, {Slot(0), Slot(1)}, {Slot(0), Slot(1)}, false},
        OrderCase{"InPlaceStereoWithTone", 1, {Slot(0), Slot(1)}, {Slot(0), Slot(1)}, true},
        OrderCase{"FirstOutputIsSecondInputWithTone", 1, {Slot(0), Slot(1)}, {Slot(1), Slot(2)}, true},
        OrderCase{"InterleavedStereo", 2, {Slot(0), Slot(0) + 1}, {Slot(1), Slot(1) + 1}, false},
        OrderCase{"InterleavedInPlace", 2, {Slot(0), Slot(0) + 1}, {Slot(0), Slot(0) + 1}, false},
        OrderCase{"InterleavedSecondChannelFromAnotherBuffer",
                  2,
                  {Slot(0), Slot(2) + 1},
                  {Slot(1), Slot(1) + 1},
                  false},
        OrderCase{"InterleavedInPlaceWithTone", 2, {Slot(0), Slot(0) + 1}, {Slot(0), Slot(0) + 1}, true},
        OrderCase{"InterleavedOutputOneFrameIntoInput",
                  2,
                  {Slot(0), Slot(0) + 1},
                  {Slot(0) + 2, Slot(0) + 3},
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
