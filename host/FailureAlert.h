// --alert-errors: a run started from the desktop's menu has no terminal, so its refusal on
// standard error is never seen; this shows it in an alert too. [main thread]
#pragma once

#include <string>

// Shows `reason` in a modal alert with one OK button and returns once it is pressed (or the
// window is closed). Without a display to show it on (none, or it went away), returns at
// once: the reason has been printed already. Never throws.
void showFailureAlert(const std::string& reason);
