// The unit as a host sees it through AudioToolbox, created through each entry point:
// parameters, properties, saved state, the render path, bypass and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <CoreFoundation/CFHelpers.h>

#include "HostRig.h"
#include "KantorixParameters.h"
#include "StreamFormat.h"
#include "TestHarnessMayBlock.h"

namespace {

// Drives whole units through the AudioToolbox calls a host makes, once for each of two entry
// kinds, then calls the entry points and the unit class directly. HostRig creates and feeds a unit
// in a given HostLayout. TapCounter is registered as the callback with its own address as user
// data, and copies each block it is handed so that tests can count blocks and check samples after
// rendering. The format tests build and dispose of their units by hand. Setup calls are mostly
// asserted, because what follows depends on them and ASSERT leaves the test at once.
struct TapCounter {
  std::vector<std::vector<Float32>> blocks;
  static void Callback(void* inUserData, const float* inSamples, uint32_t inFrames) {
    KX_TEST_HARNESS_MAY_BLOCK;
    static_cast<TapCounter*>(inUserData)->blocks.emplace_back(inSamples, inSamples + inFrames);
  }
};

// Tests on this fixture run once per entry kind; the kind picks both the component and the way
// HostRig opens it.
class UnitThroughEntry : public testing::TestWithParam<KXEntryKind> {
 protected:
  AudioComponent Component() const { return KantorixComponentForTests(GetParam()); }
};

// Labels anything but kKXEntryFactory as component, which is enough for the two kinds the suite is
// instantiated with.
std::string EntryName(const testing::TestParamInfo<KXEntryKind>& info) {
  return info.param == kKXEntryFactory ? "factory" : "component";
}

TEST_P(UnitThroughEntry, ParametersStartAtTheirDefaults) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  // ParameterInfoTable pins the defaults themselves.
  for (AudioUnitParameterID id = 0; id < kKantorixNumberOfParameters; ++id) {
    // No parameter has -1 as its default, so a call that reports success without writing is
    // caught.
    AudioUnitParameterValue value = -1;
    ASSERT_EQ(AudioUnitGetParameter(rig.Unit(), id, kAudioUnitScope_Global, 0, &value), noErr)
        << "parameter " << id;
    EXPECT_EQ(value, KantorixParameterDefault(id)) << "parameter " << id;
  }
}

// One expected AudioUnitParameterInfo. In the unit column 0 is generic, 1 indexed, 2 boolean and 8
// hertz.
struct ParameterRow {
  AudioUnitParameterID id;
  const char* name;
  AudioUnitParameterUnit unit;
  Float32 minValue, maxValue, defaultValue;
};

TEST_P(UnitThroughEntry, ParameterInfoTable) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  const ParameterRow rows[] = {{kParam_DotSize, "Dot Size", 1, 0, 2, 1},
                               {kParam_TraceSpeed, "Trace Speed", 1, 0, 2, 2},
                               {kParam_PitchSmoothing, "Pitch Smoothing", 1, 0, 2, 0},
                               {kParam_RefreshDisplay, "Refresh Display", 1, 0, 2, 0},
                               {kParam_SoundBack, "Sound Back", 2, 0, 1, 0},
                               {kParam_SoundBackDelay, "Sound Back Delay", 0, 0, 100, 10},
                               {kParam_SoundBackThreshold, "Sound Back Threshold", 0, 0, 40, 5},
                               {kParam_ReferencePitch, "Reference Pitch", 8, 420, 460, 440},
                               {kParam_Octave, "Octave", 0, 1, 7, 4}};
  for (const ParameterRow& row : rows) {
    AudioUnitParameterInfo info;
    // The fill makes a field the unit leaves unwritten differ from the row. Zeroed memory would
    // hide a missing 0, such as the minimum of Dot Size.
    std::memset(&info, 0xAB, sizeof info);
    UInt32 size = sizeof info;
    ASSERT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global,
                                   row.id, &info, &size),
              noErr)
        << row.name;
    EXPECT_STREQ(info.name, row.name);
    ASSERT_NE(info.cfNameString, nullptr) << row.name;
    EXPECT_EQ(KXStringFromCF(info.cfNameString), row.name);
    // 0xC8000000 is bits 31, 30 and 27. The bit that would ask the host to release the name is
    // clear, so the test must not release cfNameString.
    EXPECT_EQ(info.flags, 0xC8000000u) << row.name << ": readable, writable, has a name string, not released";
    EXPECT_EQ(info.unit, row.unit) << row.name;
    EXPECT_EQ(info.minValue, row.minValue) << row.name;
    EXPECT_EQ(info.maxValue, row.maxValue) << row.name;
    EXPECT_EQ(info.defaultValue, row.defaultValue) << row.name;
  }
}

