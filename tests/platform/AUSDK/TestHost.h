// A small host for the tests: makes test-effect units, sets formats, feeds a known input
// through the render callback and renders into host or unit buffers.
#ifndef KANTORIX_TESTS_TESTHOST_H
#define KANTORIX_TESTS_TESTHOST_H

#include <AudioToolbox/AudioToolbox.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestEffectProtocol.h"

namespace kxtest {

inline AudioComponentDescription TestEffectDescription() {
  return AudioComponentDescription{kAudioUnitType_Effect, kTestEffectSubtype, kTestEffectManufacturer, 0, 0};
}

// The test effect's component, registered from its bundle in the build tree once.
inline AudioComponent TestEffectComponent() {
  // A static local is initialized once, even with several threads. The result is kept whatever it
  // is, so a failed registration means null for the rest of the process.
  static AudioComponent component = [] {
    const AudioComponentDescription desc = TestEffectDescription();
    if (AudioComponent found = AudioComponentFindNext(nullptr, &desc)) return found;
    UInt32 count = 0;
    // Status and count are not looked at; the second search decides whether the component is
    // there.
    KXAudioComponentRegisterBundle(KX_TEST_EFFECT_BUNDLE, &count);
    return AudioComponentFindNext(nullptr, &desc);
  }();
  return component;
}

// Disposes of the unit when it goes out of scope.
struct UnitHandle {
  AudioUnit unit = nullptr;
  UnitHandle() = default;
  // Two handles on one unit would dispose of it twice.
  UnitHandle(const UnitHandle&) = delete;
  UnitHandle& operator=(const UnitHandle&) = delete;
  ~UnitHandle() {
    if (unit) AudioComponentInstanceDispose(unit);
  }
  // Lets a handle be passed straight to the AudioUnit calls; ownership stays with the handle.
  operator AudioUnit() const { return unit; }
};

// Writes directly into the handle, which should be empty: a unit it already held would be
// overwritten without being disposed of.
inline OSStatus NewTestEffect(UnitHandle& handle, KXEntryKind kind = kKXEntryFactory) {
  return KXAudioComponentInstanceNewWithEntry(TestEffectComponent(), kind, &handle.unit);
}

inline AudioStreamBasicDescription FloatFormat(UInt32 channels, bool interleaved, Float64 rate = 44100.0) {
  AudioStreamBasicDescription f{};
  f.mSampleRate = rate;
  f.mFormatID = kAudioFormatLinearPCM;
  f.mFormatFlags = UInt32(kAudioFormatFlagsNativeFloatPacked) |
                   (interleaved ? 0u : UInt32(kAudioFormatFlagIsNonInterleaved));
  f.mFramesPerPacket = 1;
  f.mChannelsPerFrame = channels;
  f.mBitsPerChannel = 32;
  // Sizes describe one buffer, so separate channels count a single sample: two channels take 8
  // bytes interleaved and 4 separate. A packet is one frame, so both fields are equal.
  f.mBytesPerFrame = f.mBytesPerPacket = interleaved ? 4 * channels : 4;
  return f;
}

inline AudioStreamBasicDescription IntegerFormat(UInt32 channels, bool interleaved, UInt32 bits) {
  AudioStreamBasicDescription f = FloatFormat(channels, interleaved);
  // 32 bits selects the 8.24 fixed-point flags; other widths get plain packed signed integers.
  f.mFormatFlags = (bits == 32 ? UInt32(kAudioFormatFlagsAudioUnitFixed824)
                               : UInt32(kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked)) |
                   (interleaved ? 0u : UInt32(kAudioFormatFlagIsNonInterleaved));
  f.mBitsPerChannel = bits;
  // Two 16-bit channels take 4 bytes per frame interleaved and 2 separate.
  f.mBytesPerFrame = f.mBytesPerPacket = (bits / 8) * (interleaved ? channels : 1);
  return f;
}

// Gives both sides the same format, input first. If the input refuses it the output is not
// touched; if the output refuses it the input keeps the new one.
inline OSStatus SetFormats(AudioUnit unit, const AudioStreamBasicDescription& format) {
  OSStatus s = AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                    sizeof format);
  if (s != noErr) return s;
  return AudioUnitSetProperty(unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                              sizeof format);
}

inline OSStatus SetUInt32(AudioUnit unit, AudioUnitPropertyID id, UInt32 value,
                          AudioUnitScope scope = kAudioUnitScope_Global, AudioUnitElement element = 0) {
  return AudioUnitSetProperty(unit, id, scope, element, &value, sizeof value);
}

// Returns a pointer into the unit itself, valid until the unit is disposed of, or null if the
// property cannot be read.
inline TestEffectLog* LogOf(AudioUnit unit) {
  TestEffectLog* log = nullptr;
  UInt32 size = sizeof log;
  if (AudioUnitGetProperty(unit, kTestEffectProperty_Log, kAudioUnitScope_Global, 0, &log, &size) != noErr)
    return nullptr;
  return log;
}

