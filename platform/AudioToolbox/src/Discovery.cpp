// Finding component bundles in plug-in folders and registering what their Info.plist
// declares. Only the plist is read here; the shared object is loaded at the first instance.
#include <dirent.h>
#include <limits.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <CoreFoundation/KXPropertyListGuard.h>
#include <CoreFoundation/KXRegularFile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ComponentInternals.h"

namespace kx_at {
namespace {

// Turns bundle folders on disk into registered components. Discovery builds a list of folders,
// scans each for bundles in name order, and passes each bundle to the guarded registration, which
// reads the plist, checks its entries and registers the good ones. Two sets of canonical paths,
// both guarded by this lock, remember the folders scanned and the bundles registered, so repeating
// a call adds nothing twice. The lock is released while files are read, so the bundle set is
// checked again just before registration. Unregistering everything empties both sets.
std::mutex gDiscoveryLock;
std::set<std::string>& RegisteredBundles() {
  static auto* bundles = new std::set<std::string>;
  return *bundles;
}
std::set<std::string>& ScannedFolders() {
  static auto* folders = new std::set<std::string>;
  return *folders;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Resolves symbolic links and dot segments so that two spellings of one place give one key in the
// sets above. If realpath fails, the path is used as given.
std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

bool StringValue(plist_t dict, const char* key, std::string& out) {
  plist_t node = plist_dict_get_item(dict, key);
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return false;
  return KXPropertyListText(node, &out);
}

// Packs four bytes with the first one highest: "aufx" becomes 0x61756678. The casts to UInt8 keep
// bytes above 0x7F from being sign-extended into the higher positions. The size is counted in
// bytes, not characters.
bool FourCharCode(plist_t dict, const char* key, OSType& out) {
  std::string text;
  if (!StringValue(dict, key, text) || text.size() != 4) return false;
  out = (OSType(UInt8(text[0])) << 24) | (OSType(UInt8(text[1])) << 16) | (OSType(UInt8(text[2])) << 8) |
        OSType(UInt8(text[3]));
  return true;
}

bool VersionValue(plist_t dict, UInt32& out) {
  plist_t node = plist_dict_get_item(dict, "version");
  if (node == nullptr) return false;
  if (plist_get_node_type(node) == PLIST_UINT) {
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    if (value > 0xFFFFFFFFULL) return false;
    out = static_cast<UInt32>(value);
    return true;
  }
  std::string text;
  if (!StringValue(dict, "version", text) || text.empty()) return false;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base, so "0x00010203" gives 66051. Parsing must reach the
  // end of the text: "1.2" stops at the dot and is refused. A number too large for 64 bits comes
  // back as the maximum and fails the range check.
  unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (*end != '\0' || value > 0xFFFFFFFFULL) return false;
  out = static_cast<UInt32>(value);
  return true;
}

// The AudioComponents array of the bundle's Info.plist, held by `root`; null with the reason in
// `why` when the file cannot be read or is not such a list.
plist_t ReadComponentList(const std::string& canonical, PlistPtr& root, std::string& why) {
  std::vector<unsigned char> bytes;
  std::string problem;
  if (!KXReadRegularFile(canonical + "/Contents/Info.plist", KX_PROPERTY_LIST_MAX_BYTES, &bytes, &problem)) {
    why = "Contents/Info.plist: " + problem;
    return nullptr;
  }
  root.reset(KXPropertyListParse(bytes.data(), bytes.size(), &problem));
  if (!root) {
    why = "Contents/Info.plist: " + problem;
    return nullptr;
  }
  if (plist_get_node_type(root.get()) != PLIST_DICT) {
    why = "Contents/Info.plist is not a dictionary property list";
    return nullptr;
  }
  plist_t components = plist_dict_get_item(root.get(), "AudioComponents");
  if (components == nullptr || plist_get_node_type(components) != PLIST_ARRAY) {
    why = "Info.plist has no AudioComponents array";
    return nullptr;
  }
  return components;
}

struct Declared {
  AudioComponentDescription desc{};
  std::string name, factory, entry;
  UInt32 version = 0;
};

// The well-formed entries of the list; what is wrong with each other entry goes to `problems`.
std::vector<Declared> DeclaredComponents(plist_t components, std::vector<std::string>& problems) {
  std::vector<Declared> declared;
  const uint32_t n = plist_array_get_size(components);
  for (uint32_t i = 0; i < n; ++i) {
    plist_t item = plist_array_get_item(components, i);
    Declared d;
    if (item == nullptr || plist_get_node_type(item) != PLIST_DICT ||
        !FourCharCode(item, "type", d.desc.componentType) ||
        !FourCharCode(item, "subtype", d.desc.componentSubType) ||
        !FourCharCode(item, "manufacturer", d.desc.componentManufacturer) || !VersionValue(item, d.version)) {
      problems.push_back("AudioComponents[" + std::to_string(i) +
                         "] lacks a four-character type, subtype or manufacturer, or an integer version");
      continue;
    }
    StringValue(item, "name", d.name);
    StringValue(item, "factoryFunction", d.factory);
    StringValue(item, "entryFunction", d.entry);
    if (d.factory.empty() && d.entry.empty()) {
      problems.push_back("AudioComponents[" + std::to_string(i) +
                         "] names no factoryFunction or entryFunction");
      continue;
    }
    declared.push_back(std::move(d));
  }
  return declared;
}

// Registers the bundle's components; the reason for a refusal goes to `why`.
OSStatus RegisterBundle(const std::string& bundlePath, UInt32& count, std::string& why) {
  count = 0;
  if (!IsDirectory(bundlePath)) {
    why = "no such bundle directory";
    return kAudio_FileNotFoundError;
  }
  const std::string canonical = CanonicalPath(bundlePath);
  {
    std::lock_guard<std::mutex> guard(gDiscoveryLock);
    if (RegisteredBundles().count(canonical)) return noErr;
  }
  PlistPtr root;
  plist_t components = ReadComponentList(canonical, root, why);
  if (components == nullptr) return kAudioUnitErr_InvalidFile;
  std::vector<std::string> problems;
  const std::vector<Declared> declared = DeclaredComponents(components, problems);
  if (declared.empty()) {
    why = "no valid component";
    for (const std::string& problem : problems) why += "; " + problem;
    return kAudioUnitErr_InvalidFile;
  }
  // The bundle is kept; only its malformed entries are left out.
  for (const std::string& problem : problems)
    std::fprintf(stderr, "AudioToolbox: %s: %s; entry skipped\n", canonical.c_str(), problem.c_str());
  {
    std::lock_guard<std::mutex> guard(gDiscoveryLock);
    if (!RegisteredBundles().insert(canonical).second) return noErr;  // another thread was first
  }
  for (const Declared& d : declared)
    RegisterComponent(d.desc, d.name, d.version, nullptr, nullptr, canonical, d.factory, d.entry);
  count = static_cast<UInt32>(declared.size());
  return noErr;
}

// No exception may leave the C functions below: a bundle that makes one (an allocation
// failure while reading it, say) is refused like any other broken bundle.
OSStatus GuardedRegisterBundle(const std::string& bundlePath, UInt32& count, std::string& why) {
  try {
    return RegisterBundle(bundlePath, count, why);
  } catch (const std::exception& e) {
    count = 0;
    why = e.what();
  } catch (...) {
    count = 0;
    why = "unexpected failure";
  }
  return kAudioUnitErr_InvalidFile;
}

// Empty parts are dropped: "a::b:" gives a and b. Null, as getenv returns for an unset variable,
// gives an empty list.
std::vector<std::string> SplitColons(const char* text) {
  std::vector<std::string> parts;
  if (text == nullptr) return parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ':'))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

UInt32 ScanFolder(const std::string& folder) {
  if (!IsDirectory(folder)) return 0;
  {
    std::lock_guard<std::mutex> guard(gDiscoveryLock);
    // A folder is marked before it is read, so a second scan, or the same folder reached through a
    // link, returns 0.
    if (!ScannedFolders().insert(CanonicalPath(folder)).second) return 0;
  }
  std::vector<std::string> bundles;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      const std::string suffix = ".component";
      // The name must be longer than the suffix, so a bare ".component" is passed over. For
      // "Reverb.component" the comparison starts at position 6.
      if (name.size() > suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        bundles.push_back(folder + "/" + name);
    }
    ::closedir(dir);
  }
  std::sort(bundles.begin(), bundles.end());  // a stable order, whatever the file system gives
  UInt32 total = 0;
  for (const std::string& bundle : bundles) {
    UInt32 count = 0;
    std::string why;
    if (GuardedRegisterBundle(bundle, count, why) != noErr)
      std::fprintf(stderr, "AudioToolbox: skipping %s: %s\n", bundle.c_str(), why.c_str());
    total += count;
  }
  return total;
}

}  // namespace
}  // namespace kx_at

