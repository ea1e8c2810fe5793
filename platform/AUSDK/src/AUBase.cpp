// The Audio Unit base: element set-up, lifecycle, listeners and parameters. Every public
// call first checks its arguments so that a refused call changes nothing.
#include "AUBase.h"

#include <CoreFoundation/CFHelpers.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AUBaseHelpers.h"

using namespace ausdk_detail;

// The constructor only stores the element counts. The elements themselves are made by
// CreateElements, which DoInitialize calls if nothing has called it before.
AUBase::AUBase(AudioComponentInstance inInstance, UInt32 numInputElements, UInt32 numOutputElements,
               UInt32 numGroupElements)
    : ComponentBase(inInstance),
      mInitNumInputs(numInputElements),
      mInitNumOutputs(numOutputElements),
      mInitNumGroups(numGroupElements) {}

AUBase::~AUBase() {
  // The name can be null, since SetProperty accepts a preset without one, and CFRelease must not
  // be given null.
  if (mPresetName) CFRelease(mPresetName);
}

void AUBase::CreateElements() {
  if (mElementsCreated) return;
  std::vector<std::unique_ptr<AUElement>> globals;
  globals.push_back(std::make_unique<AUElement>(this));
  std::vector<std::unique_ptr<AUElement>> inputs, outputs, groups;
  for (UInt32 i = 0; i < mInitNumInputs; ++i) inputs.push_back(std::make_unique<AUInputElement>(this));
  for (UInt32 i = 0; i < mInitNumOutputs; ++i) outputs.push_back(std::make_unique<AUOutputElement>(this));
  for (UInt32 i = 0; i < mInitNumGroups; ++i) groups.push_back(std::make_unique<AUElement>(this));
  // The scopes receive their elements only once all four lists are complete. An allocation that
  // throws above leaves the scopes untouched and mElementsCreated false, so a later call can start
  // afresh.
  mGlobal.Initialize(kAudioUnitScope_Global, std::move(globals));
  mInputs.Initialize(kAudioUnitScope_Input, std::move(inputs));
  mOutputs.Initialize(kAudioUnitScope_Output, std::move(outputs));
  mGroups.Initialize(kAudioUnitScope_Group, std::move(groups));
  // Set before CreateExtendedElements, so a call to CreateElements from inside it returns at once
  // instead of replacing the elements.
  mElementsCreated = true;
  CreateExtendedElements();
}

// Must run before destruction begins. In ~AUBase the derived part of the object is already gone,
// so cleaning up there would come too late for it.
void AUBase::PreDestructor() { DoCleanup(); }

// ---- Scopes and elements ----

AUScope& AUBase::GetScope(AudioUnitScope inScope) {
  switch (inScope) {
    case kAudioUnitScope_Global:
      return mGlobal;
    case kAudioUnitScope_Input:
      return mInputs;
    case kAudioUnitScope_Output:
      return mOutputs;
    case kAudioUnitScope_Group:
      return mGroups;
    default:
      throw CAException(kAudioUnitErr_InvalidScope);
  }
}

AUElement* AUBase::GetElement(AudioUnitScope inScope, AudioUnitElement inElement) {
  return GetScope(inScope).SafeGetElement(inElement);
}

// Throws instead of returning null, so callers can use the result directly. GetPropertyInfo also
// calls it just for the check and drops the result.
AUIOElement* AUBase::GetIOElement(AudioUnitScope inScope, AudioUnitElement inElement) {
  if (!IsIOScope(inScope)) throw CAException(kAudioUnitErr_InvalidScope);
  auto* element = GetScope(inScope).GetIOElement(inElement);
  if (element == nullptr) throw CAException(kAudioUnitErr_InvalidElement);
  return element;
}

AUInputElement* AUBase::GetInput(AudioUnitElement inElement) {
  // The cast holds because CreateElements puts only AUInputElement objects into the input scope;
  // GetOutput relies on the same rule for outputs.
  return static_cast<AUInputElement*>(GetIOElement(kAudioUnitScope_Input, inElement));
}

AUOutputElement* AUBase::GetOutput(AudioUnitElement inElement) {
  return static_cast<AUOutputElement*>(GetIOElement(kAudioUnitScope_Output, inElement));
}

const AudioStreamBasicDescription& AUBase::GetStreamFormat(AudioUnitScope inScope,
                                                           AudioUnitElement inElement) {
  return GetIOElement(inScope, inElement)->GetStreamFormat();
}

// ---- Lifecycle ----

