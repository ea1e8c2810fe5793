// The Audio Unit calls: each goes to the method its unit's Lookup gave for the selector
// (cached at instance creation), or is packed into ComponentParameters for the unit's
// Component Manager entry (packing: <AudioUnit/KXComponentManager.h>).
#include <cstring>
#include <type_traits>

#include "ComponentInternals.h"

// The render call runs on the host's render thread: marked so that clang checks it and the
// RealtimeSanitizer build reports any allocation, lock or blocking call made inside it
// (the unit's render included). Nothing for other compilers.
#if defined(__clang__) && defined(__has_cpp_attribute)
#if __has_cpp_attribute(clang::nonblocking)
#define KX_AT_NONBLOCKING [[clang::nonblocking]]
#endif
#endif
#ifndef KX_AT_NONBLOCKING
#define KX_AT_NONBLOCKING
#endif

namespace kx_at {
namespace {

// Packs arguments into a ComponentParameters record on the stack.
class EntryCall {
 public:
  // The record starts zeroed, so flags stays 0, and a call that adds no arguments, such as
  // Initialize, reaches the entry with paramSize 0.
  explicit EntryCall(SInt16 what) { mParams.what = what; }
  // Appends one argument in the next free slot and returns the builder, so calls chain in the
  // order the unit expects its params. The slot index is not checked against
  // kKXComponentMaxParams; the longest chain here adds five of the eight, and a longer request
  // must stay within that limit.
  template <class T>
  EntryCall& Add(T value) {
    long packed;
    // Covers function pointers too, so listener and render callbacks take this branch. A null
    // pointer is packed like any other and left for the unit to judge.
    if constexpr (std::is_pointer_v<T>) {
      packed = reinterpret_cast<long>(value);
    } else if constexpr (std::is_same_v<T, Float32>) {
      // The bits are kept instead of the number, because a plain cast to long would drop the
      // fraction. For example, 0.5f is stored as 0x3F000000 (1056964608), where a cast would store
      // 0.
      UInt32 bits;
      std::memcpy(&bits, &value, sizeof bits);
      packed = static_cast<long>(bits);
    } else {
      packed = static_cast<long>(value);
    }
    // paramSize follows the count after each append, so the record is consistent whenever Call
    // runs. With an 8-byte long, three arguments give 24 and five give 40.
    mParams.params[mCount++] = packed;
    mParams.paramSize = static_cast<UInt8>(mCount * sizeof(long));
    return *this;
  }
  // Runs the entry synchronously on this object's own record, so the unit may read cp only until
  // it returns. The storage is read from the instance at each call, which means a value set
  // through SetComponentInstanceStorage takes effect from the next request.
  OSStatus Call(ComponentInstanceRecord* record) {
    try {
      return record->entry(&mParams, record->storage);
    } catch (...) {
      return -1;  // a unit that lets an exception out; its own mapping should have caught it
    }
  }

 private:
  ComponentParameters mParams{};
  int mCount = 0;
};

// Proc must be the exact function type that belongs to the selector: the table holds untyped
// methods and the cast checks nothing, so a mismatched pair compiles and then calls through the
// wrong signature.
template <class Proc>
Proc Method(ComponentInstanceRecord* record, SInt16 selector) {
  return reinterpret_cast<Proc>(record->methods[selector]);
}

// The factory-side counterpart of EntryCall. It takes the method cached at creation, so no Lookup
// happens per call, and passes the plug-in interface as the first argument ahead of the caller's
// own.
template <class Proc, class... Args>
OSStatus CallMethod(ComponentInstanceRecord* record, SInt16 selector, Args... args) {
  Proc method = Method<Proc>(record, selector);
  // A selector for which Lookup gave nothing ends here, so a unit may leave out calls it does not
  // support.
  if (method == nullptr) return kAudio_UnimplementedError;
  try {
    return method(record->plugin, args...);
  } catch (...) {
    // Same result as in EntryCall::Call, so an exception looks alike to the host on both paths and
    // does not cross the C boundary.
    return -1;
  }
}

}  // namespace
}  // namespace kx_at

using namespace kx_at;

// Declares a local named record and may return from the enclosing function, so it has to stand as
// a statement of its own at the top of a function returning OSStatus. Each call below uses it
// before touching the unit.
#define KX_INSTANCE_OR_FAIL(unit)                       \
  ComponentInstanceRecord* record = LiveInstance(unit); \
  if (record == nullptr) return kAudio_ParamError

extern "C" {

// With no arguments beyond the unit, both paths carry only the selector. The calls that follow
// share this shape: check the instance, pack for an entry-style unit, otherwise use the cached
// method.
OSStatus AudioUnitInitialize(AudioUnit inUnit) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent) return EntryCall(kAudioUnitInitializeSelect).Call(record);
  return CallMethod<AudioUnitInitializeProc>(record, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent) return EntryCall(kAudioUnitUninitializeSelect).Call(record);
  return CallMethod<AudioUnitUninitializeProc>(record, kAudioUnitUninitializeSelect);
}

