#include "ComponentCatalog.h"

#include "HostError.h"

void discoverComponents() { auhost::discoverComponents(KANTORIX_PLUGIN_DIR); }

std::vector<ComponentListing> listEffectComponents() {
  return auhost::findComponents({kAudioUnitType_Effect, 0, 0, 0, 0});
}

ComponentListing chooseEffectComponent(const std::string& path) {
  if (path.empty()) {
    discoverComponents();
    auto found = listEffectComponents();
    if (found.empty())
      throw HostError("no effect component found (searched " + auhost::searchedFolders(KANTORIX_PLUGIN_DIR) + ")");
    return found.front();
  }
  ComponentListing found;
  const std::string problem = auhost::openBundle(path, kAudioUnitType_Effect, &found);
  if (!problem.empty()) throw HostError("unknown component: " + problem);
  return found;
}
