// The effect's exported entry points (unmangled), for tests and in-process hosts that link
// the unit directly. A host normally finds them through the bundle's Info.plist.
#ifndef KANTORIX_EFFECT_KANTORIXENTRYPOINTS_H
#define KANTORIX_EFFECT_KANTORIXENTRYPOINTS_H

#include <AudioUnit/AudioComponent.h>
#include <AudioUnit/KXComponentManager.h>

extern "C" {
// The Component Manager entry: open (selector -1) constructs the unit for the instance in
// params[0]; every other request goes to the base's dispatch with the stored unit.
__attribute__((visibility("default"))) ComponentResult KantorixUnitEntry(ComponentParameters* inParams,
                                                                         void* inStorage);
// The audio component factory: a new plug-in record with Open, Close and the Lookup.
__attribute__((visibility("default"))) AudioComponentPlugInInterface* KantorixUnitFactory(
    const AudioComponentDescription* inDesc);
}

#endif
