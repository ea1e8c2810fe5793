// The render path of the effect base: kernels per channel in channel order, strides,
// in-place processing, unit- and host-owned buffers, bypass, reset order, formats.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "TestHost.h"
#include "TestHarnessMayBlock.h"

using namespace kxtest;

namespace {

// One point of the render matrix. The fields vary independently: channel count and layout decide
// how many buffers there are and what stride is used, while inPlace and hostMemory together decide
// whether a kernel's source and destination may be the same memory.
struct RenderCase {
  UInt32 channels;
  bool interleaved;
  UInt32 frames;
  bool inPlace;
  bool hostMemory;
};

// Builds the test name from all five fields, so no two different cases share one, which gtest
// requires. Only letters, digits and underscores are used, for the same reason. For example, {2,
// false, 512, true, false} gives "2ch_separate_512frames_inplace_unitbuffers".
std::string Name(const RenderCase& c) {
  return std::to_string(c.channels) + "ch_" + (c.interleaved ? "interleaved" : "separate") + "_" +
         std::to_string(c.frames) + "frames_" + (c.inPlace ? "inplace" : "copy") + "_" +
         (c.hostMemory ? "hostbuffers" : "unitbuffers");
}

class RenderMatrix : public ::testing::TestWithParam<RenderCase> {};

// Renders three consecutive blocks on one unit and checks each block twice: first through the log,
// for which kernel ran with which pointers, then through the samples that came out. The log checks
// catch a wrong order or address even where the samples would happen to match.
TEST_P(RenderMatrix, KernelsRunInChannelOrderAndOutputEqualsInput) {
  const RenderCase c = GetParam();
  ReadyUnit ready(c.channels, c.interleaved, c.inPlace);
  ASSERT_EQ(ready.status, noErr);
  TestEffectLog* log = ready.Log();
  ASSERT_NE(log, nullptr);

  // Position of the current block in the input stream. It grows by the block length after each
  // pass, so 512-frame blocks start at 0, 512 and 1024, and a block replayed from an earlier pass
  // would not match the expected samples. With 0 frames it stays at 0.
  UInt64 firstFrame = 0;
  for (int pass = 0; pass < 3; ++pass) {
    // Entries are read by channel number below, so the log has to start empty in each pass;
    // otherwise calls[ch] would still describe an earlier block.
    log->Clear();
    // Made anew for each pass because the unit writes its own pointers into a list that came
    // without memory. Reusing that list would turn the next pass into a render into supplied
    // buffers.
    HostBuffers out(c.channels, c.interleaved, c.frames, c.hostMemory);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp(Float64(firstFrame));
    ASSERT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, c.frames, out.List()), noErr) << "pass " << pass;

    // One kernel call per channel is expected even for a block of 0 frames. A wrong count ends the
    // test here, before entries that were not written are examined.
    ASSERT_EQ(log->count.load(), c.channels) << "pass " << pass;
    AudioBufferList* list = out.List();
    for (UInt32 ch = 0; ch < c.channels; ++ch) {
      const TestEffectCall& call = log->calls[ch];
      SCOPED_TRACE("pass " + std::to_string(pass) + " channel " + std::to_string(ch));
      EXPECT_EQ(call.kind, kCallProcess);
      EXPECT_EQ(call.channel, ch);
      EXPECT_EQ(call.frames, c.frames);
      // The stride counts samples, not bytes: 8 interleaved channels give 8, separate buffers give
      // 1.
      EXPECT_EQ(call.stride, c.interleaved ? c.channels : 1);
      // Unit-owned output in place: the kernel reads and writes the same samples.
      if (c.inPlace && !c.hostMemory)
        EXPECT_EQ(call.src, call.dst);
      else
        EXPECT_NE(call.src, call.dst);
      // The destination is the host's buffer (or the one handed back to it).
      const float* expectedDst =
          static_cast<const float*>(list->mBuffers[c.interleaved ? 0 : ch].mData) + (c.interleaved ? ch : 0);
      // Channel 3 is expected at sample 3 of buffer 0 when interleaved, and at sample 0 of buffer
      // 3 when separate.
      EXPECT_EQ(call.dst, expectedDst);
      // The source must be one interleaved buffer too, with neighbouring channels one float apart.
      // The log of channel 0 serves as the base, since the test has no other view of the unit's
      // input memory.
      if (c.interleaved && ch > 0) {
        EXPECT_EQ(static_cast<const float*>(call.src), static_cast<const float*>(log->calls[0].src) + ch);
      }
    }
    const UInt32 stride = c.interleaved ? c.channels : 1;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
      // The 4 is the size of a float sample. 512 frames of 8 interleaved channels make 512 * 4 * 8
      // = 16384 bytes in one buffer; separate channels make 2048 bytes in each. A block of 0
      // frames must report size 0 but still carry a non-null pointer.
      EXPECT_EQ(list->mBuffers[i].mDataByteSize, c.frames * 4 * stride);
      ASSERT_NE(list->mBuffers[i].mData, nullptr);
    }
    // Caps the output at three reported samples per pass, as one misplaced channel could otherwise
    // print thousands of lines. The counter only advances on a mismatch, because the comparison
    // before it short-circuits.
    int mismatches = 0;
    for (UInt32 ch = 0; ch < c.channels; ++ch) {
      const float* base =
          static_cast<const float*>(list->mBuffers[c.interleaved ? 0 : ch].mData) + (c.interleaved ? ch : 0);
      for (UInt32 k = 0; k < c.frames; ++k)
        if (base[std::size_t(k) * stride] != InputSource::Sample(ch, firstFrame + k) && mismatches++ < 3)
          ADD_FAILURE() << "pass " << pass << " channel " << ch << " frame " << k << ": "
                        << base[std::size_t(k) * stride];
    }
    firstFrame += c.frames;
  }
  // One pull per render, whatever the channel count or layout, and also when the block has 0
  // frames.
  EXPECT_EQ(ready.input.pulls, 3u);
}

