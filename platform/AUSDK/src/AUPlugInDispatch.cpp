// The methods a factory's Lookup returns and the Component Manager entry dispatch. Both
// unpack their arguments, call the unit, and turn any exception into a status.
#include "AUPlugInDispatch.h"

#include <cstring>
#include <type_traits>

namespace {

// Declares unit in the calling function and returns from that function when self yields no unit,
// neither of which a helper function could do. It expands to several statements, so it belongs at
// the top of a body, not under an if without braces. The lookup runs outside CatchingExceptions.
#define KX_UNIT_OR_FAIL(self)            \
  AUBase* unit = AUBaseFromPlugIn(self); \
  if (unit == nullptr) return kAudio_ParamError

OSStatus AUMethodInitialize(void* self) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DoInitialize(); });
}

OSStatus AUMethodUninitialize(void* self) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { unit->DoCleanup(); });
}

// Either out pointer may be null when the caller wants only the other answer. The unit writes to
// locals because DispatchGetPropertyInfo takes references and clears them early; the caller's
// variables change only on success.
OSStatus AUMethodGetPropertyInfo(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                 AudioUnitElement elem, UInt32* outDataSize, Boolean* outWritable) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] {
    UInt32 size = 0;
    Boolean writable = false;
    const OSStatus status = unit->DispatchGetPropertyInfo(prop, scope, elem, size, writable);
    if (status == noErr) {
      if (outDataSize) *outDataSize = size;
      if (outWritable) *outWritable = writable;
    }
    return status;
  });
}

OSStatus AUMethodGetProperty(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
  KX_UNIT_OR_FAIL(self);
  // DispatchGetProperty takes the size by reference, so a null pointer has to be refused before it
  // is dereferenced. A null outData is let through, since there it means a size query.
  if (ioDataSize == nullptr) return kAudio_ParamError;
  return CatchingExceptions(
      [&] { return unit->DispatchGetProperty(inID, inScope, inElement, outData, *ioDataSize); });
}

OSStatus AUMethodSetProperty(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                             AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions(
      [&] { return unit->DispatchSetProperty(inID, inScope, inElement, inData, inDataSize); });
}

OSStatus AUMethodAddPropertyListener(void* self, AudioUnitPropertyID prop, AudioUnitPropertyListenerProc proc,
                                     void* userData) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DoAddPropertyListener(prop, proc, userData); });
}

OSStatus AUMethodRemovePropertyListener(void* self, AudioUnitPropertyID prop,
                                        AudioUnitPropertyListenerProc proc) {
  KX_UNIT_OR_FAIL(self);
  // The final false says that no user data was given, and the null before it is only a filler. The
  // WithUserData variant passes true, so a null userData there is a real value to match.
  return CatchingExceptions([&] { return unit->DoRemovePropertyListener(prop, proc, nullptr, false); });
}

OSStatus AUMethodRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID prop,
                                                    AudioUnitPropertyListenerProc proc, void* userData) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DoRemovePropertyListener(prop, proc, userData, true); });
}

OSStatus AUMethodAddRenderNotify(void* self, AURenderCallback proc, void* userData) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DoAddRenderNotify(proc, userData); });
}

OSStatus AUMethodRemoveRenderNotify(void* self, AURenderCallback proc, void* userData) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DoRemoveRenderNotify(proc, userData); });
}

OSStatus AUMethodGetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                              AudioUnitElement elem, AudioUnitParameterValue* value) {
  KX_UNIT_OR_FAIL(self);
  // The unit writes the result through a reference, so the pointer must be valid before the call
  // is made.
  if (value == nullptr) return kAudio_ParamError;
  return CatchingExceptions([&] { return unit->DispatchGetParameter(param, scope, elem, *value); });
}

OSStatus AUMethodSetParameter(void* self, AudioUnitParameterID param, AudioUnitScope scope,
                              AudioUnitElement elem, AudioUnitParameterValue value, UInt32 bufferOffset) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions(
      [&] { return unit->DispatchSetParameter(param, scope, elem, value, bufferOffset); });
}

