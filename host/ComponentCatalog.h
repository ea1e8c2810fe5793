// Finding the effect: discovery over the plug-in folders, or one bundle given by path.
#pragma once

#include <AudioUnit/AudioUnit.h>

#include <string>
#include <vector>

struct ComponentListing {
  AudioComponent component = nullptr;
  AudioComponentDescription description{};
  std::string name;
  UInt32 version = 0;
  std::string bundlePath;  // empty for a component registered in code
};

// "aufx" from a four-character code.
std::string fourCharText(OSType code);
// "2.2.1" from an Audio Unit version word.
std::string versionText(UInt32 version);

// Registers the components of every plug-in folder: KANTORIX_PLUGIN_PATH, the per-user and
// system folders, then the build tree's plugins folder. Once per process.
void discoverComponents();

// Every effect component registered, in discovery order.
std::vector<ComponentListing> listEffectComponents();

// The effect to load: from the bundle at `path`, or the first one discovered when `path` is
// empty. Throws HostError: no such bundle, not a component bundle, no effect in it, none found.
ComponentListing chooseEffectComponent(const std::string& path);
