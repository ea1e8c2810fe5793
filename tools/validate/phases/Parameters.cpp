// Phase parameters: parameter info is consistent, values survive Reset and Initialize, and
// out-of-range and NaN values are all handled by one policy.
#include "Phase.h"
#include "Unit.h"

#include <cmath>
#include <cstring>
#include <set>

namespace kxv {

std::vector<AudioUnitParameterID> globalParameters(AudioUnit unit) { return auhost::parameterList(unit); }

// Fills `info` for one global parameter and returns false when the unit refuses the ID. The struct
// is cleared first, so a field the unit leaves unwritten reads as zero. Callers get the name from
// the `name` array: a `cfNameString` handed over for release is gone by the time this returns.
bool parameterInfo(AudioUnit unit, AudioUnitParameterID id, AudioUnitParameterInfo& info) {
  std::memset(&info, 0, sizeof info);
  UInt32 size = sizeof info;
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, id, &info,
                           &size) != noErr)
    return false;
  if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) && info.cfNameString) {
    CFRelease(info.cfNameString);
    // The release flag stays set in `info.flags`, so the cleared pointer is what keeps a later
    // holder from using or releasing the string again.
    info.cfNameString = nullptr;
  }
  return true;
}

// Starts from NaN and drops the status: if the call writes nothing, the result compares unequal to
// every number, and the callers' equality checks fail instead of passing on a stale value.
static Float32 get(AudioUnit unit, AudioUnitParameterID id) {
  Float32 v = NAN;
  AudioUnitGetParameter(unit, id, kAudioUnitScope_Global, 0, &v);
  return v;
}

