// A small Component Manager: units that export one entry routine instead of a factory.
//
// Every request to the unit is one call of its ComponentRoutine with a ComponentParameters
// record and the instance's storage (whatever the unit stored with
// SetComponentInstanceStorage during the open request; NULL for the open request itself).
//
// How the requests are packed (ours; AUSDK's ComponentEntryDispatch unpacks it): `what` is
// the selector, `flags` is 0, `paramSize` is the number of bytes of params in use
// (count × sizeof(long)), and params[i] holds the i-th argument of the Audio Unit call after
// the unit itself, in the order the call declares them. Integers are widened to long
// (signed ones with their sign), pointers converted to long, and a Float32 is stored as its
// 32-bit pattern (memcpy into a UInt32, then widened). So:
//   kComponentOpenSelect       [0] ComponentInstance             (storage argument: NULL)
//   kComponentCloseSelect      [0] ComponentInstance
//   kComponentCanDoSelect      [0] selector asked about          (result: 1 yes, 0 no)
//   kComponentVersionSelect    no params                         (result: the version)
//   Initialize / Uninitialize  no params
//   GetPropertyInfo            [0] id [1] scope [2] element [3] UInt32* size [4] Boolean* writable
//   GetProperty                [0] id [1] scope [2] element [3] void* data [4] UInt32* ioSize
//   SetProperty                [0] id [1] scope [2] element [3] const void* data [4] UInt32 size
//   GetParameter               [0] id [1] scope [2] element [3] Float32* value
//   SetParameter               [0] id [1] scope [2] element [3] Float32 bits [4] UInt32 offset
//   Reset                      [0] scope [1] element
//   AddPropertyListener        [0] id [1] proc [2] user data
//   RemovePropertyListener     [0] id [1] proc
//   RemovePropertyListenerWithUserData [0] id [1] proc [2] user data
//   Render                     [0] flags* [1] const AudioTimeStamp* [2] bus [3] frames [4] AudioBufferList*
//   AddRenderNotify / RemoveRenderNotify [0] proc [1] user data
//   ScheduleParameters         [0] const AudioUnitParameterEvent* [1] count
// The record lives on the caller's stack: a render call through the entry allocates nothing.
#ifndef KANTORIX_AUDIOUNIT_KXCOMPONENTMANAGER_H
#define KANTORIX_AUDIOUNIT_KXCOMPONENTMANAGER_H

#include <AudioUnit/AUComponent.h>

CF_EXTERN_C_BEGIN

typedef SInt32 ComponentResult;
typedef AudioComponentInstance ComponentInstance;

enum { kKXComponentMaxParams = 8 };

typedef struct ComponentParameters {
  UInt8 flags;
  UInt8 paramSize;  // bytes of params in use
  SInt16 what;      // the selector
  long params[kKXComponentMaxParams];
} ComponentParameters;

typedef ComponentResult (*ComponentRoutine)(ComponentParameters* cp, void* storage);

enum {
  kComponentOpenSelect = -1,
  kComponentCloseSelect = -2,
  kComponentCanDoSelect = -3,
  kComponentVersionSelect = -4,
  kComponentRegisterSelect = -5,
  kComponentTargetSelect = -6,
  kComponentUnregisterSelect = -7
};

enum { badComponentInstance = (SInt32)0x80008001, badComponentSelector = (SInt32)0x80008002 };

// The storage the entry routine receives from now on. Called by the unit in its open request.
KX_AUDIOTOOLBOX_EXPORT void SetComponentInstanceStorage(ComponentInstance aComponentInstance,
                                                        void* theStorage);
KX_AUDIOTOOLBOX_EXPORT void* GetComponentInstanceStorage(ComponentInstance aComponentInstance);

// Registers an entry-style component in this process. Returns NULL on bad arguments.
KX_AUDIOTOOLBOX_EXPORT AudioComponent KXAudioComponentRegisterEntry(const AudioComponentDescription* inDesc,
                                                                    CFStringRef inName, UInt32 inVersion,
                                                                    ComponentRoutine inEntry);

// Which way an instance is created and driven.
typedef UInt32 KXEntryKind;
enum {
  kKXEntryDefault = 0,   // the factory when the component has one, else the entry
  kKXEntryFactory = 1,   // AudioComponentFactoryFunction, dispatch through Lookup
  kKXEntryComponent = 2  // ComponentRoutine, dispatch through ComponentParameters
};

// Creates an instance through the chosen entry point. A component (or bundle) that lacks
// that entry point gives kAudio_UnimplementedError; a bundle whose shared object cannot be
// loaded, or whose symbol is missing, gives kAudioUnitErr_FailedInitialization; the unit's
// own open failure gives the unit's status.
KX_AUDIOTOOLBOX_EXPORT OSStatus KXAudioComponentInstanceNewWithEntry(AudioComponent inComponent,
                                                                     KXEntryKind inKind,
                                                                     AudioComponentInstance* outInstance);
// The entry point an instance was created through (kKXEntryFactory or kKXEntryComponent),
// 0 for an invalid instance.
KX_AUDIOTOOLBOX_EXPORT KXEntryKind KXAudioComponentInstanceGetEntryKind(AudioComponentInstance inInstance);

CF_EXTERN_C_END

#endif