// The full product of the options: 8 channel counts * 2 layouts * 6 block lengths * 2 processing
// modes * 2 buffer owners = 384 cases. The lengths include an empty block, a single frame and two
// that are not powers of two.
std::vector<RenderCase> AllCases() {
  std::vector<RenderCase> cases;
  for (UInt32 channels = 1; channels <= 8; ++channels)
    for (bool interleaved : {false, true})
      for (UInt32 frames : {0u, 1u, 512u, 4096u, 777u, 1155u})
        for (bool inPlace : {true, false})
          for (bool hostMemory : {false, true})
            cases.push_back({channels, interleaved, frames, inPlace, hostMemory});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Base, RenderMatrix, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<RenderCase>& info) { return Name(info.param); });

// With no kernel running, the samples can reach the output only if the unit passes them on itself.
// In-place processing is off here, and the log is cleared after bypass is set so that only the
// render is counted.
TEST(Render, BypassCopiesInputAndRunsNoKernel) {
  for (bool interleaved : {false, true}) {
    for (bool hostMemory : {false, true}) {
      SCOPED_TRACE(std::string(interleaved ? "interleaved" : "separate") + (hostMemory ? " host" : " unit"));
      ReadyUnit ready(3, interleaved, /*inPlace=*/false);
      ASSERT_EQ(ready.status, noErr);
      ASSERT_EQ(SetUInt32(ready.handle, kAudioUnitProperty_BypassEffect, 1), noErr);
      TestEffectLog* log = ready.Log();
      log->Clear();
      HostBuffers out(3, interleaved, 64, hostMemory);
      AudioUnitRenderActionFlags flags = 0;
      const AudioTimeStamp ts = TimeStamp();
      ASSERT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 64, out.List()), noErr);
      EXPECT_EQ(log->count.load(), 0u) << "a kernel ran while bypassed";
      const UInt32 stride = interleaved ? 3 : 1;
      for (UInt32 ch = 0; ch < 3; ++ch) {
        const float* base = static_cast<const float*>(out.List()->mBuffers[interleaved ? 0 : ch].mData) +
                            (interleaved ? ch : 0);
        for (UInt32 k = 0; k < 64; ++k)
          ASSERT_EQ(base[k * stride], InputSource::Sample(ch, k)) << ch << "/" << k;
      }
    }
  }
}

// The reset belongs to the change from on to off. Setting bypass to 1 a second time must leave the
// log empty, and only the following 0 may add the four reset entries.
TEST(Render, BypassOffWhileInitializedResetsKernelsInChannelOrder) {
  ReadyUnit ready(4, false);
  ASSERT_EQ(ready.status, noErr);
  TestEffectLog* log = ready.Log();
  ASSERT_EQ(SetUInt32(ready.handle, kAudioUnitProperty_BypassEffect, 1), noErr);
  log->Clear();
  ASSERT_EQ(SetUInt32(ready.handle, kAudioUnitProperty_BypassEffect, 1), noErr);
  EXPECT_EQ(log->count.load(), 0u) << "bypass on again must not reset";
  ASSERT_EQ(SetUInt32(ready.handle, kAudioUnitProperty_BypassEffect, 0), noErr);
  ASSERT_EQ(log->count.load(), 4u);
  for (UInt32 ch = 0; ch < 4; ++ch) {
    EXPECT_EQ(log->calls[ch].kind, kCallReset);
    EXPECT_EQ(log->calls[ch].channel, ch);
  }
}

