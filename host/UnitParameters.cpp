#include "UnitParameters.h"

#include "HostError.h"

#include <AUHost/AUHost.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

std::string number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string nameOf(const AudioUnitParameterInfo& info) {
  return info.name[0] ? std::string(" (") + info.name + ")" : "";
}

// The IDs with their names: --help cannot list them (they are the unit's), so a wrong ID is
// where the user learns them.
std::string parameterIDs(const auhost::Unit& unit) {
  std::string text;
  for (auto id : unit.parameterList()) {
    AudioUnitParameterInfo info{};
    text += (text.empty() ? "" : ", ") + std::to_string(id);
    if (unit.parameterInfo(id, &info) == noErr && info.name[0]) text += std::string(" ") + info.name;
  }
  return text.empty() ? "none" : text;
}

std::string rangeOf(const AudioUnitParameterInfo& info) {
  return number(info.minValue) + " to " + number(info.maxValue);
}

// An on/off or a choice among a few takes whole numbers only: what 0.5 or 1.5 would mean is
// the unit's rounding, not what the user meant, so it is refused like a value out of range.
bool takesWholeNumbersOnly(const AudioUnitParameterInfo& info) {
  return info.unit == kAudioUnitParameterUnit_Boolean || info.unit == kAudioUnitParameterUnit_Indexed;
}

}  // namespace

void refuseParametersOutOfRange(const auhost::Unit& unit, const std::string& source) {
  for (AudioUnitParameterID id : unit.parameterList()) {
    AudioUnitParameterInfo info{};
    if (unit.parameterInfo(id, &info) != noErr) continue;
    const float value = unit.parameter(id, info.minValue);
    if (!(value >= info.minValue && value <= info.maxValue))
      throw HostError(source + " sets parameter " + std::to_string(id) + nameOf(info) + " to " +
                      number(value) + ", outside the " + rangeOf(info) + " it takes");
  }
}

void applyParameters(auhost::Unit& unit, const std::vector<ParameterAssignment>& params) {
  for (const auto& p : params) {
    AudioUnitParameterInfo info{};
    OSStatus status = unit.parameterInfo(p.id, &info);
    if (status != noErr)
      throw HostError("--param " + p.text + ": the unit has no parameter " + std::to_string(p.id) +
                      " (its parameters: " + parameterIDs(unit) + ")");
    if (!(p.value >= info.minValue && p.value <= info.maxValue))
      throw HostError("--param " + p.text + ": parameter " + std::to_string(p.id) + nameOf(info) + " takes " +
                      rangeOf(info) + "; " + number(p.value) + " refused, not clamped");
    if (takesWholeNumbersOnly(info) && p.value != std::trunc(p.value))
      throw HostError("--param " + p.text + ": parameter " + std::to_string(p.id) + nameOf(info) +
                      (info.unit == kAudioUnitParameterUnit_Boolean
                           ? " is off or on, 0 or 1"
                           : " takes the whole numbers " + rangeOf(info)) +
                      "; " + number(p.value) + " refused, not rounded");
    status = unit.setParameterNotifying(p.id, p.value);
    if (status != noErr)
      throw HostError("--param " + p.text + ": the unit refuses the value (status " + std::to_string(status) +
                      ")");
  }
}
