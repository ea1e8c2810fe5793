// KantorixUnit: construction, version, the editor and icon locations, the custom
// properties of the editor link, and the parameter information.
#include "KantorixUnit.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cmath>
#include <cstring>

#include "KantorixParameters.h"
#include "KantorixVersion.h"

namespace {

constexpr UInt32 kKantorixVersion = KANTORIX_VERSION_CODE;  // the project version, 0xMMmmpp

// The effect bundle's resource of that name and type, a new reference; NULL (and -43 for
// the caller) when the bundle is not loaded under our identifier or lacks the resource.
CFURLRef CopyOwnResourceURL(CFStringRef inName, CFStringRef inType) {
  CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(KANTORIX_BUNDLE_ID));
  if (bundle == nullptr) return nullptr;
  return CFBundleCopyResourceURL(bundle, inName, inType, nullptr);
}

}  // namespace

KantorixUnit::KantorixUnit(AudioComponentInstance inComponentInstance)
    : AUEffectBase(inComponentInstance, true) {
  CreateElements();
  for (AudioUnitParameterID id = 0; id < kKantorixNumberOfParameters; ++id) {
    AUEffectBase::SetParameter(id, KantorixParameterDefault(id));
  }
  // The sample rate here is the output element's default format (44.1 kHz): 2004 frames
  // until Initialize or Reset.
  SetUpTap();
}

KantorixUnit::~KantorixUnit() {
  mTapStorage.reset();
  mAccumulator.reset();
}

OSStatus KantorixUnit::Version() { return static_cast<OSStatus>(kKantorixVersion); }

OSStatus KantorixUnit::Initialize() {
  // Before the base creates the kernels: a pass may then carry any frame count up to the
  // maximum without allocating.
  ReserveAccumulator();
  const OSStatus status = AUEffectBase::Initialize();
  if (status != noErr) return status;
  mChannelCount = GetNumberOfChannels();
  // An Audio Unit host need not reset before it renders; sized here too, the tap block fits
  // the rate it is rendered at from the first block on. A host that resets sees the same
  // block, since Reset sizes it again from the same rate.
  SetUpTap();
  return noErr;
}

OSStatus KantorixUnit::GetPropertyInfo(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                       AudioUnitElement inElement, UInt32& outDataSize,
                                       Boolean& outWritable) {
  if (inScope == kAudioUnitScope_Global) {
    switch (inID) {
      case kAudioUnitProperty_CocoaUI:
        outDataSize = sizeof(AudioUnitCocoaViewInfo);
        outWritable = false;
        return noErr;
      case kAudioUnitProperty_IconLocation:
        outDataSize = sizeof(CFURLRef);
        outWritable = false;
        return noErr;
      case kKantorixProperty_Callback:
        outDataSize = sizeof(TapCallback);
        outWritable = true;
        return noErr;
      case kKantorixProperty_CallbackUserData:
        outDataSize = sizeof(void*);
        outWritable = true;
        return noErr;
      case kKantorixProperty_ToneFrequency:
        outDataSize = sizeof(Float32);
        outWritable = true;
        return noErr;
      default:
        break;
    }
  }
  return AUEffectBase::GetPropertyInfo(inID, inScope, inElement, outDataSize, outWritable);
}

