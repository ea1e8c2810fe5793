// Saved state on a real unit: the input, read as a property list, is given to the unit as
// its ClassInfo; whatever it accepts, the unit still gives a state that reads back.
#include "FuzzSupport.h"

#include <CoreFoundation/CFHelpers.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static AudioUnit unit = [] {
    AudioUnit u = nullptr;
    if (AudioComponentInstanceNew(kxfuzz::kantorixComponent(), &u) != noErr) std::abort();
    return u;
  }();
  CFRef<CFDataRef> bytes(CFDataCreate(nullptr, data, static_cast<CFIndex>(size)));
  CFRef<CFPropertyListRef> state(
      CFPropertyListCreateWithData(nullptr, bytes.get(), kCFPropertyListImmutable, nullptr, nullptr));
  if (!state) return 0;
  CFPropertyListRef given = state.get();
  AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &given, sizeof given);
  CFPropertyListRef back = nullptr;
  UInt32 backSize = sizeof back;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &back, &backSize) !=
          noErr ||
      !back) {
    std::fprintf(stderr, "saved state: the unit gives no state after a restore\n");
    std::abort();
  }
  CFRelease(back);
  return 0;
}
