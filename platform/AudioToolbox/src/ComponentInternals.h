// What the registry, the instances and the Audio Unit calls share inside AudioToolbox.
#ifndef KANTORIX_AUDIOTOOLBOX_COMPONENTINTERNALS_H
#define KANTORIX_AUDIOTOOLBOX_COMPONENTINTERNALS_H

#include <AudioUnit/AudioUnit.h>

#include <cstdint>
#include <mutex>
#include <string>

// A registered component. Records are never freed while the process runs, so an
// AudioComponent stays a valid pointer even after KXAudioComponentUnregisterAll.
struct OpaqueAudioComponent {
  AudioComponentDescription desc{};
  std::string name;
  UInt32 version = 0;
  std::string bundlePath;   // empty for components registered in code
  std::string factoryName;  // symbols to look up when the bundle is loaded
  std::string entryName;

  std::mutex loadLock;  // guards the fields below
  bool loadAttempted = false;
  AudioComponentFactoryFunction factory = nullptr;
  ComponentRoutine entry = nullptr;
};

namespace kx_at {

constexpr UInt32 kMethodCount = 22;  // selectors 0..21 are cached at instance creation
constexpr std::uint64_t kLiveInstanceMagic = 0x4B58415549535421ULL;  // "KXAUIST!"

// Resolves the component's factory and entry, loading its bundle the first time.
// Returns false (and logs one line) when the bundle cannot be loaded.
bool EnsureLoaded(OpaqueAudioComponent* component);

// Whether inComponent was handed out by this registry.
bool IsRegisteredComponent(AudioComponent inComponent);

// The registration every entry- and factory-registration goes through.
AudioComponent RegisterComponent(const AudioComponentDescription& desc, const std::string& name,
                                 UInt32 version, AudioComponentFactoryFunction factory,
                                 ComponentRoutine entry, const std::string& bundlePath,
                                 const std::string& factoryName, const std::string& entryName);

std::string StringFromCF(CFStringRef string);

// Drops every registration; the records themselves stay valid.
void UnregisterAll();

}  // namespace kx_at

struct ComponentInstanceRecord {
  std::uint64_t magic = kx_at::kLiveInstanceMagic;
  OpaqueAudioComponent* component = nullptr;
  KXEntryKind kind = kKXEntryFactory;
  // Factory path.
  AudioComponentPlugInInterface* plugin = nullptr;
  AudioComponentMethod methods[kx_at::kMethodCount] = {};
  // Component Manager path.
  ComponentRoutine entry = nullptr;
  void* storage = nullptr;
};

namespace kx_at {
// NULL unless inInstance looks like a live instance. The check reads the record's magic
// word only, so it is cheap enough for the render path; a disposed instance's record is kept
// with its magic cleared (ComponentInstance.cpp), so the word can always be read.
inline ComponentInstanceRecord* LiveInstance(AudioComponentInstance inInstance) {
  if (inInstance == nullptr || inInstance->magic != kLiveInstanceMagic) return nullptr;
  return inInstance;
}
}  // namespace kx_at

#endif