TEST_P(UnitThroughEntry, ParameterInfoErrors) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  AudioUnitParameterInfo info{};
  UInt32 size = sizeof info;
  // The unit has nine parameters with ids 0 to 8, so 9 is the first id past the end.
  EXPECT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 9,
                                 &info, &size),
            kAudioUnitErr_InvalidParameter);
  // The size is both input and output of AudioUnitGetProperty, so it is set anew before the next
  // call.
  size = sizeof info;
  EXPECT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Input, 0,
                                 &info, &size),
            kAudioUnitErr_InvalidParameter);
  for (AudioUnitParameterID id : {0u, 4u, 8u}) {
    CFArrayRef strings = nullptr;
    size = sizeof strings;
    // The error differs from the one above: here the parameter exists and the property does not.
    EXPECT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_ParameterValueStrings,
                                   kAudioUnitScope_Global, id, &strings, &size),
              kAudioUnitErr_InvalidProperty)
        << "parameter " << id << " has no value strings";
  }
}

TEST_P(UnitThroughEntry, CustomPropertyInfoAndScopes) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  struct Row {
    AudioUnitPropertyID id;
    UInt32 size;
  };
  // Sizes of a 64-bit process: 8 for a pointer, 4 for a Float32, 16 for an AudioUnitCocoaViewInfo
  // with one URL and one class name.
  for (const Row& row : {Row{kKantorixProperty_Callback, 8}, Row{kKantorixProperty_CallbackUserData, 8},
                         Row{kKantorixProperty_ToneFrequency, 4}, Row{kAudioUnitProperty_CocoaUI, 16},
                         Row{kAudioUnitProperty_IconLocation, 8}}) {
    UInt32 size = 0;
    // 2 converts to true, so for a row expected to be read-only the check also shows that the call
    // wrote the flag.
    Boolean writable = 2;
    ASSERT_EQ(AudioUnitGetPropertyInfo(rig.Unit(), row.id, kAudioUnitScope_Global, 0, &size, &writable),
              noErr)
        << "property " << row.id;
    EXPECT_EQ(size, row.size) << "property " << row.id;
    // The id alone decides the expected flag: from kKantorixFirstCustomProperty upward a property
    // is writable, below it read-only.
    EXPECT_EQ(bool(writable), row.id >= kKantorixFirstCustomProperty) << "property " << row.id;
    // In another scope the unit's own properties are the base's: unknown.
    EXPECT_EQ(AudioUnitGetPropertyInfo(rig.Unit(), row.id, kAudioUnitScope_Output, 0, &size, &writable),
              kAudioUnitErr_InvalidProperty)
        << "property " << row.id << " in the output scope";
  }
}

TEST_P(UnitThroughEntry, CustomPropertiesRefuseOtherSizes) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  TapCounter counter;
  // Valid values go in first, so a refused write that still stored some of its bytes would show in
  // the read-back at the end.
  ASSERT_EQ(rig.SetCallback(&TapCounter::Callback, &counter), noErr);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  // As long as the largest size tried below, so a copy of the stated size stays inside the array.
  const unsigned char junk[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  struct Row {
    AudioUnitPropertyID id;
    UInt32 size;
  };
  // Wrong sizes lie on both sides of the right one: 0, 4 and 16 against 8 for the callback, 4 and
  // 9 against 8 for the user data, 3 and 8 against 4 for the frequency.
  for (const Row& row : {Row{kKantorixProperty_Callback, 4}, Row{kKantorixProperty_Callback, 16},
                         Row{kKantorixProperty_Callback, 0}, Row{kKantorixProperty_CallbackUserData, 4},
                         Row{kKantorixProperty_CallbackUserData, 9}, Row{kKantorixProperty_ToneFrequency, 8},
                         Row{kKantorixProperty_ToneFrequency, 3}}) {
    EXPECT_EQ(AudioUnitSetProperty(rig.Unit(), row.id, kAudioUnitScope_Global, 0, junk, row.size),
              kAudio_ParamError)
        << "property " << row.id << " with " << row.size << " bytes";
  }
  TapCallback callback = nullptr;
  void* userData = nullptr;
  UInt32 size = 8;
  ASSERT_EQ(AudioUnitGetProperty(rig.Unit(), kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &callback,
                                 &size),
            noErr);
  size = 8;
  ASSERT_EQ(AudioUnitGetProperty(rig.Unit(), kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0,
                                 &userData, &size),
            noErr);
  EXPECT_EQ(callback, &TapCounter::Callback);
  EXPECT_EQ(userData, &counter);
  EXPECT_EQ(rig.Tone(), 440.0f);
}