void AUBase::AllocateIOBuffers() {
  for (AUScope* scope : {&mInputs, &mOutputs})
    for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
      if (AUIOElement* element = scope->GetIOElement(i)) element->AllocateBuffer(mMaxFramesPerSlice);
}

void AUBase::DeallocateIOBuffers() {
  for (AUScope* scope : {&mInputs, &mOutputs})
    for (UInt32 i = 0; i < scope->GetNumberOfElements(); ++i)
      if (AUIOElement* element = scope->GetIOElement(i)) element->DeallocateBuffer();
}

OSStatus AUBase::DoInitialize() {
  if (IsInitialized()) return noErr;
  CreateElements();
  const AUChannelInfo* configs = nullptr;
  const UInt32 numConfigs = SupportedNumChannels(&configs);
  // The channel pairs are consulted only if the unit lists some, HasInput(0) is true and an output
  // element exists. Otherwise initialization goes on without this check.
  if (numConfigs > 0 && configs != nullptr && HasInput(0) && mOutputs.GetNumberOfElements() > 0) {
    const SInt32 in = SInt32(GetStreamFormat(kAudioUnitScope_Input, 0).mChannelsPerFrame);
    const SInt32 out = SInt32(GetStreamFormat(kAudioUnitScope_Output, 0).mChannelsPerFrame);
    bool supported = false;
    // Stops at the first pair that fits. With 2 channels in and 1 out, {-1, -1} fails because the
    // counts differ, {-1, -2} fits, {-1, 2} fails on the output and {2, 1} fits exactly.
    for (UInt32 i = 0; i < numConfigs && !supported; ++i) {
      const SInt32 ci = configs[i].inChannels, co = configs[i].outChannels;
      if (ci == -1 && co == -1)
        supported = in == out;  // any, equal
      else if ((ci == -1 && co == -2) || (ci == -2 && co == -1))
        supported = true;  // any, any
      else
        supported = (ci < 0 || ci == in) && (co < 0 || co == out);
    }
    if (!supported) return kAudioUnitErr_FormatNotSupported;
  }
  try {
    // mInitialized is still false here, so Initialize may call SetMaxFramesPerSlice, and the
    // buffers allocated afterwards take the new size.
    const OSStatus status = Initialize();
    if (status != noErr) {
      // Cleanup also follows a failed Initialize, so it has to cope with set-up that stopped
      // halfway. No buffers exist yet from this call, so there are none to give back.
      Cleanup();
      return status;
    }
    AllocateIOBuffers();
  } catch (...) {
    // Either Initialize or AllocateIOBuffers may have thrown. Both are undone, which means
    // DeallocateBuffer can reach elements that got no buffer in this call.
    Cleanup();
    DeallocateIOBuffers();
    throw;
  }
  mLastRenderError.store(noErr, std::memory_order_relaxed);
  // Stored last and with release order: a thread that reads true with an acquire load also sees
  // the finished set-up and the allocated buffers.
  mInitialized.store(true, std::memory_order_release);
  return noErr;
}

void AUBase::DoCleanup() {
  if (!IsInitialized()) return;
  // Cleared before anything is torn down, so a DoRender that starts from now on is refused as
  // uninitialized. A second DoCleanup returns at the check above and does not run Cleanup twice.
  mInitialized.store(false, std::memory_order_release);
  Cleanup();
  DeallocateIOBuffers();
}

OSStatus AUBase::DoReset(AudioUnitScope inScope, AudioUnitElement inElement) {
  return Reset(inScope, inElement);
}

// ---- Listeners ----

OSStatus AUBase::DoAddPropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                       void* inUserData) {
  if (inProc == nullptr) return kAudio_ParamError;
  std::lock_guard<std::mutex> guard(mPropertyListenersLock);
  // Duplicates are kept: a listener added twice is called twice for each change, and one matching
  // removal takes out both entries.
  mPropertyListeners.push_back(PropertyListener{inID, inProc, inUserData});
  return noErr;
}

OSStatus AUBase::DoRemovePropertyListener(AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc,
                                          void* inUserData, bool inRefConSpecified) {
  if (inProc == nullptr) return kAudio_ParamError;
  std::lock_guard<std::mutex> guard(mPropertyListenersLock);
  // Without inRefConSpecified the user data is ignored. If one proc is registered for the same
  // property with data A and B, such a call removes both; with it set and A given, B stays.
  std::erase_if(mPropertyListeners, [&](const PropertyListener& l) {
    return l.id == inID && l.proc == inProc && (!inRefConSpecified || l.userData == inUserData);
  });
  return noErr;
}

