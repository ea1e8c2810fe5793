// The effect base: kernels per channel, bypass, in-place processing and the render pass.
#include "AUEffectBase.h"

#include <cstring>

#include "CAException.h"

// Runs an effect's audio through one kernel per output channel. Initialize refuses input and
// output formats that differ and then builds the kernels; Cleanup drops them, after which
// ProcessBufferLists reports an uninitialized unit. Render pulls the input, may point output
// buffers at the input's memory, and then either copies (bypass) or goes through
// ProcessBufferLists to ProcessKernels, which picks pointers and stride for the sample layout. The
// silence flag travels the same way: from the pulled input through the kernels to the caller's
// flags.
Float64 AUKernelBase::GetSampleRate() KX_NONBLOCKING { return mAudioUnit->GetSampleRate(); }

AUEffectBase::AUEffectBase(AudioComponentInstance inAudioUnit, bool inProcessesInPlace)
    : AUBase(inAudioUnit, 1, 1), mProcessInPlace(inProcessesInPlace) {}

AUEffectBase::~AUEffectBase() = default;

Float64 AUEffectBase::GetSampleRate() KX_NONBLOCKING {
  AUIOElement* output = Outputs().GetIOElement(0);
  return output ? output->GetStreamFormat().mSampleRate : kAUDefaultSampleRate;
}

UInt32 AUEffectBase::GetNumberOfChannels() KX_NONBLOCKING {
  AUIOElement* output = Outputs().GetIOElement(0);
  return output ? output->NumberChannels() : 0;
}

// The elements are created first because the global element is used without a null check. An id
// the element doesn't hold makes AUElement::GetParameter throw.
AudioUnitParameterValue AUEffectBase::GetParameter(AudioUnitParameterID inID) {
  CreateElements();
  return Globals0()->GetParameter(inID);
}

void AUEffectBase::SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue) {
  CreateElements();
  Globals0()->SetParameter(inID, inValue);
}

// The formats have to agree in channels, flags, bits and rate, so mono in with stereo out is
// refused. Later code relies on this: CopyInputToOutput uses the output's frame size for both
// sides, and the kernel loop indexes both lists by the same channel.
OSStatus AUEffectBase::Initialize() {
  const AudioStreamBasicDescription& in = GetStreamFormat(kAudioUnitScope_Input, 0);
  const AudioStreamBasicDescription& out = GetStreamFormat(kAudioUnitScope_Output, 0);
  // The kernels take one stride and one sample type for both sides.
  if (in.mChannelsPerFrame != out.mChannelsPerFrame || in.mFormatFlags != out.mFormatFlags ||
      in.mBitsPerChannel != out.mBitsPerChannel || in.mSampleRate != out.mSampleRate)
    return kAudioUnitErr_FormatNotSupported;
  MaintainKernels();
  return noErr;
}

// Builds the new list aside and swaps it in at the end, so an exception from NewKernel leaves the
// old kernels in place. The old ones are destroyed on return.
void AUEffectBase::MaintainKernels() {
  const UInt32 channels = GetNumberOfChannels();
  std::vector<std::unique_ptr<AUKernelBase>> kernels;
  kernels.reserve(channels);
  for (UInt32 channel = 0; channel < channels; ++channel) {
    std::unique_ptr<AUKernelBase> kernel(NewKernel());
    if (kernel) kernel->SetChannelNum(channel);
    // A null kernel is stored too, so that the index stays equal to the channel number;
    // ProcessKernels copies such a channel through.
    kernels.push_back(std::move(kernel));
  }
  mKernelList.swap(kernels);
}

void AUEffectBase::Cleanup() { mKernelList.clear(); }

// Scope and element are ignored: the kernels of the whole unit are reset, whatever the caller
// names.
OSStatus AUEffectBase::Reset(AudioUnitScope, AudioUnitElement) {
  for (auto& kernel : mKernelList)
    if (kernel) kernel->Reset();
  return noErr;
}

void AUEffectBase::SetBypassEffect(bool inFlag) {
  // exchange sets the flag and returns the old value in one step, so only a change from on to off
  // leads to a reset. Kernels don't run during bypass, and their history would otherwise belong to
  // audio from before it.
  const bool wasBypassed = mBypassEffect.exchange(inFlag, std::memory_order_relaxed);
  if (wasBypassed && !inFlag && IsInitialized()) Reset(kAudioUnitScope_Global, 0);
}

