// Test helper: the test X server of scripts/services.sh, with xdotool to operate it as a user.
// `if (auto why = xdotoolDisplayProblem(); !why.empty()) GTEST_SKIP() << why;` skips where
// either is missing; otherwise DISPLAY names that server for the rest of the test.
#pragma once

#include "CommandOutput.h"

#include <cstdlib>
#include <string>

inline std::string xdotoolDisplayProblem() {
  const char* display = std::getenv("KANTORIX_TEST_DISPLAY");
  if (!display || !*display)
    return "KANTORIX_TEST_DISPLAY is not set: start the test X server (scripts/services.sh)";
  if (commandOutput("command -v xdotool").empty()) return "xdotool is not installed";
  setenv("DISPLAY", display, 1);
  return {};
}
