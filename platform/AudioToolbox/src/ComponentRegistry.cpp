// The process's table of components: registration, search, names and lazy bundle loading.
#include <CoreFoundation/CFHelpers.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "ComponentInternals.h"

namespace kx_at {
namespace {

// Keeps one process-wide table of audio components and answers searches and queries about them.
// Registration copies the caller's description into a new record that goes on two lists: one owns
// it for the life of the process, the other holds what searches can see and is emptied by
// UnregisterAll. Since a record never leaves the owning list, the query functions can check a
// pointer against it under the lock and then read the record. Components from a bundle start
// without function pointers, which EnsureLoaded fills in under the record's own lock.
struct Registry {
  std::mutex lock;
  std::vector<OpaqueAudioComponent*> registered;                   // in registration order
  std::vector<std::unique_ptr<OpaqueAudioComponent>> everCreated;  // owns every record
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: components outlive statics
  return *registry;
}

// A zero field in `want` is a wildcard, so a description with all three codes zero matches every
// component. The description's flags play no part.
bool Matches(const AudioComponentDescription& want, const AudioComponentDescription& have) {
  return (want.componentType == 0 || want.componentType == have.componentType) &&
         (want.componentSubType == 0 || want.componentSubType == have.componentSubType) &&
         (want.componentManufacturer == 0 || want.componentManufacturer == have.componentManufacturer);
}

}  // namespace

std::string StringFromCF(CFStringRef string) { return string ? KXStringFromCF(string) : std::string(); }

// The record is filled in before the lock is taken and becomes visible to other threads only once
// it is on the lists. Duplicates are not checked for: registering the same description twice gives
// two components, found in registration order.
AudioComponent RegisterComponent(const AudioComponentDescription& desc, const std::string& name,
                                 UInt32 version, AudioComponentFactoryFunction factory,
                                 ComponentRoutine entry, const std::string& bundlePath,
                                 const std::string& factoryName, const std::string& entryName) {
  auto record = std::make_unique<OpaqueAudioComponent>();
  record->desc = desc;
  record->name = name;
  record->version = version;
  record->factory = factory;
  record->entry = entry;
  record->bundlePath = bundlePath;
  record->factoryName = factoryName;
  record->entryName = entryName;
  // Without a bundle there is nothing to load, so the attempt counts as made and EnsureLoaded
  // answers from the factory and entry given here.
  record->loadAttempted = bundlePath.empty();
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  OpaqueAudioComponent* raw = record.get();
  registry.everCreated.push_back(std::move(record));
  registry.registered.push_back(raw);
  return raw;
}

// Compares addresses and never dereferences inComponent, so an unknown pointer just gives false.
// It walks everCreated, not registered, so components dropped by UnregisterAll still pass.
bool IsRegisteredComponent(AudioComponent inComponent) {
  if (inComponent == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  for (const auto& record : registry.everCreated)
    if (record.get() == inComponent) return true;
  return false;
}

bool EnsureLoaded(OpaqueAudioComponent* component) {
  std::lock_guard<std::mutex> guard(component->loadLock);
  if (component->loadAttempted) return component->factory != nullptr || component->entry != nullptr;
  // Set before trying, so a failure is final: later calls skip the load and the log line and
  // return false from the check above.
  component->loadAttempted = true;
  CFRef<CFStringRef> path(KXStringCreateFromUTF8(component->bundlePath));
  CFRef<CFURLRef> url(path ? CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true)
                           : nullptr);
  CFRef<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
  if (!bundle || !CFBundleLoadExecutable(bundle.get())) {
    std::fprintf(stderr, "AudioToolbox: cannot load the bundle %s\n", component->bundlePath.c_str());
    return false;
  }
  if (!component->factoryName.empty()) {
    CFRef<CFStringRef> symbol(KXStringCreateFromUTF8(component->factoryName));
    component->factory = reinterpret_cast<AudioComponentFactoryFunction>(
        CFBundleGetFunctionPointerForName(bundle.get(), symbol.get()));
  }
  if (!component->entryName.empty()) {
    CFRef<CFStringRef> symbol(KXStringCreateFromUTF8(component->entryName));
    component->entry =
        reinterpret_cast<ComponentRoutine>(CFBundleGetFunctionPointerForName(bundle.get(), symbol.get()));
  }
  // One of the two symbols is enough; the one that is missing stays null.
  if (component->factory == nullptr && component->entry == nullptr) {
    std::fprintf(stderr, "AudioToolbox: %s exports neither %s nor %s\n", component->bundlePath.c_str(),
                 component->factoryName.c_str(), component->entryName.c_str());
    return false;
  }
  // The process-wide bundle table keeps the bundle (and its loaded code) alive.
  return true;
}

void UnregisterAll() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  registry.registered.clear();
}

}  // namespace kx_at

