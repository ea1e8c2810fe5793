// Properties, parameters, saved state, listeners, entry points and bad input of the base.
#include <gtest/gtest.h>

#include <CoreFoundation/CFHelpers.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestHost.h"

using namespace kxtest;

namespace {

// ComponentBase::EInstanceType values as the test effect reports them.
constexpr UInt32 ComponentKindAudioComponent = 0, ComponentKindManager = 1;

// Reads element 0 and ignores the status. A failed read normally leaves the zero-filled
// description, so callers that compare two results see zeros rather than stack garbage.
AudioStreamBasicDescription GetFormat(AudioUnit unit, AudioUnitScope scope) {
  AudioStreamBasicDescription f{};
  UInt32 size = sizeof f;
  AudioUnitGetProperty(unit, kAudioUnitProperty_StreamFormat, scope, 0, &f, &size);
  return f;
}

// Starts from -1, so a call that reports success without writing shows up in the caller's
// comparison. EXPECT is used because gtest's ASSERT macros return without a value and cannot stand
// in a function that returns one.
Float32 Param(AudioUnit unit, AudioUnitParameterID id) {
  Float32 value = -1;
  EXPECT_EQ(AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &value), noErr);
  return value;
}

// ---- Bad input: each row is refused with its status and leaves the unit unchanged ----

struct BadInput {
  const char* name;
  // Makes one call on a newly created, uninitialized unit and returns its status for comparison
  // with the expected one.
  std::function<OSStatus(AudioUnit)> call;
  OSStatus expected;
};

