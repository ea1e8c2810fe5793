// The base properties and the stream formats the base accepts.
#include "AUBase.h"

#include <CoreFoundation/CFHelpers.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AUBaseHelpers.h"

using namespace ausdk_detail;

// ---- Properties ----

OSStatus AUBase::DispatchGetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                         AudioUnitElement inElement, UInt32& outDataSize,
                                         Boolean& outWritable) {
  // The three Dispatch methods are the outer layer. They check scope, pointers and room, then hand
  // over to GetPropertyInfo, GetProperty and SetProperty, which hold one case per property. An
  // unknown scope stops here, with the caller's size and writable flag untouched.
  if (!IsKnownScope(inScope)) return kAudioUnitErr_InvalidScope;
  // Cleared first, so a property that GetPropertyInfo refuses by returning an error reads as size
  // 0 and not writable, whatever the caller passed in.
  outDataSize = 0;
  outWritable = false;
  return GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

// Asks for the property's info first, so an unknown property or a refused scope fails before
// GetProperty runs. The size found there also decides whether the caller's buffer is large enough.
// A null outData turns the call into a size query: ioDataSize receives the size and no value is
// produced.
OSStatus AUBase::DispatchGetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, void* outData, UInt32& ioDataSize) {
  UInt32 size = 0;
  Boolean writable = false;
  OSStatus status = DispatchGetPropertyInfo(inID, inScope, inElement, size, writable);
  if (status != noErr) return status;
  if (outData == nullptr) {
    ioDataSize = size;
    return noErr;
  }
  // Too little room is refused rather than half-filled.
  if (ioDataSize < size) return kAudio_ParamError;
  status = GetProperty(inID, inScope, inElement, outData);
  // Reports the bytes the value takes, which can be fewer than the room offered: a caller that
  // gives 16 bytes for a Float64 gets 8 back. If GetProperty fails, the caller's size stays as it
  // was.
  if (status == noErr) ioDataSize = size;
  return status;
}

// The data size is passed on unchecked because the right size depends on the property; the cases
// in SetProperty compare it through ReadValue. PropertyChanged runs only after a success, which
// includes setting a value equal to the current one, since those paths also return noErr.
OSStatus AUBase::DispatchSetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                     AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
  if (!IsKnownScope(inScope)) return kAudioUnitErr_InvalidScope;
  if (inData == nullptr) return kAudio_ParamError;
  const OSStatus status = SetProperty(inID, inScope, inElement, inData, inDataSize);
  if (status == noErr) PropertyChanged(inID, inScope, inElement);
  return status;
}

