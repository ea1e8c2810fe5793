// The Audio Unit calls: types, selectors, errors and the host-side functions.
#ifndef KANTORIX_AUDIOUNIT_AUCOMPONENT_H
#define KANTORIX_AUDIOUNIT_AUCOMPONENT_H

#include <AudioUnit/AudioComponent.h>

// C linkage keeps the exported names unmangled, so hosts and units built from C or C++ bind to the
// same symbols.
CF_EXTERN_C_BEGIN

typedef AudioComponentInstance AudioUnit;

// Four-character codes packed with the first letter in the highest byte: 'aufx' is 0x61 'a', 0x75
// 'u', 0x66 'f', 0x78 'x'. They go in AudioComponentDescription.componentType, and components are
// matched by the number, so a changed value would no longer find units registered under the old
// one.
enum {
  kAudioUnitType_Output = 0x61756f75,           // 'auou'
  kAudioUnitType_MusicDevice = 0x61756d75,      // 'aumu'
  kAudioUnitType_MusicEffect = 0x61756d66,      // 'aumf'
  kAudioUnitType_FormatConverter = 0x61756663,  // 'aufc'
  kAudioUnitType_Effect = 0x61756678,           // 'aufx'
  kAudioUnitType_Mixer = 0x61756d78,            // 'aumx'
  kAudioUnitType_Panner = 0x6175706e,           // 'aupn'
  kAudioUnitType_Generator = 0x6175676e,        // 'augn'
  kAudioUnitType_OfflineEffect = 0x61756f6c     // 'auol'
};

typedef UInt32 AudioUnitPropertyID;
// Scope and element together form an address: the scope picks a group such as inputs or outputs,
// the element an index within it. These names are all plain UInt32, so the compiler does not
// notice an ID, scope and element passed in the wrong order.
typedef UInt32 AudioUnitScope;
typedef UInt32 AudioUnitElement;
typedef UInt32 AudioUnitParameterID;
typedef Float32 AudioUnitParameterValue;

enum {
  kAudioUnitScope_Global = 0,
  kAudioUnitScope_Input = 1,
  kAudioUnitScope_Output = 2,
  kAudioUnitScope_Group = 3,
  kAudioUnitScope_Part = 4,
  kAudioUnitScope_Note = 5,
  kAudioUnitScope_Layer = 6,
  kAudioUnitScope_LayerItem = 7
};

// A bit set passed by pointer, so the callee can report back through the same word it was given.
// Test single bits with & rather than comparing the whole: a notification after a failed render
// can carry PostRender and PostRenderError together, 0x008 | 0x100 = 0x108.
typedef UInt32 AudioUnitRenderActionFlags;
enum {
  kAudioUnitRenderAction_PreRender = (1U << 2),
  kAudioUnitRenderAction_PostRender = (1U << 3),
  // Set by whoever filled the buffers to state that they hold silence, which lets the reader skip
  // work on them.
  kAudioUnitRenderAction_OutputIsSilence = (1U << 4),
  kAudioOfflineUnitRenderAction_Preflight = (1U << 5),
  kAudioOfflineUnitRenderAction_Render = (1U << 6),
  kAudioOfflineUnitRenderAction_Complete = (1U << 7),
  kAudioUnitRenderAction_PostRenderError = (1U << 8),
  kAudioUnitRenderAction_DoNotCheckRenderArgs = (1U << 9)
};

// Success is 0, so test a status for being nonzero. Testing for a negative value would miss
// kAudio_BadFilePathError below, which is positive.
enum {
  kAudioUnitErr_InvalidProperty = -10879,
  kAudioUnitErr_InvalidParameter = -10878,
  kAudioUnitErr_InvalidElement = -10877,
  kAudioUnitErr_NoConnection = -10876,
  kAudioUnitErr_FailedInitialization = -10875,
  kAudioUnitErr_TooManyFramesToProcess = -10874,
  kAudioUnitErr_InvalidFile = -10871,
  kAudioUnitErr_UnknownFileType = -10870,
  kAudioUnitErr_FileNotSpecified = -10869,
  kAudioUnitErr_FormatNotSupported = -10868,
  kAudioUnitErr_Uninitialized = -10867,
  kAudioUnitErr_InvalidScope = -10866,
  kAudioUnitErr_PropertyNotWritable = -10865,
  kAudioUnitErr_CannotDoInCurrentContext = -10863,
  kAudioUnitErr_InvalidPropertyValue = -10851,
  kAudioUnitErr_PropertyNotInUse = -10850,
  kAudioUnitErr_Initialized = -10849,
  kAudioUnitErr_InvalidOfflineRender = -10848,
  kAudioUnitErr_Unauthorized = -10847,
  kAudioComponentErr_InstanceInvalidated = -66749
};

// General statuses of the Mac toolbox that the Audio Unit calls also return.
enum {
  kAudio_UnimplementedError = -4,
  kAudio_FileNotFoundError = -43,
  kAudio_FilePermissionError = -54,
  kAudio_TooManyFilesOpenError = -42,
  // Packed like the unit types: 0x21 '!', 0x70 'p', 0x74 't', 0x68 'h'.
  kAudio_BadFilePathError = 0x21707468,  // '!pth'
  kAudio_ParamError = -50,
  kAudio_MemFullError = -108
};

