// Phase properties: the properties every effect answers, then a fuzz over IDs, scopes,
// elements, sizes and null pointers that checks nothing is written past the size given.
#include "Phase.h"
#include "Unit.h"

#include <cstring>

namespace kxv {

namespace {

// Reads a table of standard properties and compares status and size with fixed expectations, then
// calls the info, get and set functions with many combinations of ID, scope, element and size.
// Both parts use the same open unit, and the table comes first because the fuzz also writes and
// may change what the unit reports. Buffers are filled with a known byte so that writes beyond the
// stated size become visible. Objects returned by successful reads go through one release helper,
// which knows where certain properties keep their references.
struct Expected {
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  UInt32 size;
  const char* name;
  int strictness;  // 1: required, 2: recommended
};

const Expected kExpected[] = {
    {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, sizeof(AudioStreamBasicDescription),
     "StreamFormat (input)", 1},
    {kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, sizeof(AudioStreamBasicDescription),
     "StreamFormat (output)", 1},
    {kAudioUnitProperty_SampleRate, kAudioUnitScope_Output, sizeof(Float64), "SampleRate (output)", 1},
    {kAudioUnitProperty_MaximumFramesPerSlice, kAudioUnitScope_Global, sizeof(UInt32),
     "MaximumFramesPerSlice", 1},
    {kAudioUnitProperty_ElementCount, kAudioUnitScope_Input, sizeof(UInt32), "ElementCount (input)", 1},
    {kAudioUnitProperty_ElementCount, kAudioUnitScope_Output, sizeof(UInt32), "ElementCount (output)", 1},
    {kAudioUnitProperty_Latency, kAudioUnitScope_Global, sizeof(Float64), "Latency", 1},
    {kAudioUnitProperty_TailTime, kAudioUnitScope_Global, sizeof(Float64), "TailTime", 1},
    {kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, sizeof(CFPropertyListRef), "ClassInfo", 1},
    {kAudioUnitProperty_BypassEffect, kAudioUnitScope_Global, sizeof(UInt32), "BypassEffect", 1},
    {kAudioUnitProperty_InPlaceProcessing, kAudioUnitScope_Global, sizeof(UInt32), "InPlaceProcessing", 2},
    {kAudioUnitProperty_LastRenderError, kAudioUnitScope_Global, sizeof(OSStatus), "LastRenderError", 2},
};

// Releases what a property read hands to the caller, so the fuzz leaks nothing.
void releaseResult(AudioUnitPropertyID id, const unsigned char* data, UInt32 size) {
  // Ignores a reference that does not fit completely in the reported size: with 8-byte pointers,
  // offset 8 needs at least 16 bytes. The memcpy avoids assuming that the byte buffer is aligned
  // for a pointer.
  auto releasePointer = [&](size_t offset) {
    if (size < offset + sizeof(CFTypeRef)) return;
    CFTypeRef ref;
    std::memcpy(&ref, data + offset, sizeof ref);
    if (ref) CFRelease(ref);
  };
  switch (id) {
    // Each of these answers with a single object reference that the reader owns.
    case kAudioUnitProperty_ClassInfo:
    case kAudioUnitProperty_IconLocation:
    case kAudioUnitProperty_ElementName:
    case kAudioUnitProperty_ParameterValueStrings:
    case kAudioUnitProperty_FactoryPresets:
      releasePointer(0);
      break;
    // The result is a bundle URL followed by one or more class names, all of them references, so
    // every whole pointer in it is released.
    case kAudioUnitProperty_CocoaUI:
      for (size_t off = 0; off + sizeof(CFTypeRef) <= size; off += sizeof(CFTypeRef)) releasePointer(off);
      break;
    // AUPreset begins with a 32-bit number; padding puts the name reference at the next pointer
    // boundary.
    case kAudioUnitProperty_PresentPreset:
      releasePointer(sizeof(void*));
      break;
    // Other IDs are left alone, since releasing bytes that are not an owned reference would crash.
    // A property that hands out an object needs a case here or each read leaks it.
    default:
      break;
  }
}

// Every property an effect must answer: the info call gives its size, and a read succeeds.
void checkExpectedProperties(Unit& unit, PhaseResult& r) {
  for (const auto& e : kExpected) {
    UInt32 size = 0;
    Boolean writable = false;
    OSStatus s = AudioUnitGetPropertyInfo(unit.get(), e.id, e.scope, 0, &size, &writable);
    r.check(s == noErr && size == e.size,
            std::string(e.name) + ": info gave status " + statusText(s) + ", size " + std::to_string(size) +
                " (want " + std::to_string(e.size) + ")",
            e.strictness);
    if (s != noErr) continue;
    std::vector<unsigned char> data(e.size + 16, 0xA5);
    UInt32 ioSize = e.size;
    s = AudioUnitGetProperty(unit.get(), e.id, e.scope, 0, data.data(), &ioSize);
    r.check(s == noErr && ioSize == e.size, std::string(e.name) + ": get gave status " + statusText(s),
            e.strictness);
    if (s == noErr) releaseResult(e.id, data.data(), ioSize);
  }
}

// One address of the fuzz and what its info call answered.
struct FuzzAddress {
  AudioUnitPropertyID id;
  AudioUnitScope scope;
  AudioUnitElement element;
  OSStatus info;
  UInt32 infoSize;
  Boolean writable;
};

struct FuzzCounts {
  long overruns = 0;
  long statusErrors = 0;
};

constexpr size_t kGuard = 64;

// A read into a buffer of `size` bytes with a guard zone behind it, reads with null pointers,
// and a write of zeros of that size.
void fuzzOneSize(Unit& unit, const FuzzAddress& a, UInt32 size, FuzzCounts& counts, PhaseResult& r) {
  const AudioUnitPropertyID id = a.id;
  std::vector<unsigned char> data(size + kGuard, 0xA5);
  UInt32 ioSize = size;
  OSStatus g = AudioUnitGetProperty(unit.get(), id, a.scope, a.element, data.data(), &ioSize);
  bool guardIntact = true;
  for (size_t k = size; k < data.size(); ++k) guardIntact = guardIntact && data[k] == 0xA5;
  if (!guardIntact) ++counts.overruns;
  r.check(guardIntact, "GetProperty " + std::to_string(id) + " scope " + std::to_string(a.scope) +
                           " element " + std::to_string(a.element) + " size " + std::to_string(size) +
                           " wrote past the buffer");
  r.check(g != noErr || ioSize <= size,
          "GetProperty " + std::to_string(id) + " reported a size above the buffer");
  if (g == noErr) {
    releaseResult(id, data.data(), ioSize);
    // A read that succeeds must agree with the info call about the property existing.
    bool agrees = a.info == noErr;
    if (!agrees) ++counts.statusErrors;
    r.check(agrees, "GetProperty " + std::to_string(id) + " succeeded where its info failed", 1);
  }
  // A null data pointer, or a null size pointer, is a parameter error, never a crash.
  UInt32 nullSize = size;
  OSStatus n1 = AudioUnitGetProperty(unit.get(), id, a.scope, a.element, nullptr, &nullSize);
  OSStatus n2 = AudioUnitGetProperty(unit.get(), id, a.scope, a.element, data.data(), nullptr);
  r.check(n2 != noErr, "GetProperty " + std::to_string(id) + " with a null size pointer succeeded", 1);
  (void)n1;
  // Writes of zeros at every size: refused, or accepted only at the property's size.
  std::vector<unsigned char> zeros(size + kGuard, 0);
  OSStatus w = AudioUnitSetProperty(unit.get(), id, a.scope, a.element, size ? zeros.data() : nullptr, size);
  if (w == noErr && a.info == noErr && a.writable) {
    r.check(size == a.infoSize || id == kAudioUnitProperty_ClassInfo,
            "SetProperty " + std::to_string(id) + " took " + std::to_string(size) + " bytes where it has " +
                std::to_string(a.infoSize),
            1);
  }
  if (w == noErr && a.info == noErr && !a.writable) {
    r.check(false, "SetProperty " + std::to_string(id) + " succeeded on a read-only property", 1);
  }
}

// One address at every size, then the info call's status when it failed.
void fuzzOneAddress(Unit& unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                    FuzzCounts& counts, PhaseResult& r) {
  const UInt32 sizes[] = {0, 1, 3, 4, 7, 8, 9, 4096};
  FuzzAddress a{id, scope, element, noErr, 0, false};
  a.info = AudioUnitGetPropertyInfo(unit.get(), id, scope, element, &a.infoSize, &a.writable);
  // Null out-pointers are allowed for the info call.
  AudioUnitGetPropertyInfo(unit.get(), id, scope, element, nullptr, nullptr);
  for (UInt32 size : sizes) fuzzOneSize(unit, a, size, counts, r);
  if (a.info == noErr) return;
  r.check(
      a.info == kAudioUnitErr_InvalidProperty || a.info == kAudioUnitErr_InvalidScope ||
          a.info == kAudioUnitErr_InvalidElement || a.info == kAudio_ParamError,
      "GetPropertyInfo " + std::to_string(id) + " failed with an undocumented status " + statusText(a.info),
      1);
}

}  // namespace

void runProperties(Context& ctx, PhaseResult& r) {
  Unit unit;
  OSStatus s = unit.open(ctx.component);
  if (s != noErr) {
    r.fail("open failed with " + statusText(s));
    return;
  }
  checkExpectedProperties(unit, r);

  // The fuzz. Sizes straddle every property's true size; each buffer has a guard zone.
  std::vector<AudioUnitPropertyID> ids;
  for (AudioUnitPropertyID id = 0; id <= 64; ++id) ids.push_back(id);
  for (AudioUnitPropertyID id = kKantorixFirstCustomProperty; id <= kKantorixLastCustomProperty; ++id)
    ids.push_back(id);
  const AudioUnitScope scopes[] = {kAudioUnitScope_Global, kAudioUnitScope_Input, kAudioUnitScope_Output,
                                   kAudioUnitScope_Group};
  const AudioUnitElement elements[] = {0, 1, 999};
  FuzzCounts counts;
  for (AudioUnitPropertyID id : ids)
    for (AudioUnitScope scope : scopes)
      for (AudioUnitElement element : elements) fuzzOneAddress(unit, id, scope, element, counts, r);
  r.figure("overruns=" + std::to_string(counts.overruns));
  r.figure("inconsistent=" + std::to_string(counts.statusErrors));
}

}  // namespace kxv