OSStatus KantorixUnit::GetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, void* outData) {
  if (inScope == kAudioUnitScope_Global) {
    switch (inID) {
      case kAudioUnitProperty_CocoaUI: {
        CFURLRef url = CopyOwnResourceURL(CFSTR("KantorixCocoaUI"), CFSTR("bundle"));
        if (url == nullptr) return kAudio_FileNotFoundError;
        AudioUnitCocoaViewInfo info;
        info.mCocoaAUViewBundleLocation = url;  // passes to the caller
        info.mCocoaAUViewClass[0] = CFSTR("KantorixCocoaUI");
        std::memcpy(outData, &info, sizeof info);
        return noErr;
      }
      case kAudioUnitProperty_IconLocation: {
        CFURLRef url = CopyOwnResourceURL(CFSTR("KantorixAU"), CFSTR("icns"));
        if (url == nullptr) return kAudio_FileNotFoundError;
        std::memcpy(outData, &url, sizeof url);  // passes to the caller
        return noErr;
      }
      case kKantorixProperty_Callback: {
        const TapCallback callback = mCallback.load(std::memory_order_acquire);
        std::memcpy(outData, &callback, sizeof callback);
        return noErr;
      }
      case kKantorixProperty_CallbackUserData: {
        void* const userData = mCallbackUserData.load(std::memory_order_acquire);
        std::memcpy(outData, &userData, sizeof userData);
        return noErr;
      }
      case kKantorixProperty_ToneFrequency: {
        const Float32 frequency = ReadToneFrequency();
        std::memcpy(outData, &frequency, sizeof frequency);
        return noErr;
      }
      default:
        break;
    }
  }
  return AUEffectBase::GetProperty(inID, inScope, inElement, outData);
}

OSStatus KantorixUnit::SetProperty(AudioUnitPropertyID inID, AudioUnitScope inScope,
                                   AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
  if (inScope == kAudioUnitScope_Global) {
    // A write of another size is refused and changes nothing.
    switch (inID) {
      case kKantorixProperty_Callback: {
        if (inData == nullptr || inDataSize != sizeof(TapCallback)) return kAudio_ParamError;
        TapCallback callback;
        std::memcpy(&callback, inData, sizeof callback);
        mCallback.store(callback, std::memory_order_seq_cst);
        WaitForCallbackToReturn();
        return noErr;
      }
      case kKantorixProperty_CallbackUserData: {
        if (inData == nullptr || inDataSize != sizeof(void*)) return kAudio_ParamError;
        void* userData;
        std::memcpy(&userData, inData, sizeof userData);
        mCallbackUserData.store(userData, std::memory_order_seq_cst);
        WaitForCallbackToReturn();
        return noErr;
      }
      case kKantorixProperty_ToneFrequency: {
        if (inData == nullptr || inDataSize != sizeof(Float32)) return kAudio_ParamError;
        Float32 frequency;
        std::memcpy(&frequency, inData, sizeof frequency);
        // An infinite frequency would fill the output with NaN: refused. NaN is stored and,
        // like any value below 20 Hz, plays no tone.
        if (std::isinf(frequency)) return kAudio_ParamError;
        StoreToneFrequency(frequency);
        return noErr;
      }
      default:
        break;
    }
  }
  return AUEffectBase::SetProperty(inID, inScope, inElement, inData, inDataSize);
}

OSStatus KantorixUnit::GetParameterInfo(AudioUnitScope inScope, AudioUnitParameterID inParameterID,
                                        AudioUnitParameterInfo& outParameterInfo) {
  outParameterInfo.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable;
  if (inScope != kAudioUnitScope_Global || inParameterID >= kKantorixNumberOfParameters) {
    return kAudioUnitErr_InvalidParameter;
  }
  const KantorixParameterDescription& row = kKantorixParameterTable[inParameterID];
  AUBase::FillInParameterName(outParameterInfo, KantorixParameterName(inParameterID), false);
  outParameterInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
  outParameterInfo.unit = static_cast<AudioUnitParameterUnit>(row.unit);
  outParameterInfo.minValue = row.minValue;
  outParameterInfo.maxValue = row.maxValue;
  outParameterInfo.defaultValue = row.defaultValue;
  return noErr;
}

OSStatus KantorixUnit::RestoreState(CFPropertyListRef inData) { return AUEffectBase::RestoreState(inData); }

OSStatus KantorixUnit::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
  return kAudioUnitErr_InvalidProperty;
}

AUKernelBase* KantorixUnit::NewKernel() { return new TunerKernel(this); }