OSStatus AUMethodScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 numEvents) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DispatchScheduleParameters(events, numEvents); });
}

OSStatus AUMethodReset(void* self, AudioUnitScope scope, AudioUnitElement elem) {
  KX_UNIT_OR_FAIL(self);
  return CatchingExceptions([&] { return unit->DoReset(scope, elem); });
}

// [render thread]
OSStatus AUMethodRender(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                        AudioBufferList* ioData) KX_NONBLOCKING {
  KX_UNIT_OR_FAIL(self);
  if (inTimeStamp == nullptr || ioData == nullptr) return kAudio_ParamError;
  // Gives the unit somewhere to read and write flags when the caller passes none. They start at 0,
  // and whatever the unit sets in them is dropped on return.
  AudioUnitRenderActionFlags localFlags = 0;
  AudioUnitRenderActionFlags& flags = ioActionFlags ? *ioActionFlags : localFlags;
  return CatchingExceptions(
      [&] { return unit->DoRender(flags, *inTimeStamp, inOutputBusNumber, inNumberFrames, *ioData); });
}

// Erases the signature so that one Lookup can return every method. Nothing checks the type
// afterwards: the caller must cast back to the signature that belongs to the selector before
// calling.
template <class Proc>
AudioComponentMethod AsMethod(Proc proc) {
  return reinterpret_cast<AudioComponentMethod>(proc);
}

// ---- Component Manager unpacking (layout: <AudioUnit/KXComponentManager.h>) ----

template <class T>
T Arg(const ComponentParameters* p, int index) {
  // Every argument travels in a slot of type long, whatever its real type. The branches below turn
  // the slot back into the type asked for, so T must match what the caller stored at that index.
  const long raw = p->params[index];
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(raw);
  } else if constexpr (std::is_same_v<T, Float32>) {
    // A float is stored as its bit pattern, not as a number. For 1.0 the slot holds 0x3F800000; a
    // numeric cast would turn that into 1065353216.0, so the low 32 bits are copied into the float
    // unchanged.
    const UInt32 bits = static_cast<UInt32>(raw);
    Float32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  } else {
    // Integers are narrowed to the target width: a slot holding -1 read as a UInt32 gives
    // 4294967295.
    return static_cast<T>(raw);
  }
}

// Must pass before Arg reads any slot, with count one above the highest index used. The size is in
// bytes: with an 8-byte long, five arguments need at least 40, and a block of 32 is refused. A
// larger block is accepted and the extra slots are ignored. The second test keeps the index within
// the params array.
bool HasParams(const ComponentParameters* p, int count) {
  return p->paramSize >= count * sizeof(long) && count <= kKXComponentMaxParams;
}

}  // namespace

// Doubles as the list of supported selectors, since ComponentEntryDispatch answers a can-do
// question by testing this result for null. A selector added here needs a case in that switch too,
// or the unit would claim a call that ends in badComponentSelector.
AudioComponentMethod AUBaseLookup::Lookup(SInt16 selector) {
  switch (selector) {
    case kAudioUnitInitializeSelect:
      return AsMethod(AUMethodInitialize);
    case kAudioUnitUninitializeSelect:
      return AsMethod(AUMethodUninitialize);
    case kAudioUnitGetPropertyInfoSelect:
      return AsMethod(AUMethodGetPropertyInfo);
    case kAudioUnitGetPropertySelect:
      return AsMethod(AUMethodGetProperty);
    case kAudioUnitSetPropertySelect:
      return AsMethod(AUMethodSetProperty);
    case kAudioUnitGetParameterSelect:
      return AsMethod(AUMethodGetParameter);
    case kAudioUnitSetParameterSelect:
      return AsMethod(AUMethodSetParameter);
    case kAudioUnitResetSelect:
      return AsMethod(AUMethodReset);
    case kAudioUnitAddPropertyListenerSelect:
      return AsMethod(AUMethodAddPropertyListener);
    case kAudioUnitRemovePropertyListenerSelect:
      return AsMethod(AUMethodRemovePropertyListener);
    case kAudioUnitRenderSelect:
      return AsMethod(AUMethodRender);
    case kAudioUnitAddRenderNotifySelect:
      return AsMethod(AUMethodAddRenderNotify);
    case kAudioUnitRemoveRenderNotifySelect:
      return AsMethod(AUMethodRemoveRenderNotify);
    case kAudioUnitScheduleParametersSelect:
      return AsMethod(AUMethodScheduleParameters);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
      return AsMethod(AUMethodRemovePropertyListenerWithUserData);
    default:
      return nullptr;
  }
}