TEST_P(UnitThroughEntry, EditorLocationIsMissingUntilTheEditorShips) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  AudioUnitCocoaViewInfo info{};
  UInt32 size = sizeof info;
  // The property is announced with its 16 bytes in CustomPropertyInfoAndScopes, yet reading it
  // fails, and it must fail before the zeroed structure is changed.
  EXPECT_EQ(
      AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size),
      kAudio_FileNotFoundError);
  EXPECT_EQ(info.mCocoaAUViewBundleLocation, nullptr) << "nothing written";
}

TEST_P(UnitThroughEntry, TailIsSupportedAndZero) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  // Starting at -1 tells a zero written by the unit from an output that was not touched.
  Float64 tail = -1;
  UInt32 size = sizeof tail;
  ASSERT_EQ(
      AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &tail, &size),
      noErr);
  EXPECT_EQ(tail, 0.0);
}

TEST_P(UnitThroughEntry, SavedStateCarriesTheParametersOnly) {
  HostRig rig(Component(), GetParam(), HostLayout{});
  ASSERT_EQ(rig.CreationStatus(), noErr);
  // Both saved values differ from the defaults of 440 and 4, so a restore that merely reset the
  // parameters would fail.
  ASSERT_EQ(AudioUnitSetParameter(rig.Unit(), kParam_ReferencePitch, kAudioUnitScope_Global, 0, 450.0f, 0),
            noErr);
  ASSERT_EQ(AudioUnitSetParameter(rig.Unit(), kParam_Octave, kAudioUnitScope_Global, 0, 6.0f, 0), noErr);
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  ASSERT_EQ(AudioUnitGetProperty(rig.Unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                 &size),
            noErr);
  ASSERT_NE(state, nullptr);
  // After the snapshot each value moves away from it. The tone was 0 when the state was taken and
  // is written only now, so a state that carried it would bring back 0.
  ASSERT_EQ(AudioUnitSetParameter(rig.Unit(), kParam_ReferencePitch, kAudioUnitScope_Global, 0, 430.0f, 0),
            noErr);
  ASSERT_EQ(AudioUnitSetParameter(rig.Unit(), kParam_Octave, kAudioUnitScope_Global, 0, 2.0f, 0), noErr);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  ASSERT_EQ(AudioUnitSetProperty(rig.Unit(), kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                 sizeof state),
            noErr);
  // Reading ClassInfo gave the caller a reference of its own, which is released once the state has
  // been restored.
  CFRelease(state);
  AudioUnitParameterValue pitch = 0, octave = 0;
  ASSERT_EQ(AudioUnitGetParameter(rig.Unit(), kParam_ReferencePitch, kAudioUnitScope_Global, 0, &pitch),
            noErr);
  ASSERT_EQ(AudioUnitGetParameter(rig.Unit(), kParam_Octave, kAudioUnitScope_Global, 0, &octave), noErr);
  EXPECT_EQ(pitch, 450.0f);
  EXPECT_EQ(octave, 6.0f);
  EXPECT_EQ(rig.Tone(), 440.0f) << "the custom properties are not part of the state";
}

// The render path end to end: layouts through the base, tap and tone.
struct RenderCase {
  const char* name;
  UInt32 channels;
  bool interleaved;
  // The tap counts a shared buffer once, so its mean stays 1.0 however many channels read it.
  bool sharedInput;
};

class RenderThroughEntry : public testing::TestWithParam<std::tuple<KXEntryKind, RenderCase>> {};