// Each row runs against a unit of its own, so a row cannot pass or fail because of what an earlier
// one left behind. Besides the status, the loop compares both stream formats, parameter 0 and the
// maximum frames per slice, which catches a setter that stores first and validates afterwards.
TEST(BadInput, RefusedWithTheApiStatusAndNothingChanges) {
  const Float64 nan = std::numeric_limits<Float64>::quiet_NaN();
  const Float64 inf = std::numeric_limits<Float64>::infinity();
  // Returns a callable for the table. Rate and scope are captured by value because the inner
  // lambda runs long after this outer call has returned.
  auto setRate = [](Float64 rate, AudioUnitScope scope) {
    return [rate, scope](AudioUnit u) {
      return AudioUnitSetProperty(u, kAudioUnitProperty_SampleRate, scope, 0, &rate, sizeof rate);
    };
  };
  // Starts from a description the unit accepts and lets the row alter just the fields it is about,
  // so the refusal can be put down to that edit. The row's edit is applied to a new description on
  // each call.
  auto setFormat = [](std::function<void(AudioStreamBasicDescription&)> edit) {
    return [edit](AudioUnit u) {
      AudioStreamBasicDescription f = FloatFormat(2, false);
      edit(f);
      return AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f, sizeof f);
    };
  };
  const BadInput rows[] = {
      {"sample rate 0", setRate(0, kAudioUnitScope_Output), kAudioUnitErr_InvalidPropertyValue},
      {"sample rate negative", setRate(-44100, kAudioUnitScope_Input), kAudioUnitErr_InvalidPropertyValue},
      {"sample rate NaN", setRate(nan, kAudioUnitScope_Output), kAudioUnitErr_InvalidPropertyValue},
      {"sample rate infinite", setRate(inf, kAudioUnitScope_Output), kAudioUnitErr_InvalidPropertyValue},
      {"sample rate 10 MHz", setRate(10e6, kAudioUnitScope_Output), kAudioUnitErr_InvalidPropertyValue},
      {"sample rate 10 MHz, global", setRate(10e6, kAudioUnitScope_Global),
       kAudioUnitErr_InvalidPropertyValue},
      {"format rate 0", setFormat([](auto& f) { f.mSampleRate = 0; }), kAudioUnitErr_FormatNotSupported},
      {"format rate NaN", setFormat([&](auto& f) { f.mSampleRate = nan; }), kAudioUnitErr_FormatNotSupported},
      {"format rate 10 MHz", setFormat([](auto& f) { f.mSampleRate = 10e6; }),
       kAudioUnitErr_FormatNotSupported},
      {"format 0 channels", setFormat([](auto& f) { f.mChannelsPerFrame = 0; }),
       kAudioUnitErr_FormatNotSupported},
      {"format 65 channels", setFormat([](auto& f) { f.mChannelsPerFrame = 65; }),
       kAudioUnitErr_FormatNotSupported},
      {"format not PCM", setFormat([](auto& f) { f.mFormatID = 0x61616320; }),
       kAudioUnitErr_FormatNotSupported},
      {"format 64-bit float", setFormat([](auto& f) {
         // All three fields move together: 64 bits are 8 bytes, so the sizes still agree with each
         // other and the sample width is what gets refused.
         f.mBitsPerChannel = 64;
         f.mBytesPerFrame = f.mBytesPerPacket = 8;
       }),
       kAudioUnitErr_FormatNotSupported},
      {"format bytes per frame wrong", setFormat([](auto& f) { f.mBytesPerFrame = 8; }),
       kAudioUnitErr_FormatNotSupported},
      {"format big-endian", setFormat([](auto& f) { f.mFormatFlags |= kAudioFormatFlagIsBigEndian; }),
       kAudioUnitErr_FormatNotSupported},
      {"format 2 frames per packet", setFormat([](auto& f) { f.mFramesPerPacket = 2; }),
       kAudioUnitErr_FormatNotSupported},
      {"format, size too small",
       [](AudioUnit u) {
         // The description itself is valid; only the size passed is one byte short. That separates
         // a wrong size, kAudio_ParamError, from a wrong content,
         // kAudioUnitErr_FormatNotSupported.
         AudioStreamBasicDescription f = FloatFormat(1, false);
         return AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f,
                                     sizeof f - 1);
       },
       kAudio_ParamError},
      {"format in global scope",
       [](AudioUnit u) {
         AudioStreamBasicDescription f = FloatFormat(1, false);
         return AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Global, 0, &f,
                                     sizeof f);
       },
       kAudioUnitErr_InvalidScope},
      {"format on element 1",
       [](AudioUnit u) {
         AudioStreamBasicDescription f = FloatFormat(1, false);
         return AudioUnitSetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 1, &f,
                                     sizeof f);
       },
       kAudioUnitErr_InvalidElement},
      {"unknown scope 9",
       [](AudioUnit u) { return SetUInt32(u, kAudioUnitProperty_MaximumFramesPerSlice, 512, 9); },
       kAudioUnitErr_InvalidScope},
      {"max frames 0", [](AudioUnit u) { return SetUInt32(u, kAudioUnitProperty_MaximumFramesPerSlice, 0); },
       kAudioUnitErr_InvalidPropertyValue},
      {"max frames absurd",
       [](AudioUnit u) { return SetUInt32(u, kAudioUnitProperty_MaximumFramesPerSlice, 1u << 30); },
       kAudioUnitErr_InvalidPropertyValue},
      {"max frames, 2 bytes",
       [](AudioUnit u) {
         // 512 would be an acceptable value, so the 2-byte size alone has to cause the refusal.
         UInt16 v = 512;
         return AudioUnitSetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                     &v, 2);
       },
       kAudio_ParamError},
      {"bypass, 8 bytes",
       [](AudioUnit u) {
         // Too much data is refused like too little: the property takes exactly a UInt32, and the
         // upper four bytes are not silently dropped.
         UInt64 v = 1;
         return AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, &v, 8);
       },
       kAudio_ParamError},
      {"bypass in input scope",
       [](AudioUnit u) { return SetUInt32(u, kAudioUnitProperty_BypassEffect, 1, kAudioUnitScope_Input); },
       kAudioUnitErr_InvalidScope},
      {"set property, NULL data",
       [](AudioUnit u) {
         return AudioUnitSetProperty(u, kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, 0, nullptr,
                                     4);
       },
       kAudio_ParamError},
      {"unknown property", [](AudioUnit u) { return SetUInt32(u, 777, 1); }, kAudioUnitErr_InvalidProperty},
      {"read-only latency",
       [](AudioUnit u) {
         // Scope, element and size are all right here, which leaves the missing write access as
         // the one reason to refuse.
         Float64 v = 1;
         return AudioUnitSetProperty(u, kAudioUnitProperty_Latency, kAudioUnitScope_Global, 0, &v, sizeof v);
       },
       kAudioUnitErr_PropertyNotWritable},
      {"get property, NULL size",
       [](AudioUnit u) {
         UInt32 v;
         return AudioUnitGetProperty(u, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                     &v, nullptr);
       },
       kAudio_ParamError},
      {"get property, too little room",
       [](AudioUnit u) {
         AudioStreamBasicDescription f{};
         // 8 bytes hold only the sample rate of the 40-byte description. The getter has to refuse
         // instead of handing back a truncated structure.
         UInt32 size = 8;
         return AudioUnitGetProperty(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &f,
                                     &size);
       },
       kAudio_ParamError},
      {"get unknown property",
       [](AudioUnit u) {
         UInt32 v, size = 4;
         return AudioUnitGetProperty(u, 4242, kAudioUnitScope_Global, 0, &v, &size);
       },
       kAudioUnitErr_InvalidProperty},
      {"property info, bad element",
       [](AudioUnit u) {
         // May stay unset, since the call is expected to fail on the element before the size is of
         // use; the writable flag is optional and passed as null.
         UInt32 size;
         return AudioUnitGetPropertyInfo(u, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 3, &size,
                                         nullptr);
       },
       kAudioUnitErr_InvalidElement},
      {"render callback on element 1",
       [](AudioUnit u) {
         AURenderCallbackStruct cb{InputSource::Callback, nullptr};
         return AudioUnitSetProperty(u, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1, &cb,
                                     sizeof cb);
       },
       kAudioUnitErr_InvalidElement},
      {"unknown parameter",
       [](AudioUnit u) { return AudioUnitSetParameter(u, 5, kAudioUnitScope_Global, 0, 1, 0); },
       kAudioUnitErr_InvalidParameter},
      {"parameter NaN",
       [](AudioUnit u) {
         return AudioUnitSetParameter(u, 0, kAudioUnitScope_Global, 0,
                                      std::numeric_limits<Float32>::quiet_NaN(), 0);
       },
       kAudio_ParamError},
      {"parameter, bad scope", [](AudioUnit u) { return AudioUnitSetParameter(u, 0, 12, 0, 1, 0); },
       kAudioUnitErr_InvalidScope},
      {"parameter, bad element",
       [](AudioUnit u) { return AudioUnitSetParameter(u, 0, kAudioUnitScope_Global, 4, 1, 0); },
       kAudioUnitErr_InvalidElement},
      {"get parameter, NULL value",
       [](AudioUnit u) { return AudioUnitGetParameter(u, 0, kAudioUnitScope_Global, 0, nullptr); },
       kAudio_ParamError},
      {"restore NULL state",
       [](AudioUnit u) {
         // The property's value is the reference itself, so the data pointer and the size are
         // valid and only the reference stored there is null. This is a different case from the
         // row that passes null data, though both give kAudio_ParamError.
         CFPropertyListRef state = nullptr;
         return AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                     sizeof state);
       },
       kAudio_ParamError},
      {"restore a string as state",
       [](AudioUnit u) {
         // A string is a legal property list, so the type check for a dictionary has to catch it.
         // The CFSTR constant needs no release.
         CFPropertyListRef state = CFSTR("not a dictionary");
         return AudioUnitSetProperty(u, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                     sizeof state);
       },
       kAudioUnitErr_InvalidPropertyValue},
      {"render before initialize",
       [](AudioUnit u) {
         // Buffers, time stamp and frame count are all usable, so the missing AudioUnitInitialize
         // is what the status reports.
         HostBuffers out(2, false, 8, true);
         AudioUnitRenderActionFlags flags = 0;
         const AudioTimeStamp ts = TimeStamp();
         return AudioUnitRender(u, &flags, &ts, 0, 8, out.List());
       },
       kAudioUnitErr_Uninitialized},
      {"NULL unit", [](AudioUnit) { return AudioUnitInitialize(nullptr); }, kAudio_ParamError},
  };
  for (const BadInput& row : rows) {
    UnitHandle unit;
    ASSERT_EQ(NewTestEffect(unit), noErr);
    // Taken before the row's call, for both scopes: a bad input format must not leak into the
    // output side either.
    const AudioStreamBasicDescription inBefore = GetFormat(unit, kAudioUnitScope_Input);
    const AudioStreamBasicDescription outBefore = GetFormat(unit, kAudioUnitScope_Output);
    // EXPECT rather than ASSERT, so one failing row still gets its state checks and the remaining
    // rows run too.
    EXPECT_EQ(row.call(unit), row.expected) << row.name;
    const AudioStreamBasicDescription inAfter = GetFormat(unit, kAudioUnitScope_Input);
    const AudioStreamBasicDescription outAfter = GetFormat(unit, kAudioUnitScope_Output);
    // Comparing bytes is exact here because the description is ten 32-bit words' worth of fields
    // with no padding; it would also notice a NaN rate, which never compares equal as a number.
    EXPECT_EQ(std::memcmp(&inBefore, &inAfter, sizeof inBefore), 0) << row.name;
    EXPECT_EQ(std::memcmp(&outBefore, &outAfter, sizeof outBefore), 0) << row.name;
    // 1.0 is what parameter 0 holds in a new unit. The parameter rows try to write 1 or NaN, so in
    // this table the NaN row is the one this check can catch.
    EXPECT_EQ(Param(unit, 0), 1.0f) << row.name;
    UInt32 maxFrames = 0, size = 4;
    AudioUnitGetProperty(unit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                         &maxFrames, &size);
    EXPECT_EQ(maxFrames, 4096u) << row.name << ": the default maximum frames per slice";
  }
}

