// The unit as a run needs it: chosen, created through the asked entry point, its state and
// parameters set, initialised. [main thread]
#pragma once

#include "HostOptions.h"
#include "StreamFormat.h"
#include "UnitProcessor.h"

#include <memory>

// Throws HostError. Tells the user which unit it loaded.
std::unique_ptr<UnitProcessor> setUpUnit(const HostOptions& options, const StreamFormat& format);
