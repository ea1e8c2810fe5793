/*
 * An empty path runs discovery and takes the first effect listed, while a given path is opened
 * directly as a bundle, with no folder scan.
 */
#include "ComponentCatalog.h"

#include "HostError.h"

namespace {
// Computed on first use and kept, so discovery and the error text name the same folder.
const std::string& ownPluginFolder() {
  static const std::string folder = auhost::pluginFolderBesideProgram();
  return folder;
}
}  // namespace

void discoverComponents() { auhost::discoverComponents(ownPluginFolder().c_str()); }

std::vector<ComponentListing> listEffectComponents() {
  return auhost::findComponents({kAudioUnitType_Effect, 0, 0, 0, 0});
}

ComponentListing chooseEffectComponent(const std::string& path) {
  if (path.empty()) {
    discoverComponents();
    auto found = listEffectComponents();
    // front() on an empty vector is undefined, so this case must leave first.
    if (found.empty())
      throw HostError("no effect component found (searched " +
                      auhost::searchedFolders(ownPluginFolder().c_str()) + ")");
    return found.front();
  }
  ComponentListing found;
  const std::string problem = auhost::openBundle(path, kAudioUnitType_Effect, &found);
  if (!problem.empty()) throw HostError("unknown component: " + problem);
  return found;
}
