// Parameter listeners: tell interested parties (an editor, a host's automation view) about
// parameter changes on a run loop of their choosing, coalesced at an interval.
//
// Every call is thread-safe. Deliveries run on the listener's run loop, in its mode (or in
// any of the common modes for kCFRunLoopCommonModes), at most once per interval per
// (object, parameter), with the latest value: a notification after a whole interval without
// deliveries goes at the run loop's next turn, those that follow it at the interval. A disposed listener is never called again,
// also when it is disposed from inside its own procedure or from another thread while a
// delivery is under way (disposal waits for that delivery to finish).
#ifndef KANTORIX_AUDIOTOOLBOX_AUDIOUNITUTILITIES_H
#define KANTORIX_AUDIOTOOLBOX_AUDIOUNITUTILITIES_H

#include <AudioUnit/AudioUnit.h>

CF_EXTERN_C_BEGIN

typedef struct AUListenerBase* AUParameterListenerRef;

typedef void (*AUParameterListenerProc)(void* inUserData, void* inObject,
                                        const AudioUnitParameter* inParameter,
                                        AudioUnitParameterValue inValue);

// inInterval: seconds between deliveries; 0 or less delivers at the run loop's next turn.
// Errors: NULL proc, run loop, mode or listener pointer, or a NaN interval: -50.
KX_AUDIOTOOLBOX_EXPORT OSStatus AUListenerCreate(AUParameterListenerProc inProc, void* inUserData,
                                                 CFRunLoopRef inRunLoop, CFStringRef inRunLoopMode,
                                                 Float32 inNotificationInterval,
                                                 AUParameterListenerRef* outListener);
KX_AUDIOTOOLBOX_EXPORT OSStatus AUListenerDispose(AUParameterListenerRef inListener);

// Registers (inObject, parameter) with the listener. The same pair twice is one registration.
KX_AUDIOTOOLBOX_EXPORT OSStatus AUListenerAddParameter(AUParameterListenerRef inListener, void* inObject,
                                                       const AudioUnitParameter* inParameter);
// Removes the registrations of the parameter with inObject; a NULL object removes the
// parameter's registrations with every object. Removing what is not registered is not an error.
KX_AUDIOTOOLBOX_EXPORT OSStatus AUListenerRemoveParameter(AUParameterListenerRef inListener, void* inObject,
                                                          const AudioUnitParameter* inParameter);

// Sets the parameter on its unit (AudioUnitSetParameter), then tells every listener
// registered for it except the sending (listener, object) pair. A NULL sending listener
// tells everyone. The unit's status is returned and nobody is told when it fails.
KX_AUDIOTOOLBOX_EXPORT OSStatus AUParameterSet(AUParameterListenerRef inSendingListener,
                                               void* inSendingObject, const AudioUnitParameter* inParameter,
                                               AudioUnitParameterValue inValue,
                                               UInt32 inBufferOffsetInFrames);

// As mParameterID in AUParameterListenerNotify: every parameter of the unit may have changed
// (a host restored a saved state, say).
enum { kAUParameterListener_AnyParameter = 0xFFFFFFFF };

// Announces the parameter's current value (AudioUnitGetParameter) to every listener
// registered for it, the sending pair included. With kAUParameterListener_AnyParameter, every
// registration for one of the unit's parameters hears that parameter's current value.
KX_AUDIOTOOLBOX_EXPORT OSStatus AUParameterListenerNotify(AUParameterListenerRef inSendingListener,
                                                          void* inSendingObject,
                                                          const AudioUnitParameter* inParameter);

// Ours: true while a listener holds a notification about one of the unit's parameters that
// it has not delivered yet. A host runs the listeners' run loop until it is false before the
// first render, so that an editor knows the unit's values before the first audio reaches it.
KX_AUDIOTOOLBOX_EXPORT Boolean KXAUListenerNotificationsPending(AudioUnit inUnit);

CF_EXTERN_C_END

#endif
