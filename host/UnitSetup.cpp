/*
 * Builds a ready unit from the options in a fixed order: choose, create, preset, parameters,
 * initialise, report. A HostError at any step passes to the caller, and the unique_ptr disposes of
 * the unit.
 */
#include "UnitSetup.h"

#include "RunReport.h"
#include "UnitParameters.h"
#include "UnitPreset.h"

std::unique_ptr<UnitProcessor> setUpUnit(const HostOptions& o, const StreamFormat& format) {
  ComponentListing component = chooseEffectComponent(o.component);
  auto unit = std::make_unique<UnitProcessor>(component, o.entry, format);
  // The preset first, so that parameters given on the command line win over it.
  if (!o.preset.empty()) loadPreset(unit->unit(), component, o.preset);
  applyParameters(unit->unit(), o.params);
  unit->initialize();
  const auto& d = component.description;
  // Comes after initialize(), so the user is told of a unit only once it has started.
  note("unit: '" + component.name + "' " + fourCharText(d.componentType) + "/" +
       fourCharText(d.componentSubType) + "/" + fourCharText(d.componentManufacturer) + " " +
       versionText(component.version) + " through its " +
       (o.entry == EntryPoint::factory ? "factory" : "Component Manager entry") +
       (component.bundlePath.empty() ? "" : ", from " + component.bundlePath));
  return unit;
}
