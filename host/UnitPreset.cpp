#include "UnitPreset.h"

#include "AtomicFile.h"
#include "HostError.h"

#include <CoreFoundation/CFHelpers.h>

namespace {

// The number under `key`, or false when it is missing or not a number.
bool presetNumber(CFDictionaryRef dict, const char* key, SInt32* value) {
  CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  const void* v = CFDictionaryGetValue(dict, k);
  CFRelease(k);
  if (!v || CFGetTypeID(v) != CFNumberGetTypeID()) return false;
  return CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt32Type, value);
}

std::string codes(OSType type, OSType subtype, OSType manufacturer) {
  return fourCharText(type) + "/" + fourCharText(subtype) + "/" + fourCharText(manufacturer);
}

}  // namespace

void loadPreset(AudioUnit unit, const ComponentListing& component, const std::string& path) {
  std::vector<unsigned char> bytes = readWholeFile(path);
  CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  CFRef<CFErrorRef> error;
  CFRef<CFPropertyListRef> plist(
      data ? CFPropertyListCreateWithData(nullptr, data.get(), kCFPropertyListImmutable, nullptr, error.adopt())
           : nullptr);
  if (!plist) throw HostError("'" + path + "' is not a valid property list");
  if (CFGetTypeID(plist.get()) != CFDictionaryGetTypeID())
    throw HostError("'" + path + "' is not an Audio Unit preset (not a dictionary)");
  auto dict = static_cast<CFDictionaryRef>(plist.get());
  SInt32 type = 0, subtype = 0, manufacturer = 0;
  if (!presetNumber(dict, kAUPresetTypeKey, &type) || !presetNumber(dict, kAUPresetSubtypeKey, &subtype) ||
      !presetNumber(dict, kAUPresetManufacturerKey, &manufacturer))
    throw HostError("'" + path + "' is not an Audio Unit preset (no type, subtype and manufacturer)");
  const AudioComponentDescription& d = component.description;
  if (static_cast<OSType>(type) != d.componentType || static_cast<OSType>(subtype) != d.componentSubType ||
      static_cast<OSType>(manufacturer) != d.componentManufacturer)
    throw HostError("'" + path + "' is a preset for another component (" + codes(type, subtype, manufacturer) +
                    ", not " + codes(d.componentType, d.componentSubType, d.componentManufacturer) + ")");
  CFPropertyListRef state = plist.get();
  OSStatus status =
      AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, sizeof state);
  if (status != noErr)
    throw HostError("the unit refuses the preset '" + path + "' (status " + std::to_string(status) + ")");
}

void savePreset(AudioUnit unit, const std::string& path) {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size);
  if (status != noErr || !state)
    throw HostError("cannot save '" + path + "': the unit gives no state (status " + std::to_string(status) + ")");
  CFRef<CFPropertyListRef> owned(state);
  CFRef<CFErrorRef> error;
  CFRef<CFDataRef> xml(CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, error.adopt()));
  if (!xml) throw HostError("cannot save '" + path + "': the unit's state is not a property list");
  const UInt8* p = CFDataGetBytePtr(xml.get());
  writeFileAtomically(path, std::vector<unsigned char>(p, p + CFDataGetLength(xml.get())));
}
