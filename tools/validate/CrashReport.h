// Names the phase that was running when the unit under test crashed the process: the signal
// otherwise ends the run with the shell's one word, and nothing says which checks met it.
#pragma once

namespace kxv {

// Installs the report on the crash signals. Not in sanitizer builds: their own report names
// the stack, and a handler of ours would take its place.
void installCrashReport();
// The phase now running, or null. `name` must live as long as the program.
void setRunningPhase(const char* name);

}  // namespace kxv
