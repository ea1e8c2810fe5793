// The nine parameters: the editor's settings, saved and restored by the host with the unit.
// The unit's processing reads none of them; the editor gives them their meaning. Their IDs,
// ranges and defaults are the contract's (KantorixContract.h); this adds the Audio Unit side.
#ifndef KANTORIX_EFFECT_KANTORIXPARAMETERS_H
#define KANTORIX_EFFECT_KANTORIXPARAMETERS_H

#include <AudioUnit/AudioUnit.h>

#include "KantorixContract.h"

// Readable, writable, has a name string.
constexpr AudioUnitParameterOptions kKantorixParameterFlags = kAudioUnitParameterFlag_IsReadable |
                                                              kAudioUnitParameterFlag_IsWritable |
                                                              kAudioUnitParameterFlag_HasCFNameString;

// The name as a constant string (never released), for the parameter info; nullptr for an ID
// the unit does not have.
CFStringRef KantorixParameterName(AudioUnitParameterID inID);

#endif
