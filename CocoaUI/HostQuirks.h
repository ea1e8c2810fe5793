// Hosts that need the editor to behave differently, recognised by their main bundle.
#pragma once

#include <string>

// GarageBand 1.x frees an editor view while its own objects still point at it: it must get
// views that are never freed.
bool KantorixHostRetainsViews(const std::string& bundleIdentifier, const std::string& bundleVersion);