// Long by nature: one case per selector, each unpacking its arguments, read as one table.
ComponentResult AUBase::ComponentEntryDispatch(ComponentParameters* p, AUBase* This) {
  if (p == nullptr) return kAudio_ParamError;
  // Negative selectors belong to the component itself rather than to the audio unit, and are
  // handled before This is checked, so they also work with no instance.
  if (p->what < 0) {
    if (p->what == kComponentCanDoSelect) {
      if (!HasParams(p, 1)) return kAudio_ParamError;
      const SInt16 asked = Arg<SInt16>(p, 0);
      // Only positive selectors are answered from the table. A question about a negative or zero
      // one goes on to ComponentBase along with the other component calls.
      if (asked > 0) return AUBaseLookup::Lookup(asked) != nullptr ? 1 : 0;
    }
    return ComponentBase::ComponentEntryDispatch(p, This);
  }
  // From here on each selector acts on a unit, so there must be one.
  if (This == nullptr) return badComponentInstance;
  // The factory methods above start from the plug-in record; here the unit is at hand.
  return CatchingExceptions([&]() -> OSStatus {
    // The return type of the lambda is spelled out because its returns mix error constants with
    // statuses from the unit, which need not share one type. Each case checks the argument count
    // before unpacking, and the slots follow the parameter order of the matching factory method,
    // without self.
    switch (p->what) {
      case kAudioUnitInitializeSelect:
        return This->DoInitialize();
      case kAudioUnitUninitializeSelect:
        This->DoCleanup();
        return noErr;
      case kAudioUnitGetPropertyInfoSelect: {
        if (!HasParams(p, 5)) return kAudio_ParamError;
        // Locals again, as in AUMethodGetPropertyInfo, so a failed query leaves the caller's
        // variables alone and either pointer may be null.
        UInt32 size = 0;
        Boolean writable = false;
        const OSStatus status =
            This->DispatchGetPropertyInfo(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                          Arg<AudioUnitElement>(p, 2), size, writable);
        if (status == noErr) {
          if (auto* outSize = Arg<UInt32*>(p, 3)) *outSize = size;
          if (auto* outWritable = Arg<Boolean*>(p, 4)) *outWritable = writable;
        }
        return status;
      }
      case kAudioUnitGetPropertySelect: {
        if (!HasParams(p, 5)) return kAudio_ParamError;
        // Slot 4 is both input and output: it gives the room available and receives the size, so
        // it has to point somewhere.
        auto* ioSize = Arg<UInt32*>(p, 4);
        if (ioSize == nullptr) return kAudio_ParamError;
        return This->DispatchGetProperty(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                         Arg<AudioUnitElement>(p, 2), Arg<void*>(p, 3), *ioSize);
      }
      case kAudioUnitSetPropertySelect:
        if (!HasParams(p, 5)) return kAudio_ParamError;
        return This->DispatchSetProperty(Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                         Arg<AudioUnitElement>(p, 2), Arg<const void*>(p, 3),
                                         Arg<UInt32>(p, 4));
      case kAudioUnitGetParameterSelect: {
        if (!HasParams(p, 4)) return kAudio_ParamError;
        auto* value = Arg<AudioUnitParameterValue*>(p, 3);
        if (value == nullptr) return kAudio_ParamError;
        return This->DispatchGetParameter(Arg<AudioUnitParameterID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                          Arg<AudioUnitElement>(p, 2), *value);
      }
      case kAudioUnitSetParameterSelect:
        if (!HasParams(p, 5)) return kAudio_ParamError;
        // The value in slot 3 must be read as Float32 to take the bit-copy branch of Arg. The
        // buffer offset in slot 4 is an ordinary integer.
        return This->DispatchSetParameter(Arg<AudioUnitParameterID>(p, 0), Arg<AudioUnitScope>(p, 1),
                                          Arg<AudioUnitElement>(p, 2), Arg<Float32>(p, 3), Arg<UInt32>(p, 4));
      case kAudioUnitResetSelect:
        if (!HasParams(p, 2)) return kAudio_ParamError;
        return This->DoReset(Arg<AudioUnitScope>(p, 0), Arg<AudioUnitElement>(p, 1));
      case kAudioUnitAddPropertyListenerSelect:
        if (!HasParams(p, 3)) return kAudio_ParamError;
        return This->DoAddPropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                           Arg<AudioUnitPropertyListenerProc>(p, 1), Arg<void*>(p, 2));
      case kAudioUnitRemovePropertyListenerSelect:
        if (!HasParams(p, 2)) return kAudio_ParamError;
        // Two arguments only: null and false stand for missing user data, as in
        // AUMethodRemovePropertyListener.
        return This->DoRemovePropertyListener(Arg<AudioUnitPropertyID>(p, 0),
                                              Arg<AudioUnitPropertyListenerProc>(p, 1), nullptr, false);
      case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        if (!HasParams(p, 3)) return kAudio_ParamError;
        return This->DoRemovePropertyListener(
            Arg<AudioUnitPropertyID>(p, 0), Arg<AudioUnitPropertyListenerProc>(p, 1), Arg<void*>(p, 2), true);
      case kAudioUnitRenderSelect: {
        if (!HasParams(p, 5)) return kAudio_ParamError;
        // The slots are flags, time stamp, bus, frame count and buffer list. Time stamp and buffer
        // list become references in DoRender and are required, whereas flags may be null and then
        // fall back to the local.
        auto* ts = Arg<const AudioTimeStamp*>(p, 1);
        auto* ioData = Arg<AudioBufferList*>(p, 4);
        if (ts == nullptr || ioData == nullptr) return kAudio_ParamError;
        AudioUnitRenderActionFlags localFlags = 0;
        auto* flags = Arg<AudioUnitRenderActionFlags*>(p, 0);
        return This->DoRender(flags ? *flags : localFlags, *ts, Arg<UInt32>(p, 2), Arg<UInt32>(p, 3),
                              *ioData);
      }
      case kAudioUnitAddRenderNotifySelect:
        if (!HasParams(p, 2)) return kAudio_ParamError;
        return This->DoAddRenderNotify(Arg<AURenderCallback>(p, 0), Arg<void*>(p, 1));
      case kAudioUnitRemoveRenderNotifySelect:
        if (!HasParams(p, 2)) return kAudio_ParamError;
        return This->DoRemoveRenderNotify(Arg<AURenderCallback>(p, 0), Arg<void*>(p, 1));
      case kAudioUnitScheduleParametersSelect:
        if (!HasParams(p, 2)) return kAudio_ParamError;
        return This->DispatchScheduleParameters(Arg<const AudioUnitParameterEvent*>(p, 0), Arg<UInt32>(p, 1));
      // Reached by zero and by positive selectors without a case. The matching Lookup returns null
      // for them, so both ways into the unit agree on what is supported.
      default:
        return badComponentSelector;
    }
  });
}

// A free function with the same name, for callers that need a plain entry point. The AUBase
// qualifier selects the static member; without it the call would come back to this function.
ComponentResult ComponentEntryDispatch(ComponentParameters* params, AUBase* This) {
  return AUBase::ComponentEntryDispatch(params, This);
}
