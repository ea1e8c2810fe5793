/*
 * Matches the identifier exactly, the version by prefix: "1.2" passes, "10.2" fails.
 */
#include "HostQuirks.h"

bool KantorixHostRetainsViews(const std::string& bundleIdentifier, const std::string& bundleVersion) {
  return bundleIdentifier == "com.apple.garageband" && bundleVersion.rfind("1.", 0) == 0;
}
