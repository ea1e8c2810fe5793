// The unit's saved state (ClassInfo): a dictionary with the format version, the component's
// type, subtype and manufacturer, the preset name and "data", the global parameters as
// big-endian words: UInt32 scope (0), UInt32 count, then count × (UInt32 id, Float32 bits).
#include <CoreFoundation/CFHelpers.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "AUBase.h"

namespace {

// Turns the unit's settings into a property list and back. SaveState builds the dictionary with
// SetNumber and AppendBigEndian, and RestoreState reads it with GetNumber and ReadBigEndian, so
// the two pairs must keep to one layout. Restoring first checks the dictionary and collects the
// values, then sets the parameters and the preset name. The version below is written on save and
// must match exactly on restore, so raising it makes states saved before the change fail to load.
constexpr SInt32 kSavedStateVersion = 0;

// Pushes the highest byte first whatever the machine's byte order: 0x3F800000, the bits of 1.0f,
// becomes 3F 80 00 00.
void AppendBigEndian(std::vector<UInt8>& bytes, UInt32 word) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(UInt8(word >> shift));
}

// Reads four bytes without a length check, so the caller must know they exist. The casts come
// before the shifts because a UInt8 is promoted to a signed int, which p[0] << 24 could overflow.
UInt32 ReadBigEndian(const UInt8* p) {
  return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | UInt32(p[3]);
}

void SetNumber(CFMutableDictionaryRef dict, const char* key, SInt32 value) {
  CFRef<CFNumberRef> number(CFNumberCreate(nullptr, kCFNumberSInt32Type, &value));
  CFRef<CFStringRef> name(KXStringCreateFromUTF8(key));
  // The dictionary from SaveState uses the CFType callbacks and retains key and value, so both
  // CFRefs can drop their own references on return.
  CFDictionarySetValue(dict, name.get(), number.get());
}

// The value under key if it is a number that fits an SInt32.
bool GetNumber(CFDictionaryRef dict, const char* key, SInt32& out) {
  CFRef<CFStringRef> name(KXStringCreateFromUTF8(key));
  const void* value = CFDictionaryGetValue(dict, name.get());
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID()) return false;
  // Reading 64 bits lets both the signed and the unsigned form of a code through. CFNumberGetValue
  // returns false when the conversion loses something, as with 1.5.
  SInt64 wide = 0;
  if (!CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &wide)) return false;
  // Four-character codes above 0x7FFFFFFF arrive as positive 64-bit values.
  if (wide < INT32_MIN || wide > UINT32_MAX) return false;
  // Keeps the low 32 bits: 2147483649 (0x80000001) becomes -2147483647, and a cast back to UInt32
  // gives the code again.
  out = static_cast<SInt32>(static_cast<UInt32>(wide));
  return true;
}

}  // namespace

OSStatus AUBase::SaveState(CFPropertyListRef* outData) {
  if (outData == nullptr) return kAudio_ParamError;
  const AudioComponentDescription desc = GetComponentDescription();
  CFRef<CFMutableDictionaryRef> dict(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                               &kCFTypeDictionaryValueCallBacks));
  if (!dict) return kAudio_MemFullError;
  SetNumber(dict.get(), kAUPresetVersionKey, kSavedStateVersion);
  SetNumber(dict.get(), kAUPresetTypeKey, SInt32(desc.componentType));
  SetNumber(dict.get(), kAUPresetSubtypeKey, SInt32(desc.componentSubType));
  SetNumber(dict.get(), kAUPresetManufacturerKey, SInt32(desc.componentManufacturer));

  std::vector<UInt8> bytes;
  AUElement* globals = Globals0();
  // With no global element the list is empty and the data is just the 8-byte header with count 0.
  // Two parameters make 8 + 2 × 8 = 24 bytes.
  const std::vector<AudioUnitParameterID> ids =
      globals ? globals->GetParameterList() : std::vector<AudioUnitParameterID>{};
  AppendBigEndian(bytes, kAudioUnitScope_Global);
  AppendBigEndian(bytes, UInt32(ids.size()));
  for (AudioUnitParameterID id : ids) {
    const Float32 value = globals->GetParameter(id);
    UInt32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    AppendBigEndian(bytes, id);
    AppendBigEndian(bytes, bits);
  }
  CFRef<CFDataRef> data(CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size())));
  CFRef<CFStringRef> dataKey(KXStringCreateFromUTF8(kAUPresetDataKey));
  CFDictionarySetValue(dict.get(), dataKey.get(), data.get());

  CFRef<CFStringRef> name(CopyPresetName());
  CFRef<CFStringRef> nameKey(KXStringCreateFromUTF8(kAUPresetNameKey));
  CFDictionarySetValue(dict.get(), nameKey.get(), name.get());

  *outData = dict.release();
  // The caller now holds the dictionary's reference and has to release it.
  return noErr;
}

