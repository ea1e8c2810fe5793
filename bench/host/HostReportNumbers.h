// Figures read back from kantorix-host's own report lines ("real-time factor 12.3").
#pragma once

#include <cstdlib>
#include <string>

// The number that follows `key` in `text`, or -1 when the key is not there.
inline double numberAfter(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}
