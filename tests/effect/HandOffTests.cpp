// The two hand-offs between the editor's thread and the render thread: tone writes are never
// lost, and once a clearing write of the callback pointers returns, no call with the old
// pointers runs. Run these under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "KernelRig.h"

namespace {

using Clock = std::chrono::steady_clock;
// Generous: the conditions waited for come within microseconds on an idle machine.
constexpr auto kPatience = std::chrono::seconds(60);

template <class Condition>
bool WaitFor(Condition condition) {
  const auto deadline = Clock::now() + kPatience;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Renders passes of silence on its own thread until stopped, counting passes and the
// non-zero output samples (the tone).
class RenderThread {
 public:
  RenderThread(KernelRig& inRig, UInt32 inFrames) : mRig(inRig), mFrames(inFrames) {
    mThread = std::thread([this] { Run(); });
  }
  ~RenderThread() { Stop(); }
  void Stop() {
    mStop.store(true, std::memory_order_release);
    if (mThread.joinable()) mThread.join();
  }
  UInt64 Passes() const { return mPasses.load(std::memory_order_acquire); }
  UInt64 ToneSamples() const { return mToneSamples.load(std::memory_order_acquire); }

 private:
  void Run() {
    const UInt32 channels = mRig.Channels();
    std::vector<std::vector<Float32>> in(channels, std::vector<Float32>(mFrames, 0.0f));
    std::vector<std::vector<Float32>> out(channels, std::vector<Float32>(mFrames));
    std::vector<const Float32*> sources;
    std::vector<Float32*> destinations;
    for (UInt32 c = 0; c < channels; ++c) {
      sources.push_back(in[c].data());
      destinations.push_back(out[c].data());
    }
    while (!mStop.load(std::memory_order_acquire)) {
      mRig.Pass(sources, destinations, mFrames);
      UInt64 nonZero = 0;
      for (Float32 v : out[0]) nonZero += (v != 0.0f);
      mToneSamples.fetch_add(nonZero, std::memory_order_release);
      mPasses.fetch_add(1, std::memory_order_release);
    }
  }

  KernelRig& mRig;
  UInt32 mFrames;
  std::atomic<bool> mStop{false};
  std::atomic<UInt64> mPasses{0};
  std::atomic<UInt64> mToneSamples{0};
  std::thread mThread;
};

// Each write lands at a random point of some pass, often just before the automatic 0 Hz
// write of a pass whose fade stands at 0. A lost write would read back 0 Hz at once without
// a tone having played.
TEST(ToneHandOff, WriteDuringRenderIsNeverUndoneByTheAutomaticStop) {
  for (UInt32 channels : {1u, 3u}) {
    KernelRig rig(8000.0, channels);
    rig.Reset();
    const UInt32 hold = rig.Kernel(0).HoldLength();  // 5600 samples
    RenderThread render(rig, 64);
    for (int write = 0; write < 200; ++write) {
      const UInt64 before = render.ToneSamples();
      ASSERT_EQ(rig.SetTone(440.0f), noErr);
      ASSERT_TRUE(WaitFor([&] { return rig.Tone() == 0.0f; })) << "the tone never ended";
      const UInt64 played = render.ToneSamples() - before;
      ASSERT_GE(played, hold) << channels << " channels, write " << write << " was lost (played " << played
                              << " samples)";
    }
  }
}

// Rewriting the frequency while a tone plays restarts its timing; the end-of-pass counter
// store must not put the old count back.
TEST(ToneHandOff, WriteDuringRenderRestartsTheCounter) {
  KernelRig rig(8000.0, 2);
  rig.Reset();
  RenderThread render(rig, 64);
  for (int write = 0; write < 300; ++write) {
    const UInt64 passesBefore = render.Passes();
    ASSERT_EQ(rig.SetTone(440.0f + Float32(write % 2)), noErr);
    // Two passes after the write it has taken effect, in its own pass or in the next.
    ASSERT_TRUE(WaitFor([&] { return render.Passes() >= passesBefore + 3; }));
    const UInt32 counter = rig.Unit().ToneCounter();
    const UInt64 passesAfter = render.Passes();
    // At most the passes that began after the write (however slowly this thread ran); a
    // lost reset would leave the count of the earlier writes.
    ASSERT_LE(counter, 64u * (passesAfter - passesBefore + 1)) << "write " << write;
    if ((passesAfter - passesBefore + 1) * 64 < 5600) {
      ASSERT_NE(rig.Tone(), 0.0f) << "write " << write << ": the tone does not fade while rewritten";
    }
  }
}

// The editor's side of the callback: a target that knows whether it is still alive. The
// plain field is what ThreadSanitizer watches: the main thread reads it after the clearing
// write returned, so a late call would race with that read.
struct EditorTarget {
  std::atomic<bool> alive{true};
  std::atomic<bool> inCall{false};
  std::atomic<UInt32> calls{0};
  UInt64 framesSeen = 0;  // plain: written by calls, read by the main thread after clearing
};

std::atomic<UInt32> gCallsOnDeadTargets{0};

std::atomic<Float32> gSink{0};

void EditorCallback(void* inUserData, const float* inSamples, uint32_t inFrames) {
  auto* target = static_cast<EditorTarget*>(inUserData);
  target->inCall.store(true, std::memory_order_release);
  // Work on the samples for a while, as the editor copies them: the clearing write lands
  // in the middle of calls like this one.
  Float32 sum = 0;
  for (int round = 0; round < 64; ++round)
    for (uint32_t i = 0; i < inFrames; ++i) sum += inSamples[i] * Float32(round);
  gSink.store(sum, std::memory_order_relaxed);
  if (!target->alive.load(std::memory_order_acquire))
    gCallsOnDeadTargets.fetch_add(1, std::memory_order_relaxed);
  target->framesSeen += inFrames;
  target->inCall.store(false, std::memory_order_release);
  target->calls.fetch_add(1, std::memory_order_release);
}

struct DetachCase {
  const char* name;
  bool clearCallbackFirst;
};

class CallbackHandOff : public testing::TestWithParam<DetachCase> {};

TEST_P(CallbackHandOff, NoCallWithOldPointersAfterClearingReturns) {
  const DetachCase& row = GetParam();
  gCallsOnDeadTargets.store(0);
  KernelRig rig(8000.0, 2);
  rig.Reset();                                           // blocks of 363 frames: a call every few passes
  RenderThread render(rig, 2048);                        // several blocks, and so calls, per pass
  std::vector<std::unique_ptr<EditorTarget>> graveyard;  // kept allocated: the alive flag stays readable
  for (int attach = 0; attach < 300; ++attach) {
    auto target = std::make_unique<EditorTarget>();
    ASSERT_EQ(rig.SetCallback(&EditorCallback, target.get()), noErr);
    // Mostly while a call is under way, sometimes between calls.
    if (attach % 4 != 3) {
      ASSERT_TRUE(WaitFor([&] { return target->inCall.load(std::memory_order_acquire); }))
          << row.name << " attach " << attach;
    } else {
      ASSERT_TRUE(WaitFor([&] { return target->calls.load(std::memory_order_acquire) >= 1; }))
          << row.name << " attach " << attach;
    }
    const TapCallback noCallback = nullptr;
    void* const noUserData = nullptr;
    if (row.clearCallbackFirst) {
      ASSERT_EQ(rig.Unit().DispatchSetProperty(kKantorixProperty_Callback, kAudioUnitScope_Global, 0,
                                               &noCallback, sizeof noCallback),
                noErr);
    } else {
      ASSERT_EQ(rig.Unit().DispatchSetProperty(kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0,
                                               &noUserData, sizeof noUserData),
                noErr);
    }
    // From here the target may be destroyed.
    const UInt64 frames = target->framesSeen;
    target->alive.store(false, std::memory_order_release);
    EXPECT_EQ(frames % 363, 0u);
    const UInt32 callsAtDeath = target->calls.load(std::memory_order_acquire);
    graveyard.push_back(std::move(target));
    // Clear the other pointer too, as the editor does on close.
    ASSERT_EQ(rig.Unit().DispatchSetProperty(kKantorixProperty_Callback, kAudioUnitScope_Global, 0,
                                             &noCallback, sizeof noCallback),
              noErr);
    ASSERT_EQ(rig.Unit().DispatchSetProperty(kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0,
                                             &noUserData, sizeof noUserData),
              noErr);
    ASSERT_EQ(graveyard.back()->calls.load(std::memory_order_acquire), callsAtDeath) << row.name;
  }
  const UInt64 passes = render.Passes();
  ASSERT_TRUE(WaitFor([&] { return render.Passes() >= passes + 20; }));
  render.Stop();
  EXPECT_EQ(gCallsOnDeadTargets.load(), 0u) << row.name;
  for (auto& target : graveyard) {
    EXPECT_EQ(target->framesSeen % 363, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(DetachOrder, CallbackHandOff,
                         testing::Values(DetachCase{"callback_first", true},
                                         DetachCase{"user_data_first", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A callback may clear the properties itself, on the render thread: the write must not wait
// for the call it is made from.
struct SelfDetaching {
  KantorixUnit* unit = nullptr;
  UInt32 calls = 0;
  OSStatus status = 1;
};

void SelfDetachingCallback(void* inUserData, const float*, uint32_t) {
  // The property set tells the unit's property listeners, under their lock.
  KX_TEST_HARNESS_MAY_BLOCK;
  auto* self = static_cast<SelfDetaching*>(inUserData);
  ++self->calls;
  const TapCallback none = nullptr;
  self->status = self->unit->DispatchSetProperty(kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &none,
                                                 sizeof none);
}

TEST(CallbackHandOffSelf, CallbackClearingItselfDoesNotDeadlock) {
  KernelRig rig(44100.0, 1);
  SelfDetaching self;
  self.unit = &rig.Unit();
  ASSERT_EQ(rig.SetCallback(&SelfDetachingCallback, &self), noErr);
  std::vector<Float32> in(4096 * 2, 0.0f), out(4096 * 2);
  // Two blocks complete in this pass; only the first is delivered.
  std::thread render([&] { rig.PassMono(in.data(), out.data(), 4096); });
  render.join();  // would hang if the write waited for itself
  EXPECT_EQ(self.calls, 1u);
  EXPECT_EQ(self.status, noErr);
  rig.PassMono(in.data(), out.data(), 4096);
  EXPECT_EQ(self.calls, 1u);
}

}  // namespace