TEST_P(RenderThroughEntry, PassesThroughTapsAndPlaysTheTone) {
  const auto& [kind, row] = GetParam();
  HostLayout layout;
  layout.channels = row.channels;
  layout.interleaved = row.interleaved;
  layout.sharedInput = row.sharedInput;
  HostRig rig(KantorixComponentForTests(kind), kind, layout);
  ASSERT_EQ(rig.CreationStatus(), noErr) << row.name;
  TapCounter counter;
  ASSERT_EQ(rig.SetCallback(&TapCounter::Callback, &counter), noErr);
  // Channel c holds c + 1 (shared: every channel sees channel 0's 1.0).
  for (UInt32 c = 0; c < row.channels; ++c) {
    for (auto& v : rig.Input()[c]) v = Float32(c + 1);
  }
  // 2048 frames complete one block of 2004 and leave 44 in the next.
  for (int pass = 0; pass < 4; ++pass) ASSERT_EQ(rig.Render(512), noErr) << row.name;
  for (UInt32 c = 0; c < row.channels; ++c) {
    const Float32 expected = row.sharedInput ? 1.0f : Float32(c + 1);
    for (UInt32 k = 0; k < 512; ++k) ASSERT_EQ(rig.Output(c, k), expected) << row.name << " channel " << c;
  }
  ASSERT_EQ(counter.blocks.size(), 1u) << row.name;
  Float32 sum = 0;
  for (UInt32 c = 0; c < row.channels; ++c) sum += Float32(c + 1);
  // The mean of 1 to n: 1.5 for stereo, 36 / 8 = 4.5 for eight channels. These values are exact in
  // Float32, so the tap can be compared with equality.
  const Float32 tap = row.sharedInput ? 1.0f : sum / Float32(row.channels);
  for (Float32 v : counter.blocks[0]) ASSERT_EQ(v, tap) << row.name;

  // The tone reaches every channel; the tap still carries the input only.
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  // The 44 frames left over and these 4096 make 4140: two more blocks, with 132 frames remaining.
  // Block 1 still begins with frames from before the tone. Block 2 lies wholly inside this pass,
  // which is why it is the one checked below.
  ASSERT_EQ(rig.Render(4096), noErr);
  for (UInt32 c = 0; c < row.channels; ++c) {
    const Float32 in = row.sharedInput ? 1.0f : Float32(c + 1);
    // Frame 4000 is late in the fade-in, with gain 4001/4410, so the tone is loud enough to tell
    // from the input.
    EXPECT_NE(rig.Output(c, 4000), in) << row.name << " channel " << c;
    // Subtracting the input leaves the tone plus Float32 rounding. The tolerance has to allow for
    // the eighth channel, which holds 8.0, where neighbouring values lie up to about 9.5e-7 apart.
    EXPECT_NEAR(rig.Output(c, 4000) - in, rig.Output(0, 4000) - 1.0f, 1e-6) << row.name << ": the same tone";
  }
  ASSERT_EQ(counter.blocks.size(), 3u) << row.name;
  for (Float32 v : counter.blocks[2]) ASSERT_EQ(v, tap) << row.name;
}

// Two entry kinds times six layouts give twelve runs. The entry prefix keeps the names unique, as
// in factory_mono and component_mono.
INSTANTIATE_TEST_SUITE_P(Layouts, RenderThroughEntry,
                         testing::Combine(testing::Values(kKXEntryFactory, kKXEntryComponent),
                                          testing::Values(RenderCase{"mono", 1, false, false},
                                                          RenderCase{"stereo", 2, false, false},
                                                          RenderCase{"stereo_interleaved", 2, true, false},
                                                          RenderCase{"stereo_shared_buffer", 2, false, true},
                                                          RenderCase{"eight", 8, false, false},
                                                          RenderCase{"eight_interleaved", 8, true, false})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == kKXEntryFactory ? "factory_"
                                                                                         : "component_") +
                                  std::get<1>(info.param).name;
                         });

TEST_P(UnitThroughEntry, BypassRunsNoKernelAndTurningItOffResets) {
  HostLayout layout;
  layout.channels = 1;
  HostRig rig(Component(), GetParam(), layout);
  ASSERT_EQ(rig.CreationStatus(), noErr);
  TapCounter counter;
  ASSERT_EQ(rig.SetCallback(&TapCounter::Callback, &counter), noErr);
  for (auto& v : rig.Input()[0]) v = 0.25f;
  ASSERT_EQ(rig.Render(1000), noErr);  // 1000 frames in the block
  UInt32 on = 1;
  ASSERT_EQ(
      AudioUnitSetProperty(rig.Unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &on, 4),
      noErr);
  ASSERT_EQ(rig.SetTone(440.0f), noErr);
  // 10000 frames would fill several blocks if the kernels ran. The tone written just before is
  // stored but must stay inaudible.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(rig.Render(1000), noErr);
  EXPECT_TRUE(counter.blocks.empty()) << "no tap blocks while bypassed";
  EXPECT_EQ(rig.Output(0, 999), 0.25f) << "no tone while bypassed";
  EXPECT_EQ(rig.Tone(), 440.0f);
  UInt32 off = 0;
  ASSERT_EQ(
      AudioUnitSetProperty(rig.Unit(), kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &off, 4),
      noErr);
  // The reset dropped the part-filled block: a whole tap block more makes the first block.
  ASSERT_EQ(rig.Render(1004), noErr);
  EXPECT_TRUE(counter.blocks.empty());
  ASSERT_EQ(rig.Render(1000), noErr);
  EXPECT_EQ(counter.blocks.size(), 1u);
  EXPECT_NE(rig.Output(0, 999), 0.25f) << "the tone plays after bypass";
}

