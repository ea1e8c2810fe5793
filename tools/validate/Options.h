// Command line of kantorix-validate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kxv {

enum class Profile { Short, Full, Soak };

struct Options {
  std::string componentPath;        // a bundle directory, or empty to discover
  std::string componentCode;        // "type:subtype:manufacturer", or empty for the first effect
  std::vector<std::string> phases;  // empty: all
  uint64_t seed = 1;
  int repeat = 1;
  int strictness = 1;  // 0 crashes and wrong audio only, 1 documented statuses, 2 also advice
  Profile profile = Profile::Full;
  bool listPhases = false;
  bool help = false;
  bool version = false;
};

// Parses argv; on a bad argument returns nullopt and sets `error` to one line.
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
const char* usageText();

}  // namespace kxv