OSStatus AUEffectBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable) {
  if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    // Both switches travel as a UInt32 of 0 or 1, not as a C++ bool, so GetProperty and
    // SetProperty must use this same size.
    outDataSize = sizeof(UInt32);
    outWritable = true;
    return noErr;
  }
  return AUBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus AUEffectBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
  if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    const UInt32 value =
        (inID == kAudioUnitProperty_BypassEffect ? IsBypassEffect() : ProcessesInPlace()) ? 1 : 0;
    // Writes four bytes with no size argument to check, so the caller must have compared its
    // buffer with the size from GetPropertyInfo.
    std::memcpy(outData, &value, sizeof value);
    return noErr;
  }
  return AUBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus AUEffectBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
  if (inID == kAudioUnitProperty_BypassEffect || inID == kAudioUnitProperty_InPlaceProcessing) {
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    // The size must be exactly four bytes. Nonzero values count as on, so 2 is read back as 1.
    if (inData == nullptr || inDataSize != sizeof(UInt32)) return kAudio_ParamError;
    UInt32 value;
    std::memcpy(&value, inData, sizeof value);
    if (inID == kAudioUnitProperty_BypassEffect)
      SetBypassEffect(value != 0);
    else
      SetProcessesInPlace(value != 0);
    return noErr;
  }
  return AUBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus AUEffectBase::Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                              UInt32 inNumberFrames) KX_NONBLOCKING {
  AUInputElement* input = static_cast<AUInputElement*>(Inputs().GetIOElement(0));
  AUIOElement* output = Outputs().GetIOElement(0);
  if (input == nullptr || output == nullptr) return kAudioUnitErr_NoConnection;
  // Checked before the buffers are laid out; PullInput tests the source again, because it can be
  // disconnected between the two calls.
  if (!input->IsActive()) return kAudioUnitErr_NoConnection;

  // Offers the element's own memory to the source, which may fill it or put its own pointers in
  // the list.
  AudioBufferList& inList = input->PrepareBuffer(inNumberFrames);
  AudioUnitRenderActionFlags pullFlags = 0;
  if (OSStatus status = input->PullInput(pullFlags, inTimeStamp, 0, inNumberFrames, inList)) return status;
  // The source may have pointed the buffers elsewhere; they must still fit the format.
  const UInt32 inBuffers = input->IsInterleaved() ? 1 : input->NumberChannels();
  // Computed in 64 bits so that a large frame count can't wrap and pass the size test. For 512
  // frames of 32-bit stereo this is 2048 bytes per buffer when non-interleaved (4 a frame) and
  // 4096 when interleaved (8 a frame).
  const UInt64 inBytes = UInt64(inNumberFrames) * input->GetStreamFormat().mBytesPerFrame;
  if (inList.mNumberBuffers != inBuffers) return kAudio_ParamError;
  for (UInt32 i = 0; i < inBuffers; ++i)
    if (inList.mBuffers[i].mData == nullptr || inList.mBuffers[i].mDataByteSize < inBytes)
      return kAudio_ParamError;

  // Bit i of mUnitChoosesOutputBuffers marks an output buffer whose memory the unit may pick. Only
  // those are pointed at the input, which makes source and destination equal; the other buffers
  // keep their pointers and receive the result there.
  AudioBufferList& outList = output->GetBufferList();
  if (ProcessesInPlace())
    for (UInt32 i = 0; i < outList.mNumberBuffers; ++i)
      if (mUnitChoosesOutputBuffers & (UInt64(1) << i)) outList.mBuffers[i].mData = inList.mBuffers[i].mData;

  if (IsBypassEffect()) {
    CopyInputToOutput(inList, outList, inNumberFrames);
    // Only the silence bit is replaced, by the one the source reported; the caller's other flags
    // stay as they were.
    ioActionFlags = (ioActionFlags & ~kAudioUnitRenderAction_OutputIsSilence) |
                    (pullFlags & kAudioUnitRenderAction_OutputIsSilence);
    return noErr;
  }
  // Starts from the source's flags, since ProcessBufferLists reads the silence bit as the state of
  // the input and overwrites it with that of the output.
  AudioUnitRenderActionFlags flags = pullFlags;
  OSStatus status;
  // A kernel's exception becomes the status here, as the render entry would make it, with
  // the flags left as they came: a function marked KX_NONBLOCKING must not be left by an
  // exception (the RealtimeSanitizer would lose track of the real-time scope).
  if (output->GetStreamFormat().mFormatFlags & kAudioFormatFlagIsFloat) {
    try {
      status = ProcessBufferLists(flags, inList, outList, inNumberFrames);
    } catch (...) {
      return StatusFromCurrentException();
    }
  } else {
    // The base's 8.24 and 16-bit kernels refuse by throwing (-4), and a throw allocates: a
    // render that fails by design, not the steady state, so the RealtimeSanitizer is told
    // not to count it. The exemption lasts until the exception is freed at the end of the
    // handler.
    KX_REALTIME_CHECKS_OFF;
    try {
      status = ProcessBufferLists(flags, inList, outList, inNumberFrames);
    } catch (...) {
      return StatusFromCurrentException();
    }
  }
  ioActionFlags = (ioActionFlags & ~kAudioUnitRenderAction_OutputIsSilence) |
                  (flags & kAudioUnitRenderAction_OutputIsSilence);
  return status;
}