// One render call whose buffer list or frame count does not fit a ready two-channel unit.
struct BadRender {
  const char* name;
  // Applied last, after the list has been made correct for the row's frame count, so it introduces
  // the single mismatch.
  std::function<void(AudioBufferList*)> edit;
  UInt32 frames;
  OSStatus expected;
};

// A refusal has to come before any work: besides the status, the test checks that no kernel ran
// and no input was pulled. The frame row uses 4097, one more than the default maximum of 4096.
TEST(BadInput, RenderArgumentsThatDoNotMatchTheFormatAreRefused) {
  const BadRender rows[] = {
      {"more frames than the maximum", [](AudioBufferList*) {}, 4097, kAudioUnitErr_TooManyFramesToProcess},
      {"one buffer too few", [](AudioBufferList* l) { l->mNumberBuffers = 1; }, 64, kAudio_ParamError},
      {"one buffer too many", [](AudioBufferList* l) { l->mNumberBuffers = 3; }, 64, kAudio_ParamError},
      {"byte size too small", [](AudioBufferList* l) { l->mBuffers[1].mDataByteSize = 4; }, 64,
       kAudio_ParamError},
      {"channels per buffer wrong", [](AudioBufferList* l) { l->mBuffers[0].mNumberChannels = 2; }, 64,
       kAudio_ParamError},
  };
  for (const BadRender& row : rows) {
    ReadyUnit ready(2, false);
    ASSERT_EQ(ready.status, noErr);
    // Room for 4097 frames in every row, so the row above the maximum has real memory behind it
    // and nothing but the limit can refuse it.
    HostBuffers out(2, false, 4097, true);
    // Shrinks the stated sizes to the row's frames at 4 bytes per sample: 64 frames give 256
    // bytes, 4097 give 16388. Without this, the "byte size too small" row would differ from the
    // others in more than the one buffer it edits.
    for (UInt32 i = 0; i < 2; ++i) out.List()->mBuffers[i].mDataByteSize = row.frames * 4;
    // Done before the edit, which calls List() afresh, because growing the storage may move it.
    out.listStorage.resize(KXAudioBufferListSize(3));  // room for the "too many" row
    row.edit(out.List());
    // Clears what was logged earlier, so the count below belongs to this render alone.
    ready.Log()->Clear();
    AudioUnitRenderActionFlags flags = 0;
    const AudioTimeStamp ts = TimeStamp();
    EXPECT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, row.frames, out.List()), row.expected)
        << row.name;
    EXPECT_EQ(ready.Log()->count.load(), 0u) << row.name << ": a kernel ran";
    EXPECT_EQ(ready.input.pulls, 0u) << row.name << ": input was pulled";
  }
  // The null list and the wrong bus get a new unit of their own, as they need no edited list.
  ReadyUnit ready(2, false);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  EXPECT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 0, 8, nullptr), kAudio_ParamError)
      << "NULL buffer list";
  HostBuffers out(2, false, 8, true);
  EXPECT_EQ(AudioUnitRender(ready.handle, &flags, &ts, 1, 8, out.List()), kAudioUnitErr_InvalidElement)
      << "bus 1";
}

