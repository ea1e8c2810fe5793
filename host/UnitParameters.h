// --param ID=VALUE: each value is checked against the parameter's range and set through
// AUParameterSet, so that every parameter listener (the editor among them) hears it.
// A value outside the range is refused, never clamped: a silently different setting would
// be worse than a clear refusal. So is a fraction for an on/off or an indexed parameter.
#pragma once

#include "HostOptions.h"

#include <AUHost/AUHost.h>

#include <vector>

// [main thread] Throws HostError naming the parameter and its range.
void applyParameters(auhost::Unit& unit, const std::vector<ParameterAssignment>& params);

// [main thread] Throws HostError when a parameter's value is outside its range, which only a
// restored state can have set (a preset edited by hand, or of a unit with wider ranges).
// `source` names it: "the preset 'P'".
void refuseParametersOutOfRange(const auhost::Unit& unit, const std::string& source);
