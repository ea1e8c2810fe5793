// Phase state: the saved state (ClassInfo) carries the parameters exactly, re-saves to the
// same bytes, and a damaged state is refused without changing anything.
#include "Phase.h"
#include "Unit.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstring>

namespace kxv {

// Drives a source unit through save and restore and reports each expectation to the PhaseResult.
// Every round randomizes the source, captures its state and loads it into a newly opened target,
// comparing parameter values and serialized bytes. The source then supplies the good state from
// which the damaged ones are built, so the round trips have to come first. States from copyState
// belong to the caller, which releases them.
std::vector<AudioUnitParameterID> globalParameters(AudioUnit unit);
bool parameterInfo(AudioUnit unit, AudioUnitParameterID id, AudioUnitParameterInfo& info);

namespace {

// The caller owns the returned reference and must release it; a failed read gives nullptr.
CFPropertyListRef copyState(AudioUnit unit) {
  CFPropertyListRef state = nullptr;
  UInt32 size = sizeof state;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state, &size) !=
      noErr)
    return nullptr;
  return state;
}

// Flattens the state to XML so that two states can be compared byte for byte. A null state or a
// failed serialization gives an empty vector.
std::vector<UInt8> bytesOf(CFPropertyListRef state) {
  if (!state) return {};
  CFDataRef data = CFPropertyListCreateData(nullptr, state, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
  if (!data) return {};
  std::vector<UInt8> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
  CFRelease(data);
  return bytes;
}

OSStatus restore(AudioUnit unit, CFPropertyListRef state) {
  // The property's value is the reference itself, so its address and pointer size are passed, not
  // the size of the dictionary.
  return AudioUnitSetProperty(unit, kAudioUnitProperty_ClassInfo, kAudioUnitScope_Global, 0, &state,
                              sizeof state);
}

// Values come back in the order of `ids`, so two results can be compared directly when both calls
// use the same list. A parameter that cannot be read counts as 0.
std::vector<Float32> values(AudioUnit unit, const std::vector<AudioUnitParameterID>& ids) {
  std::vector<Float32> v;
  for (auto id : ids) {
    Float32 x = 0;
    AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &x);
    v.push_back(x);
  }
  return v;
}

// A copy of the state dictionary `good` with its "data" replaced.
CFMutableDictionaryRef copyWithData(CFDictionaryRef good, CFDataRef replacement) {
  // Capacity 0 sets no limit on entries. The CFType callbacks retain what is inserted, so the copy
  // stays valid after `good` and `replacement` are released; the caller releases the copy.
  CFMutableDictionaryRef copy =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFIndex n = CFDictionaryGetCount(good);
  std::vector<const void*> keys(static_cast<size_t>(n)), vals(static_cast<size_t>(n));
  CFDictionaryGetKeysAndValues(good, keys.data(), vals.data());
  for (CFIndex i = 0; i < n; ++i)
    CFDictionarySetValue(copy, keys[static_cast<size_t>(i)], vals[static_cast<size_t>(i)]);
  // Must follow the loop, which would otherwise put the original data back.
  CFDictionarySetValue(copy, CFSTR("data"), replacement);
  return copy;
}

// Random parameters saved from `source` and restored into a fresh unit: the same values, and
// the same bytes when saved again. False when the state cannot be read at all.
bool checkRoundTrips(Context& ctx, Unit& source, const std::vector<AudioUnitParameterID>& ids, int rounds,
                     PhaseResult& r) {
  std::vector<AudioUnitParameterInfo> infos(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) parameterInfo(source.get(), ids[i], infos[i]);
  for (int round = 0; round < rounds; ++round) {
    for (size_t i = 0; i < ids.size(); ++i) {
      std::uniform_real_distribution<float> pick(infos[i].minValue, infos[i].maxValue);
      AudioUnitSetParameter(source.get(), ids[i], kAudioUnitScope_Global, 0, pick(ctx.random), 0);
    }
    CFPropertyListRef state = copyState(source.get());
    if (!state) {
      r.fail("ClassInfo could not be read");
      return false;
    }
    auto saved = bytesOf(state);
    // A new unit each round keeps values restored earlier from hiding a parameter that this
    // restore missed.
    Unit target;
    target.open(ctx.component);
    OSStatus s = restore(target.get(), state);
    r.check(s == noErr, "restoring a state just saved failed with " + statusText(s));
    r.check(values(target.get(), ids) == values(source.get(), ids),
            "restored parameters differ from the saved ones");
    CFPropertyListRef again = copyState(target.get());
    r.check(bytesOf(again) == saved, "the restored unit saves different bytes");
    // CFRelease must not be given null, and the second read may have failed.
    if (again) CFRelease(again);
    CFRelease(state);
  }
  return true;
}

// Damaged states are refused, and leave the parameters as they were.
void checkDamagedStates(Context& ctx, Unit& source, const std::vector<AudioUnitParameterID>& ids,
                        PhaseResult& r) {
  Unit target;
  target.open(ctx.component);
  // The baseline for every case below: one target serves them all, so a refused state that still
  // altered it would show up here.
  const auto before = values(target.get(), ids);
  CFPropertyListRef good = copyState(source.get());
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
    auto dict = static_cast<CFDictionaryRef>(good);
    CFDataRef data = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("data")));
    // Half of at least 2 bytes is never empty and always shorter: 9 bytes are cut to 4, and 2 to
    // 1.
    if (data && CFGetTypeID(data) == CFDataGetTypeID() && CFDataGetLength(data) > 1) {
      CFDataRef cut = CFDataCreate(nullptr, CFDataGetBytePtr(data), CFDataGetLength(data) / 2);
      CFMutableDictionaryRef truncated = copyWithData(dict, cut);
      refused("a state with its data cut in half", truncated);
      CFRelease(truncated);
      CFRelease(cut);
    }
    std::vector<UInt8> noise(1 << 20);
    for (auto& b : noise) b = static_cast<UInt8>(ctx.random());
    CFDataRef big = CFDataCreate(nullptr, noise.data(), static_cast<CFIndex>(noise.size()));
    // The other entries stay as saved, so only the data is wrong.
    CFMutableDictionaryRef random = copyWithData(dict, big);
    refused("a state with 1 MB of random data", random);
    CFRelease(random);
    CFRelease(big);
  }
  CFRelease(empty);
  if (good) CFRelease(good);
}

}  // namespace

void runState(Context& ctx, PhaseResult& r) {
  Unit source;
  source.open(ctx.component);
  auto ids = globalParameters(source.get());
  const int rounds = ctx.count(1000);
  // An unreadable state has already been recorded as a failure, and the damaged states are derived
  // from a readable one.
  if (!checkRoundTrips(ctx, source, ids, rounds, r)) return;
  checkDamagedStates(ctx, source, ids, r);
  r.figure("round trips=" + std::to_string(rounds));
}

}  // namespace kxv
