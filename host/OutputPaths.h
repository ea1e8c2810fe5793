// The files a run is asked to write, checked before anything is loaded or rendered: a missing
// folder found only at the end would lose what a live take had logged, and two outputs under
// one name (or an output over the input) would leave one of them written over the other.
#pragma once

#include "HostOptions.h"

// Throws HostError: status 1 for a folder that cannot be written to, kExitUsage for two
// options naming one file.
void checkOutputPaths(const HostOptions& o);

// Whether the run names a file to write (an audio file, a pitch log, a screenshot, a trace,
// a preset).
bool namesOutputFiles(const HostOptions& o);

// The file --save-trace PATH writes: PATH, with ".kxf" added unless it ends so, as the
// editor's Save panel adds it.
std::string savedTracePath(const std::string& path);
