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
  // A value the preset set outside its parameter's range is refused as --param refuses one
  // (the unit would work with it: A4 = 1000 Hz names 220 Hz G#3). After --param, which wins.
  if (!o.preset.empty()) refuseParametersOutOfRange(unit->unit(), "the preset '" + o.preset + "'");
  unit->initialize();
  const auto& d = component.description;
  note("unit: '" + component.name + "' " + fourCharText(d.componentType) + "/" +
       fourCharText(d.componentSubType) + "/" + fourCharText(d.componentManufacturer) + " " +
       versionText(component.version) + " through its " +
       (o.entry == EntryPoint::factory ? "factory" : "Component Manager entry") +
       (component.bundlePath.empty() ? "" : ", from " + component.bundlePath));
  return unit;
}
