// A refusal during setup: one line for the user and the exit status that goes with it.
// Thrown only on the main thread before or after rendering, never on the render thread.
#pragma once

#include <stdexcept>
#include <string>

// Exit statuses of kantorix-host.
inline constexpr int kExitOK = 0;
inline constexpr int kExitFailure = 1;  // bad input, missing file, unknown component ...
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& message, int exitStatus = kExitFailure)
      : std::runtime_error(message), exitStatus_(exitStatus) {}
  int exitStatus() const { return exitStatus_; }

 private:
  int exitStatus_;
};