void AUEffectBase::CopyInputToOutput(const AudioBufferList& in, AudioBufferList& out,
                                     UInt32 frames) KX_NONBLOCKING {
  // One size serves both lists because Initialize required equal formats.
  const UInt32 bytes = frames * GetStreamFormat(kAudioUnitScope_Output, 0).mBytesPerFrame;
  // Stops at the shorter list. Buffers shared by in-place processing need no copy, and memmove
  // allows for ones that overlap in part.
  for (UInt32 i = 0; i < out.mNumberBuffers && i < in.mNumberBuffers; ++i)
    if (out.mBuffers[i].mData != in.mBuffers[i].mData)
      std::memmove(out.mBuffers[i].mData, in.mBuffers[i].mData, bytes);
}

template <class Sample>
void AUEffectBase::ProcessKernels(const AudioBufferList& in, AudioBufferList& out, UInt32 frames,
                                  bool interleaved, bool& silence) {
  // Equals the format's channel count, which ProcessBufferLists checks before calling. On entry
  // silence describes the input; on return it is true only if no channel reported sound.
  const UInt32 channels = static_cast<UInt32>(mKernelList.size());
  const bool inputSilent = silence;
  bool allSilent = true;
  for (UInt32 channel = 0; channel < channels; ++channel) {
    const Sample* src;
    Sample* dst;
    UInt32 stride;
    if (interleaved) {
      // Interleaved channels share buffer 0: in stereo, channel 1 starts at sample 1 and, with a
      // stride of 2, visits samples 1, 3, 5.
      src = static_cast<const Sample*>(in.mBuffers[0].mData) + channel;
      dst = static_cast<Sample*>(out.mBuffers[0].mData) + channel;
      stride = channels;
    } else {
      src = static_cast<const Sample*>(in.mBuffers[channel].mData);
      dst = static_cast<Sample*>(out.mBuffers[channel].mData);
      stride = 1;
    }
    // Set afresh for each channel, so a kernel that clears it doesn't make the next kernel believe
    // its input has sound.
    bool channelSilence = inputSilent;
    if (AUKernelBase* kernel = mKernelList[channel].get()) {
      kernel->Process(src, dst, frames, stride, channelSilence);
    } else if (src != dst) {
      // Without a kernel the channel passes unchanged and keeps the input's silence flag. The
      // index is widened before multiplying so that frame times stride can't wrap at 32 bits.
      for (UInt32 k = 0; k < frames; ++k) dst[std::size_t(k) * stride] = src[std::size_t(k) * stride];
    }
    allSilent = allSilent && channelSilence;
  }
  silence = allSilent;
}

OSStatus AUEffectBase::ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                          const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                          UInt32 inFramesToProcess) {
  // Read before the kernels run, because the same bit is rewritten with their answer at the end.
  bool silence = (ioActionFlags & kAudioUnitRenderAction_OutputIsSilence) != 0;
  const AudioStreamBasicDescription& format = GetStreamFormat(kAudioUnitScope_Output, 0);
  const bool interleaved = (format.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
  // Initialize made one kernel per channel; both lists were checked against the format.
  if (mKernelList.size() != format.mChannelsPerFrame) return kAudioUnitErr_Uninitialized;
  // The float flag has to be tested first: Float32 also has 32 bits, so the next test alone would
  // send it to the SInt32 path. What is neither float nor 32-bit is handled as SInt16.
  if (format.mFormatFlags & kAudioFormatFlagIsFloat)
    ProcessKernels<Float32>(inBuffer, outBuffer, inFramesToProcess, interleaved, silence);
  else if (format.mBitsPerChannel == 32)
    ProcessKernels<SInt32>(inBuffer, outBuffer, inFramesToProcess, interleaved, silence);
  else
    ProcessKernels<SInt16>(inBuffer, outBuffer, inFramesToProcess, interleaved, silence);
  // The bit is cleared as well as set, since a kernel can produce sound from silent input, such as
  // a decaying tail.
  if (silence)
    ioActionFlags |= kAudioUnitRenderAction_OutputIsSilence;
  else
    ioActionFlags &= ~kAudioUnitRenderAction_OutputIsSilence;
  return noErr;
}
