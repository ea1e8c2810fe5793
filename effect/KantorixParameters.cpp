#include "KantorixParameters.h"

const KantorixParameterDescription kKantorixParameters[kKantorixNumberOfParameters] = {
    {"Dot Size", kAudioUnitParameterUnit_Indexed, 0.0f, 2.0f, 1.0f},
    {"Trace Speed", kAudioUnitParameterUnit_Indexed, 0.0f, 2.0f, 2.0f},
    {"Pitch Smoothing", kAudioUnitParameterUnit_Indexed, 0.0f, 2.0f, 0.0f},
    {"Refresh Display", kAudioUnitParameterUnit_Indexed, 0.0f, 2.0f, 0.0f},
    {"Sound Back", kAudioUnitParameterUnit_Boolean, 0.0f, 1.0f, 0.0f},
    {"Sound Back Delay", kAudioUnitParameterUnit_Generic, 0.0f, 100.0f, 10.0f},
    {"Sound Back Threshold", kAudioUnitParameterUnit_Generic, 0.0f, 40.0f, 5.0f},
    {"Reference Pitch", kAudioUnitParameterUnit_Hertz, 420.0f, 460.0f, 440.0f},
    {"Octave", kAudioUnitParameterUnit_Generic, 1.0f, 7.0f, 4.0f},
};

CFStringRef KantorixParameterName(AudioUnitParameterID inID) {
  switch (inID) {
    case kParam_DotSize: return CFSTR("Dot Size");
    case kParam_TraceSpeed: return CFSTR("Trace Speed");
    case kParam_PitchSmoothing: return CFSTR("Pitch Smoothing");
    case kParam_RefreshDisplay: return CFSTR("Refresh Display");
    case kParam_SoundBack: return CFSTR("Sound Back");
    case kParam_SoundBackDelay: return CFSTR("Sound Back Delay");
    case kParam_SoundBackThreshold: return CFSTR("Sound Back Threshold");
    case kParam_ReferencePitch: return CFSTR("Reference Pitch");
    case kParam_Octave: return CFSTR("Octave");
    default: return nullptr;
  }
}
