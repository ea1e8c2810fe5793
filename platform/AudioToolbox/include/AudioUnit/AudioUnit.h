// The Audio Unit API: components, units, properties and our Component Manager shim.
#ifndef KANTORIX_AUDIOUNIT_AUDIOUNIT_H
#define KANTORIX_AUDIOUNIT_AUDIOUNIT_H

#include <CoreAudio/CoreAudioTypes.h>
#include <AudioUnit/AudioComponent.h>
#include <AudioUnit/AUComponent.h>
#include <AudioUnit/AudioUnitProperties.h>
#include <AudioUnit/KXComponentManager.h>
#include <AudioUnit/KXAudioComponentDiscovery.h>

#endif