using namespace kx_at;

extern "C" {

OSStatus KXAudioComponentRegisterBundle(const char* inBundlePath, UInt32* outCount) {
  if (outCount) *outCount = 0;
  if (inBundlePath == nullptr) return kAudio_ParamError;
  UInt32 count = 0;
  std::string why;
  OSStatus status = GuardedRegisterBundle(inBundlePath, count, why);
  if (outCount) *outCount = count;
  return status;
}

UInt32 KXAudioComponentDiscover(const char* inExtraFolders) try {
  // Folder order decides registration order, and so which of several matching components a search
  // returns first: the environment variable's folders, the home folder, the system ones, then the
  // caller's.
  std::vector<std::string> folders = SplitColons(std::getenv("KANTORIX_PLUGIN_PATH"));
  if (const char* home = std::getenv("HOME"); home && *home)
    folders.push_back(std::string(home) + "/.local/lib/audio-units");
  folders.push_back("/usr/local/lib/audio-units");
  folders.push_back("/usr/lib/audio-units");
  for (std::string& extra : SplitColons(inExtraFolders)) folders.push_back(std::move(extra));
  UInt32 total = 0;
  for (const std::string& folder : folders) total += ScanFolder(folder);
  return total;
} catch (const std::exception& e) {
  std::fprintf(stderr, "AudioToolbox: discovery stopped: %s\n", e.what());
  return 0;
}

void KXAudioComponentUnregisterAll(void) {
  UnregisterAll();
  std::lock_guard<std::mutex> guard(gDiscoveryLock);
  // Without this, a bundle registered before would count as already known and its components could
  // not come back.
  RegisteredBundles().clear();
  ScannedFolders().clear();
}

}  // extern "C"
