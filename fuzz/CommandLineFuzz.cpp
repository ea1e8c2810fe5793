// The host's command line: the input is split at NUL bytes into arguments and parsed; a bad
// one is a HostError with a message, never anything else.
#include "HostError.h"
#include "HostOptions.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"kantorix-host"};
  std::string word;
  for (size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  if (!word.empty()) words.push_back(word);
  std::vector<const char*> argv;
  for (const auto& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  try {
    parseHostOptions(static_cast<int>(words.size()), argv.data());
  } catch (const HostError& e) {
    if (std::string(e.what()).empty()) {
      std::fprintf(stderr, "command line: a refusal without a message\n");
      std::abort();
    }
  }
  return 0;
}