// Uses a bare unit instead of ReadyUnit, since this one must not be initialized when bypass is
// toggled.
TEST(Render, BypassOffWhileUninitializedDoesNotReset) {
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  ASSERT_EQ(SetUInt32(unit, kAudioUnitProperty_BypassEffect, 1), noErr);
  ASSERT_EQ(SetUInt32(unit, kAudioUnitProperty_BypassEffect, 0), noErr);
  EXPECT_EQ(LogOf(unit)->count.load(), 0u);
}

TEST(Render, ResetCallsEveryKernelInChannelOrder) {
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    ReadyUnit ready(6, true, true, kind);
    ASSERT_EQ(ready.status, noErr);
    TestEffectLog* log = ready.Log();
    log->Clear();
    ASSERT_EQ(AudioUnitReset(ready.handle, kAudioUnitScope_Global, 0), noErr);
    ASSERT_EQ(log->count.load(), 6u);
    for (UInt32 ch = 0; ch < 6; ++ch) {
      EXPECT_EQ(log->calls[ch].kind, kCallReset) << "entry " << kind;
      EXPECT_EQ(log->calls[ch].channel, ch) << "entry " << kind;
    }
  }
}

TEST(Render, BothEntryPointsRenderTheSame) {
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    ReadyUnit ready(2, false, false, kind);
    ASSERT_EQ(ready.status, noErr) << "entry " << kind;
    // Confirms that the unit was really opened through the requested entry; without this, both
    // rounds could exercise the same one unnoticed.
    EXPECT_EQ(KXAudioComponentInstanceGetEntryKind(ready.handle), kind);
    HostBuffers out(2, false, 100, true);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp();
    ASSERT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 100, out.List()), noErr) << "entry " << kind;
    EXPECT_EQ(out.data[1][99], InputSource::Sample(1, 99)) << "entry " << kind;
    EXPECT_EQ(ready.Log()->count.load(), 2u) << "entry " << kind;
  }
}

// The refusal comes late: setting the format and initializing both succeed, and the error appears
// only once a render reaches the kernels. It must then be both the return value and the stored
// last render error.
TEST(Render, IntegerFormatsAreAcceptedButTheirKernelsFailWithUnimplemented) {
  for (UInt32 bits : {32u, 16u}) {
    for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
      SCOPED_TRACE(std::to_string(bits) + "-bit, entry " + std::to_string(kind));
      UnitHandle unit;
      ASSERT_EQ(NewTestEffect(unit, kind), noErr);
      ASSERT_EQ(SetFormats(unit, IntegerFormat(2, false, bits)), noErr);
      InputSource input;
      input.channels = 0;  // writes nothing: the kernel refuses before reading
      ASSERT_EQ(input.Attach(unit), noErr);
      ASSERT_EQ(AudioUnitInitialize(unit), noErr);
      HostBuffers out(2, false, 16, true);
      AudioUnitRenderActionFlags flags = 0;
      const AudioTimeStamp ts = TimeStamp();
      EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 16, out.List()), kAudio_UnimplementedError);
      OSStatus last = 0;
      UInt32 size = sizeof last;
      ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, 0,
                                     &last, &size),
                noErr);
      EXPECT_EQ(last, kAudio_UnimplementedError);
    }
  }
}

// The flag travels the whole way: from the input to the kernel call, and from there back to the
// caller's flags.
TEST(Render, SilenceFlagOfTheInputReachesTheKernels) {
  ReadyUnit ready(2, false);
  ASSERT_EQ(ready.status, noErr);
  ready.input.silent = true;
  TestEffectLog* log = ready.Log();
  log->Clear();
  HostBuffers out(2, false, 8, true);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  ASSERT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 8, out.List()), noErr);
  ASSERT_EQ(log->count.load(), 2u);
  EXPECT_TRUE(log->calls[0].silenceIn);
  EXPECT_TRUE(flags & kAudioUnitRenderAction_OutputIsSilence);
}

TEST(Render, InputErrorIsTheRenderStatus) {
  ReadyUnit ready(1, false);
  ASSERT_EQ(ready.status, noErr);
  ready.input.status = -1234;
  HostBuffers out(1, false, 8, true);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  EXPECT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 8, out.List()), -1234);
}

