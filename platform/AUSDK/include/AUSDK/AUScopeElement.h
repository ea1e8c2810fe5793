// Scopes and elements: where a unit keeps its parameters and its stream formats.
#ifndef KANTORIX_AUSDK_AUSCOPEELEMENT_H
#define KANTORIX_AUSDK_AUSCOPEELEMENT_H

#include <AudioUnit/AudioUnit.h>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "KXNonblocking.h"

class AUBase;

// One element: its parameters (any thread but the render thread; a mutex guards the table).
class AUElement {
 public:
  explicit AUElement(AUBase* inAudioUnit) : mAudioUnit(inAudioUnit) {}
  virtual ~AUElement() = default;
  AUElement(const AUElement&) = delete;
  AUElement& operator=(const AUElement&) = delete;

  AUBase* GetAudioUnit() const { return mAudioUnit; }
  // This element as an input or output element, or NULL: what a dynamic_cast would give,
  // without the type-name comparisons a cast across the library boundary costs on every
  // render call.
  virtual class AUIOElement* AsIOElement() KX_NONBLOCKING { return nullptr; }

  // [main thread] Creates the parameter when it does not exist yet.
  void SetParameter(AudioUnitParameterID inID, AudioUnitParameterValue inValue);
  // Throws CAException(kAudioUnitErr_InvalidParameter) for an unknown ID.
  AudioUnitParameterValue GetParameter(AudioUnitParameterID inID) const;
  bool HasParameter(AudioUnitParameterID inID) const;
  UInt32 GetNumberOfParameters() const;
  // IDs in ascending order.
  std::vector<AudioUnitParameterID> GetParameterList() const;

 private:
  AUBase* mAudioUnit;
  mutable std::mutex mParametersLock;
  std::map<AudioUnitParameterID, AudioUnitParameterValue> mParameters;
};

// An input or output element: a stream format and the buffers rendering uses.
class AUIOElement : public AUElement {
 public:
  explicit AUIOElement(AUBase* inAudioUnit);
  AUIOElement* AsIOElement() KX_NONBLOCKING final { return this; }

  // Float32, non-interleaved, 2 channels, 44.1 kHz until set.
  const AudioStreamBasicDescription& GetStreamFormat() const { return mStreamFormat; }
  virtual OSStatus SetStreamFormat(const AudioStreamBasicDescription& inFormat);
  UInt32 NumberChannels() const { return mStreamFormat.mChannelsPerFrame; }
  bool IsInterleaved() const { return (mStreamFormat.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0; }

  bool WillAllocateBuffer() const { return mWillAllocate; }
  void SetWillAllocateBuffer(bool inFlag) { mWillAllocate = inFlag; }

  // [main thread] Allocates the element's own buffers for inMaxFrames; at initialize.
  void AllocateBuffer(UInt32 inMaxFrames);
  void DeallocateBuffer();
  // [render thread] The element's own buffer list with its buffers pointed at the element's
  // storage and byte sizes set for inFrames. Allocation-free.
  AudioBufferList& PrepareBuffer(UInt32 inFrames) KX_NONBLOCKING;
  // [render thread] A list laid out for this format, with no data pointers set.
  AudioBufferList& PrepareNullBuffer(UInt32 inFrames) KX_NONBLOCKING;
  // The list last prepared.
  AudioBufferList& GetBufferList() { return *reinterpret_cast<AudioBufferList*>(mBufferListStorage.data()); }

 protected:
  AudioStreamBasicDescription mStreamFormat;
  bool mWillAllocate = true;
  std::vector<unsigned char> mBufferListStorage;  // an AudioBufferList with one buffer per channel
  std::vector<Float32> mSamples;                  // 4-byte samples: room for every format here
  UInt32 mMaxFrames = 0;                          // frames per buffer in mSamples

 private:
  void LayOutBufferList(UInt32 inFrames, bool inWithData) KX_NONBLOCKING;
};

class AUScope {
 public:
  AUScope() = default;
  AUScope(const AUScope&) = delete;
  AUScope& operator=(const AUScope&) = delete;

  void Initialize(AudioUnitScope inScope, std::vector<std::unique_ptr<AUElement>> inElements) {
    mScope = inScope;
    mElements = std::move(inElements);
  }
  AudioUnitScope GetScope() const { return mScope; }
  UInt32 GetNumberOfElements() const { return static_cast<UInt32>(mElements.size()); }
  // NULL when the element does not exist.
  AUElement* GetElement(UInt32 inIndex) const KX_NONBLOCKING {
    return inIndex < mElements.size() ? mElements[inIndex].get() : nullptr;
  }
  AUIOElement* GetIOElement(UInt32 inIndex) const KX_NONBLOCKING {
    AUElement* element = GetElement(inIndex);
    return element ? element->AsIOElement() : nullptr;
  }
  // Throws CAException(kAudioUnitErr_InvalidElement) when it does not exist.
  AUElement* SafeGetElement(UInt32 inIndex) const;

 private:
  AudioUnitScope mScope = kAudioUnitScope_Global;
  std::vector<std::unique_ptr<AUElement>> mElements;
};

#endif
