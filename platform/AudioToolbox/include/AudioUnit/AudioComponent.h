// Audio components: the registry of units a host can create, and the interface a unit's
// factory hands back. A component is registered either with a factory function
// (AudioComponentFactoryFunction, Lookup-style dispatch) or with a Component Manager entry
// routine (see <AudioUnit/KXComponentManager.h>).
#ifndef KANTORIX_AUDIOUNIT_AUDIOCOMPONENT_H
#define KANTORIX_AUDIOUNIT_AUDIOCOMPONENT_H

#include <CoreAudio/CoreAudioTypes.h>

#define KX_AUDIOTOOLBOX_EXPORT extern __attribute__((visibility("default")))

CF_EXTERN_C_BEGIN

typedef struct AudioComponentDescription {
  OSType componentType;  // e.g. 'aufx'; 0 matches any in AudioComponentFindNext
  OSType componentSubType;
  OSType componentManufacturer;
  UInt32 componentFlags;
  UInt32 componentFlagsMask;
} AudioComponentDescription;

typedef struct OpaqueAudioComponent* AudioComponent;
typedef struct ComponentInstanceRecord* AudioComponentInstance;

// Every method a Lookup returns takes the plug-in interface pointer first; the caller casts
// it back to the selector's own procedure type (AudioUnitRenderProc, ...).
typedef OSStatus (*AudioComponentMethod)(void* self, ...);

typedef struct AudioComponentPlugInInterface {
  // Constructs the unit for the instance the host has just made. When Open fails the
  // interface releases itself: the host calls nothing else on it, Close included.
  OSStatus (*Open)(void* self, AudioComponentInstance mInstance);
  // Destroys the unit and releases the interface.
  OSStatus (*Close)(void* self);
  // The method for one selector, or NULL when the unit does not answer it.
  AudioComponentMethod (*Lookup)(SInt16 selector);
  void* reserved;
} AudioComponentPlugInInterface;

typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(
    const AudioComponentDescription* inDesc);

// Registers a factory-style component in this process. Returns NULL on bad arguments.
KX_AUDIOTOOLBOX_EXPORT AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc,
                                                             CFStringRef inName, UInt32 inVersion,
                                                             AudioComponentFactoryFunction inFactory);

// The next registered component after inComponent (NULL: the first) whose type, subtype and
// manufacturer match inDesc; zero fields in inDesc match anything. NULL when none is left.
KX_AUDIOTOOLBOX_EXPORT AudioComponent AudioComponentFindNext(AudioComponent inComponent,
                                                             const AudioComponentDescription* inDesc);
KX_AUDIOTOOLBOX_EXPORT UInt32 AudioComponentCount(const AudioComponentDescription* inDesc);
// *outName is a new reference that passes to the caller.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioComponentGetDescription(AudioComponent inComponent,
                                                             AudioComponentDescription* outDesc);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion);

// Creates an instance through the component's registered kind: the factory when it has one,
// else its Component Manager entry. Loads the component's bundle on first use.
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioComponentInstanceNew(AudioComponent inComponent,
                                                          AudioComponentInstance* outInstance);
KX_AUDIOTOOLBOX_EXPORT OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance);
KX_AUDIOTOOLBOX_EXPORT AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance);

CF_EXTERN_C_END

#endif
