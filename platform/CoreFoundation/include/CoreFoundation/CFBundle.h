// Loadable bundles: <dir>/Contents/{Info.plist, Linux/<CFBundleExecutable>.so, Resources/}.
// Bundles live for the rest of the process once created (the process-wide table keeps one
// reference), so the Get functions' unretained results stay valid. All functions are
// thread-safe.
#ifndef KANTORIX_CF_BUNDLE_H
#define KANTORIX_CF_BUNDLE_H

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFDictionary.h>
#include <CoreFoundation/CFURL.h>

CF_EXTERN_C_BEGIN

typedef struct __CFBundle* CFBundleRef;

CF_EXPORT const CFStringRef kCFBundleInfoDictionaryVersionKey;
CF_EXPORT const CFStringRef kCFBundleExecutableKey;
CF_EXPORT const CFStringRef kCFBundleIdentifierKey;
CF_EXPORT const CFStringRef kCFBundleVersionKey;
CF_EXPORT const CFStringRef kCFBundleNameKey;

CF_EXPORT CFTypeID CFBundleGetTypeID(void);
// +1. NULL when <dir>/Contents/Info.plist is missing or not a dictionary plist. Creating
// the same directory again gives the same object.
CF_EXPORT CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
// The bundle of the running program: the bundle whose Contents/Linux holds the executable,
// otherwise one for the executable's directory whose info dictionary comes from an
// "Info.plist" there (empty when there is none). Not retained.
CF_EXPORT CFBundleRef CFBundleGetMainBundle(void);
// Not retained. First among the bundles created in this process; then shared objects
// already loaded (by plain dlopen, say) that lie in a bundle with that identifier.
CF_EXPORT CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);

CF_EXPORT CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CF_EXPORT CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CF_EXPORT CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// The "CFBundleVersion" as a packed number (major.minor.bugfix), 0 when it cannot be read.
CF_EXPORT UInt32 CFBundleGetVersionNumber(CFBundleRef bundle);

CF_EXPORT CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
CF_EXPORT CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// resourceType is an extension without the dot (may be NULL: resourceName is the whole
// file name); subDirName may be NULL. NULL when no such file or directory exists.
CF_EXPORT CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                           CFStringRef resourceType, CFStringRef subDirName);

// dlopen(RTLD_NOW | RTLD_LOCAL); false (and the dlerror line on stderr) on failure.
CF_EXPORT Boolean CFBundleLoadExecutable(CFBundleRef bundle);
CF_EXPORT Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
CF_EXPORT void CFBundleUnloadExecutable(CFBundleRef bundle);
// Loads the executable first when needed; NULL when it cannot be loaded or lacks the symbol.
CF_EXPORT void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
CF_EXPORT void* CFBundleGetDataPointerForName(CFBundleRef bundle, CFStringRef symbolName);

CF_EXTERN_C_END

#ifdef __cplusplus
// The bundle whose executable contains this code or data address (not retained); NULL
// when the address lies in no shared object inside a bundle.
CF_EXPORT CFBundleRef KXBundleContainingAddress(const void* address);
#endif

#endif