TEST_P(UnitThroughEntry, MoreFramesThanTheMaximumAreRefused) {
  HostLayout layout;
  layout.maxFrames = 512;
  HostRig rig(Component(), GetParam(), layout);
  ASSERT_EQ(rig.CreationStatus(), noErr);
  // The maximum itself is still accepted; the limit is crossed at 513.
  EXPECT_EQ(rig.Render(512), noErr);
  // The rig's buffers are sized for 512; the unit must refuse before touching them.
  EXPECT_EQ(rig.Render(513), kAudioUnitErr_TooManyFramesToProcess);
}

struct FormatCase {
  const char* name;
  UInt32 inChannels, outChannels;
};

class BadFormats : public testing::TestWithParam<std::tuple<KXEntryKind, FormatCase>> {};

TEST_P(BadFormats, AreRefused) {
  const auto& [kind, row] = GetParam();
  AudioUnit unit = nullptr;
  // Created without HostRig, so the handle belongs to the test, which has to dispose of it.
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(KantorixComponentForTests(kind), kind, &unit), noErr);
  const AudioStreamBasicDescription in = FloatFormat(44100.0, row.inChannels, false);
  const AudioStreamBasicDescription out = FloatFormat(44100.0, row.outChannels, false);
  const OSStatus inStatus =
      AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in);
  const OSStatus outStatus = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat,
                                                  kAudioUnitScope_Output, 0, &out, sizeof out);
  const OSStatus initStatus = AudioUnitInitialize(unit);
  // Which call refuses is left open: one scope may reject its count, or the mismatch may come out
  // at initialization, when both are known. One error is enough. EXPECT does not leave the test,
  // so the unit is disposed of even on failure.
  EXPECT_TRUE(inStatus != noErr || outStatus != noErr || initStatus != noErr)
      << row.name << ": accepted (" << inStatus << ", " << outStatus << ", " << initStatus << ")";
  AudioComponentInstanceDispose(unit);
}

// Covers zero channels on both sides or on the input alone, and unequal counts in both directions.
INSTANTIATE_TEST_SUITE_P(
    Formats, BadFormats,
    testing::Combine(testing::Values(kKXEntryFactory, kKXEntryComponent),
                     testing::Values(FormatCase{"zero_channels", 0, 0}, FormatCase{"zero_in", 0, 2},
                                     FormatCase{"one_to_two", 1, 2}, FormatCase{"two_to_one", 2, 1},
                                     FormatCase{"eight_to_seven", 8, 7})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param) == kKXEntryFactory ? "factory_" : "component_") +
             std::get<1>(info.param).name;
    });

