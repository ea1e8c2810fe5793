// Finding components in plug-in folders.
//
// A component bundle is a directory named *.component laid out as
//   X.component/Contents/Info.plist
//   X.component/Contents/Linux/<CFBundleExecutable>.so
// whose Info.plist has an "AudioComponents" array of dictionaries with the keys
//   type, subtype, manufacturer   four-character strings, e.g. "aufx"
//   name                          string
//   version                       integer
//   factoryFunction               symbol of an AudioComponentFactoryFunction (optional)
//   entryFunction                 symbol of a ComponentRoutine (optional; one of the two needed)
// Registering reads the plist only; the shared object is loaded at the first instance.
#ifndef KANTORIX_AUDIOUNIT_KXAUDIOCOMPONENTDISCOVERY_H
#define KANTORIX_AUDIOUNIT_KXAUDIOCOMPONENTDISCOVERY_H

#include <AudioUnit/AudioComponent.h>

CF_EXTERN_C_BEGIN

// Registers every component a bundle declares. *outCount (may be NULL) receives how many.
// A bundle already registered is not registered twice (0 and count 0).
// Errors: NULL path -50; no such directory -43; no readable Info.plist, or no valid
// AudioComponents entry: kAudioUnitErr_InvalidFile. Entries that are malformed are skipped.
KX_AUDIOTOOLBOX_EXPORT OSStatus KXAudioComponentRegisterBundle(const char* inBundlePath, UInt32* outCount);

// Registers the bundles of every folder in this order: the folders of the colon-separated
// variable KANTORIX_PLUGIN_PATH, $HOME/.local/lib/audio-units, /usr/local/lib/audio-units,
// /usr/lib/audio-units, then inExtraFolders (colon-separated, may be NULL). A folder is
// scanned once per process; a broken bundle is skipped with one line on stderr.
// Returns the number of components registered by this call.
KX_AUDIOTOOLBOX_EXPORT UInt32 KXAudioComponentDiscover(const char* inExtraFolders);

// The bundle directory a component came from, a new reference; NULL for components
// registered in code.
KX_AUDIOTOOLBOX_EXPORT CFURLRef KXAudioComponentCopyBundleURL(AudioComponent inComponent);

// Drops every registration (instances alive keep working). For tests.
KX_AUDIOTOOLBOX_EXPORT void KXAudioComponentUnregisterAll(void);

CF_EXTERN_C_END

#endif