// Each format is valid by itself and each set succeeds; only the pair, two channels in and one
// out, is refused. The check has to wait for AudioUnitInitialize because a host sets the two
// scopes one after the other and passes through unequal counts on the way.
TEST(Formats, UnequalChannelCountsAreRefusedAtInitialize) {
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  const AudioStreamBasicDescription in = FloatFormat(2, false), out = FloatFormat(1, false);
  ASSERT_EQ(
      AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &in, sizeof in),
      noErr);
  ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &out,
                                 sizeof out),
            noErr);
  EXPECT_EQ(AudioUnitInitialize(unit), kAudioUnitErr_FormatNotSupported);
  // One channel, matching the output format, so the render below is refused for the failed
  // initialization and not for its buffers.
  HostBuffers buffers(1, false, 8, true);
  AudioUnitRenderActionFlags flags = 0;
  const AudioTimeStamp ts = TimeStamp();
  EXPECT_EQ(AudioUnitRender(unit, &flags, &ts, 0, 8, buffers.List()), kAudioUnitErr_Uninitialized);
}

// The accepted end of the range: 1 MHz passes here, while 10 MHz is refused in the bad input
// table. A rate set in the global scope must also reach the input stream format, not just be
// echoed by the global getter.
TEST(Formats, SampleRatesAcrossTheRangeAreAcceptedAndReadInTheGlobalScope) {
  for (Float64 rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0, 1000000.0}) {
    UnitHandle unit;
    ASSERT_EQ(NewTestEffect(unit), noErr);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &rate,
                                   sizeof rate),
              noErr)
        << rate;
    // Starts at 0, a rate the unit refuses, so a getter that wrote nothing could not match.
    Float64 read = 0;
    UInt32 size = sizeof read;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAudioUnitProperty_SampleRate, kAudioUnitScope_Global, 0, &read, &size),
        noErr);
    EXPECT_EQ(read, rate);
    EXPECT_EQ(GetFormat(unit, kAudioUnitScope_Input).mSampleRate, rate);
  }
}

// Initialization fixes these values, and the two properties refuse with different statuses: the
// format reports that it is not writable, the maximum frame count that the unit is initialized.
TEST(Formats, FormatsAndMaximumFramesAreFixedWhileInitialized) {
  ReadyUnit ready(2, false);
  ASSERT_EQ(ready.status, noErr);
  // Four channels differ from the current two, so the channel count read at the end shows whether
  // the refused format was stored after all.
  const AudioStreamBasicDescription f = FloatFormat(4, false);
  EXPECT_EQ(AudioUnitSetProperty(ready.handle, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &f,
                                 sizeof f),
            kAudioUnitErr_PropertyNotWritable);
  EXPECT_EQ(SetUInt32(ready.handle, kAudioUnitProperty_MaximumFramesPerSlice, 256),
            kAudioUnitErr_Initialized);
  EXPECT_EQ(GetFormat(ready.handle, kAudioUnitScope_Input).mChannelsPerFrame, 2u);
}