TEST_P(UnitThroughEntry, FixedPointFormatFailsToRender) {
  AudioUnit unit = nullptr;
  ASSERT_EQ(KXAudioComponentInstanceNewWithEntry(Component(), GetParam(), &unit), noErr);
  AudioStreamBasicDescription f = FloatFormat(44100.0, 1, false);
  // Only the number format changes: signed 8.24 fixed point takes the place of float. Samples
  // remain 32 bits wide, so the byte counts taken over from FloatFormat still hold.
  f.mFormatFlags = kAudioFormatFlagsAudioUnitFixed824 | kAudioFormatFlagIsNonInterleaved;
  f.mBitsPerChannel = 32;
  // Rendering is tried only if both scopes accept the format. A refusal of either already keeps
  // fixed-point samples out, and the test then goes straight to the disposal.
  if (AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f) ==
          noErr &&
      AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f, sizeof f) ==
          noErr) {
    std::vector<SInt32> in(256, 1 << 20), out(256);
    struct Source {
      SInt32* data;
      // A render callback is a plain function pointer, so the sample pointer travels through
      // `ref`. The buffer is pointed at the data, not filled with a copy, so `in` must hold at
      // least the frames asked for, 256 here.
      static OSStatus Proc(void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* io) {
        io->mBuffers[0].mData = static_cast<Source*>(ref)->data;
        io->mBuffers[0].mDataByteSize = frames * 4;
        return noErr;
      }
    } source{in.data()};
    // `source` and `in` live in this block, so rendering has to end before it does; the unit is
    // uninitialized at the bottom of the block.
    AURenderCallbackStruct cb{&Source::Proc, &source};
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                   sizeof cb),
              noErr);
    ASSERT_EQ(AudioUnitInitialize(unit), noErr);
    // One buffer with one channel and 256 samples of four bytes, 1024 bytes in all.
    AudioBufferList list{1, {{1, 256 * 4, out.data()}}};
    AudioTimeStamp ts{};
    ts.mFlags = kAudioTimeStampSampleTimeValid;
    AudioUnitRenderActionFlags flags = 0;
    // Initialization has to succeed with this format; the refusal is expected from the render call
    // itself.
    EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 256, &list), kAudio_UnimplementedError);
    AudioUnitUninitialize(unit);
  }
  AudioComponentInstanceDispose(unit);
}

INSTANTIATE_TEST_SUITE_P(Entries, UnitThroughEntry, testing::Values(kKXEntryFactory, kKXEntryComponent),
                         EntryName);

}  // namespace

#include <AUSDK/AUPlugInDispatch.h>

#include "KantorixEntryPoints.h"
#include "KantorixUnit.h"

namespace {

TEST(EntryPoints, FactoryLookupGivesTheBaseMethods) {
  AudioComponentPlugInInterface* plugIn = KantorixUnitFactory(nullptr);  // the description is not looked at
  ASSERT_NE(plugIn, nullptr);
  // Comparing the two pointers is enough to show that the unit puts no render method of its own in
  // place of the base's.
  EXPECT_EQ(plugIn->Lookup(kAudioUnitRenderSelect), AUBaseLookup::Lookup(kAudioUnitRenderSelect));
  // For these selectors the lookup has no method and must answer null, including for 0 and a
  // negative value.
  for (SInt16 selector : {SInt16(8), SInt16(12), SInt16(13), SInt16(19), SInt16(20), SInt16(0), SInt16(-1)}) {
    EXPECT_EQ(plugIn->Lookup(selector), nullptr) << "selector " << selector;
  }
  // No instance was opened through the interface, so freeing its memory is the whole cleanup.
  std::free(plugIn);
}

TEST(EntryPoints, ComponentEntryRefusesMissingArguments) {
  EXPECT_EQ(KantorixUnitEntry(nullptr, nullptr), kAudio_ParamError);
  ComponentParameters open{};
  open.what = kComponentOpenSelect;
  open.paramSize = 0;  // no instance given
  EXPECT_EQ(KantorixUnitEntry(&open, nullptr), kAudio_ParamError);
  // The parameter block is present this time, so the call gets past the argument check and fails
  // on the missing unit. That gives an error distinct from kAudio_ParamError.
  ComponentParameters render{};
  render.what = kAudioUnitRenderSelect;
  EXPECT_EQ(KantorixUnitEntry(&render, nullptr), badComponentInstance) << "no unit stored";
}

TEST(UnitDirect, VersionTailAndKernels) {
  // No component machinery is involved here, so the test itself makes the PostConstructor and
  // PreDestructor calls that bracket the unit's use.
  KantorixUnit unit(nullptr);
  unit.PostConstructor();
  // Audio Unit versions hold the major number in the upper 16 bits, then one byte each for minor
  // and patch: 0x00020201 is 2.2.1.
  EXPECT_EQ(unit.Version(), 0x00020201);
  EXPECT_TRUE(unit.SupportsTail());
  EXPECT_EQ(unit.TapLength(), 2004u) << "the default format is 44.1 kHz";
  // NewKernel hands ownership to the caller. Being declared after the unit, the kernel is
  // destroyed before it.
  std::unique_ptr<AUKernelBase> kernel(unit.NewKernel());
  EXPECT_NE(dynamic_cast<KantorixUnit::TunerKernel*>(kernel.get()), nullptr);
  unit.PreDestructor();
}

}  // namespace