// Selectors: what a Lookup is asked for, and ComponentParameters.what on the entry path.
enum {
  kAudioUnitRange = 0x0000,
  // The numbers are a contract between host and unit and fit the SInt16 that Lookup takes. They
  // are not contiguous: 0x0008, 0x000C and 0x000D have no name here, so a table indexed by
  // selector needs 22 slots, 0 to 0x0015, with the gaps left NULL.
  kAudioUnitInitializeSelect = 0x0001,
  kAudioUnitUninitializeSelect = 0x0002,
  kAudioUnitGetPropertyInfoSelect = 0x0003,
  kAudioUnitGetPropertySelect = 0x0004,
  kAudioUnitSetPropertySelect = 0x0005,
  kAudioUnitGetParameterSelect = 0x0006,
  kAudioUnitSetParameterSelect = 0x0007,
  kAudioUnitResetSelect = 0x0009,
  kAudioUnitAddPropertyListenerSelect = 0x000A,
  kAudioUnitRemovePropertyListenerSelect = 0x000B,
  kAudioUnitRenderSelect = 0x000E,
  kAudioUnitAddRenderNotifySelect = 0x000F,
  kAudioUnitRemoveRenderNotifySelect = 0x0010,
  kAudioUnitScheduleParametersSelect = 0x0011,
  kAudioUnitRemovePropertyListenerWithUserDataSelect = 0x0012,
  kAudioUnitComplexRenderSelect = 0x0013,
  kAudioUnitProcessSelect = 0x0014,
  kAudioUnitProcessMultipleSelect = 0x0015
};

// One shape serves two jobs. As an input callback (AURenderCallbackStruct) it fills ioData with
// inNumberFrames frames for the bus; as a render notification (AudioUnitAddRenderNotify) it is
// called around a render and tells before from after by the PreRender and PostRender bits. Both
// run within the render call, so they must not block or allocate. inRefCon is the pointer given at
// registration.
typedef OSStatus (*AURenderCallback)(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                                     const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber,
                                     UInt32 inNumberFrames, AudioBufferList* ioData);

// Says which property changed but does not carry the new value; the listener reads that with
// AudioUnitGetProperty. Registration names a property ID without scope or element, so a listener
// interested in one bus has to compare inScope and inElement itself.
typedef void (*AudioUnitPropertyListenerProc)(void* inRefCon, AudioUnit inUnit, AudioUnitPropertyID inID,
                                              AudioUnitScope inScope, AudioUnitElement inElement);

typedef UInt32 AUParameterEventType;
enum { kParameterEvent_Immediate = 1, kParameterEvent_Ramped = 2 };

// A tagged record: eventType tells which member of the union holds the data. Its fields are four
// bytes wide, so an event takes 16 bytes of header and 16 of union, and events lie 32 bytes apart
// in the array given to AudioUnitScheduleParameters, whichever kind they are.
typedef struct AudioUnitParameterEvent {
  AudioUnitScope scope;
  AudioUnitElement element;
  AudioUnitParameterID parameter;
  AUParameterEventType eventType;
  union {
    struct {
      // Signed, unlike bufferOffset below, so a ramp can have begun before this buffer. With an
      // offset of -512, a duration of 1024 and values from 0 to 1, a linear ramp stands at 0.5 on
      // frame 0.
      SInt32 startBufferOffset;
      UInt32 durationInFrames;
      AudioUnitParameterValue startValue;
      AudioUnitParameterValue endValue;
    } ramp;
    struct {
      UInt32 bufferOffset;
      AudioUnitParameterValue value;
    } immediate;
  } eventValues;
} AudioUnitParameterEvent;

// Names one parameter of one unit; the parameter listener calls take it.
typedef struct AudioUnitParameter {
  AudioUnit mAudioUnit;
  // The ID comes before scope and element, as in the arguments of AudioUnitGetParameter, whereas
  // AudioUnitParameterEvent puts it last. An initializer that relies on position must follow the
  // struct at hand.
  AudioUnitParameterID mParameterID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
} AudioUnitParameter;

typedef struct AudioUnitProperty {
  AudioUnit mAudioUnit;
  AudioUnitPropertyID mPropertyID;
  AudioUnitScope mScope;
  AudioUnitElement mElement;
} AudioUnitProperty;

// The method shapes a Lookup returns, one per selector; self is the plug-in interface.
typedef OSStatus (*AudioUnitInitializeProc)(void* self);
// Apart from self, these shapes repeat the arguments of the matching host call, so dispatching
// replaces the instance with the interface pointer. A shape that differs from the method behind it
// would misread its arguments, because the cast from AudioComponentMethod switches off type
// checking.
typedef OSStatus (*AudioUnitUninitializeProc)(void* self);
typedef OSStatus (*AudioUnitGetPropertyInfoProc)(void* self, AudioUnitPropertyID prop, AudioUnitScope scope,
                                                 AudioUnitElement elem, UInt32* outDataSize,
                                                 Boolean* outWritable);