// ---- Property listeners ----

TEST(PropertyListeners, ToldAfterASuccessfulPublicSetOnly) {
  // Both ways of creating a unit go through the same steps, since each has its own dispatch
  // between the API call and the unit.
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    UnitHandle unit;
    ASSERT_EQ(NewTestEffect(unit, kind), noErr);
    struct Seen {
      int calls = 0;
      AudioUnit unit = nullptr;
      AudioUnitPropertyID id = 0;
      // The global scope is 0, so a zero here would look like a correct answer even if the
      // listener never stored it.
      AudioUnitScope scope = 99;
      UInt32 valueSeen = 0;
    } seen;
    // Captures nothing, so it converts to the plain function pointer the API takes; its state
    // travels through refCon. The registered Seen object has to stay alive until the listener is
    // removed.
    auto listener = [](void* refCon, AudioUnit u, AudioUnitPropertyID id, AudioUnitScope scope,
                       AudioUnitElement) {
      auto* s = static_cast<Seen*>(refCon);
      ++s->calls;
      s->unit = u;
      s->id = id;
      s->scope = scope;
      UInt32 size = 4;
      // Reads the property back from inside the notification. This proves the order, value stored
      // first and listener told second, and that a listener may call into the unit again.
      AudioUnitGetProperty(u, kTestEffectProperty_Plain, kAudioUnitScope_Global, 0, &s->valueSeen, &size);
    };
    ASSERT_EQ(AudioUnitAddPropertyListener(unit, kTestEffectProperty_Plain, listener, &seen), noErr);
    ASSERT_EQ(SetUInt32(unit, kTestEffectProperty_Plain, 17), noErr);
    EXPECT_EQ(seen.calls, 1) << "entry " << kind;
    EXPECT_EQ(seen.unit, unit.unit);
    EXPECT_EQ(seen.id, kTestEffectProperty_Plain);
    EXPECT_EQ(seen.scope, kAudioUnitScope_Global);
    EXPECT_EQ(seen.valueSeen, 17u) << "told after the value was stored";
    // Two bytes where the property wants four: the set fails, so the call count must stay at 1.
    UInt16 wrongSize = 1;
    EXPECT_EQ(AudioUnitSetProperty(unit, kTestEffectProperty_Plain, kAudioUnitScope_Global, 0, &wrongSize, 2),
              kAudio_ParamError);
    EXPECT_EQ(seen.calls, 1) << "a refused set is not announced";
    // A successful set of a property nobody registered for; listeners are matched by property ID.
    ASSERT_EQ(SetUInt32(unit, kAudioUnitProperty_BypassEffect, 1), noErr);
    EXPECT_EQ(seen.calls, 1) << "another property";
    // Removal names both the function and its user data, the same pair used when adding.
    ASSERT_EQ(AudioUnitRemovePropertyListenerWithUserData(unit, kTestEffectProperty_Plain, listener, &seen),
              noErr);
    ASSERT_EQ(SetUInt32(unit, kTestEffectProperty_Plain, 18), noErr);
    EXPECT_EQ(seen.calls, 1) << "removed";
  }
}

// ---- Exceptions through both entry points ----

TEST(EntryPoints, ExceptionsInsideTheUnitBecomeStatuses) {
  // What each kind of throw turns into at the API boundary. Integer throws keep their value, the
  // positive 12 included; a failed allocation becomes kAudio_MemFullError, and other standard
  // exceptions fall back to -1.
  const struct {
    TestEffectThrow kind;
    OSStatus expected;
  } rows[] = {{kThrowCAXException, kAudioUnitErr_FailedInitialization},
              {kThrowCAException, kAudioUnitErr_CannotDoInCurrentContext},
              {kThrowBadAlloc, kAudio_MemFullError},
              {kThrowOSStatus, -12345},
              {kThrowSInt16, -7},
              {kThrowPositiveSInt16, 12},
              {kThrowStdException, -1}};
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    UnitHandle unit;
    ASSERT_EQ(NewTestEffect(unit, kind), noErr);
    // All kinds are thrown in the same unit one after another, so a throw must also leave it able
    // to take the next call.
    for (const auto& row : rows)
      EXPECT_EQ(SetUInt32(unit, kTestEffectProperty_Throw, row.kind), row.expected)
          << "entry " << kind << ", throw kind " << row.kind;
  }
}

// The environment variable makes the effect's construction fail, and it is removed again before
// the last creation, which has to succeed. While it is set, no other unit of this effect can be
// created in the process.
TEST(EntryPoints, ConstructionFailureLeavesNoInstance) {
  ::setenv("KX_TEST_EFFECT_FAIL_CONSTRUCT", "1", 1);
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    // A non-null marker that is never dereferenced: the null expected below must have been written
    // by the failed call, not left over from the start.
    AudioUnit unit = reinterpret_cast<AudioUnit>(0x1);
    EXPECT_EQ(KXAudioComponentInstanceNewWithEntry(TestEffectComponent(), kind, &unit), kAudio_MemFullError)
        << "entry " << kind;
    EXPECT_EQ(unit, nullptr);
  }
  ::unsetenv("KX_TEST_EFFECT_FAIL_CONSTRUCT");
  UnitHandle unit;
  EXPECT_EQ(NewTestEffect(unit, kKXEntryComponent), noErr) << "the open lock was released";
}

