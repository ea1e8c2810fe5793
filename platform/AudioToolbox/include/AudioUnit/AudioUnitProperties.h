// Property IDs and the records that go with them.
#ifndef KANTORIX_AUDIOUNIT_AUDIOUNITPROPERTIES_H
#define KANTORIX_AUDIOUNIT_AUDIOUNITPROPERTIES_H

#include <AudioUnit/AUComponent.h>

CF_EXTERN_C_BEGIN

enum {
  // The IDs are numbers shared between separately built hosts and units, so an existing one must
  // not be renumbered. The type beside an ID is what outData or inData points to.
  kAudioUnitProperty_ClassInfo = 0,       // CFPropertyListRef (CFDictionary), global
  kAudioUnitProperty_MakeConnection = 1,  // AudioUnitConnection, input scope
  kAudioUnitProperty_SampleRate = 2,      // Float64
  // The byte size gives the count: 48 bytes are 12 IDs of four bytes. Each ID is then passed as
  // the element to ParameterInfo, so parameter 7 is described by element 7, whatever the number of
  // buses.
  kAudioUnitProperty_ParameterList = 3,   // AudioUnitParameterID[]
  kAudioUnitProperty_ParameterInfo = 4,   // AudioUnitParameterInfo, element = parameter ID
  kAudioUnitProperty_FastDispatch = 5,
  kAudioUnitProperty_CPULoad = 6,
  kAudioUnitProperty_StreamFormat = 8,            // AudioStreamBasicDescription, input/output scope
  kAudioUnitProperty_ElementCount = 11,           // UInt32
  kAudioUnitProperty_Latency = 12,                // Float64 seconds, global
  kAudioUnitProperty_SupportedNumChannels = 13,   // AUChannelInfo[]
  kAudioUnitProperty_MaximumFramesPerSlice = 14,  // UInt32, global
  kAudioUnitProperty_ParameterValueStrings = 16,  // CFArrayRef, element = parameter ID
  kAudioUnitProperty_AudioChannelLayout = 19,
  kAudioUnitProperty_TailTime = 20,           // Float64 seconds, global
  kAudioUnitProperty_BypassEffect = 21,       // UInt32, global
  kAudioUnitProperty_LastRenderError = 22,    // OSStatus, global
  kAudioUnitProperty_SetRenderCallback = 23,  // AURenderCallbackStruct, input scope
  // The elements are pointers to plain AUPreset structs, not CoreFoundation objects, so CFRetain
  // or CFRelease must not be called on them.
  kAudioUnitProperty_FactoryPresets = 24,     // CFArrayRef of AUPreset
  kAudioUnitProperty_RenderQuality = 26,      // UInt32, global
  kAudioUnitProperty_HostCallbacks = 27,
  kAudioUnitProperty_InPlaceProcessing = 29,  // UInt32, global
  kAudioUnitProperty_ElementName = 30,        // CFStringRef
  kAudioUnitProperty_CocoaUI = 31,            // AudioUnitCocoaViewInfo, global
  kAudioUnitProperty_SupportedChannelLayoutTags = 32,
  kAudioUnitProperty_ParameterIDName = 34,
  kAudioUnitProperty_ParameterClumpName = 35,
  kAudioUnitProperty_PresentPreset = 36,  // AUPreset, global
  kAudioUnitProperty_OfflineRender = 37,
  // Out of numeric order in this list: 33 belongs between SupportedChannelLayoutTags and
  // ParameterIDName. Look through the whole list before taking a number as free.
  kAudioUnitProperty_ParameterStringFromValue = 33,
  kAudioUnitProperty_IconLocation = 39,  // CFURLRef, global
  kAudioUnitProperty_PresentationLatency = 40,
  kAudioUnitProperty_DependentParameters = 45,
  kAudioUnitProperty_AUHostIdentifier = 46,
  kAudioUnitProperty_MIDIOutputCallbackInfo = 47,
  kAudioUnitProperty_MIDIOutputCallback = 48,
  kAudioUnitProperty_InputSamplesInOutput = 49,
  kAudioUnitProperty_ClassInfoFromDocument = 50,
  kAudioUnitProperty_ShouldAllocateBuffer = 51,  // UInt32, input/output scope
  kAudioUnitProperty_FrequencyResponse = 52,
  kAudioUnitProperty_ParameterHistoryInfo = 53,
  kAudioUnitProperty_NickName = 54
};