namespace {

// Each parameter's info: a default within its range, a name of its own, and a new instance
// holding the default. An ID past the list is refused.
std::vector<AudioUnitParameterInfo> checkParameterInfo(Unit& unit,
                                                       const std::vector<AudioUnitParameterID>& ids,
                                                       PhaseResult& r) {
  // Sized up front so that `infos[i]` always belongs to `ids[i]`, even after a failed query; the
  // later checks index both together.
  std::vector<AudioUnitParameterInfo> infos(ids.size());
  std::set<std::string> names;
  for (size_t i = 0; i < ids.size(); ++i) {
    auto& info = infos[i];
    bool ok = parameterInfo(unit.get(), ids[i], info);
    std::string label = "parameter " + std::to_string(ids[i]);
    r.check(ok, label + ": no ParameterInfo");
    if (!ok) continue;
    // Equal bounds pass; a NaN in any of the three fields fails, since its comparisons are false.
    r.check(info.minValue <= info.defaultValue && info.defaultValue <= info.maxValue,
            label + ": default outside minimum…maximum");
    r.check(std::memchr(info.name, 0, sizeof info.name) != nullptr && info.name[0] != 0, label + ": no name",
            1);
    r.check(names.insert(info.name).second, label + ": name repeats another parameter's", 2);
    // Holds only while nothing has been written to this unit, so this check must come before those
    // that set parameters.
    r.check(get(unit.get(), ids[i]) == info.defaultValue,
            label + ": a new instance does not hold the default", 1);
  }
  AudioUnitParameterInfo bogus;
  r.check(!parameterInfo(unit.get(), 0x7fffffff, bogus), "ParameterInfo of an unknown ID succeeded", 1);
  return infos;
}

// Values survive Reset and a full Uninitialize / Initialize.
void checkValuesSurviveReset(Context& ctx, Unit& unit, const std::vector<AudioUnitParameterID>& ids,
                             const std::vector<AudioUnitParameterInfo>& infos, PhaseResult& r) {
  std::vector<Float32> chosen(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    std::uniform_real_distribution<float> pick(infos[i].minValue, infos[i].maxValue);
    chosen[i] = pick(ctx.random);
    r.check(AudioUnitSetParameter(unit.get(), ids[i], kAudioUnitScope_Global, 0, chosen[i], 0) == noErr,
            "SetParameter " + std::to_string(ids[i]) + " within range refused");
  }
  RenderSetup setup;
  // The values were written before this call, so they must outlast this initialization as well as
  // the reset and the second one.
  configureAndInitialize(unit, setup);
  AudioUnitReset(unit.get(), kAudioUnitScope_Global, 0);
  AudioUnitUninitialize(unit.get());
  AudioUnitInitialize(unit.get());
  for (size_t i = 0; i < ids.size(); ++i)
    r.check(get(unit.get(), ids[i]) == chosen[i],
            "parameter " + std::to_string(ids[i]) + " changed across Reset / Initialize");
}

// What the unit did with a bad value written over the default.
std::string badValuePolicy(OSStatus status, Float32 probe, Float32 now, const AudioUnitParameterInfo& info) {
  // Relies on the caller having written the default just before the probe: any other value now
  // means a refused write still had an effect.
  if (status != noErr) return now == info.defaultValue ? "refused" : "refused-but-changed";
  // NaN never equals itself, so it has to be handled before the `==` below. For a NaN probe,
  // "clamped" covers any number other than the default.
  if (std::isnan(probe))
    return std::isnan(now) ? "stored" : (now == info.defaultValue ? "ignored" : "clamped");
  if (now == probe) return "stored";
  // Either bound counts. With a range of 0 to 1 and a default of 0.5, a probe of 1001 that reads
  // back as 1 is "clamped", while one that leaves 0.5 in place is "other".
  if (now == info.minValue || now == info.maxValue) return "clamped";
  return "other";
}

// Out-of-range and NaN values: whatever the unit does, it does the same for all.
void checkBadValuePolicy(Unit& unit, const std::vector<AudioUnitParameterID>& ids,
                         const std::vector<AudioUnitParameterInfo>& infos, PhaseResult& r) {
  std::set<std::string> policies;
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto& info = infos[i];
    // One probe above, one below and one NaN: a range of 20 to 2000 gives 3000 and -980.
    for (Float32 probe : {info.maxValue + 1000.f, info.minValue - 1000.f, Float32(NAN)}) {
      // Back to the default before each probe, so that the random value from the previous check,
      // or the last probe's result, is not taken for the effect of this one.
      AudioUnitSetParameter(unit.get(), ids[i], kAudioUnitScope_Global, 0, info.defaultValue, 0);
      OSStatus s = AudioUnitSetParameter(unit.get(), ids[i], kAudioUnitScope_Global, 0, probe, 0);
      const std::string policy = badValuePolicy(s, probe, get(unit.get(), ids[i]), info);
      r.check(policy != "refused-but-changed" && policy != "other",
              "parameter " + std::to_string(ids[i]) + ": a bad value was " + policy);
      // The prefix keeps the two kinds apart: a unit may ignore NaN and clamp numbers, but probes
      // above and below the range share one policy.
      policies.insert(std::isnan(probe) ? "nan:" + policy : "range:" + policy);
    }
  }
  // Distinct policies are counted per kind over all parameters: "nan:ignored" with "range:clamped"
  // gives 1 and 1 and passes; a further "range:stored" makes the second 2 and fails.
  int nanPolicies = 0, rangePolicies = 0;
  std::string summary;
  for (const auto& p : policies) {
    (p.rfind("nan:", 0) == 0 ? nanPolicies : rangePolicies)++;
    summary += (summary.empty() ? "" : ",") + p;
  }
  r.check(nanPolicies <= 1 && rangePolicies <= 1,
          "bad values are handled by more than one policy: " + summary, 1);
  r.figure("policy=" + summary);
}

}  // namespace

void runParameters(Context& ctx, PhaseResult& r) {
  Unit unit;
  if (unit.open(ctx.component) != noErr) {
    r.fail("open failed");
    return;
  }
  auto ids = globalParameters(unit.get());
  r.figure("parameters=" + std::to_string(ids.size()));
  // The order matters: this needs the unit as opened, and its result supplies the ranges and
  // defaults for the two checks that follow, which both overwrite the values.
  const auto infos = checkParameterInfo(unit, ids, r);
  checkValuesSurviveReset(ctx, unit, ids, infos, r);
  checkBadValuePolicy(unit, ids, infos, r);
}

}  // namespace kxv