// The source is a complete unit with its own input, so a render of the second unit has to pull
// through both. It is declared first and therefore destroyed last, after the unit connected to it.
TEST(Render, ConnectionPullsFromTheSourceUnit) {
  ReadyUnit source(2, false, false);
  ASSERT_EQ(source.status, noErr);
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  ASSERT_EQ(SetFormats(unit, FloatFormat(2, false)), noErr);
  AudioUnitConnection connection{source.handle, 0, 0};
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_MakeConnection, kAudioUnitScope_Input, 0,
                                 &connection, sizeof connection),
            noErr);
  ASSERT_EQ(AudioUnitInitialize(unit), noErr);
  HostBuffers out(2, false, 32, true);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  ASSERT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 32, out.List()), noErr);
  EXPECT_EQ(out.data[1][31], InputSource::Sample(1, 31));
  EXPECT_EQ(source.input.pulls, 1u);
}

TEST(Render, RenderNotifyIsCalledBeforeAndAfterAndCanBeRemoved) {
  ReadyUnit ready(1, false);
  ASSERT_EQ(ready.status, noErr);
  struct Seen {
    std::vector<AudioUnitRenderActionFlags> flags;
  } seen;
  // Captures nothing, so it converts to the plain function pointer the API takes; the recorded
  // flags are reached through refCon.
  auto notify = [](void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32,
                   AudioBufferList*) -> OSStatus {
    KX_TEST_HARNESS_MAY_BLOCK;
    static_cast<Seen*>(refCon)->flags.push_back(*flags);
    return noErr;
  };
  ASSERT_EQ(AudioUnitAddRenderNotify(ready.handle, notify, &seen), noErr);
  HostBuffers out(1, false, 8, true);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  ASSERT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 8, out.List()), noErr);
  ASSERT_EQ(seen.flags.size(), 2u);
  EXPECT_TRUE(seen.flags[0] & kAudioUnitRenderAction_PreRender);
  EXPECT_TRUE(seen.flags[1] & kAudioUnitRenderAction_PostRender);
  // Removal matches on the function and refCon together, so both must be the values given when
  // adding. The second render then leaves the count at 2.
  ASSERT_EQ(AudioUnitRemoveRenderNotify(ready.handle, notify, &seen), noErr);
  ASSERT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 8, out.List()), noErr);
  EXPECT_EQ(seen.flags.size(), 2u);
}

TEST(Render, AFailedInitializeLeavesTheUnitUninitialized) {
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    UnitHandle unit;
    ASSERT_EQ(NewTestEffect(unit, kind), noErr);
    ASSERT_EQ(SetFormats(unit, FloatFormat(3, false)), noErr);
    InputSource input;
    input.channels = 3;
    ASSERT_EQ(input.Attach(unit), noErr);
    ASSERT_EQ(SetUInt32(unit, kTestEffectProperty_Plain, kPlainFailKernels), noErr);
    EXPECT_EQ(AudioUnitInitialize(unit), kAudio_MemFullError) << "entry " << kind;
    HostBuffers out(3, false, 8, true);
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp();
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 8, out.List()), kAudioUnitErr_Uninitialized);
    // A two-channel format is written purely as a probe: success shows that the failed initialize
    // did not leave the formats locked.
    const AudioStreamBasicDescription f = FloatFormat(2, false);
    EXPECT_EQ(
        AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f),
        noErr)
        << "formats stay writable";
    // Undoes the probe, as the input and the output buffers are still set up for three channels.
    // With the forced failure also switched off, the same unit must initialize and render.
    ASSERT_EQ(SetFormats(unit, FloatFormat(3, false)), noErr);
    ASSERT_EQ(SetUInt32(unit, kTestEffectProperty_Plain, 0), noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 8, out.List()), noErr);
  }
}

TEST(Render, UninitializeDestroysKernelsAndRenderIsRefused) {
  ReadyUnit ready(2, false);
  ASSERT_EQ(ready.status, noErr);
  ASSERT_EQ(AudioUnitUninitialize(ready.handle), noErr);
  HostBuffers out(2, false, 8, true);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  EXPECT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 8, out.List()), kAudioUnitErr_Uninitialized);
  // The log is still reachable after uninitialize. Clearing it here means that any entry found
  // below must come from the reset, which succeeds but has no kernel to call.
  ready.Log()->Clear();
  EXPECT_EQ(AudioUnitReset(ready.handle, kAudioUnitScope_Global, 0), noErr);
  EXPECT_EQ(ready.Log()->count.load(), 0u) << "no kernels after uninitialize";
}

}  // namespace
