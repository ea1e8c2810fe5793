/*
 * Moves the unit's state between a file and the unit, turning each way it can fail into one
 * HostError that names the file.
 */
#include "UnitPreset.h"

#include "AtomicFile.h"
#include "HostError.h"

void loadPreset(auhost::Unit& unit, const ComponentListing& component, const std::string& path) {
  const auhost::PresetResult result = unit.restorePresetData(readWholeFile(path), component.description);
  // Every problem but a refusal throws its own message here. A refusal leaves the switch for the
  // throw below it, the one message that carries the unit's status.
  switch (result.problem) {
    case auhost::PresetProblem::none:
      return;
    case auhost::PresetProblem::notPropertyList:
      throw HostError("'" + path + "' is not a valid property list" +
                      (result.detail.empty() ? std::string() : " (" + result.detail + ")"));
    case auhost::PresetProblem::notDictionary:
      throw HostError("'" + path + "' is not an Audio Unit preset (not a dictionary)");
    case auhost::PresetProblem::noComponentCodes:
      throw HostError("'" + path + "' is not an Audio Unit preset (no type, subtype and manufacturer)");
    case auhost::PresetProblem::otherComponent:
      throw HostError("'" + path + "' is a preset for another component (" + auhost::codesText(result.found) +
                      ", not " + auhost::codesText(component.description) + ")");
    case auhost::PresetProblem::refused:
      break;
  }
  throw HostError("the unit refuses the preset '" + path + "' (status " + std::to_string(result.status) +
                  ")");
}

void savePreset(const auhost::Unit& unit, const std::string& path) {
  OSStatus status = noErr;
  std::vector<unsigned char> bytes = unit.presetData(&status);
  // The status is tested before the emptiness, because an empty result comes with an error when
  // the unit gives no state, and with noErr when its state is no property list. Nothing is written
  // in either case.
  if (status != noErr)
    throw HostError("cannot save '" + path + "': the unit gives no state (status " + std::to_string(status) +
                    ")");
  if (bytes.empty()) throw HostError("cannot save '" + path + "': the unit's state is not a property list");
  writeFileAtomically(path, bytes);
}