// The two out pointers are passed through unchecked and the unit writes straight into the caller's
// variables, so whether either may be null is decided by the unit.
OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitGetPropertyInfoSelect)
        .Add(inID)
        .Add(inScope)
        .Add(inElement)
        .Add(outDataSize)
        .Add(outWritable)
        .Call(record);
  return CallMethod<AudioUnitGetPropertyInfoProc>(record, kAudioUnitGetPropertyInfoSelect, inID, inScope,
                                                  inElement, outDataSize, outWritable);
}

// ioDataSize travels as a pointer because it works both ways: the unit can read the capacity of
// outData from it and write back the size.
OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitGetPropertySelect)
        .Add(inID)
        .Add(inScope)
        .Add(inElement)
        .Add(outData)
        .Add(ioDataSize)
        .Call(record);
  return CallMethod<AudioUnitGetPropertyProc>(record, kAudioUnitGetPropertySelect, inID, inScope, inElement,
                                              outData, ioDataSize);
}

// Unlike GetProperty, the size goes by value as the fifth param. The cast to long also drops the
// const of inData, so an entry-style unit has to treat that pointer as read-only by convention.
OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitSetPropertySelect)
        .Add(inID)
        .Add(inScope)
        .Add(inElement)
        .Add(inData)
        .Add(inDataSize)
        .Call(record);
  return CallMethod<AudioUnitSetPropertyProc>(record, kAudioUnitSetPropertySelect, inID, inScope, inElement,
                                              inData, inDataSize);
}

// Only the callback and its user data pointer are handed over; no listener list is kept at this
// level, so registration and notification are the unit's work.
OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitAddPropertyListenerSelect)
        .Add(inID)
        .Add(inProc)
        .Add(inProcUserData)
        .Call(record);
  return CallMethod<AudioUnitAddPropertyListenerProc>(record, kAudioUnitAddPropertyListenerSelect, inID,
                                                      inProc, inProcUserData);
}

// Sends both the callback and the user data, so the unit can tell apart two registrations of one
// callback. It has its own selector, separate from a removal by callback alone.
OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitRemovePropertyListenerWithUserDataSelect)
        .Add(inID)
        .Add(inProc)
        .Add(inProcUserData)
        .Call(record);
  return CallMethod<AudioUnitRemovePropertyListenerWithUserDataProc>(
      record, kAudioUnitRemovePropertyListenerWithUserDataSelect, inID, inProc, inProcUserData);
}

// As with property listeners, the unit itself stores the pair. The matching removal passes the
// same two values in the same order.
OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitAddRenderNotifySelect).Add(inProc).Add(inProcUserData).Call(record);
  return CallMethod<AudioUnitAddRenderNotifyProc>(record, kAudioUnitAddRenderNotifySelect, inProc,
                                                  inProcUserData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitRemoveRenderNotifySelect).Add(inProc).Add(inProcUserData).Call(record);
  return CallMethod<AudioUnitRemoveRenderNotifyProc>(record, kAudioUnitRemoveRenderNotifySelect, inProc,
                                                     inProcUserData);
}

// The value comes back through outValue, and the returned status says only whether the request
// worked. An entry-style unit gets the pointer as params[3], not a float.
OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitGetParameterSelect)
        .Add(inID)
        .Add(inScope)
        .Add(inElement)
        .Add(outValue)
        .Call(record);
  return CallMethod<AudioUnitGetParameterProc>(record, kAudioUnitGetParameterSelect, inID, inScope, inElement,
                                               outValue);
}

// inValue must reach Add as a Float32 to be packed by its bits; passing it as a double would take
// the integer branch and truncate it. On the factory path it stays an ordinary float argument.
OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitSetParameterSelect)
        .Add(inID)
        .Add(inScope)
        .Add(inElement)
        .Add(inValue)
        .Add(inBufferOffsetInFrames)
        .Call(record);
  return CallMethod<AudioUnitSetParameterProc>(record, kAudioUnitSetParameterSelect, inID, inScope, inElement,
                                               inValue, inBufferOffsetInFrames);
}

// Passes the caller's array by pointer together with its length, without copying or checking the
// events, so an empty list also reaches the unit.
OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inEvents,
                                     UInt32 inNumParamEvents) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitScheduleParametersSelect).Add(inEvents).Add(inNumParamEvents).Call(record);
  return CallMethod<AudioUnitScheduleParametersProc>(record, kAudioUnitScheduleParametersSelect, inEvents,
                                                     inNumParamEvents);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitResetSelect).Add(inScope).Add(inElement).Call(record);
  return CallMethod<AudioUnitResetProc>(record, kAudioUnitResetSelect, inScope, inElement);
}

// Both paths add no allocation or lock of their own: the entry path builds its five params on the
// stack (paramSize 40), the factory path reads one cached pointer. Keep anything added here, or in
// EntryCall and CallMethod, to that standard.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) KX_AT_NONBLOCKING {
  KX_INSTANCE_OR_FAIL(inUnit);
  if (record->kind == kKXEntryComponent)
    return EntryCall(kAudioUnitRenderSelect)
        .Add(ioActionFlags)
        .Add(inTimeStamp)
        .Add(inOutputBusNumber)
        .Add(inNumberFrames)
        .Add(ioData)
        .Call(record);
  return CallMethod<AudioUnitRenderProc>(record, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp,
                                         inOutputBusNumber, inNumberFrames, ioData);
}

}  // extern "C"
