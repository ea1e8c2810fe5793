// Phase state: the saved state (ClassInfo) carries the parameters exactly, re-saves to the
// same bytes, and a damaged state is refused without changing anything.
#include "Phase.h"
#include "Unit.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstring>

namespace kxv {

// Saves a unit's state with random parameter values, restores it into a newly opened unit, and
// compares both the values and the serialized bytes. Afterwards it offers a series of damaged
// states to another new unit, which must refuse each one and keep its values. The source unit
// lives through the whole phase and supplies both the good states and the material for the damaged
// ones. These two declarations match definitions in Parameters.cpp and must change together with
// them.
std::vector<AudioUnitParameterID> globalParameters(AudioUnit unit);
bool parameterInfo(AudioUnit unit, AudioUnitParameterID id, AudioUnitParameterInfo& info);

namespace {

// The caller owns the returned reference and must release it; a failed read gives null.
CFPropertyListRef copyState(AudioUnit unit) {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) !=
      noErr)
    return nullptr;
  return state;
}

// Serializes to XML so that two property lists can be compared byte for byte. The bytes are copied
// out before the data object is released, and state stays owned by the caller.
std::vector<UInt8> bytesOf(CFPropertyListRef state) {
  if (!state) return {};
  CFDataRef data = CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  if (!data) return {};
  std::vector<UInt8> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
  CFRelease(data);
  return bytes;
}

// The property's value is the reference itself, so the call passes the address of the pointer and
// the pointer's size. A null state therefore arrives as a valid address holding null. The caller
// keeps its reference.
OSStatus restore(AudioUnit unit, CFPropertyListRef state) {
  return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                              sizeof state);
}

// Results follow the order of ids, which lets two units be compared with a plain vector equality.
std::vector<Float32> values(AudioUnit unit, const std::vector<AudioUnitParameterID>& ids) {
  std::vector<Float32> v;
  for (auto id : ids) {
    Float32 x = 0;
    AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &x);
    v.push_back(x);
  }
  return v;
}

}  // namespace

void runState(Context& ctx, PhaseResult& r) {
  Unit source;
  source.open(ctx.component);
  auto ids = globalParameters(source.get());
  std::vector<AudioUnitParameterInfo> infos(ids.size());
  // A failed read normally leaves a zeroed record, which makes the random range below 0 to 0.
  for (size_t i = 0; i < ids.size(); ++i) parameterInfo(source.get(), ids[i], infos[i]);
  const int rounds = ctx.count(1000);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < ids.size(); ++i) {
      std::uniform_real_distribution<float> pick(infos[i].minValue, infos[i].maxValue);
      AudioUnitSetParameter(source.get(), ids[i], kAudioUnitScope_Global, 0, pick(ctx.random), 0);
    }
    CFPropertyListRef state = copyState(source.get());
    if (!state) {
      r.fail("ClassInfo could not be read");
      return;
    }
    auto saved = bytesOf(state);
    // A new unit each round means the values it shows after the restore cannot be left over from
    // an earlier round.
    Unit target;
    target.open(ctx.component);
    OSStatus s = restore(target.get(), state);
    r.check(s == noErr, "restoring a state just saved failed with " + statusText(s));
    // Equality is exact, so a state that rounds the floats when saving would fail.
    r.check(values(target.get(), ids) == values(source.get(), ids),
            "restored parameters differ from the saved ones");
    CFPropertyListRef again = copyState(target.get());
    r.check(bytesOf(again) == saved, "the restored unit saves different bytes");
    // CFRelease must not be given null, which copyState returns on failure.
    if (again) CFRelease(again);
    CFRelease(state);
  }

  // Damaged states.
  Unit target;
  target.open(ctx.component);
  // Nothing has been written to this unit yet, while source still holds the last round's random
  // values. A damaged copy of source's state that was partly applied would therefore show up as a
  // change.
  const auto before = values(target.get(), ids);
  CFPropertyListRef good = copyState(source.get());
  // Borrows bad without releasing it. All cases share one target, so a change caused by one case
  // also makes the later comparisons fail.
  auto refused = [&](const char* what, CFPropertyListRef bad) {
    OSStatus s = restore(target.get(), bad);
    r.check(s != noErr, std::string(what) + ": accepted");
    r.check(values(target.get(), ids) == before, std::string(what) + ": changed the parameters");
  };
  CFMutableDictionaryRef empty =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  refused("an empty dictionary", empty);
  refused("a string", CFSTR("not a state"));
  refused("no state at all", nullptr);
  if (good && CFGetTypeID(good) == CFDictionaryGetTypeID()) {
    // Borrowed from good and not retained, so good must outlive every use of data.
    CFDataRef data =
        static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(good), CFSTR("data")));
    // Copies every entry of good and replaces only "data", so a refusal can be traced to that
    // entry. The new dictionary retains the replacement; the caller releases both its own
    // reference and the returned copy.
    auto withData = [&](CFDataRef replacement) {
      CFMutableDictionaryRef copy = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
      CFIndex n = CFDictionaryGetCount(static_cast<CFDictionaryRef>(good));
      std::vector<const void*> keys(static_cast<size_t>(n)), vals(static_cast<size_t>(n));
      CFDictionaryGetKeysAndValues(static_cast<CFDictionaryRef>(good), keys.data(), vals.data());
      for (CFIndex i = 0; i < n; ++i)
        CFDictionarySetValue(copy, keys[static_cast<size_t>(i)], vals[static_cast<size_t>(i)]);
      CFDictionarySetValue(copy, CFSTR("data"), replacement);
      return copy;
    };
    // More than one byte is required so that the half is never empty: 2 bytes become 1, 5 become
    // 2.
    if (data && CFGetTypeID(data) == CFDataGetTypeID() && CFDataGetLength(data) > 1) {
      CFDataRef cut = CFDataCreate(nullptr, CFDataGetBytePtr(data), CFDataGetLength(data) / 2);
      CFMutableDictionaryRef truncated = withData(cut);
      refused("a state with its data cut in half", truncated);
      CFRelease(truncated);
      CFRelease(cut);
    }
    // Makes 1048576 bytes, each the low 8 bits of one draw. This case also runs when good has no
    // "data" entry, in which case withData adds one.
    std::vector<UInt8> noise(1 << 20);
    for (auto& b : noise) b = static_cast<UInt8>(ctx.random());
    CFDataRef big = CFDataCreate(nullptr, noise.data(), static_cast<CFIndex>(noise.size()));
    CFMutableDictionaryRef random = withData(big);
    refused("a state with 1 MB of random data", random);
    CFRelease(random);
    CFRelease(big);
  }
  CFRelease(empty);
  if (good) CFRelease(good);
  r.figure("round trips=" + std::to_string(rounds));
}

}  // namespace kxv
