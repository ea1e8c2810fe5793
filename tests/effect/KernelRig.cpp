/*
 * Builds a unit without a host, initialises it and gives it one kernel per channel, which Pass
 * then runs in turn on the calling thread. Tone and callback go through the unit's property
 * dispatch, so they can be written from one thread while another is inside Pass. Setup failures
 * throw, whereas the setters return their status for the test to assert on.
 */
#include "KernelRig.h"

#include <stdexcept>
#include <string>

#include "StreamFormat.h"

namespace {

void Check(OSStatus inStatus, const char* inWhat) {
  if (inStatus != noErr)
    throw std::runtime_error(std::string(inWhat) + " failed: " + std::to_string(inStatus));
}

}  // namespace

KernelRig::KernelRig(Float64 inSampleRate, UInt32 inChannels, UInt32 inMaxFrames)
    : mUnit(std::make_unique<KantorixUnit>(nullptr)) {
  // The base class finishes its setup here, once the object is fully constructed, so this precedes
  // every property write.
  mUnit->PostConstructor();
  const AudioStreamBasicDescription format = FloatFormat(inSampleRate, inChannels, false);
  Check(mUnit->DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format,
                                   sizeof format),
        "input format");
  Check(mUnit->DispatchSetProperty(kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &format,
                                   sizeof format),
        "output format");
  Check(mUnit->DispatchSetProperty(kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, 0,
                                   &inMaxFrames, sizeof inMaxFrames),
        "maximum frames");
  Check(mUnit->DoInitialize(), "initialize");
  for (UInt32 c = 0; c < inChannels; ++c) {
    mKernels.push_back(std::make_unique<KantorixUnit::TunerKernel>(mUnit.get()));
    // The channel number equals the index in mKernels, so Kernel(c) is the kernel of channel c.
    mKernels.back()->SetChannelNum(c);
  }
}

KernelRig::~KernelRig() {
  // Kernels hold a pointer to the unit, so they go first; cleanup and PreDestructor then run while
  // the unit is still whole.
  mKernels.clear();
  mUnit->DoCleanup();
  mUnit->PreDestructor();
}

bool KernelRig::Pass(const std::vector<const Float32*>& inSources,
                     const std::vector<Float32*>& inDestinations, UInt32 inFrames, UInt32 inStride,
                     bool inSilent) {
  // One flag serves the whole pass: each kernel receives it as the previous one left it.
  bool silence = inSilent;
  for (UInt32 c = 0; c < mKernels.size(); ++c) {
    mKernels[c]->Process(inSources[c], inDestinations[c], inFrames, inStride, silence);
  }
  return silence;
}

void KernelRig::PassMono(const Float32* inSource, Float32* outDestination, UInt32 inFrames) {
  // Each list holds a single pointer, so a second kernel would index past its end.
  Pass({inSource}, {outDestination}, inFrames);
}

void KernelRig::Reset() {
  for (auto& kernel : mKernels) kernel->Reset();
}

OSStatus KernelRig::SetTone(Float32 inFrequency) {
  return mUnit->DispatchSetProperty(kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &inFrequency,
                                    sizeof inFrequency);
}

Float32 KernelRig::Tone() {
  Float32 frequency = -1.0f;
  // In-out argument: the capacity going in, the size of the value coming out.
  UInt32 size = sizeof frequency;
  Check(mUnit->DispatchGetProperty(kKantorixProperty_ToneFrequency, kAudioUnitScope_Global, 0, &frequency,
                                   size),
        "tone read");
  return frequency;
}

OSStatus KernelRig::SetCallback(TapCallback inCallback, void* inUserData) {
  OSStatus status = mUnit->DispatchSetProperty(kKantorixProperty_Callback, kAudioUnitScope_Global, 0,
                                               &inCallback, sizeof inCallback);
  // If the callback write fails, the user data keeps its earlier value.
  if (status != noErr) return status;
  return mUnit->DispatchSetProperty(kKantorixProperty_CallbackUserData, kAudioUnitScope_Global, 0,
                                    &inUserData, sizeof inUserData);
}
