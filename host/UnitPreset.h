// .aupreset files: the unit's saved state (its ClassInfo property) as an XML property list.
#pragma once

#include "ComponentCatalog.h"

#include <AUHost/AUHost.h>

#include <string>

// [main thread] Restores the unit's state from `path`. Throws HostError, one line, for a
// missing file, a file that is not a property list, a list that is not an Audio Unit preset,
// a preset of another component, or a state the unit refuses.
void loadPreset(auhost::Unit& unit, const ComponentListing& component, const std::string& path);

// [main thread] Writes the unit's current state to `path` (complete or not at all).
void savePreset(const auhost::Unit& unit, const std::string& path);