// Finds an exported function of the test effect's bundle, so that tests can call its entry points
// directly. Gives null if the bundle cannot be opened or has no such symbol; callers assert on
// that before using the pointer.
void* BundleSymbol(const char* name) {
  CFRef<CFStringRef> path(KXStringCreateFromUTF8(KX_TEST_EFFECT_BUNDLE));
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true));
  CFRef<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
  CFRef<CFStringRef> symbol(KXStringCreateFromUTF8(name));
  // The null test comes first because CFBundleGetFunctionPointerForName needs a real bundle. It
  // loads the bundle's code if that has not happened yet.
  return bundle ? CFBundleGetFunctionPointerForName(bundle.get(), symbol.get()) : nullptr;
}

// Calls the component entry by hand with a parameter block, the way the Component Manager would,
// to see the raw answers to the version, can-do and unknown selectors.
TEST(EntryPoints, ComponentManagerVersionAndCanDo) {
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit, kKXEntryComponent), noErr);
  auto entry = reinterpret_cast<ComponentRoutine>(BundleSymbol("KXTestEffectEntry"));
  ASSERT_NE(entry, nullptr);
  // The storage is what the entry attached to this instance when it was opened; a component
  // routine receives it as its second argument on each call.
  void* storage = GetComponentInstanceStorage(unit);
  ASSERT_NE(storage, nullptr);
  ComponentParameters p{};
  p.what = kComponentVersionSelect;
  EXPECT_EQ(entry(&p, storage), ComponentResult(kTestEffectVersion));
  p.what = kComponentCanDoSelect;
  // Can-do takes a single argument, the selector asked about, placed in params[0].
  p.paramSize = sizeof(long);
  // 1 means the selector is handled, 0 that it is not. The bare numbers 8, 12, 13, 19 and 20 are
  // the gaps between 1 and 20 in the set of the lookup test below, so both entry points must agree
  // on them.
  const struct {
    SInt16 selector;
    ComponentResult can;
  } rows[] = {{kAudioUnitRenderSelect, 1},
              {kAudioUnitInitializeSelect, 1},
              {kComponentCloseSelect, 1},
              {8, 0},
              {12, 0},
              {13, 0},
              {19, 0},
              {20, 0}};
  for (const auto& row : rows) {
    p.params[0] = row.selector;
    EXPECT_EQ(entry(&p, storage), row.can) << "selector " << row.selector;
  }
  // Outside every selector listed here, so the entry has to answer with the standard status for an
  // unknown request.
  p.what = 99;
  EXPECT_EQ(entry(&p, storage), badComponentSelector);
}

// Asks the factory for its interface without opening an instance, then probes the method table.
// Lookup has to give null for a selector it does not implement, as that is how a caller learns the
// method is missing.
TEST(EntryPoints, LookupAnswersTheTableAndNullOtherwise) {
  auto factory = reinterpret_cast<AudioComponentFactoryFunction>(BundleSymbol("KXTestEffectFactory"));
  ASSERT_NE(factory, nullptr);
  const AudioComponentDescription desc = TestEffectDescription();
  AudioComponentPlugInInterface* plugin = factory(&desc);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->reserved, nullptr);
  const std::set<int> answered = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14, 15, 16, 17, 18};
  // Covers 45 selectors from -4 to 40, of which 15 are answered. Negative numbers, zero and
  // numbers past the table's end are included because a lookup that indexes an array without
  // checking the range would go wrong there.
  for (int selector = -4; selector <= 40; ++selector)
    EXPECT_EQ(plugin->Lookup(SInt16(selector)) != nullptr, answered.count(selector) == 1)
        << "selector " << selector;
  std::free(plugin);  // never opened: nothing was constructed in it
}

// Goes back from an instance to its component, which must be the very one found through the
// registry, whichever entry opened it.
TEST(EntryPoints, InstanceKnowsItsComponentAndVersion) {
  for (KXEntryKind kind : {kKXEntryFactory, kKXEntryComponent}) {
    UnitHandle unit;
    ASSERT_EQ(NewTestEffect(unit, kind), noErr);
    AudioComponent component = AudioComponentInstanceGetComponent(unit);
    ASSERT_EQ(component, TestEffectComponent());
    UInt32 version = 0;
    ASSERT_EQ(AudioComponentGetVersion(component, &version), noErr);
    EXPECT_EQ(version, kTestEffectVersion);
    // AudioComponentCopyName hands over a reference the caller owns, hence the release after the
    // comparison.
    CFStringRef name = nullptr;
    ASSERT_EQ(AudioComponentCopyName(component, &name), noErr);
    EXPECT_EQ(KXStringFromCF(name), "Kantorix Tests: KXTestEffect");
    CFRelease(name);
  }
  EXPECT_EQ(AudioComponentInstanceDispose(nullptr), kAudio_ParamError);
}

