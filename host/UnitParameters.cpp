#include "UnitParameters.h"

#include "HostError.h"

#include <AudioToolbox/AudioUnitUtilities.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string parameterIDs(AudioUnit unit) {
  UInt32 size = 0;
  Boolean writable = false;
  if (AudioUnitGetPropertyInfo(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, &size, &writable) !=
          noErr ||
      size == 0)
    return "none";
  std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
  if (AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0, ids.data(), &size) != noErr)
    return "unknown";
  std::string text;
  for (auto id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
  return text;
}

}  // namespace

void applyParameters(AudioUnit unit, const std::vector<ParameterAssignment>& params) {
  for (const auto& p : params) {
    AudioUnitParameterInfo info{};
    UInt32 size = sizeof info;
    OSStatus status = AudioUnitGetProperty(unit, kAudioUnitProperty_ParameterInfo, kAudioUnitScope_Global, p.id, &info, &size);
    if (status != noErr)
      throw HostError("--param " + p.text + ": the unit has no parameter " + std::to_string(p.id) +
                      " (its parameters: " + parameterIDs(unit) + ")");
    if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) && info.cfNameString) CFRelease(info.cfNameString);
    std::string name = info.name[0] ? std::string(" (") + info.name + ")" : "";
    if (!(p.value >= info.minValue && p.value <= info.maxValue))
      throw HostError("--param " + p.text + ": parameter " + std::to_string(p.id) + name + " takes " +
                      number(info.minValue) + " to " + number(info.maxValue) + "; " + number(p.value) +
                      " refused, not clamped");
    AudioUnitParameter parameter{unit, p.id, kAudioUnitScope_Global, 0};
    status = AUParameterSet(nullptr, nullptr, &parameter, p.value, 0);
    if (status != noErr)
      throw HostError("--param " + p.text + ": the unit refuses the value (status " + std::to_string(status) + ")");
  }
}