// The input a test feeds: sample (channel, frame) = channel * 1000 + frame index since the
// start + 0.25, in Float32. Pulled through the unit's render callback.
struct InputSource {
  // The callback goes by these two fields and not by the list it is given, so they must match the
  // unit's input format.
  UInt32 channels = 1;
  bool interleaved = false;
  UInt64 framesSoFar = 0;
  UInt32 pulls = 0;
  OSStatus status = noErr;  // what the callback returns
  bool silent = false;      // sets OutputIsSilence on the pull

  // Neighbouring channels differ by 1000 at the same frame, so swapped channels show up: channel
  // 2, frame 5 is 2005.25. The wrap at 100000 keeps values small enough for Float32 to hold the
  // quarter exactly.
  static float Sample(UInt32 channel, UInt64 frame) {
    return float(channel) * 1000.0f + float(frame % 100000) + 0.25f;
  }

  static OSStatus Callback(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32,
                           UInt32 frames, AudioBufferList* ioData) {
    auto* self = static_cast<InputSource*>(refCon);
    // Counted before the status check, so failed pulls count too. They write nothing and do not
    // advance framesSoFar.
    ++self->pulls;
    if (self->status != noErr) return self->status;
    for (UInt32 c = 0; c < self->channels; ++c) {
      float* base = static_cast<float*>(ioData->mBuffers[self->interleaved ? 0 : c].mData);
      const UInt32 stride = self->interleaved ? self->channels : 1;
      // Interleaved samples sit at k * channels + c: with two channels, frame 3 of channel 1 is at
      // index 7.
      for (UInt32 k = 0; k < frames; ++k)
        base[std::size_t(k) * stride + (self->interleaved ? c : 0)] = Sample(c, self->framesSoFar + k);
    }
    // Once per pull and after the channel loop, so that all channels start at the same frame.
    self->framesSoFar += frames;
    if (self->silent) *flags |= kAudioUnitRenderAction_OutputIsSilence;
    return noErr;
  }

  // The unit keeps this object's address as refCon, so the source must not move or go away while
  // the unit can still pull.
  OSStatus Attach(AudioUnit unit) {
    AURenderCallbackStruct cb{Callback, this};
    return AudioUnitSetProperty(unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &cb,
                                sizeof cb);
  }
};

// An output buffer list the host owns (or leaves to the unit: data pointers NULL).
struct HostBuffers {
  // AudioBufferList is declared with a single buffer, so a list for several channels needs raw
  // storage of computed size.
  std::vector<unsigned char> listStorage;
  std::vector<std::vector<float>> data;

  HostBuffers(UInt32 channels, bool interleaved, UInt32 frames, bool withMemory) {
    const UInt32 buffers = interleaved ? 1 : channels;
    listStorage.assign(KXAudioBufferListSize(buffers), 0);
    data.resize(buffers);
    AudioBufferList* list = List();
    list->mNumberBuffers = buffers;
    for (UInt32 i = 0; i < buffers; ++i) {
      const UInt32 samples = frames * (interleaved ? channels : 1);
      // The extra sample keeps data() usable at 0 frames and is left out of mDataByteSize. Three
      // interleaved channels of 64 frames give 193 floats but report 768 bytes. The -99 marks
      // samples nobody wrote.
      data[i].assign(samples + 1, -99.0f);  // +1: never a zero-sized vector
      list->mBuffers[i].mNumberChannels = interleaved ? channels : 1;
      list->mBuffers[i].mDataByteSize = samples * 4;
      // The vector is allocated either way; a null here asks the unit to supply its own memory.
      list->mBuffers[i].mData = withMemory ? data[i].data() : nullptr;
    }
  }
  AudioBufferList* List() { return reinterpret_cast<AudioBufferList*>(listStorage.data()); }
};

inline AudioTimeStamp TimeStamp(Float64 sampleTime = 0) {
  AudioTimeStamp ts{};
  ts.mSampleTime = sampleTime;
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  return ts;
}

// A unit set up for rendering: formats, callback, in-place choice, initialized.
struct ReadyUnit {
  // The handle cannot be copied, so neither can ReadyUnit, which keeps the address of input stable
  // for the callback.
  UnitHandle handle;
  InputSource input;
  OSStatus status = noErr;

  // Stops at the first call that fails and leaves its code in status, so a test must check status
  // before using the unit. The handle still disposes of a unit that was only partly set up.
  ReadyUnit(UInt32 channels, bool interleaved, bool inPlace = true, KXEntryKind kind = kKXEntryFactory,
            UInt32 maxFrames = 4096) {
    input.channels = channels;
    input.interleaved = interleaved;
    if ((status = NewTestEffect(handle, kind))) return;
    if ((status = SetFormats(handle, FloatFormat(channels, interleaved)))) return;
    if ((status = SetUInt32(handle, kAudioUnitProperty_MaximumFramesPerSlice, maxFrames))) return;
    if ((status = SetUInt32(handle, kAudioUnitProperty_InPlaceProcessing, inPlace ? 1 : 0))) return;
    if ((status = input.Attach(handle))) return;
    // Comes last, so that format, slice limit, in-place choice and input are settled before the
    // unit allocates for rendering.
    status = AudioUnitInitialize(handle);
  }
  TestEffectLog* Log() { return LogOf(handle); }
};

}  // namespace kxtest

#endif