// Set on the receiving unit, which is why it names a source unit but no destination: input
// destInputNumber then pulls from output sourceOutputNumber of the source.
typedef struct AudioUnitConnection {
  AudioUnit sourceAudioUnit;
  UInt32 sourceOutputNumber;
  UInt32 destInputNumber;
} AudioUnitConnection;

typedef struct AURenderCallbackStruct {
  AURenderCallback inputProc;
  void* inputProcRefCon;
} AURenderCallbackStruct;

// One supported in/out channel pair; -1 in both means "any, equal in and out".
typedef struct AUChannelInfo {
  // A pair of 1 and 2 means mono in, stereo out. A pair takes four bytes, so a
  // SupportedNumChannels value of 8 bytes lists two.
  SInt16 inChannels;
  SInt16 outChannels;
} AUChannelInfo;

typedef struct AUPreset {
  SInt32 presetNumber;
  CFStringRef presetName;
} AUPreset;

// The editor location: the bundle holding the view factory, and the factory's class name.
typedef struct AudioUnitCocoaViewInfo {
  CFURLRef mCocoaAUViewBundleLocation;
  // Declared with one entry but sized by the property: with 8-byte pointers, 16 bytes hold one
  // class name and 24 hold two. Take the count from the returned size, not from sizeof.
  CFStringRef mCocoaAUViewClass[1];
} AudioUnitCocoaViewInfo;

// Points on a scale from 0 to 127, not a closed set: Low, Medium and High are 32, 64 and 96.
enum {
  kRenderQuality_Max = 0x7F,
  kRenderQuality_High = 0x60,
  kRenderQuality_Medium = 0x40,
  kRenderQuality_Low = 0x20,
  kRenderQuality_Min = 0
};

// Tells a host how to label and show a value. The permitted range still comes from minValue and
// maxValue.
typedef UInt32 AudioUnitParameterUnit;
enum {
  kAudioUnitParameterUnit_Generic = 0,
  kAudioUnitParameterUnit_Indexed = 1,
  kAudioUnitParameterUnit_Boolean = 2,
  kAudioUnitParameterUnit_Percent = 3,
  kAudioUnitParameterUnit_Seconds = 4,
  kAudioUnitParameterUnit_SampleFrames = 5,
  kAudioUnitParameterUnit_Phase = 6,
  kAudioUnitParameterUnit_Rate = 7,
  kAudioUnitParameterUnit_Hertz = 8,
  kAudioUnitParameterUnit_Cents = 9,
  kAudioUnitParameterUnit_RelativeSemiTones = 10,
  kAudioUnitParameterUnit_MIDINoteNumber = 11,
  kAudioUnitParameterUnit_MIDIController = 12,
  kAudioUnitParameterUnit_Decibels = 13,
  kAudioUnitParameterUnit_LinearGain = 14,
  kAudioUnitParameterUnit_Degrees = 15,
  kAudioUnitParameterUnit_EqualPowerCrossfade = 16,
  kAudioUnitParameterUnit_MixerFaderCurve1 = 17,
  kAudioUnitParameterUnit_Pan = 18,
  kAudioUnitParameterUnit_Meters = 19,
  kAudioUnitParameterUnit_AbsoluteCents = 20,
  kAudioUnitParameterUnit_Octaves = 21,
  kAudioUnitParameterUnit_BPM = 22,
  kAudioUnitParameterUnit_Beats = 23,
  kAudioUnitParameterUnit_Milliseconds = 24,
  kAudioUnitParameterUnit_Ratio = 25,
  kAudioUnitParameterUnit_CustomUnit = 26
};

