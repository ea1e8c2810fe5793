/*
 * Registers the unit in-process and drives one instance through the host library's wrappers. The
 * constructor opens the unit, configures it, attaches a renderer and sizes the buffers before
 * initialising; Render then feeds the input vectors through that renderer and Output reads the
 * result. If opening fails there is no renderer and no buffers, so a test checks CreationStatus
 * before anything else. Later setup steps report through gtest expectations and do not stop the
 * constructor.
 */
#include "HostRig.h"

#include <gtest/gtest.h>

#include "KantorixEntryPoints.h"
#include "StreamFormat.h"

// Function-local statics make each registration happen once per process; the first call registers
// both, whichever kind it asks for.
AudioComponent KantorixComponentForTests(KXEntryKind inKind) {
  // Subtypes of their own so that they never collide with the bundle's registration.
  static AudioComponent factory = [] {
    AudioComponentDescription d{kAudioUnitType_Effect, FourCC("KtF1"), FourCC("Kntx"), 0, 0};
    return AudioComponentRegister(&d, CFSTR("Kantorix: KantorixAU (factory)"), 0x00020201,
                                  &KantorixUnitFactory);
  }();
  static AudioComponent entry = [] {
    AudioComponentDescription d{kAudioUnitType_Effect, FourCC("KtE1"), FourCC("Kntx"), 0, 0};
    return KXAudioComponentRegisterEntry(&d, CFSTR("Kantorix: KantorixAU (entry)"), 0x00020201,
                                         &KantorixUnitEntry);
  }();
  return inKind == kKXEntryComponent ? entry : factory;
}

HostRig::HostRig(AudioComponent inComponent, KXEntryKind inKind, const HostLayout& inLayout,
                 bool inInitialize)
    : mLayout(inLayout) {
  mCreationStatus = mUnit.open(
      inComponent, inKind == kKXEntryComponent ? auhost::EntryPoint::component : auhost::EntryPoint::factory);
  if (mCreationStatus != noErr) return;
  // Format and frame limit come before initialize, because an initialised Audio Unit refuses
  // changes to them.
  EXPECT_EQ(mUnit.setFormat(FloatFormat(inLayout.sampleRate, inLayout.channels, inLayout.interleaved)),
            noErr);
  EXPECT_EQ(mUnit.setMaximumFrames(inLayout.maxFrames), noErr);
  mRenderer = std::make_unique<auhost::Renderer>(
      mUnit.get(), auhost::RenderLayout{inLayout.channels, inLayout.interleaved, inLayout.maxFrames,
                                        inLayout.sharedInput && !inLayout.interleaved});
  EXPECT_EQ(mRenderer->attach(), noErr);
  mInput.assign(inLayout.channels, std::vector<Float32>(inLayout.maxFrames, 0.0f));
  mInterleavedInput.assign(size_t(inLayout.channels) * inLayout.maxFrames, 0.0f);
  const UInt32 buffers = inLayout.interleaved ? 1 : inLayout.channels;
  // Stereo at 4096 frames gives one buffer of 8192 samples when interleaved, otherwise two of
  // 4096.
  const UInt32 perBuffer = inLayout.interleaved ? inLayout.channels * inLayout.maxFrames : inLayout.maxFrames;
  mOutput.assign(buffers, std::vector<Float32>(perBuffer, 0.0f));
  mInputPointers.reserve(inLayout.channels);
  mOutputPointers.reserve(inLayout.channels);
  if (inInitialize) {
    EXPECT_EQ(mUnit.initialize(), noErr);
  }
}

// The body runs before the members go, so the unit is uninitialised while its handle is still
// open.
HostRig::~HostRig() {
  // Tests may have initialised the unit themselves.
  if (mUnit) AudioUnitUninitialize(mUnit.get());
}

OSStatus HostRig::Render(UInt32 inFrames) {
  if (!mRenderer) return kAudioUnitErr_Uninitialized;
  // Pointers taken afresh each call (a test may replace Input()'s vectors), into storage
  // sized at construction: rendering allocates nothing here either.
  std::vector<const Float32*>& in = mInputPointers;
  std::vector<Float32*>& out = mOutputPointers;
  in.clear();
  out.clear();
  if (mLayout.interleaved) {
    const UInt32 channels = mLayout.channels;
    // The copy stops at maxFrames, but inFrames reaches the renderer unchanged: asking for 5000
    // with a limit of 4096 copies 4096 and still requests 5000.
    for (UInt32 k = 0; k < inFrames && k < mLayout.maxFrames; ++k) {
      for (UInt32 c = 0; c < channels; ++c) mInterleavedInput[size_t(k) * channels + c] = mInput[c][k];
    }
    in.push_back(mInterleavedInput.data());
  } else {
    for (const auto& channel : mInput) in.push_back(channel.data());
  }
  for (auto& buffer : mOutput) out.push_back(buffer.data());
  return mRenderer->render(inFrames, in.data(), out.data());
}

Float32 HostRig::Output(UInt32 inChannel, UInt32 inFrame) const {
  // In interleaved stereo, channel 1 of frame 3 is sample 3 * 2 + 1 = 7.
  if (mLayout.interleaved) return mOutput[0][size_t(inFrame) * mLayout.channels + inChannel];
  return mOutput[inChannel][inFrame];
}

OSStatus HostRig::SetTone(Float32 inFrequency) {
  return mUnit.setProperty(kKantorixProperty_ToneFrequency, inFrequency);
}

Float32 HostRig::Tone() const {
  // Starts at -1 so that a failed read cannot pass for 0, the value of a stopped tone.
  Float32 frequency = -1;
  EXPECT_EQ(mUnit.getProperty(kKantorixProperty_ToneFrequency, &frequency), noErr);
  return frequency;
}

OSStatus HostRig::SetCallback(TapCallback inCallback, void* inUserData) {
  OSStatus status = mUnit.setProperty(kKantorixProperty_Callback, inCallback);
  if (status != noErr) return status;
  return mUnit.setProperty(kKantorixProperty_CallbackUserData, inUserData);
}
