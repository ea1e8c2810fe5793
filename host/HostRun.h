// kantorix-host from its command line to its exit status: set up, render, report.
#pragma once

// [main thread] Returns the exit status (kExitOK, kExitFailure, kExitUsage).
int runHost(int argc, const char* const* argv);
