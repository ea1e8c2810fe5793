// An effect: one input and one output element with equal channel counts, processed by one
// kernel per channel, with bypass and in-place processing.
#ifndef KANTORIX_AUSDK_AUEFFECTBASE_H
#define KANTORIX_AUSDK_AUEFFECTBASE_H

#include <atomic>
#include <memory>
#include <vector>

#include "AUBase.h"

class AUEffectBase;

// The per-channel processor. The base creates one per output channel at initialize through
// NewKernel, assigns its channel with SetChannelNum and calls Process on the render thread.
class AUKernelBase {
 public:
  explicit AUKernelBase(AUEffectBase* inAudioUnit) : mAudioUnit(inAudioUnit) {}
  virtual ~AUKernelBase() = default;
  AUKernelBase(const AUKernelBase&) = delete;
  AUKernelBase& operator=(const AUKernelBase&) = delete;

  virtual void Reset() {}
  // [render thread] inNumChannels is the stride: interleaved channels in the buffer, 1 when
  // non-interleaved. ioSilence holds on entry whether the input is silent.
  virtual void Process(const Float32* inSourceP, Float32* inDestP, UInt32 inFramesToProcess,
                       UInt32 inNumChannels, bool& ioSilence) {
    throw CAException(kAudio_UnimplementedError);
  }
  // 8.24 fixed point and 16-bit integer forms: not rendered by the base's kernels.
  virtual void Process(const SInt32* inSourceP, SInt32* inDestP, UInt32 inFramesToProcess,
                       UInt32 inNumChannels, bool& ioSilence) {
    throw CAException(kAudio_UnimplementedError);
  }
  virtual void Process(const SInt16* inSourceP, SInt16* inDestP, UInt32 inFramesToProcess,
                       UInt32 inNumChannels, bool& ioSilence) {
    throw CAException(kAudio_UnimplementedError);
  }

  Float64 GetSampleRate() KX_NONBLOCKING;
  void SetChannelNum(UInt32 inChan) { mChannelNum = inChan; }
  UInt32 GetChannel() const { return mChannelNum; }
  AUEffectBase* GetAudioUnit() const { return mAudioUnit; }

 protected:
  AUEffectBase* mAudioUnit;  // not owned
  UInt32 mChannelNum = 0;
};

class AUEffectBase : public AUBase {
 public:
  explicit AUEffectBase(AudioComponentInstance inAudioUnit, bool inProcessesInPlace = true);
  ~AUEffectBase() override;

  // Checks the formats (equal channel counts: else kAudioUnitErr_FormatNotSupported) and
  // creates the kernels.
  OSStatus Initialize() override;
  void Cleanup() override;
  // Resets every kernel in channel order.
  OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) override;
  OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                           UInt32& outDataSize, Boolean& outWritable) override;
  OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                       void* outData) override;
  OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                       const void* inData, UInt32 inDataSize) override;
  OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                  UInt32 inNumberFrames) KX_NONBLOCKING override;

  // The unit's kernel for one channel; the base owns and deletes it. NULL: no kernel (the
  // channel is copied through).
  virtual AUKernelBase* NewKernel() { return nullptr; }
  // [render thread] Runs the kernels in channel order over the two lists. Not marked
  // KX_NONBLOCKING although it runs inside Render (and is checked there): a kernel's
  // exception passes through it, and a marked function must not be left by one.
  virtual OSStatus ProcessBufferLists(AudioUnitRenderActionFlags& ioActionFlags,
                                      const AudioBufferList& inBuffer, AudioBufferList& outBuffer,
                                      UInt32 inFramesToProcess);

  // Of output element 0.
  Float64 GetSampleRate() KX_NONBLOCKING;
  UInt32 GetNumberOfChannels() KX_NONBLOCKING;

  bool ProcessesInPlace() const { return mProcessInPlace.load(std::memory_order_relaxed); }
  void SetProcessesInPlace(bool inProcessesInPlace) {
    mProcessInPlace.store(inProcessesInPlace, std::memory_order_relaxed);
  }
  bool IsBypassEffect() const { return mBypassEffect.load(std::memory_order_relaxed); }
  // Turning bypass off while initialized resets the unit.
  virtual void SetBypassEffect(bool inFlag);

  // Global-scope parameter conveniences.
  using AUBase::GetParameter;
  using AUBase::SetParameter;
  AudioUnitParameterValue GetParameter(AudioUnitParameterID inID);
  void SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue);

 protected:
  void MaintainKernels();
  std::vector<std::unique_ptr<AUKernelBase>> mKernelList;

 private:
  template <class Sample>
  void ProcessKernels(const AudioBufferList& in, AudioBufferList& out, UInt32 frames, bool interleaved,
                      bool& silence);
  void CopyInputToOutput(const AudioBufferList& in, AudioBufferList& out, UInt32 frames) KX_NONBLOCKING;

  std::atomic<bool>
      mProcessInPlace;  // [main thread] writes, [render thread] reads; relaxed: one word, no data depends on it
  std::atomic<bool> mBypassEffect{false};  // same
};

#endif
