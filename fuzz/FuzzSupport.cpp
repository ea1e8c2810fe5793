/*
 * Finds the effect and loads its editor bundle once per process, in initialisers of function-local
 * statics, so later inputs reuse the result. If either fails, the process aborts with a message.
 * Input files are instead rewritten on each call.
 */
#include "FuzzSupport.h"

#include <AppKit/NSApplication.h>
#include <Foundation/NSBundle.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace kxfuzz {

AudioComponent kantorixComponent() {
  static AudioComponent component = [] {
    KXAudioComponentDiscover(KANTORIX_PLUGIN_DIR);
    // Subtype 0 matches any, so the first effect of this manufacturer is taken.
    AudioComponentDescription want{kAudioUnitType_Effect, 0, 'Kntx', 0, 0};
    AudioComponent found = AudioComponentFindNext(nullptr, &want);
    if (!found) {
      std::fprintf(stderr, "fuzz: KantorixAU not found in %s\n", KANTORIX_PLUGIN_DIR);
      std::abort();
    }
    return found;
  }();
  return component;
}

void loadEditorBundle() {
  static const bool loaded = [] {
    NSApplication::setHeadless(YES);
    auto bundle = NSBundle::bundleWithPath(KANTORIX_EDITOR_BUNDLE);
    return bundle && bundle->load();
  }();
  if (!loaded) {
    std::fprintf(stderr, "fuzz: cannot load %s\n", KANTORIX_EDITOR_BUNDLE);
    std::abort();
  }
}

std::string writeInput(const uint8_t* data, size_t size, const std::string& extension) {
  static const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  const std::string path = folder + "/kantorix-fuzz-" + std::to_string(getpid()) + extension;
  // The temporary stream closes at the end of this statement, flushing the bytes before the path
  // is returned.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path;
}

}  // namespace kxfuzz