void AUBase::PropertyChanged(AudioUnitPropertyID inID, AudioUnitScope inScope, AudioUnitElement inElement) {
  // The matching listeners are copied under the lock and called from the copy. One that is removed
  // by another listener during this round is therefore still called once more.
  std::vector<PropertyListener> toCall;
  {
    std::lock_guard<std::mutex> guard(mPropertyListenersLock);
    for (const PropertyListener& l : mPropertyListeners)
      if (l.id == inID) toCall.push_back(l);
  }
  // Called without the lock: a listener may add or remove listeners.
  for (const PropertyListener& l : toCall)
    l.proc(l.userData, GetComponentInstance(), inID, inScope, inElement);
}

OSStatus AUBase::DoAddRenderNotify(AURenderCallback inProc, void* inUserData) {
  if (inProc == nullptr) return kAudio_ParamError;
  std::lock_guard<std::mutex> guard(mRenderNotifyLock);
  // The whole array is searched before a free slot is chosen, because a removal can leave a gap in
  // front of an existing registration. Adding the same pair again succeeds without a second entry.
  for (auto& slot : mRenderNotify) {
    RenderNotify* current = slot.load(std::memory_order_relaxed);
    if (current && current->proc == inProc && current->userData == inUserData) return noErr;
  }
  for (UInt32 i = 0; i < kAUMaxRenderNotify; ++i) {
    std::atomic<RenderNotify*>& slot = mRenderNotify[i];
    if (slot.load(std::memory_order_relaxed) == nullptr) {
      auto record = std::make_unique<RenderNotify>(RenderNotify{inProc, inUserData});
      // With the room reserved, push_back cannot throw after the slot is published. A throw there
      // would free the record while the slot still pointed to it.
      mNotifyRecords.reserve(mNotifyRecords.size() + 1);  // before the slot is published
      slot.store(record.get(), std::memory_order_release);
      mNotifyRecords.push_back(std::move(record));
      // The end only grows and is raised after the slot is filled. If A, B and C are added and B
      // is removed, the end stays 3 and the next registration goes into slot 1.
      if (mRenderNotifyEnd.load(std::memory_order_relaxed) < i + 1)
        mRenderNotifyEnd.store(i + 1, std::memory_order_release);
      return noErr;
    }
  }
  return kAudio_MemFullError;  // every slot taken
}

OSStatus AUBase::DoRemoveRenderNotify(AURenderCallback inProc, void* inUserData) {
  std::lock_guard<std::mutex> guard(mRenderNotifyLock);
  for (auto& slot : mRenderNotify) {
    RenderNotify* current = slot.load(std::memory_order_relaxed);
    if (current && current->proc == inProc && current->userData == inUserData)
      slot.store(nullptr, std::memory_order_release);  // the record stays owned: a render may be reading it
  }
  return noErr;
}

void AUBase::CallRenderNotify(AudioUnitRenderActionFlags flags, const AudioTimeStamp& ts, UInt32 bus,
                              UInt32 frames, AudioBufferList& ioData) KX_NONBLOCKING {
  // Reads the slots without the lock. The acquire loads pair with the release stores in
  // DoAddRenderNotify, so a record is complete once its pointer is seen, and empty slots below the
  // end are skipped.
  const UInt32 end = mRenderNotifyEnd.load(std::memory_order_acquire);
  for (UInt32 i = 0; i < end; ++i) {
    if (RenderNotify* notify = mRenderNotify[i].load(std::memory_order_acquire)) {
      // Each notify gets its own copy of the flags, so a change it makes reaches neither the next
      // notify nor the render.
      AudioUnitRenderActionFlags f = flags;
      notify->proc(notify->userData, &f, &ts, bus, frames, &ioData);
    }
  }
}

// ---- Parameters ----

OSStatus AUBase::DispatchGetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue& outValue) {
  if (!IsKnownScope(inScope)) return kAudioUnitErr_InvalidScope;
  return GetParameter(inID, inScope, inElement, outValue);
}

OSStatus AUBase::DispatchSetParameter(AudioUnitParameterID inID, AudioUnitScope inScope,
                                      AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                      UInt32 inBufferOffsetInFrames) {
  if (!IsKnownScope(inScope)) return kAudioUnitErr_InvalidScope;
  // NaN and infinity are refused before the element is looked up, so they never reach SetParameter
  // through this call.
  if (!std::isfinite(inValue)) return kAudio_ParamError;
  // The public call changes existing parameters only; units create theirs themselves.
  if (!GetElement(inScope, inElement)->HasParameter(inID)) return kAudioUnitErr_InvalidParameter;
  return SetParameter(inID, inScope, inElement, inValue, inBufferOffsetInFrames);
}