typedef UInt32 AudioUnitParameterOptions;
enum {
  kAudioUnitParameterFlag_CFNameRelease = (1UL << 4),
  kAudioUnitParameterFlag_OmitFromPresets = (1UL << 13),
  kAudioUnitParameterFlag_PlotHistory = (1UL << 14),
  kAudioUnitParameterFlag_MeterReadOnly = (1UL << 15),
  // Covers bits 16 to 18 and bit 22, 0x470000 in all. The display kinds are codes within this
  // field, not independent bits: DisplayCubed (3) has the bits of both DisplaySquareRoot (1) and
  // DisplaySquared (2). Compare flags & DisplayMask with the wanted kind; testing a single bit
  // would take cubed for squared.
  kAudioUnitParameterFlag_DisplayMask = (7UL << 16) | (1UL << 22),
  kAudioUnitParameterFlag_DisplaySquareRoot = (1UL << 16),
  kAudioUnitParameterFlag_DisplaySquared = (2UL << 16),
  kAudioUnitParameterFlag_DisplayCubed = (3UL << 16),
  kAudioUnitParameterFlag_DisplayCubeRoot = (4UL << 16),
  kAudioUnitParameterFlag_DisplayExponential = (5UL << 16),
  kAudioUnitParameterFlag_HasClump = (1UL << 20),
  kAudioUnitParameterFlag_ValuesHaveStrings = (1UL << 21),
  kAudioUnitParameterFlag_DisplayLogarithmic = (1UL << 22),
  kAudioUnitParameterFlag_IsHighResolution = (1UL << 23),
  kAudioUnitParameterFlag_NonRealTime = (1UL << 24),
  kAudioUnitParameterFlag_CanRamp = (1UL << 25),
  kAudioUnitParameterFlag_ExpertMode = (1UL << 26),
  // Says that cfNameString holds the name; look at it before using that field, and fall back on
  // name otherwise.
  kAudioUnitParameterFlag_HasCFNameString = (1UL << 27),
  kAudioUnitParameterFlag_IsGlobalMeta = (1UL << 28),
  kAudioUnitParameterFlag_IsElementMeta = (1UL << 29),
  kAudioUnitParameterFlag_IsReadable = (1UL << 30),
  // The UL suffix matters here: 1 << 31 in a signed 32-bit int would shift into the sign bit.
  kAudioUnitParameterFlag_IsWritable = (1UL << 31)
};

typedef struct AudioUnitParameterInfo {
  char name[52];  // NUL-terminated UTF-8; truncated when the name is longer
  // Goes with kAudioUnitParameterUnit_CustomUnit, where the unit code alone cannot supply a label.
  CFStringRef unitName;
  UInt32 clumpID;
  CFStringRef cfNameString;  // released by the caller when flags has _CFNameRelease
  AudioUnitParameterUnit unit;
  AudioUnitParameterValue minValue;
  AudioUnitParameterValue maxValue;
  AudioUnitParameterValue defaultValue;
  AudioUnitParameterOptions flags;
} AudioUnitParameterInfo;

// Keys of the ClassInfo dictionary (the unit's saved state).
#define kAUPresetVersionKey "version"
// These are C string literals, so wrap them in CFSTR to look them up in the dictionary. Changing
// the text would leave the entries of states already saved unfound.
#define kAUPresetTypeKey "type"
#define kAUPresetSubtypeKey "subtype"
#define kAUPresetManufacturerKey "manufacturer"
#define kAUPresetDataKey "data"
#define kAUPresetNameKey "name"
#define kAUPresetRenderQualityKey "render-quality"
#define kAUPresetElementNameKey "element-name"

CF_EXTERN_C_END

#endif