// Reads a global UInt32 property. The 99 it starts from makes a getter that succeeds without
// writing visible in the comparison.
UInt32 ReadUInt32(AudioUnit unit, AudioUnitPropertyID id) {
  UInt32 value = 99, size = sizeof value;
  EXPECT_EQ(AudioUnitGetProperty(unit, id, kAudioUnitScope_Global, 0, &value, &size), noErr);
  return value;
}

// Eight threads create twelve units each, 96 in all, and half of them go through either entry.
// Each unit must report the instance kind of its own entry, which would get mixed up if
// constructions overlapped and shared the kind while it is being passed in.
TEST(EntryPoints, UnitsAreConstructedOneAtATimeWithTheirInstanceKind) {
  constexpr int kThreads = 8, kEach = 12;
  // Threads only count their failures here; the one gtest check follows after all of them are
  // joined.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kEach; ++i) {
        // Alternates by thread and by round: in round 0 thread 0 uses the factory and thread 1 the
        // component entry, in round 1 they swap. Different entries therefore compete for
        // construction.
        const KXEntryKind kind = (t + i) % 2 ? kKXEntryComponent : kKXEntryFactory;
        UnitHandle unit;
        if (NewTestEffect(unit, kind) != noErr) {
          failures.fetch_add(1);
          continue;
        }
        // 99 is neither kind, so a read that fails counts as a failure even though its status is
        // not looked at.
        UInt32 type = 99, size = sizeof type;
        AudioUnitGetProperty(unit, kTestEffectProperty_InstanceType, kAudioUnitScope_Global, 0, &type, &size);
        const UInt32 expected =
            kind == kKXEntryComponent ? ComponentKindManager : ComponentKindAudioComponent;
        if (type != expected) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0) << "a creation failed or saw the other entry's instance kind";
  // A unit made after the threads have ended reports on the constructions of the others, so the
  // maximum has to be kept across instances. The value 1 says no two were ever under way together.
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  EXPECT_EQ(ReadUInt32(unit, kTestEffectProperty_MaxConcurrentConstructions), 1u)
      << "two constructions overlapped";
}

// ---- Parameters and saved state ----

TEST(Parameters, InfoFillsTheNameAndRefusesUnknownOnes) {
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  AudioUnitParameterInfo info{};
  UInt32 size = sizeof info;
  // For the parameter info property the element argument carries the parameter ID, here 1.
  ASSERT_EQ(
      AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 1, &info, &size),
      noErr);
  EXPECT_STREQ(info.name, "Second");
  EXPECT_EQ(KXStringFromCF(info.cfNameString), "Second");
  EXPECT_EQ(info.flags & kAudioUnitParameterFlag_HasCFNameString,
            UInt32(kAudioUnitParameterFlag_HasCFNameString));
  // Without the release flag the unit keeps ownership of the name string, so the test must not
  // release it.
  EXPECT_EQ(info.flags & kAudioUnitParameterFlag_CFNameRelease, 0u);
  EXPECT_EQ(info.defaultValue, 0.5f);
  // The effect has parameters 0 and 1, so 2 is the first ID past the end.
  EXPECT_EQ(
      AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, 2, &info, &size),
      kAudioUnitErr_InvalidParameter);
  // Offers room for four IDs, 16 bytes. The getter must lower the size to the 8 bytes it wrote for
  // two parameters, which is how a host learns their number.
  AudioUnitParameterID ids[4] = {};
  size = sizeof ids;
  ASSERT_EQ(
      AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids, &size),
      noErr);
  ASSERT_EQ(size, 2 * sizeof(AudioUnitParameterID));
  EXPECT_EQ(ids[0], 0u);
  EXPECT_EQ(ids[1], 1u);
}

// Saves from a unit made by one entry and restores into one made by the other, so the state cannot
// depend on how a unit was opened. Both values are exact in binary, which allows an equality check
// after the trip.
TEST(SavedState, RoundTripCarriesTheParameters) {
  UnitHandle a, b;
  ASSERT_EQ(NewTestEffect(a), noErr);
  ASSERT_EQ(NewTestEffect(b, kKXEntryComponent), noErr);
  ASSERT_EQ(AudioUnitSetParameter(a, 0, kAudioUnitScope_Global, 0, 1.75f, 0), noErr);
  ASSERT_EQ(AudioUnitSetParameter(a, 1, kAudioUnitScope_Global, 0, 0.125f, 0), noErr);
  // The getter returns a reference the caller owns; it is released at the end of the test.
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  ASSERT_EQ(AudioUnitGetProperty(a, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size),
            noErr);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(CFGetTypeID(state), CFDictionaryGetTypeID());
  // Through XML and back, as a host saving a preset file would.
  CFRef<CFDataRef> xml(CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr));
  ASSERT_TRUE(xml);
  CFRef<CFPropertyListRef> reread(CFPropertyListCreateWithData(nullptr, xml.get(), 0, nullptr, nullptr));
  ASSERT_TRUE(reread);
  // Only borrows the object: the property takes the address of a reference variable, and reread
  // keeps the dictionary alive during the call.
  CFPropertyListRef restored = reread.get();
  ASSERT_EQ(AudioUnitSetProperty(b, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &restored,
                                 sizeof restored),
            noErr);
  EXPECT_EQ(Param(b, 0), 1.75f);
  EXPECT_EQ(Param(b, 1), 0.125f);
  CFRelease(state);
}

