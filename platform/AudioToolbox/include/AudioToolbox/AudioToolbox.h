// Everything a host or an editor needs from AudioToolbox.
#ifndef KANTORIX_AUDIOTOOLBOX_AUDIOTOOLBOX_H
#define KANTORIX_AUDIOTOOLBOX_AUDIOTOOLBOX_H

#include <AudioUnit/AudioUnit.h>
#include <AudioToolbox/AudioUnitUtilities.h>

#endif
