// The render path allocates nothing and takes no lock in steady state. This program
// links the counting replacements of the global allocation functions (and, outside
// sanitizer builds, of malloc and pthread_mutex_lock); counting is switched on for the
// render thread only, after a warm-up, while the main thread keeps changing render notifies, callbacks
// and in-place processing underneath it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AllocationCounter.h"
#include "TestHost.h"

using namespace kxtest;
using namespace kxtest::allocations;

namespace {

OSStatus Notify(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32, AudioBufferList*) {
  return noErr;
}

struct Scenario {
  const char* name;
  UInt32 channels;
  bool interleaved;
  bool inPlace;
  bool hostMemory;
  KXEntryKind kind;
};

class SteadyState : public ::testing::TestWithParam<Scenario> {};

TEST_P(SteadyState, RendersNeitherAllocateNorLock) {
  const Scenario s = GetParam();
  ReadyUnit ready(s.channels, s.interleaved, s.inPlace, s.kind);
  ASSERT_EQ(ready.status, noErr);
  ASSERT_EQ(AudioUnitAddRenderNotify(ready.handle, Notify, nullptr), noErr);
  const UInt32 frameCounts[] = {0, 1, 512, 4096, 777, 3};
  // Buffers are made before counting starts: they are the host's business.
  std::vector<std::unique_ptr<HostBuffers>> buffers;
  for (UInt32 frames : frameCounts)
    buffers.push_back(std::make_unique<HostBuffers>(s.channels, s.interleaved, frames, s.hostMemory));

  std::atomic<bool> stop{false};
  std::atomic<int> rendered{0};
  std::atomic<int> failures{0};
  std::atomic<long> allocations{0}, locks{0};
  std::thread renderThread([&] {
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp();
    for (int i = 0; i < 6; ++i)  // warm-up, not counted
      AudioUnitRender(ready.handle, &flags, &ts, 0, frameCounts[i], buffers[i]->List());
    StartCounting();
    for (int pass = 0; pass < 600 && !stop.load(); ++pass) {
      const int i = pass % 6;
      // The unit writes pointers back into lists it filled; give it NULLs again.
      if (!s.hostMemory)
        for (UInt32 b = 0; b < buffers[i]->List()->mNumberBuffers; ++b)
          buffers[i]->List()->mBuffers[b].mData = nullptr;
      flags = 0;
      if (AudioUnitRender(ready.handle, &flags, &ts, 0, frameCounts[i], buffers[i]->List()) != noErr)
        failures.fetch_add(1);
      rendered.fetch_add(1, std::memory_order_release);
    }
    StopCounting();
    allocations.store(Allocations());
    locks.store(Locks());
  });
  // Meanwhile the main thread reconfigures what the render thread reads.
  int changes = 0;
  while (rendered.load(std::memory_order_acquire) < 600 && changes < 2000) {
    AudioUnitAddRenderNotify(ready.handle, Notify, &changes);
    ready.input.Attach(ready.handle);
    // In-place on and off (bypass would reset the kernels, which a host does not do while rendering).
    SetUInt32(ready.handle, kAudioUnitProperty_InPlaceProcessing, changes % 2);
    AudioUnitRemoveRenderNotify(ready.handle, Notify, &changes);
    ++changes;
  }
  stop.store(true);
  renderThread.join();
  EXPECT_EQ(failures.load(), 0) << s.name;
  EXPECT_EQ(allocations.load(), 0) << s.name << ": the render thread allocated";
  if (kCountsMalloc) {
    EXPECT_EQ(locks.load(), 0) << s.name << ": the render thread took a lock";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Render, SteadyState,
    ::testing::Values(Scenario{"mono_separate_inplace_unit", 1, false, true, false, kKXEntryFactory},
                      Scenario{"stereo_separate_copy_host", 2, false, false, true, kKXEntryFactory},
                      Scenario{"eight_interleaved_inplace_unit", 8, true, true, false, kKXEntryFactory},
                      Scenario{"eight_interleaved_copy_host_entry", 8, true, false, true, kKXEntryComponent},
                      Scenario{"stereo_separate_inplace_unit_entry", 2, false, true, false,
                               kKXEntryComponent}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The hooks themselves work: an allocation on a counting thread is seen.
int* volatile gEscape = nullptr;  // keeps the compiler from eliding the allocation
TEST(SteadyState, TheHookSeesAnAllocation) {
  StartCounting();
  gEscape = new int(3);
  StopCounting();
  delete gEscape;
  EXPECT_GE(Allocations(), 1);
}

// ...also inside the shared libraries and the loaded bundle, which is where the render path runs.
TEST(SteadyState, TheHooksSeeAllocationsAndLocksInsideTheLibraries) {
  AudioComponent component = TestEffectComponent();
  ASSERT_NE(component, nullptr);
  const AudioComponentDescription desc = TestEffectDescription();
  StartCounting();
  const UInt32 count = AudioComponentCount(&desc);  // takes the registry's mutex
  CFStringRef name = nullptr;
  AudioComponentCopyName(component, &name);  // makes a new string
  StopCounting();
  CFRelease(name);
  EXPECT_GE(count, 1u);
  EXPECT_GE(Allocations(), 1);
  if (kCountsMalloc) {
    EXPECT_GE(Locks(), 1);
  }
}

}  // namespace
