// The Audio Unit base: elements, properties, parameters, saved state, render plumbing.
// The public Audio Unit calls reach a unit through AUPlugInDispatch.h (factory Lookup) or
// ComponentEntryDispatch (Component Manager entry); both end in the Dispatch*/Do* members
// below, which check arguments and then call the virtual operations a unit overrides.
#ifndef KANTORIX_AUSDK_AUBASE_H
#define KANTORIX_AUSDK_AUBASE_H

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "AUInputElement.h"
#include "AUOutputElement.h"
#include "AUScopeElement.h"
#include "ComponentBase.h"
#include "KXNonblocking.h"

// Limits of what the base accepts (absurd values are refused, not attempted).
enum : UInt32 {
  kAUDefaultMaxFramesPerSlice = 4096,      // the largest slice common hosts use
  kAUMaxFramesPerSliceCeiling = 1U << 18,  // 262144 frames
  kAUMaxChannels = 64,
  kAUMaxRenderNotify = 16  // render-notify registrations at one time
};
constexpr Float64 kAUDefaultSampleRate = 44100.0;
constexpr Float64 kAUMaxSampleRate = 1000000.0;  // 1 MHz: anything above is refused

class AUBase : public ComponentBase {
 public:
  AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
         UInt32 numGroupElements = 0);
  ~AUBase() override;

  // Creates the elements once (also called by PostConstructor).
  void CreateElements();
  virtual void CreateExtendedElements() {}
  void PostConstructor() override { CreateElements(); }
  void PreDestructor() override;

  // The Component Manager entry's dispatch: unpacks ComponentParameters (packing:
  // <AudioUnit/KXComponentManager.h>) and calls This; close deletes This. Never throws.
  static ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUBase* This);

  // ---- The public calls (checked, exceptions are the caller's to map) ----
  // [main thread]
  OSStatus DoInitialize();
  void DoCleanup();
  OSStatus DoReset(AudioUnitScope inScope, AudioUnitElement inElement);
  OSStatus DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, UInt32& outDataSize, Boolean& outWritable);
  // ioDataSize: room at outData on entry, bytes written on return. outData NULL: size only.
  OSStatus DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               void* outData, UInt32& ioDataSize);
  // Announces a successful set to property listeners (the public path).
  OSStatus DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               const void* inData, UInt32 inDataSize);
  OSStatus DispatchGetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                AudioUnitParameterValue& outValue);
  OSStatus DispatchSetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
  OSStatus DispatchScheduleParameters(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents);
  OSStatus DoAddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                 void* inUserData);
  OSStatus DoRemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                    void* inUserData, bool inRefConSpecified);
  OSStatus DoAddRenderNotify(AURenderCallback inProc, void* inUserData);
  OSStatus DoRemoveRenderNotify(AURenderCallback inProc, void* inUserData);
  // [render thread] Allocation- and lock-free in steady state. ioData: one buffer per
  // channel (non-interleaved) or one buffer (interleaved) with matching mNumberChannels and,
  // where mData is set, mDataByteSize >= frames x bytes per frame; otherwise -50. Buffers
  // with a NULL mData get the unit's own (or, in place, the input's) and the host reads
  // the pointers back.
  OSStatus DoRender(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                    UInt32 inBusNumber, UInt32 inNumberFrames, AudioBufferList& ioData) KX_NONBLOCKING;

  // ---- Virtual operations a unit overrides ----
  virtual OSStatus Initialize() { return noErr; }
  virtual void Cleanup() {}
  virtual OSStatus Reset(AudioUnitScope inScope, AudioUnitElement inElement) { return noErr; }
  virtual OSStatus GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, UInt32& outDataSize, Boolean& outWritable);
  // outData has room for the size GetPropertyInfo gave.
  virtual OSStatus GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               void* outData);
  virtual OSStatus SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                               const void* inData, UInt32 inDataSize);
  virtual OSStatus GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                AudioUnitParameterValue& outValue);
  virtual OSStatus SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames);
  virtual OSStatus ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents);
  // The IDs of the scope's parameters; outList NULL asks for the count only.
  virtual OSStatus GetParameterList(AudioUnitScope inScope, AudioUnitParameterID* outList,
                                    UInt32& outNumParameters);
  virtual OSStatus GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                    AudioUnitParameterInfo& outParameterInfo);
  // *outStrings is a new reference that passes to the caller.
  virtual OSStatus GetParameterValueStrings(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                            CFArrayRef* outStrings);
  // The ClassInfo dictionary (+1): version, type, subtype, manufacturer, data, name.
  virtual OSStatus SaveState(CFPropertyListRef* outData);
  // Refuses a malformed state (kAudioUnitErr_InvalidPropertyValue, or -50 for NULL) and a
  // state of another component (kAudioUnitErr_InvalidPropertyValue) without changing anything.
  virtual OSStatus RestoreState(CFPropertyListRef inData);
  virtual bool SupportsTail() { return false; }
  virtual Float64 GetTailTime() { return 0.0; }
  virtual Float64 GetLatency() { return 0.0; }
  // The unit's channel configurations; 0 (the default) means any, equal in and out.
  virtual UInt32 SupportedNumChannels(const AUChannelInfo** outInfo) { return 0; }
  virtual bool StreamFormatWritable(AudioUnitScope inScope, AudioUnitElement inElement) {
    return !IsInitialized();
  }
  // Whether the base can run this format: linear PCM, Float32 (interleaved or not), 8.24,
  // or 16-bit signed; 1..kAUMaxChannels; a finite rate in (0, kAUMaxSampleRate]; the byte
  // and bit counts consistent with the flags.
  virtual bool ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                           const AudioStreamBasicDescription& inNewFormat);
  virtual OSStatus ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                      const AudioStreamBasicDescription& inPrevFormat,
                                      const AudioStreamBasicDescription& inNewFormat);
  // [render thread] Renders output bus inBusNumber into its element's buffers (GetOutput(bus)
  // ->GetBufferList(), prepared by DoRender).
  virtual OSStatus Render(AudioUnitRenderActionFlags& ioActionFlags, const AudioTimeStamp& inTimeStamp,
                          UInt32 inNumberFrames) KX_NONBLOCKING {
    return noErr;
  }
  virtual bool CanScheduleParameters() const { return false; }

  // ---- Helpers for units ----
  static bool IsValidSampleRate(Float64 inRate);
  static void FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName, bool inShouldRelease);
  // [any thread] Tells the property listeners, on the calling thread.
  void PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement);

  bool IsInitialized() const { return mInitialized.load(std::memory_order_acquire); }
  UInt32 GetMaxFramesPerSlice() const { return mMaxFramesPerSlice; }
  // Refused (kAudioUnitErr_Initialized) while initialized; 1..kAUMaxFramesPerSliceCeiling.
  OSStatus SetMaxFramesPerSlice(UInt32 inFrames);
  UInt32 GetRenderQuality() const { return mRenderQuality.load(std::memory_order_relaxed); }
  OSStatus GetLastRenderError() const { return mLastRenderError.load(std::memory_order_relaxed); }

  // Throws CAException(kAudioUnitErr_InvalidScope) for an unknown scope.
  AUScope& GetScope(AudioUnitScope inScope);
  AUScope& Globals() { return mGlobal; }
  AUScope& Inputs() { return mInputs; }
  AUScope& Outputs() { return mOutputs; }
  AUElement* Globals0() { return mGlobal.GetElement(0); }
  // Throw CAException(kAudioUnitErr_InvalidElement) when missing.
  AUElement* GetElement(AudioUnitScope inScope, AudioUnitElement inElement);
  AUIOElement* GetIOElement(AudioUnitScope inScope, AudioUnitElement inElement);
  AUInputElement* GetInput(AudioUnitElement inElement);
  AUOutputElement* GetOutput(AudioUnitElement inElement);
  const AudioStreamBasicDescription& GetStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement);
  bool HasInput(AudioUnitElement inElement) { return inElement < mInputs.GetNumberOfElements(); }

 protected:
  // Bit i set: output buffer i of the render in progress had no host memory, so the unit
  // chooses it (its own storage, or the input buffer when processing in place).
  UInt64 mUnitChoosesOutputBuffers = 0;  // [render thread] only

 private:
  struct RenderNotify {
    AURenderCallback proc;
    void* userData;
  };
  struct PropertyListener {
    AudioUnitPropertyID id;
    AudioUnitPropertyListenerProc proc;
    void* userData;
  };
  // [render thread] The host's notify procedures are its own code: they run inside the
  // render entry and are checked as part of it.
  void CallRenderNotify(AudioUnitRenderActionFlags flags, const AudioTimeStamp& ts, UInt32 bus, UInt32 frames,
                        AudioBufferList& ioData) KX_NONBLOCKING;
  OSStatus ValidateHostBuffers(const AUIOElement& output, UInt32 frames,
                               const AudioBufferList& ioData) const KX_NONBLOCKING;
  OSStatus SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                   const AudioStreamBasicDescription& inFormat);
  OSStatus SetSampleRateProperty(AudioUnitScope inScope, AudioUnitElement inElement, Float64 inRate);
  void AllocateIOBuffers();
  void DeallocateIOBuffers();
  CFStringRef CopyPresetName();

  bool mElementsCreated = false;
  UInt32 mInitNumInputs, mInitNumOutputs, mInitNumGroups;
  AUScope mGlobal, mInputs, mOutputs, mGroups;

  std::atomic<bool> mInitialized{false};  // [main thread] writes, [render thread] reads (acquire)
  UInt32 mMaxFramesPerSlice = kAUDefaultMaxFramesPerSlice;  // changes only while uninitialized
  std::atomic<UInt32> mRenderQuality{kRenderQuality_Max};
  std::atomic<OSStatus> mLastRenderError{noErr};  // [render thread] writes, relaxed

  // Render notifies: fixed slots the render thread scans without a lock; a removed record
  // stays owned (mNotifyRecords) until destruction so a render in flight never sees freed memory.
  std::atomic<RenderNotify*> mRenderNotify[kAUMaxRenderNotify] = {};  // acquire / release
  // Slots at and above this were never used: the render thread scans only those below.
  // Only grows; stored (release) after the slot it uncovers.
  std::atomic<UInt32> mRenderNotifyEnd{0};
  std::mutex mRenderNotifyLock;  // [main thread] serialises add/remove
  std::vector<std::unique_ptr<RenderNotify>> mNotifyRecords;

  std::mutex mPropertyListenersLock;  // not on the render thread
  std::vector<PropertyListener> mPropertyListeners;

  std::mutex mPresetLock;
  SInt32 mPresetNumber = -1;
  CFStringRef mPresetName = nullptr;  // owned; NULL means Untitled
};

#endif