// The valid state is saved with parameter 0 at 0.25, then the parameter moves to 1.5. Each row
// spoils a copy of that state, so a restore that applied the values before finishing its checks
// would show as something other than 1.5.
TEST(SavedState, MalformedStatesAreRefusedAndChangeNothing) {
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  CFPropertyListRef good = nullptr;
  UInt32 size = sizeof good;
  ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 0.25f, 0), noErr);
  ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &good, &size),
            noErr);
  ASSERT_EQ(AudioUnitSetParameter(unit, 0, kAudioUnitScope_Global, 0, 1.5f, 0), noErr);

  // Returns a new mutable copy that the caller owns, with the row's edit applied; the saved state
  // stays intact for the next row. A capacity of 0 means the dictionary may grow.
  auto edited = [&](std::function<void(CFMutableDictionaryRef)> edit) {
    CFMutableDictionaryRef copy =
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(good));
    edit(copy);
    return copy;
  };
  // Replaces the saved parameter bytes. The dictionary retains the data object, so the local
  // reference may be dropped when the edit returns.
  auto setData = [](std::vector<UInt8> bytes) {
    return [bytes](CFMutableDictionaryRef d) {
      CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
      CFDictionarySetValue(d, CFSTR("data"), data.get());
    };
  };
  // Replaces or adds one numeric entry. The key is captured as a bare pointer, which works because
  // the rows pass string literals.
  auto setNumber = [](const char* key, SInt32 value) {
    return [key, value](CFMutableDictionaryRef d) {
      CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
      CFRef<CFStringRef> k(KXStringCreateFromUTF8(key));
      CFDictionarySetValue(d, k.get(), n.get());
    };
  };
  // A quiet NaN as a 32-bit float. The data rows are big-endian words: a scope, a count, then an
  // ID and a value for each parameter. The row with the large count states 2 but holds just one
  // pair, ID 0 with 0x3F800000, which is 1.0.
  const UInt32 nanBits = 0x7FC00000;
  const struct {
    const char* name;
    std::function<void(CFMutableDictionaryRef)> edit;
  } rows[] = {
      {"no data", [](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, CFSTR("data")); }},
      {"data is a string",
       [](CFMutableDictionaryRef d) { CFDictionarySetValue(d, CFSTR("data"), CFSTR("x")); }},
      {"data too short", setData({0, 0, 0})},
      {"count larger than the data", setData({0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0x3F, 0x80, 0, 0})},
      {"data in another scope", setData({0, 0, 0, 1, 0, 0, 0, 0})},
      {"a NaN value",
       setData({0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, UInt8(nanBits >> 24), UInt8(nanBits >> 16), 0, 0})},
      {"another subtype", setNumber("subtype", 0x41424344)},
      {"another manufacturer", setNumber("manufacturer", 1)},
      {"no type", [](CFMutableDictionaryRef d) { CFDictionaryRemoveValue(d, CFSTR("type")); }},
      {"version 1", setNumber("version", 1)},
      {"name is a number",
       [](CFMutableDictionaryRef d) {
         // A number is a legal property list value, so the restore has to check the type of the
         // name and not just its presence.
         SInt32 one = 1;
         CFRef<CFNumberRef> n(CFNumberCreate(nullptr, kCFNumberSInt32Type, &one));
         CFDictionarySetValue(d, CFSTR("name"), n.get());
       }},
  };
  for (const auto& row : rows) {
    // Takes over the reference that edited() returns and releases it at the end of the row.
    CFRef<CFMutableDictionaryRef> bad(edited(row.edit));
    CFPropertyListRef state = bad.get();
    EXPECT_EQ(AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                                   sizeof state),
              kAudioUnitErr_InvalidPropertyValue)
        << row.name;
    EXPECT_EQ(Param(unit, 0), 1.5f) << row.name << ": a parameter changed";
  }
  CFRelease(good);
}

TEST(Tail, TailTimeIsZeroWhenSupported) {
  UnitHandle unit;
  ASSERT_EQ(NewTestEffect(unit), noErr);
  // Starts below zero, so the expected 0 has to come from the unit.
  Float64 tail = -1;
  UInt32 size = sizeof tail;
  ASSERT_EQ(AudioUnitGetProperty(unit, kAudioUnitProperty_TailTime, kAudioUnitScope_Global, 0, &tail, &size),
            noErr);
  EXPECT_EQ(tail, 0.0);
}

}  // namespace
