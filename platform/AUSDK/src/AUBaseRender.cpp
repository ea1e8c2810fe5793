// The render entry: checks the host's buffers, calls the notifies and the unit's Render.
// [render thread] Nothing here allocates or locks.
#include "AUBase.h"

#include <CoreFoundation/CFHelpers.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AUBaseHelpers.h"

using namespace ausdk_detail;

// ---- Render ----

OSStatus AUBase::ValidateHostBuffers(const AUIOElement& output, UInt32 frames,
                                     const AudioBufferList& ioData) const KX_NONBLOCKING {
  const UInt32 channels = output.NumberChannels();
  const bool interleaved = output.IsInterleaved();
  // Interleaved audio sits in one buffer holding every channel, non-interleaved audio in one
  // buffer per channel.
  const UInt32 buffers = interleaved ? 1 : channels;
  if (ioData.mNumberBuffers != buffers) return kAudio_ParamError;
  // The product is formed in 64 bits so that it cannot wrap. 512 frames of stereo float need 2048
  // bytes in each of two buffers, or 4096 in a single interleaved one.
  const UInt64 bytes = UInt64(frames) * output.GetStreamFormat().mBytesPerFrame;
  for (UInt32 i = 0; i < buffers; ++i) {
    const AudioBuffer& b = ioData.mBuffers[i];
    if (b.mNumberChannels != (interleaved ? channels : 1)) return kAudio_ParamError;
    // A null pointer is allowed whatever its size says: it asks the unit to supply the memory.
    if (b.mData != nullptr && b.mDataByteSize < bytes) return kAudio_ParamError;
  }
  return noErr;
}

OSStatus AUBase::DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData) KX_NONBLOCKING {
  if (!IsInitialized()) return kAudioUnitErr_Uninitialized;
  // The scope's own lookup gives null for a missing bus, where AUBase::GetIOElement would throw.
  AUIOElement* output = mOutputs.GetIOElement(inBusNumber);
  if (output == nullptr) return kAudioUnitErr_InvalidElement;
  if (inNumberFrames > mMaxFramesPerSlice) return kAudioUnitErr_TooManyFramesToProcess;
  if (OSStatus status = ValidateHostBuffers(*output, inNumberFrames, ioData)) return status;

  // Refusals above this point reach no notify and leave mLastRenderError alone. From here on, each
  // pre-render call is matched by a post-render call.
  CallRenderNotify(ioActionFlags | kAudioUnitRenderAction_PreRender, inTimeStamp, inBusNumber, inNumberFrames,
                   ioData);

  // The output element's list: the host's memory where it gave some, the unit's elsewhere.
  AudioBufferList& outList = output->PrepareBuffer(inNumberFrames);
  // Bit i marks a buffer the host left null: with only the second of two missing, the mask is 2.
  // Buffer indexes must stay below 64.
  mUnitChoosesOutputBuffers = 0;
  for (UInt32 i = 0; i < outList.mNumberBuffers; ++i) {
    if (ioData.mBuffers[i].mData != nullptr)
      outList.mBuffers[i].mData = ioData.mBuffers[i].mData;
    else
      mUnitChoosesOutputBuffers |= UInt64(1) << i;
  }

  OSStatus status = noErr;
  // An exception becomes a status, so the buffers are still completed and the post-render notifies
  // still run.
  try {
    status = Render(ioActionFlags, inTimeStamp, inNumberFrames);
  } catch (...) {
    status = StatusFromCurrentException();
  }

  const UInt32 bytes = inNumberFrames * output->GetStreamFormat().mBytesPerFrame;
  for (UInt32 i = 0; i < ioData.mNumberBuffers; ++i) {
    // Read after Render, so the host receives whatever pointer the output list holds by then.
    if (ioData.mBuffers[i].mData == nullptr) ioData.mBuffers[i].mData = outList.mBuffers[i].mData;
    ioData.mBuffers[i].mDataByteSize = bytes;
  }
  if (status != noErr) {
    // A later successful render does not clear this.
    mLastRenderError.store(status, std::memory_order_relaxed);
    CallRenderNotify(
        ioActionFlags | kAudioUnitRenderAction_PostRender | kAudioUnitRenderAction_PostRenderError,
        inTimeStamp, inBusNumber, inNumberFrames, ioData);
    return status;
  }
  CallRenderNotify(ioActionFlags | kAudioUnitRenderAction_PostRender, inTimeStamp, inBusNumber,
                   inNumberFrames, ioData);
  return noErr;
}