OSStatus AUBase::DispatchScheduleParameters(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents) {
  if (inEvents == nullptr && inNumEvents > 0) return kAudio_ParamError;
  return ScheduleParameter(inEvents, inNumEvents);
}

OSStatus AUBase::GetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue& outValue) {
  outValue = GetElement(inScope, inElement)->GetParameter(inID);
  return noErr;
}

OSStatus AUBase::SetParameter(AudioUnitParameterID inID, AudioUnitScope inScope, AudioUnitElement inElement,
                              AudioUnitParameterValue inValue, UInt32 inBufferOffsetInFrames) {
  // The base ignores the buffer offset and sets the value at once.
  GetElement(inScope, inElement)->SetParameter(inID, inValue);
  return noErr;
}

OSStatus AUBase::ScheduleParameter(const AudioUnitParameterEvent* inEvents, UInt32 inNumEvents) {
  // Without sample-accurate scheduling every event takes effect at once (ramps at their end).
  for (UInt32 i = 0; i < inNumEvents; ++i) {
    const AudioUnitParameterEvent& e = inEvents[i];
    const AudioUnitParameterValue value =
        e.eventType == kParameterEvent_Ramped ? e.eventValues.ramp.endValue : e.eventValues.immediate.value;
    // Each event passes the same checks as a public set: a ramp from 0 to 1 simply sets 1. The
    // first refusal ends the loop, and events already applied stay applied.
    if (OSStatus status = DispatchSetParameter(e.parameter, e.scope, e.element, value, 0)) return status;
  }
  return noErr;
}

OSStatus AUBase::GetParameterList(AudioUnitScope inScope, AudioUnitParameterID* outList,
                                  UInt32& outNumParameters) {
  AUScope& scope = GetScope(inScope);
  // Element 0 stands for the whole scope; without it the list is empty and the call still
  // succeeds.
  AUElement* element = scope.GetElement(0);
  const std::vector<AudioUnitParameterID> ids =
      element ? element->GetParameterList() : std::vector<AudioUnitParameterID>{};
  outNumParameters = static_cast<UInt32>(ids.size());
  // A null outList asks for the count only, as GetPropertyInfo does to work out the size.
  // Otherwise the caller must provide room for every ID.
  if (outList && !ids.empty()) std::memcpy(outList, ids.data(), ids.size() * sizeof(AudioUnitParameterID));
  return noErr;
}

OSStatus AUBase::GetParameterInfo(AudioUnitScope, AudioUnitParameterID, AudioUnitParameterInfo&) {
  return kAudioUnitErr_InvalidParameter;
}

// GetPropertyInfo passes a null array pointer here just to ask whether strings exist, so an
// override must accept null.
OSStatus AUBase::GetParameterValueStrings(AudioUnitScope, AudioUnitParameterID, CFArrayRef*) {
  return kAudioUnitErr_InvalidProperty;
}

void AUBase::FillInParameterName(AudioUnitParameterInfo& ioInfo, CFStringRef inName, bool inShouldRelease) {
  ioInfo.cfNameString = inName;
  ioInfo.flags |= kAudioUnitParameterFlag_HasCFNameString;
  if (inShouldRelease) ioInfo.flags |= kAudioUnitParameterFlag_CFNameRelease;
  const std::string utf8 = inName ? KXStringFromCF(inName) : std::string();
  // One byte is kept for the terminator. With a 52-byte name field the limit is 51; if a two-byte
  // character fills bytes 50 and 51, the loop below steps back to 50 and drops it whole.
  std::size_t length = std::min(utf8.size(), sizeof(ioInfo.name) - 1);
  // Cut at a character boundary, never inside a multi-byte sequence.
  while (length > 0 && length < utf8.size() && (UInt8(utf8[length]) & 0xC0) == 0x80) --length;
  std::memcpy(ioInfo.name, utf8.data(), length);
  // Clears the rest of the field, which also supplies the terminating zero.
  std::memset(ioInfo.name + length, 0, sizeof(ioInfo.name) - length);
}

// ---- Saved state helpers (the rest is in AUBaseState.cpp) ----

CFStringRef AUBase::CopyPresetName() {
  // The lock spans the test and the retain, since setting a preset could otherwise release the
  // name between them. Either way the caller gets a reference it must release.
  std::lock_guard<std::mutex> guard(mPresetLock);
  if (mPresetName) return static_cast<CFStringRef>(CFRetain(mPresetName));
  return static_cast<CFStringRef>(CFRetain(CFSTR("Untitled")));
}
