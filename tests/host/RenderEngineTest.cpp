// The render engine on its own: every frame of the input reaches the output once, in order,
// however the calls are cut; after the end there is silence; and once running it allocates
// nothing (counted by the allocation counter linked into this test program).
#include "AudioProcessor.h"
#include "DemoPhrase.h"
#include "RenderEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationCounter.h"

namespace {

struct EngineCase {
  const char* name;
  uint32_t channels;
  bool interleaved;
  bool random;
  uint32_t frames;
};

void PrintTo(const EngineCase& c, std::ostream* os) { *os << c.name; }

class RenderEngineCuts : public ::testing::TestWithParam<EngineCase> {};

TEST_P(RenderEngineCuts, RingGetsTheInputInOrder) {
  const EngineCase& c = GetParam();
  AudioClip clip = synthesizeDemoPhrase(8000, c.channels);
  StreamFormat format{8000, c.channels, c.interleaved};
  SampleRing ring(clip.samples.size());
  PassThroughProcessor pass;
  FrameSchedule schedule = c.random ? FrameSchedule::random(9) : FrameSchedule::fixed(c.frames);
  RenderEngine engine(format, schedule, pass, &clip, &ring, RenderEngine::kUnlimited);
  while (!engine.finished()) engine.renderCall();
  std::vector<float> out(clip.samples.size());
  ASSERT_EQ(ring.pop(out.data(), out.size()), out.size()) << c.name;
  EXPECT_TRUE(out == clip.samples) << c.name;
  EXPECT_EQ(engine.framesRendered(), clip.frames) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, RenderEngineCuts,
                         ::testing::Values(EngineCase{"mono_random", 1, false, true, 0},
                                           EngineCase{"stereo_planar_random", 2, false, true, 0},
                                           EngineCase{"stereo_interleaved_random", 2, true, true, 0},
                                           EngineCase{"eight_interleaved_4096", 8, true, false, 4096},
                                           EngineCase{"three_planar_one_frame", 3, false, false, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// JACK hands the engine periods; the engine cuts them by its schedule and fills the rest of
// the last period with silence.
TEST(RenderEngine, SpansAreCutAndEndInSilence) {
  AudioClip clip = synthesizeDemoPhrase(8000, 2);
  StreamFormat format{8000, 2, false};
  PassThroughProcessor pass;
  const uint64_t limit = 1000;
  RenderEngine engine(format, FrameSchedule::random(4), pass, &clip, nullptr, limit);
  std::vector<float> left(256), right(256);
  float* out[2] = {left.data(), right.data()};
  std::vector<float> got;
  for (int period = 0; period < 5; ++period) {
    engine.renderSpan(256, nullptr, out);
    for (int i = 0; i < 256; ++i) got.push_back(left[i]), got.push_back(right[i]);
  }
  ASSERT_TRUE(engine.finished());
  for (uint64_t i = 0; i < 5 * 256; ++i) {
    float wantL = i < limit ? clip.sample(i, 0) : 0.0f, wantR = i < limit ? clip.sample(i, 1) : 0.0f;
    ASSERT_EQ(got[2 * i], wantL) << "frame " << i;
    ASSERT_EQ(got[2 * i + 1], wantR) << "frame " << i;
  }
}

TEST(RenderEngine, RenderCallsAllocateNothing) {
  AudioClip clip = synthesizeDemoPhrase(48000, 2);
  StreamFormat format{48000, 2, true};
  SampleRing ring(clip.samples.size());
  PassThroughProcessor pass;
  RenderEngine engine(format, FrameSchedule::random(2), pass, &clip, &ring, RenderEngine::kUnlimited);
  engine.renderCall();
  kxtest::allocations::StartCounting();
  while (!engine.finished()) engine.renderCall();
  kxtest::allocations::StopCounting();
  EXPECT_EQ(kxtest::allocations::Allocations(), 0);
}

}  // namespace