// ioDataSize works both ways: the room in outData on entry, the bytes written on return. It must
// be set again before the variable is reused for another property.
typedef OSStatus (*AudioUnitGetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, void* outData, UInt32* ioDataSize);
typedef OSStatus (*AudioUnitSetPropertyProc)(void* self, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                             AudioUnitElement inElement, const void* inData,
                                             UInt32 inDataSize);
typedef OSStatus (*AudioUnitAddPropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                     AudioUnitPropertyListenerProc proc, void* userData);
// Without userData this cannot tell apart two registrations of one procedure made with different
// pointers; the variant below can.
typedef OSStatus (*AudioUnitRemovePropertyListenerProc)(void* self, AudioUnitPropertyID prop,
                                                        AudioUnitPropertyListenerProc proc);
typedef OSStatus (*AudioUnitRemovePropertyListenerWithUserDataProc)(void* self, AudioUnitPropertyID prop,
                                                                    AudioUnitPropertyListenerProc proc,
                                                                    void* userData);
typedef OSStatus (*AudioUnitAddRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitRemoveRenderNotifyProc)(void* self, AURenderCallback proc, void* userData);
typedef OSStatus (*AudioUnitScheduleParametersProc)(void* self, const AudioUnitParameterEvent* events,
                                                    UInt32 numEvents);
typedef OSStatus (*AudioUnitResetProc)(void* self, AudioUnitScope inScope, AudioUnitElement inElement);
typedef OSStatus (*AudioUnitGetParameterProc)(void* self, AudioUnitParameterID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement, AudioUnitParameterValue* outValue);
// The offset counts frames into the buffer, not time: 96 frames are 2 ms at 48000 Hz.
typedef OSStatus (*AudioUnitSetParameterProc)(void* self, AudioUnitParameterID inID, AudioUnitScope inScope,
                                              AudioUnitElement inElement, AudioUnitParameterValue inValue,
                                              UInt32 inBufferOffsetInFrames);
typedef OSStatus (*AudioUnitRenderProc)(void* self, AudioUnitRenderActionFlags* ioActionFlags,
                                        const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                        UInt32 inNumberFrames, AudioBufferList* ioData);

// Host-side calls. Each checks its instance and dispatches to the unit; a NULL or disposed
// instance gives kAudio_ParamError, a selector the unit does not answer
// kAudio_UnimplementedError.
// [main thread] (any thread but the render thread)
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitInitialize(AudioUnit inUnit);
// Undoes AudioUnitInitialize and leaves the instance alive: it can be reconfigured and initialized
// again, and still has to be disposed of.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitUninitialize(AudioUnit inUnit);
// Ask this first for properties of variable length, allocate outDataSize bytes, then call
// AudioUnitGetProperty with that size.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                         AudioUnitScope inScope, AudioUnitElement inElement,
                                                         UInt32* outDataSize, Boolean* outWritable);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitScope inScope, AudioUnitElement inElement,
                                                     void* outData, UInt32* ioDataSize);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitScope inScope, AudioUnitElement inElement,
                                                     const void* inData, UInt32 inDataSize);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                             AudioUnitPropertyListenerProc inProc,
                                                             void* inProcUserData);
// Pass the same procedure and user data as when adding; the pair identifies the registration.
// Remove it before freeing what the user data points to, since a later change would hand the
// listener a dead pointer.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitRemovePropertyListenerWithUserData(
    AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitPropertyListenerProc inProc, void* inProcUserData);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc,
                                                         void* inProcUserData);
// Matched by procedure and user data together, as for property listeners.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc,
                                                            void* inProcUserData);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                                      AudioUnitScope inScope, AudioUnitElement inElement,
                                                      AudioUnitParameterValue* outValue);
// Where parameter listeners must hear of the change, go through AUParameterSet, which makes this
// call and then tells them.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID,
                                                      AudioUnitScope inScope, AudioUnitElement inElement,
                                                      AudioUnitParameterValue inValue,
                                                      UInt32 inBufferOffsetInFrames);
// Takes several changes at once, ramps included, with their offsets relative to the buffer to be
// rendered next.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitScheduleParameters(AudioUnit inUnit,
                                                            const AudioUnitParameterEvent* inEvents,
                                                            UInt32 inNumParamEvents);
// Clears running signal state such as delay lines and filter memories; parameter values are not
// what it resets.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope,
                                               AudioUnitElement inElement);
// [render thread] Allocates nothing and takes no lock. For units built on our AUSDK,
// ioData must match the output format: one buffer per channel (non-interleaved) or one
// buffer (interleaved), each with the right mNumberChannels and, where mData is set,
// mDataByteSize >= frames x bytes per frame (else -50). A buffer with mData NULL gets the
// unit's own memory (the input's when processing in place); read the pointer back after
// the call. More frames than MaximumFramesPerSlice (default 4096): -10874.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                                                const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber,
                                                UInt32 inNumberFrames, AudioBufferList* ioData);

CF_EXTERN_C_END

#endif
