// The nine parameters: the editor's settings, saved and restored by the host with the unit.
// The unit's processing reads none of them; the editor gives them their meaning.
#ifndef KANTORIX_EFFECT_KANTORIXPARAMETERS_H
#define KANTORIX_EFFECT_KANTORIXPARAMETERS_H

#include <AudioUnit/AudioUnit.h>

enum {
  kParam_DotSize = 0,
  kParam_TraceSpeed = 1,
  kParam_PitchSmoothing = 2,
  kParam_RefreshDisplay = 3,
  kParam_SoundBack = 4,
  kParam_SoundBackDelay = 5,
  kParam_SoundBackThreshold = 6,
  kParam_ReferencePitch = 7,
  kParam_Octave = 8,
  kKantorixNumberOfParameters = 9
};

struct KantorixParameterDescription {
  const char* name;
  AudioUnitParameterUnit unit;
  AudioUnitParameterValue minValue;
  AudioUnitParameterValue maxValue;
  AudioUnitParameterValue defaultValue;
};

// Indexed by parameter ID.
extern const KantorixParameterDescription kKantorixParameters[kKantorixNumberOfParameters];

// Readable, writable, has a name string.
constexpr AudioUnitParameterOptions kKantorixParameterFlags =
    kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable | kAudioUnitParameterFlag_HasCFNameString;

// The name as a constant string (never released), for the parameter info.
CFStringRef KantorixParameterName(AudioUnitParameterID inID);

#endif
