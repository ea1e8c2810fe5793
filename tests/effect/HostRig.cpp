#include "HostRig.h"

#include <gtest/gtest.h>

#include <cstring>

#include "KantorixEntryPoints.h"
#include "StreamFormat.h"

AudioComponent KantorixComponentForTests(KXEntryKind inKind) {
  // Subtypes of their own so that they never collide with the bundle's registration.
  static AudioComponent factory = [] {
    AudioComponentDescription d{kAudioUnitType_Effect, FourCC("KtF1"), FourCC("Kntx"), 0, 0};
    return AudioComponentRegister(&d, CFSTR("Kantorix: KantorixAU (factory)"), 0x00020201, &KantorixUnitFactory);
  }();
  static AudioComponent entry = [] {
    AudioComponentDescription d{kAudioUnitType_Effect, FourCC("KtE1"), FourCC("Kntx"), 0, 0};
    return KXAudioComponentRegisterEntry(&d, CFSTR("Kantorix: KantorixAU (entry)"), 0x00020201, &KantorixUnitEntry);
  }();
  return inKind == kKXEntryComponent ? entry : factory;
}

HostRig::HostRig(AudioComponent inComponent, KXEntryKind inKind, const HostLayout& inLayout, bool inInitialize)
    : mLayout(inLayout) {
  mCreationStatus = KXAudioComponentInstanceNewWithEntry(inComponent, inKind, &mUnit);
  if (mCreationStatus != noErr) return;
  const AudioStreamBasicDescription format = FloatFormat(inLayout.sampleRate, inLayout.channels, inLayout.interleaved);
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                 sizeof format),
            noErr);
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                 sizeof format),
            noErr);
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                 &inLayout.maxFrames, sizeof inLayout.maxFrames),
            noErr);
  AURenderCallbackStruct input{&HostRig::InputProc, this};
  EXPECT_EQ(AudioUnitSetProperty(mUnit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &input,
                                 sizeof input),
            noErr);
  mInput.assign(inLayout.channels, std::vector<Float32>(inLayout.maxFrames, 0.0f));
  mInterleavedInput.assign(size_t(inLayout.channels) * inLayout.maxFrames, 0.0f);
  const UInt32 buffers = inLayout.interleaved ? 1 : inLayout.channels;
  const UInt32 perBuffer = inLayout.interleaved ? inLayout.channels * inLayout.maxFrames : inLayout.maxFrames;
  mOutput.assign(buffers, std::vector<Float32>(perBuffer, 0.0f));
  mOutputList.assign(KXAudioBufferListSize(buffers), 0);
  if (inInitialize) {
    EXPECT_EQ(AudioUnitInitialize(mUnit), noErr);
  }
}

HostRig::~HostRig() {
  if (mUnit != nullptr) {
    AudioUnitUninitialize(mUnit);
    AudioComponentInstanceDispose(mUnit);
  }
}

OSStatus HostRig::InputProc(void* inRefCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                            UInt32 inNumberFrames, AudioBufferList* ioData) {
  auto* self = static_cast<HostRig*>(inRefCon);
  const UInt32 channels = self->mLayout.channels;
  if (self->mLayout.interleaved) {
    for (UInt32 k = 0; k < inNumberFrames; ++k) {
      for (UInt32 c = 0; c < channels; ++c) self->mInterleavedInput[size_t(k) * channels + c] = self->mInput[c][k];
    }
    ioData->mBuffers[0].mData = self->mInterleavedInput.data();
    ioData->mBuffers[0].mDataByteSize = inNumberFrames * channels * 4;
  } else {
    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
      ioData->mBuffers[c].mData = self->mInput[self->mLayout.sharedInput ? 0 : c].data();
      ioData->mBuffers[c].mDataByteSize = inNumberFrames * 4;
    }
  }
  return noErr;
}

OSStatus HostRig::Render(UInt32 inFrames) {
  auto* list = reinterpret_cast<AudioBufferList*>(mOutputList.data());
  list->mNumberBuffers = UInt32(mOutput.size());
  for (UInt32 b = 0; b < mOutput.size(); ++b) {
    list->mBuffers[b].mNumberChannels = mLayout.interleaved ? mLayout.channels : 1;
    list->mBuffers[b].mDataByteSize = inFrames * 4 * list->mBuffers[b].mNumberChannels;
    list->mBuffers[b].mData = mOutput[b].data();
  }
  AudioTimeStamp ts{};
  ts.mSampleTime = mSampleTime;
  ts.mFlags = kAudioTimeStampSampleTimeValid;
  mSampleTime += inFrames;
  AudioUnitRenderActionFlags flags = 0;
  return AudioUnitRender(mUnit, &flags, &ts, 0, inFrames, list);
}

Float32 HostRig::Output(UInt32 inChannel, UInt32 inFrame) const {
  if (mLayout.interleaved) return mOutput[0][size_t(inFrame) * mLayout.channels + inChannel];
  return mOutput[inChannel][inFrame];
}

OSStatus HostRig::SetTone(Float32 inFrequency) {
  return AudioUnitSetProperty(mUnit, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &inFrequency,
                              sizeof inFrequency);
}

Float32 HostRig::Tone() const {
  Float32 frequency = -1;
  UInt32 size = sizeof frequency;
  EXPECT_EQ(AudioUnitGetProperty(mUnit, kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &frequency, &size),
            noErr);
  return frequency;
}

OSStatus HostRig::SetCallback(TapCallback inCallback, void* inUserData) {
  OSStatus status = AudioUnitSetProperty(mUnit, kKantorixProperty_Callback, kAudioUnitScope_Global, 0, &inCallback,
                                         sizeof inCallback);
  if (status != noErr) return status;
  return AudioUnitSetProperty(mUnit, kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0, &inUserData,
                              sizeof inUserData);
}