using namespace kx_at;

extern "C" {

AudioComponent AudioComponentRegister(const AudioComponentDescription* inDesc, CFStringRef inName,
                                      UInt32 inVersion, AudioComponentFactoryFunction inFactory) {
  if (inDesc == nullptr || inFactory == nullptr) return nullptr;
  return RegisterComponent(*inDesc, StringFromCF(inName), inVersion, inFactory, nullptr, "", "", "");
}

AudioComponent KXAudioComponentRegisterEntry(const AudioComponentDescription* inDesc, CFStringRef inName,
                                             UInt32 inVersion, ComponentRoutine inEntry) {
  if (inDesc == nullptr || inEntry == nullptr) return nullptr;
  return RegisterComponent(*inDesc, StringFromCF(inName), inVersion, nullptr, inEntry, "", "", "");
}

// Null starts at the front; a component resumes the search just after it. With A, B and C
// registered and only A and C matching, null gives A, A gives C and C gives null. A component no
// longer in the list gives null too, because `started` never turns true.
AudioComponent AudioComponentFindNext(AudioComponent inComponent, const AudioComponentDescription* inDesc) {
  if (inDesc == nullptr) return nullptr;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  bool started = inComponent == nullptr;
  for (OpaqueAudioComponent* record : registry.registered) {
    if (!started) {
      started = record == inComponent;
      continue;
    }
    if (Matches(*inDesc, record->desc)) return record;
  }
  return nullptr;
}

UInt32 AudioComponentCount(const AudioComponentDescription* inDesc) {
  if (inDesc == nullptr) return 0;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> guard(registry.lock);
  UInt32 count = 0;
  for (OpaqueAudioComponent* record : registry.registered)
    if (Matches(*inDesc, record->desc)) ++count;
  return count;
}

OSStatus AudioComponentCopyName(AudioComponent inComponent, CFStringRef* outName) {
  // Name, description and version are set before a record is published and not written again here,
  // so they can be read without the lock.
  if (outName == nullptr || !IsRegisteredComponent(inComponent)) return kAudio_ParamError;
  *outName = KXStringCreateFromUTF8(inComponent->name);
  return *outName ? OSStatus(noErr) : OSStatus(kAudio_ParamError);
}

OSStatus AudioComponentGetDescription(AudioComponent inComponent, AudioComponentDescription* outDesc) {
  if (outDesc == nullptr || !IsRegisteredComponent(inComponent)) return kAudio_ParamError;
  *outDesc = inComponent->desc;
  return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent inComponent, UInt32* outVersion) {
  if (outVersion == nullptr || !IsRegisteredComponent(inComponent)) return kAudio_ParamError;
  *outVersion = inComponent->version;
  return noErr;
}

// Null for a component registered in code, which has no bundle path. The caller owns the returned
// URL and must release it.
CFURLRef KXAudioComponentCopyBundleURL(AudioComponent inComponent) {
  if (!IsRegisteredComponent(inComponent) || inComponent->bundlePath.empty()) return nullptr;
  CFRef<CFStringRef> path(KXStringCreateFromUTF8(inComponent->bundlePath));
  return path ? CFURLCreateWithFileSystemPath(nullptr, path.get(), kCFURLPOSIXPathStyle, true) : nullptr;
}

}  // extern "C"
