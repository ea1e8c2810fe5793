#include "ComponentCatalog.h"

#include "HostError.h"

#include <CoreFoundation/CFHelpers.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace {

std::string canonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

ComponentListing describe(AudioComponent component) {
  ComponentListing c;
  c.component = component;
  AudioComponentGetDescription(component, &c.description);
  CFStringRef name = nullptr;
  if (AudioComponentCopyName(component, &name) == noErr && name) {
    c.name = KXStringFromCF(name);
    CFRelease(name);
  }
  AudioComponentGetVersion(component, &c.version);
  if (CFURLRef url = KXAudioComponentCopyBundleURL(component)) {
    if (CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle)) {
      c.bundlePath = KXStringFromCF(path);
      CFRelease(path);
    }
    CFRelease(url);
  }
  return c;
}

std::string searchedFolders() {
  std::string text;
  if (const char* path = std::getenv("KANTORIX_PLUGIN_PATH"); path && *path) text += std::string(path) + ":";
  text += "~/.local/lib/audio-units:/usr/local/lib/audio-units:/usr/lib/audio-units:" KANTORIX_PLUGIN_DIR;
  return text;
}

}  // namespace

std::string fourCharText(OSType code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char ch = static_cast<char>((code >> shift) & 0xFF);
    text += (ch >= 32 && ch < 127) ? ch : '?';
  }
  return text;
}

std::string versionText(UInt32 version) {
  return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
         std::to_string(version & 0xFF);
}

void discoverComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  KXAudioComponentDiscover(KANTORIX_PLUGIN_DIR);
}

std::vector<ComponentListing> listEffectComponents() {
  std::vector<ComponentListing> found;
  AudioComponentDescription effects{kAudioUnitType_Effect, 0, 0, 0, 0};
  for (AudioComponent c = AudioComponentFindNext(nullptr, &effects); c; c = AudioComponentFindNext(c, &effects))
    found.push_back(describe(c));
  return found;
}

ComponentListing chooseEffectComponent(const std::string& path) {
  if (path.empty()) {
    discoverComponents();
    auto found = listEffectComponents();
    if (found.empty()) throw HostError("no effect component found (searched " + searchedFolders() + ")");
    return found.front();
  }

  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw HostError("unknown component: there is nothing at '" + path + "'");
  if (!S_ISDIR(st.st_mode)) throw HostError("unknown component: '" + path + "' is not a component bundle");
  UInt32 count = 0;
  OSStatus status = KXAudioComponentRegisterBundle(path.c_str(), &count);
  if (status != noErr)
    throw HostError("unknown component: '" + path + "' is not a component bundle (status " +
                    std::to_string(status) + ")");
  const std::string wanted = canonicalPath(path);
  for (auto& c : listEffectComponents())
    if (!c.bundlePath.empty() && canonicalPath(c.bundlePath) == wanted) return c;
  throw HostError("unknown component: '" + path + "' declares no effect component");
}
