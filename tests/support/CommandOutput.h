// Test helper: runs a shell command (xdotool, nm, ...) and returns what it printed, without
// the trailing newline and spaces. An empty string when the command could not be started.
#pragma once

#include <cstdio>
#include <string>

inline std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}
