/*
 * Asks the unit for its Cocoa view property, first the size and then the value, and turns the
 * answer into a bundle path and a class name. Each failure is put in words in the problem field,
 * so callers test that before using the rest.
 */
#include "EditorLocation.h"

#include <CoreFoundation/CFHelpers.h>

#include <sys/stat.h>

EditorLocation locateEditor(AudioUnit unit) {
  EditorLocation where;
  if (!unit) {
    where.problem = "no unit is loaded";
    return where;
  }
  UInt32 size = 0;
  Boolean writable = false;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &size, &writable) != noErr ||
      size < sizeof(AudioUnitCocoaViewInfo)) {
    where.problem = "the unit names no editor";
    return where;
  }
  AudioUnitCocoaViewInfo info{};
  // The property may list several view classes; asking for the size of the plain struct takes in
  // only the first.
  size = sizeof info;
  OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size);
  if (status != noErr) {
    where.problem = "the unit cannot locate its editor (status " + std::to_string(status) + ")";
    return where;
  }
  // Both references pass to us.
  CFRef<CFURLRef> url(info.mCocoaAUViewBundleLocation);
  CFRef<CFStringRef> factory(info.mCocoaAUViewClass[0]);
  // Without a URL the path stays empty, which the check at the end reports as a missing bundle.
  if (url) {
    CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url.get(), kCFURLPOSIXPathStyle));
    where.bundlePath = KXStringFromCF(path.get());
  }
  where.factoryClass = KXStringFromCF(factory.get());
  struct stat st {};
  if (where.bundlePath.empty() || stat(where.bundlePath.c_str(), &st) != 0)
    where.problem = "the editor bundle '" + where.bundlePath + "' does not exist";
  else if (where.factoryClass.empty())
    where.problem = "the unit names no editor class";
  return where;
}