OSStatus AUBase::RestoreState(CFPropertyListRef inData) {
  if (inData == nullptr) return kAudio_ParamError;
  if (CFGetTypeID(inData) != CFDictionaryGetTypeID()) return kAudioUnitErr_InvalidPropertyValue;
  auto dict = static_cast<CFDictionaryRef>(inData);

  // GetNumber leaves these untouched when it fails; a missing key is caught by its result, not by
  // the starting values.
  SInt32 version = -1, type = 0, subtype = 0, manufacturer = 0;
  if (!GetNumber(dict, kAUPresetVersionKey, version) || version != kSavedStateVersion)
    return kAudioUnitErr_InvalidPropertyValue;
  if (!GetNumber(dict, kAUPresetTypeKey, type) || !GetNumber(dict, kAUPresetSubtypeKey, subtype) ||
      !GetNumber(dict, kAUPresetManufacturerKey, manufacturer))
    return kAudioUnitErr_InvalidPropertyValue;
  const AudioComponentDescription desc = GetComponentDescription();
  if (UInt32(type) != desc.componentType || UInt32(subtype) != desc.componentSubType ||
      UInt32(manufacturer) != desc.componentManufacturer)
    return kAudioUnitErr_InvalidPropertyValue;

  CFRef<CFStringRef> dataKey(KXStringCreateFromUTF8(kAUPresetDataKey));
  const void* dataValue = CFDictionaryGetValue(dict, dataKey.get());
  if (dataValue == nullptr || CFGetTypeID(dataValue) != CFDataGetTypeID())
    return kAudioUnitErr_InvalidPropertyValue;
  auto data = static_cast<CFDataRef>(dataValue);
  const CFIndex length = CFDataGetLength(data);
  const UInt8* p = CFDataGetBytePtr(data);
  if (length < 8 || p == nullptr) return kAudioUnitErr_InvalidPropertyValue;
  if (ReadBigEndian(p) != kAudioUnitScope_Global) return kAudioUnitErr_InvalidPropertyValue;
  const UInt32 count = ReadBigEndian(p + 4);
  // The 64-bit sum matters: a count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass with
  // a bare 8-byte header. The exact match also bounds the reserve and the reads below.
  if (UInt64(length) != 8 + UInt64(count) * 8) return kAudioUnitErr_InvalidPropertyValue;

  CFRef<CFStringRef> nameKey(KXStringCreateFromUTF8(kAUPresetNameKey));
  const void* nameValue = CFDictionaryGetValue(dict, nameKey.get());
  if (nameValue != nullptr && CFGetTypeID(nameValue) != CFStringGetTypeID())
    return kAudioUnitErr_InvalidPropertyValue;

  // Everything is checked before anything changes.
  struct Value {
    AudioUnitParameterID id;
    Float32 value;
  };
  std::vector<Value> values;
  values.reserve(count);
  AUElement* globals = Globals0();
  for (UInt32 i = 0; i < count; ++i) {
    // Pairs follow the 8-byte header: for i = 1 the id is at byte 16 and its value at byte 20.
    const UInt32 id = ReadBigEndian(p + 8 + 8 * i);
    const UInt32 bits = ReadBigEndian(p + 12 + 8 * i);
    Float32 value;
    std::memcpy(&value, &bits, sizeof value);
    // Tested before the id is looked up, so a NaN or infinity rejects the state even under an id
    // this unit doesn't have.
    if (!std::isfinite(value)) return kAudioUnitErr_InvalidPropertyValue;
    if (globals && globals->HasParameter(id)) values.push_back(Value{id, value});  // others: a newer unit's
  }
  // values is empty when globals is null, so the pointer isn't used then. Parameters the data
  // doesn't mention keep their current values.
  for (const Value& v : values) globals->SetParameter(v.id, v.value);
  if (nameValue != nullptr) {
    std::lock_guard<std::mutex> guard(mPresetLock);
    // Retain before release: if the new name is the string already held, releasing first could
    // free it. A state without a name leaves both name and number as they were.
    CFRetain(nameValue);
    if (mPresetName) CFRelease(mPresetName);
    mPresetName = static_cast<CFStringRef>(nameValue);
    mPresetNumber = -1;
  }
  return noErr;
}
