// Allocation behaviour, with the program's own operator new and malloc: steady-state renders
// allocate nothing on the render thread, and an open that runs out of memory part-way
// through the unit's construction returns -108 and leaves nothing behind.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "AllocationCounter.h"
#include "HostRig.h"
#include "StreamFormat.h"
#include "KantorixEntryPoints.h"

using namespace kxtest::allocations;

namespace {

// Counts blocks and stores nothing: its callback runs inside the counted renders, where an
// allocation of its own would be charged to the unit.
struct Sink {
  UInt64 blocks = 0;
  static void Callback(void* inUserData, const float*, uint32_t) { ++static_cast<Sink*>(inUserData)->blocks; }
};

struct SteadyCase {
  const char* name;
  KXEntryKind kind;
  UInt32 channels;
  bool interleaved;
};

class SteadyState : public testing::TestWithParam<SteadyCase> {};

// The first render, the setting of the tone and the checks on the results stay outside
// StartCounting and StopCounting, so the count covers the Render loop alone.
TEST_P(SteadyState, RendersAllocateNothing) {
  const SteadyCase& row = GetParam();
  HostLayout layout;
  layout.channels = row.channels;
  layout.interleaved = row.interleaved;
  HostRig rig(KantorixComponentForTests(row.kind), row.kind, layout);
  ASSERT_EQ(rig.CreationStatus(), noErr);
  Sink sink;
  ASSERT_EQ(rig.SetCallback(&Sink::Callback, &sink), noErr);
  // Values cycle through 0 to 1.2 in steps of 0.1, each channel one step ahead of the one before:
  // channel 0 starts 0, 0.1 and channel 1 starts 0.1, 0.2.
  for (UInt32 c = 0; c < row.channels; ++c)
    for (UInt32 k = 0; k < 4096; ++k) rig.Input()[c][k] = 0.1f * Float32((k + c) % 13);
  ASSERT_EQ(rig.Render(512), noErr);  // one pass before counting

  // Frame counts that change between passes, blocks completing, the tone starting, fading
  // out and writing 0 Hz by itself: all on the counted thread.
  const UInt32 counts[] = {512, 17, 4096, 1000, 1, 333, 4096, 64, KantorixTapLength(44100), 4096};
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  StartCounting();
  // The fixed counts add up to 14215 frames, so eight rounds render 113720 frames plus eight tap
  // lengths, a run long enough for the tone to end and for the block count below.
  for (int round = 0; round < 8; ++round) {
    for (UInt32 frames : counts) {
      if (rig.Render(frames) != noErr) {
        // Counting ends before FAIL, whose message allocates and which returns from the test;
        // without this the counter would stay on.
        StopCounting();
        FAIL() << row.name << ": render of " << frames << " frames failed";
      }
    }
  }
  StopCounting();
  EXPECT_EQ(Allocations(), 0) << row.name;
  EXPECT_EQ(rig.Tone(), 0.0f) << row.name << ": the tone has faded within the counted renders";
  EXPECT_GT(sink.blocks, 50u) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Layouts, SteadyState,
                         testing::Values(SteadyCase{"factory_mono", kKXEntryFactory, 1, false},
                                         SteadyCase{"factory_stereo", kKXEntryFactory, 2, false},
                                         SteadyCase{"factory_eight_interleaved", kKXEntryFactory, 8, true},
                                         SteadyCase{"component_stereo", kKXEntryComponent, 2, false},
                                         SteadyCase{"component_stereo_interleaved", kKXEntryComponent, 2,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Component Manager entry, with the open request run under failure injection.
thread_local UInt64 tOpenFailAt = 0;
// Results of the latest open, left by FailingOpenEntry for the test to read; being thread-local,
// they reach it only because the open runs on the test's own thread.
thread_local size_t tLeftBehind = 0;
thread_local bool tOverflow = false;
thread_local bool tStorageSet = false;

// Passes other selectors straight on. For an open it arms the failure, tracks what the real entry
// allocates, then disarms before reading the results, so neither the failure nor the tracking
// reaches beyond the open.
ComponentResult FailingOpenEntry(ComponentParameters* inParams, void* inStorage) {
  if (inParams->what != kComponentOpenSelect) return KantorixUnitEntry(inParams, inStorage);
  auto instance = reinterpret_cast<ComponentInstance>(inParams->params[0]);
  FailNthOperatorNew(tOpenFailAt);
  StartTracking();
  const ComponentResult result = KantorixUnitEntry(inParams, inStorage);
  StopTracking();
  FailNthOperatorNew(0);
  tLeftBehind = TrackedLiveBlocks();
  tOverflow = TrackingOverflowed();
  // Non-null storage means the entry kept a unit in the instance, which a failed open must not do.
  tStorageSet = GetComponentInstanceStorage(instance) != nullptr;
  return result;
}

TEST(OutOfMemory, OpenFailingAnywhereInConstructionReturnsMemFullAndLeavesNothing) {
  AudioComponentDescription d{kAudioUnitType_Effect, FourCC("KtO1"), FourCC("Kntx"), 0, 0};
  AudioComponent component = KXAudioComponentRegisterEntry(&d, CFSTR("Kantorix: KantorixAU (failing)"),
                                                           0x00020201, &FailingOpenEntry);
  ASSERT_NE(component, nullptr);
  // Once without failure: process-wide set-up (the open lock) happens here.
  tOpenFailAt = 0;
  AudioUnit unit = nullptr;
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(component, kKXEntryComponent, &unit), noErr);
  ASSERT_TRUE(tStorageSet);
  ASSERT_EQ(AudioComponentInstanceDispose(unit), noErr);

  UInt64 failures = 0;
  // Moves the failure one allocation later each time until an open succeeds. If construction makes
  // N allocations, opens 1 to N fail, open N+1 succeeds and failures ends as N; the upper limit
  // only keeps the loop finite.
  for (UInt64 failAt = 1; failAt < 10000; ++failAt) {
    tOpenFailAt = failAt;
    unit = nullptr;
    const OSStatus status = KXAudioComponentInstanceNewWithEntry(component, kKXEntryComponent, &unit);
    if (status == noErr) {
      // Also proves that the tracker sees the unit's memory, without which the zero counts of the
      // failed opens would mean nothing.
      EXPECT_EQ(tLeftBehind > 0, true) << "a constructed unit holds memory";
      AudioComponentInstanceDispose(unit);
      break;
    }
    ++failures;
    EXPECT_EQ(status, kAudio_MemFullError) << "allocation " << failAt;
    EXPECT_EQ(tLeftBehind, 0u) << "allocation " << failAt << ": memory left behind";
    // Once the tracker has overflowed, its count of live blocks can't be relied on.
    EXPECT_FALSE(tOverflow);
    EXPECT_FALSE(tStorageSet) << "allocation " << failAt << ": a unit was stored";
  }
  // The component stays registered with the failing entry, so a later open on this thread must
  // find the injection off.
  tOpenFailAt = 0;
  EXPECT_GT(failures, 3u) << "construction allocates several times; each failure point was tried";
  std::printf("open tried with a failure at each of %llu allocations\n", (unsigned long long)failures);
}

}  // namespace