// Long by nature: one case per property the base class serves, read as one table.
OSStatus AUBase::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                                 UInt32& outDataSize, Boolean& outWritable) {
  // Captures by reference, so it fills this method's own out parameters. They are written only
  // once the scope has passed.
  auto globalOnly = [&](UInt32 size, bool writable) -> OSStatus {
    if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
    outDataSize = size;
    outWritable = writable;
    return noErr;
  };
  switch (inID) {
    case kAudioUnitProperty_ClassInfo:
      // The value is a reference to the property list, so the size is that of one pointer, however
      // large the saved state is.
      return globalOnly(sizeof(CFPropertyListRef), true);
    case kAudioUnitProperty_MakeConnection:
      if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      // The returned element is not used; the lookup is made for how it treats an element number
      // that does not exist. An exception from it would end up as a status in the
      // CatchingExceptions wrapper of the entry points.
      GetInput(inElement);
      outDataSize = sizeof(AudioUnitConnection);
      outWritable = true;
      return noErr;
    case kAudioUnitProperty_SampleRate:
      // Input and output rates belong to an element, so the element is looked up. The global rate
      // belongs to the whole unit, and its element number is ignored. Group scope has no rate.
      if (IsIOScope(inScope))
        GetIOElement(inScope, inElement);
      else if (inScope != kAudioUnitScope_Global)
        return kAudioUnitErr_InvalidScope;
      outDataSize = sizeof(Float64);
      outWritable = true;
      return noErr;
    case kAudioUnitProperty_ParameterList: {
      UInt32 count = 0;
      // A null list asks for the count alone. Two parameters give 2 * 4 = 8 bytes; a scope with
      // none gives size 0 and still succeeds.
      const OSStatus status = GetParameterList(inScope, nullptr, count);
      if (status != noErr) return status;
      outDataSize = count * UInt32(sizeof(AudioUnitParameterID));
      outWritable = false;
      return noErr;
    }
    // The element number carries the parameter ID for this property: GetProperty hands inElement
    // to GetParameterInfo. The ID is not examined here, so an unknown one shows up only when the
    // value is fetched.
    case kAudioUnitProperty_ParameterInfo:
      outDataSize = sizeof(AudioUnitParameterInfo);
      outWritable = false;
      return noErr;
    case kAudioUnitProperty_StreamFormat:
      GetIOElement(inScope, inElement);
      outDataSize = sizeof(AudioStreamBasicDescription);
      // The one case here where writability is asked for instead of fixed. SetStreamFormatProperty
      // asks the same question, so what is reported and what is enforced agree.
      outWritable = StreamFormatWritable(inScope, inElement);
      return noErr;
    case kAudioUnitProperty_ElementCount:
      outDataSize = sizeof(UInt32);
      outWritable = false;
      return noErr;
    case kAudioUnitProperty_Latency:
      return globalOnly(sizeof(Float64), false);
    case kAudioUnitProperty_SupportedNumChannels: {
      const AUChannelInfo* info = nullptr;
      const UInt32 count = SupportedNumChannels(&info);
      // A count of zero means the unit publishes no channel table, and the property then counts as
      // absent in every scope, ahead of the scope check. With three entries of two SInt16 each,
      // the size is 3 * 4 = 12 bytes.
      if (count == 0) return kAudioUnitErr_InvalidProperty;
      return globalOnly(count * UInt32(sizeof(AUChannelInfo)), false);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
      return globalOnly(sizeof(UInt32), true);
    case kAudioUnitProperty_ParameterValueStrings: {
      // The null third argument asks only whether this parameter has value strings. As with
      // ParameterInfo, inElement is the parameter ID.
      const OSStatus status = GetParameterValueStrings(inScope, inElement, nullptr);
      if (status != noErr) return status;
      outDataSize = sizeof(CFArrayRef);
      outWritable = false;
      return noErr;
    }
    case kAudioUnitProperty_TailTime:
      if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
      return globalOnly(sizeof(Float64), false);
    case kAudioUnitProperty_LastRenderError:
      return globalOnly(sizeof(OSStatus), false);
    case kAudioUnitProperty_SetRenderCallback:
      if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      GetInput(inElement);
      outDataSize = sizeof(AURenderCallbackStruct);
      outWritable = true;
      return noErr;
    case kAudioUnitProperty_RenderQuality:
      return globalOnly(sizeof(UInt32), true);
    case kAudioUnitProperty_PresentPreset:
      return globalOnly(sizeof(AUPreset), true);
    case kAudioUnitProperty_ShouldAllocateBuffer:
      GetIOElement(inScope, inElement);
      outDataSize = sizeof(UInt32);
      outWritable = true;
      return noErr;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

// Long by nature: one case per property the base class serves, as in GetPropertyInfo.
OSStatus AUBase::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             void* outData) {
  // Writes into outData without knowing its size. DispatchGetProperty has already compared the
  // room with the size from GetPropertyInfo, so the type written in a case must be as large as the
  // one reported there. Change the two methods together, or a write could run past the caller's
  // buffer.
  switch (inID) {
    case kAudioUnitProperty_ClassInfo: {
      CFPropertyListRef state = nullptr;
      const OSStatus status = SaveState(&state);
      if (status == noErr) WriteValue(outData, state);
      return status;
    }
    case kAudioUnitProperty_MakeConnection:
      WriteValue(outData, GetInput(inElement)->GetConnection());
      return noErr;
    case kAudioUnitProperty_SampleRate: {
      // The whole unit's rate is read from output element 0. The other elements may run at
      // different rates, as each can be set by itself.
      const Float64 rate = inScope == kAudioUnitScope_Global
                               ? GetStreamFormat(kAudioUnitScope_Output, 0).mSampleRate
                               : GetStreamFormat(inScope, inElement).mSampleRate;
      WriteValue(outData, rate);
      return noErr;
    }
    case kAudioUnitProperty_ParameterList: {
      UInt32 count = 0;
      return GetParameterList(inScope, static_cast<AudioUnitParameterID*>(outData), count);
    }
    case kAudioUnitProperty_ParameterInfo: {
      AudioUnitParameterInfo info{};
      const OSStatus status = GetParameterInfo(inScope, inElement, info);
      if (status == noErr) WriteValue(outData, info);
      return status;
    }
    case kAudioUnitProperty_StreamFormat:
      WriteValue(outData, GetStreamFormat(inScope, inElement));
      return noErr;
    case kAudioUnitProperty_ElementCount:
      WriteValue(outData, GetScope(inScope).GetNumberOfElements());
      return noErr;
    case kAudioUnitProperty_Latency:
      WriteValue(outData, GetLatency());
      return noErr;
    case kAudioUnitProperty_SupportedNumChannels: {
      const AUChannelInfo* info = nullptr;
      const UInt32 count = SupportedNumChannels(&info);
      if (count == 0 || info == nullptr) return kAudioUnitErr_InvalidProperty;
      // Copies the whole table in one go. The count is asked for anew, so SupportedNumChannels
      // must give the same answer here as it gave GetPropertyInfo moments earlier, when the room
      // was checked.
      std::memcpy(outData, info, count * sizeof(AUChannelInfo));
      return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
      WriteValue(outData, mMaxFramesPerSlice);
      return noErr;
    case kAudioUnitProperty_ParameterValueStrings: {
      CFArrayRef strings = nullptr;
      const OSStatus status = GetParameterValueStrings(inScope, inElement, &strings);
      if (status == noErr) WriteValue(outData, strings);
      return status;
    }
    case kAudioUnitProperty_TailTime:
      if (!SupportsTail()) return kAudioUnitErr_InvalidProperty;
      WriteValue(outData, GetTailTime());
      return noErr;
    case kAudioUnitProperty_LastRenderError:
      // Relaxed order is enough for the atomic fields read here: each is a single value by itself,
      // and no other data is published through it.
      WriteValue(outData, mLastRenderError.load(std::memory_order_relaxed));
      return noErr;
    case kAudioUnitProperty_SetRenderCallback:
      WriteValue(outData, GetInput(inElement)->GetInputCallback());
      return noErr;
    case kAudioUnitProperty_RenderQuality:
      WriteValue(outData, mRenderQuality.load(std::memory_order_relaxed));
      return noErr;
    case kAudioUnitProperty_PresentPreset: {
      // The number and the name must come from the same preset, and the name must not be released
      // by a concurrent SetProperty between reading the pointer and retaining it. The lock covers
      // both.
      std::lock_guard<std::mutex> guard(mPresetLock);
      AUPreset preset{mPresetNumber, nullptr};
      preset.presetName = mPresetName ? static_cast<CFStringRef>(CFRetain(mPresetName)) : CFSTR("Untitled");
      WriteValue(outData, preset);  // the name passes to the caller
      return noErr;
    }
    case kAudioUnitProperty_ShouldAllocateBuffer: {
      // Widened to a UInt32 because WriteValue copies sizeof(T) bytes: a plain bool would fill one
      // byte of the four that GetPropertyInfo promises.
      const UInt32 flag = GetIOElement(inScope, inElement)->WillAllocateBuffer() ? 1 : 0;
      WriteValue(outData, flag);
      return noErr;
    }
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

// Long by nature: one case per writable property the base class serves, each with its checks.
OSStatus AUBase::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                             const void* inData, UInt32 inDataSize) {
  // The cases that take a value read it into a local through ReadValue, so a wrong size is refused
  // before any member changes. ReadValue returns noErr, which is 0, on success, so its status can
  // serve as the condition of the if.
  switch (inID) {
    case kAudioUnitProperty_ClassInfo: {
      if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      CFPropertyListRef state = nullptr;
      if (OSStatus status = ReadValue(inData, inDataSize, state)) return status;
      if (state == nullptr) return kAudio_ParamError;
      return RestoreState(state);
    }
    case kAudioUnitProperty_MakeConnection: {
      if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      AUInputElement* input = GetInput(inElement);
      AudioUnitConnection connection{};
      if (OSStatus status = ReadValue(inData, inDataSize, connection)) return status;
      // The connection names its own destination, which must agree with the element addressed:
      // destInputNumber 1 set on element 0 is refused. A null source unit skips the test, so the
      // destination number does not matter there.
      if (connection.sourceAudioUnit != nullptr && connection.destInputNumber != inElement)
        return kAudioUnitErr_InvalidPropertyValue;
      input->SetConnection(connection);
      return noErr;
    }
    case kAudioUnitProperty_SampleRate: {
      Float64 rate = 0;
      if (OSStatus status = ReadValue(inData, inDataSize, rate)) return status;
      return SetSampleRateProperty(inScope, inElement, rate);
    }
    case kAudioUnitProperty_StreamFormat: {
      // Looked up before the data is read, so a bad element is reported ahead of a bad size. The
      // pointer itself is not needed, as SetStreamFormatProperty finds the element again.
      AUIOElement* element = GetIOElement(inScope, inElement);
      AudioStreamBasicDescription format{};
      if (OSStatus status = ReadValue(inData, inDataSize, format)) return status;
      (void)element;
      return SetStreamFormatProperty(inScope, inElement, format);
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
      if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      UInt32 frames = 0;
      if (OSStatus status = ReadValue(inData, inDataSize, frames)) return status;
      return SetMaxFramesPerSlice(frames);
    }
    case kAudioUnitProperty_SetRenderCallback: {
      if (inScope != kAudioUnitScope_Input) return kAudioUnitErr_InvalidScope;
      AUInputElement* input = GetInput(inElement);
      AURenderCallbackStruct callback{};
      if (OSStatus status = ReadValue(inData, inDataSize, callback)) return status;
      input->SetInputCallback(callback.inputProc, callback.inputProcRefCon);
      return noErr;
    }
    case kAudioUnitProperty_RenderQuality: {
      if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      UInt32 quality = 0;
      if (OSStatus status = ReadValue(inData, inDataSize, quality)) return status;
      mRenderQuality.store(quality, std::memory_order_relaxed);
      return noErr;
    }
    case kAudioUnitProperty_PresentPreset: {
      if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
      AUPreset preset{};
      if (OSStatus status = ReadValue(inData, inDataSize, preset)) return status;
      // The name arrives as an untyped pointer inside the struct, so its type is checked before it
      // is kept as a string. A null name is accepted, and GetProperty then reports the preset as
      // Untitled.
      if (preset.presetName != nullptr && CFGetTypeID(preset.presetName) != CFStringGetTypeID())
        return kAudioUnitErr_InvalidPropertyValue;
      std::lock_guard<std::mutex> guard(mPresetLock);
      // The new name is retained before the old one is released. When both are the same string and
      // this object holds the last reference, the other order would destroy it before it could be
      // kept.
      if (preset.presetName) CFRetain(preset.presetName);
      if (mPresetName) CFRelease(mPresetName);
      mPresetName = preset.presetName;
      mPresetNumber = preset.presetNumber;
      return noErr;
    }
    case kAudioUnitProperty_ShouldAllocateBuffer: {
      AUIOElement* element = GetIOElement(inScope, inElement);
      UInt32 flag = 0;
      if (OSStatus status = ReadValue(inData, inDataSize, flag)) return status;
      // Buffer ownership can be changed only while the unit is uninitialized. The size check comes
      // first, so malformed data gives a parameter error in either state.
      if (IsInitialized()) return kAudioUnitErr_Initialized;
      element->SetWillAllocateBuffer(flag != 0);
      return noErr;
    }
    // Known but read-only properties get their own status, so a caller can tell them from
    // properties the base does not serve at all.
    case kAudioUnitProperty_ParameterList:
    case kAudioUnitProperty_ParameterInfo:
    case kAudioUnitProperty_ElementCount:
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_SupportedNumChannels:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_TailTime:
    case kAudioUnitProperty_LastRenderError:
      return kAudioUnitErr_PropertyNotWritable;
    default:
      return kAudioUnitErr_InvalidProperty;
  }
}

// The upper bound is inclusive, so kAUMaxSampleRate itself passes. Zero, negative rates, NaN and
// the infinities fail.
bool AUBase::IsValidSampleRate(Float64 inRate) {
  return std::isfinite(inRate) && inRate > 0.0 && inRate <= kAUMaxSampleRate;
}

// Accepts packed little-endian linear PCM in three sample types. Each test narrows what the later
// arithmetic can meet, and the scope and element play no part in the answer.
bool AUBase::ValidFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                         const AudioStreamBasicDescription& f) {
  if (f.mFormatID != kAudioFormatLinearPCM) return false;
  if (f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > kAUMaxChannels) return false;
  if (!IsValidSampleRate(f.mSampleRate)) return false;
  if (f.mFramesPerPacket != 1) return false;
  if (f.mFormatFlags & kAudioFormatFlagIsBigEndian) return false;
  // The count of fraction bits is packed into the format flags. It tells 8.24 fixed point, with 24
  // of its 32 bits after the point, from a plain 32-bit integer, which has 0 and is refused.
  const UInt32 fraction =
      (f.mFormatFlags & kLinearPCMFormatFlagsSampleFractionMask) >> kLinearPCMFormatFlagsSampleFractionShift;
  const bool isFloat = (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
  const bool isSigned = (f.mFormatFlags & kAudioFormatFlagIsSignedInteger) != 0;
  const bool float32 = isFloat && !isSigned && f.mBitsPerChannel == 32 && fraction == 0;
  const bool fixed824 = !isFloat && isSigned && f.mBitsPerChannel == 32 && fraction == 24;
  const bool int16 = !isFloat && isSigned && f.mBitsPerChannel == 16 && fraction == 0;
  if (!float32 && !fixed824 && !int16) return false;
  const UInt32 bytesPerSample = f.mBitsPerChannel / 8;
  const bool nonInterleaved = (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
  // With separate buffers per channel, a frame in one buffer is a single sample. Stereo Float32 is
  // then 4 bytes per frame, while interleaved it is 4 * 2 = 8. Since a packet is one frame, both
  // byte counts must equal this figure exactly, which also rules out padded samples.
  const UInt32 bytesPerFrame = nonInterleaved ? bytesPerSample : bytesPerSample * f.mChannelsPerFrame;
  return f.mBytesPerFrame == bytesPerFrame && f.mBytesPerPacket == bytesPerFrame;
}

// The step that stores the format, reached after SetStreamFormatProperty has checked it and found
// a difference. The previous format is passed along but not used here.
OSStatus AUBase::ChangeStreamFormat(AudioUnitScope inScope, AudioUnitElement inElement,
                                    const AudioStreamBasicDescription& inPrevFormat,
                                    const AudioStreamBasicDescription& inNewFormat) {
  return GetIOElement(inScope, inElement)->SetStreamFormat(inNewFormat);
}

OSStatus AUBase::SetStreamFormatProperty(AudioUnitScope inScope, AudioUnitElement inElement,
                                         const AudioStreamBasicDescription& inFormat) {
  AUIOElement* element = GetIOElement(inScope, inElement);
  if (!StreamFormatWritable(inScope, inElement)) return kAudioUnitErr_PropertyNotWritable;
  if (!ValidFormat(inScope, inElement, inFormat)) return kAudioUnitErr_FormatNotSupported;
  const AudioStreamBasicDescription previous = element->GetStreamFormat();
  // Compares the raw bytes, so a difference in any field counts as a change, the reserved one
  // included. An identical format succeeds without reaching ChangeStreamFormat.
  if (std::memcmp(&previous, &inFormat, sizeof previous) == 0) return noErr;
  return ChangeStreamFormat(inScope, inElement, previous, inFormat);
}

OSStatus AUBase::SetSampleRateProperty(AudioUnitScope inScope, AudioUnitElement inElement, Float64 inRate) {
  if (!IsValidSampleRate(inRate)) return kAudioUnitErr_InvalidPropertyValue;
  if (IsIOScope(inScope)) {
    // Changes the rate in a copy of the current format and sends it through the normal format
    // path, so the writability and format checks apply here as well.
    AudioStreamBasicDescription format = GetStreamFormat(inScope, inElement);
    format.mSampleRate = inRate;
    return SetStreamFormatProperty(inScope, inElement, format);
  }
  if (inScope != kAudioUnitScope_Global) return kAudioUnitErr_InvalidScope;
  // Every input and output element: check them all before changing any.
  for (AUScope* scope : {&mInputs, &mOutputs})
    for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
      if (!StreamFormatWritable(scope->GetScope(), i)) return kAudioUnitErr_PropertyNotWritable;
  // Each element keeps its own channel count and sample layout; only the rate is replaced.
  // Elements already at this rate drop out in SetStreamFormatProperty.
  for (AUScope* scope : {&mInputs, &mOutputs})
    for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i) {
      AudioStreamBasicDescription format = GetStreamFormat(scope->GetScope(), i);
      format.mSampleRate = inRate;
      if (OSStatus status = SetStreamFormatProperty(scope->GetScope(), i, format)) return status;
    }
  return noErr;
}

OSStatus AUBase::SetMaxFramesPerSlice(UInt32 inFrames) {
  if (inFrames == 0 || inFrames > kAUMaxFramesPerSliceCeiling) return kAudioUnitErr_InvalidPropertyValue;
  // Tested before the initialized state, so a host that repeats the current value gets noErr even
  // while the unit is initialized. Only a real change needs the unit uninitialized first.
  if (inFrames == mMaxFramesPerSlice) return noErr;
  if (IsInitialized()) return kAudioUnitErr_Initialized;
  mMaxFramesPerSlice = inFrames;
  return noErr;
}
