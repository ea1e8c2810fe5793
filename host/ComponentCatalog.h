// Finding the effect: discovery over the plug-in folders, or one bundle given by path
// (both through the Audio Unit host library).
#pragma once

#include <AUHost/AUHost.h>

#include <string>
#include <vector>

using ComponentListing = auhost::ComponentInfo;
using auhost::fourCharText;
using auhost::versionText;

// Registers the components of every plug-in folder: KANTORIX_PLUGIN_PATH, the per-user and
// system folders, then the build tree's plugins folder. Once per process.
void discoverComponents();

// Every effect component registered, in discovery order.
std::vector<ComponentListing> listEffectComponents();

// The effect to load: from the bundle at `path`, or the first one discovered when `path` is
// empty. Throws HostError: no such bundle, not a component bundle, no effect in it, none found.
ComponentListing chooseEffectComponent(const std::string& path);
