// Creating and disposing of instances through a factory or a Component Manager entry.
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <set>

#include "ComponentInternals.h"

namespace kx_at {
namespace {

// Guards the set returned by LiveSet; Track and Untrack take it, and neither holds it while
// calling into a unit.
std::mutex gLiveLock;
// The set is created on first use and not destroyed at exit, so instances can still be disposed of
// while static objects are being torn down.
std::set<ComponentInstanceRecord*>& LiveSet() {
  static auto* live = new std::set<ComponentInstanceRecord*>;
  return *live;
}

void Track(ComponentInstanceRecord* record) {
  std::lock_guard<std::mutex> guard(gLiveLock);
  LiveSet().insert(record);
}

// Compares the pointer without dereferencing it, so an unknown or already freed handle just gives
// false. When two threads race, one of them gets true.
bool Untrack(ComponentInstanceRecord* record) {
  std::lock_guard<std::mutex> guard(gLiveLock);
  return LiveSet().erase(record) == 1;
}

// Disposed records are kept, their magic cleared, and made into new instances only after
// kQuarantined later disposals: a call on a disposed instance (an editor whose unit its host
// disposed first) reads a record that is still there and is refused, instead of reading
// freed memory, and does not reach the next instance made. Their number stays at the most
// instances ever alive at once plus the quarantine.
constexpr size_t kQuarantined = 16;

std::deque<ComponentInstanceRecord*>& DisposedRecords() {
  static auto* records = new std::deque<ComponentInstanceRecord*>;
  return *records;
}

ComponentInstanceRecord* NewRecord() {
  {
    std::lock_guard<std::mutex> guard(gLiveLock);
    auto& disposed = DisposedRecords();
    if (disposed.size() > kQuarantined) {
      ComponentInstanceRecord* record = disposed.front();
      disposed.pop_front();
      *record = ComponentInstanceRecord{};
      return record;
    }
  }
  return new (std::nothrow) ComponentInstanceRecord;
}

void Destroy(ComponentInstanceRecord* record) {
  record->magic = 0;
  std::lock_guard<std::mutex> guard(gLiveLock);
  try {
    DisposedRecords().push_back(record);
  } catch (const std::bad_alloc&) {
    delete record;
  }
}

// Runs an instance's opening steps: an instance whose opening fails or throws is destroyed,
// one that opens is tracked as live and handed out.
template <typename OpeningSteps>
OSStatus Opened(ComponentInstanceRecord* record, AudioComponentInstance* outInstance, OpeningSteps open) {
  OSStatus status = noErr;
  try {
    status = open();
  } catch (...) {
    status = kAudioUnitErr_FailedInitialization;
  }
  if (status != noErr) {
    Destroy(record);
    return status;
  }
  Track(record);
  *outInstance = record;
  return noErr;
}

OSStatus NewThroughFactory(OpaqueAudioComponent* component, AudioComponentInstance* outInstance) {
  // The record first: once the factory has made an interface, nothing may fail before Open.
  auto* record = NewRecord();
  if (record == nullptr) return kAudio_MemFullError;
  AudioComponentPlugInInterface* plugin = nullptr;
  try {
    plugin = component->factory(&component->desc);
  } catch (...) {
    plugin = nullptr;
  }
  if (plugin == nullptr) {
    Destroy(record);
    return kAudio_MemFullError;
  }
  record->component = component;
  record->kind = kKXEntryFactory;
  record->plugin = plugin;
  // A failed Open releases the interface itself.
  return Opened(record, outInstance, [&] {
    for (UInt32 selector = 0; selector < kMethodCount; ++selector)
      record->methods[selector] = plugin->Lookup ? plugin->Lookup(static_cast<SInt16>(selector)) : nullptr;
    return plugin->Open ? plugin->Open(plugin, record) : kAudio_UnimplementedError;
  });
}

OSStatus NewThroughEntry(OpaqueAudioComponent* component, AudioComponentInstance* outInstance) {
  auto* record = NewRecord();
  if (record == nullptr) return kAudio_MemFullError;
  record->component = component;
  record->kind = kKXEntryComponent;
  record->entry = component->entry;
  ComponentParameters open{};
  open.what = kComponentOpenSelect;
  open.paramSize = sizeof(long);
  open.params[0] = reinterpret_cast<long>(record);
  return Opened(record, outInstance, [&] { return record->entry(&open, nullptr); });
}

}  // namespace
}  // namespace kx_at

using namespace kx_at;

extern "C" {

OSStatus KXAudioComponentInstanceNewWithEntry(AudioComponent inComponent, KXEntryKind inKind,
                                              AudioComponentInstance* outInstance) {
  if (outInstance == nullptr) return kAudio_ParamError;
  *outInstance = nullptr;
  // Comes before inComponent is dereferenced below.
  if (!IsRegisteredComponent(inComponent)) return kAudio_ParamError;
  // Has to precede the switch, which decides by the factory and entry pointers; for a bundle the
  // shared object is loaded at this point.
  if (!EnsureLoaded(inComponent)) return kAudioUnitErr_FailedInitialization;
  switch (inKind) {
    case kKXEntryDefault:
      if (inComponent->factory) return NewThroughFactory(inComponent, outInstance);
      return NewThroughEntry(inComponent, outInstance);
    case kKXEntryFactory:
      if (!inComponent->factory) return kAudio_UnimplementedError;
      return NewThroughFactory(inComponent, outInstance);
    case kKXEntryComponent:
      if (!inComponent->entry) return kAudio_UnimplementedError;
      return NewThroughEntry(inComponent, outInstance);
    default:
      return kAudio_ParamError;
  }
}

OSStatus AudioComponentInstanceNew(AudioComponent inComponent, AudioComponentInstance* outInstance) {
  return KXAudioComponentInstanceNewWithEntry(inComponent, kKXEntryDefault, outInstance);
}

OSStatus AudioComponentInstanceDispose(AudioComponentInstance inInstance) {
  // Untracking first makes this call the sole owner of the record, so a second dispose of the same
  // handle gets kAudio_ParamError and the unit is closed once.
  if (inInstance == nullptr || !Untrack(inInstance)) return kAudio_ParamError;
  OSStatus status = noErr;
  try {
    if (inInstance->kind == kKXEntryFactory) {
      status = inInstance->plugin->Close(inInstance->plugin);
    } else {
      ComponentParameters close{};
      close.what = kComponentCloseSelect;
      close.paramSize = sizeof(long);
      close.params[0] = reinterpret_cast<long>(inInstance);
      status = inInstance->entry(&close, inInstance->storage);
    }
  } catch (...) {
    status = -1;
  }
  // The record is freed even when closing failed or threw, so the handle is dead whatever status
  // comes back and the caller must not retry.
  Destroy(inInstance);
  return status;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance inInstance) {
  ComponentInstanceRecord* record = LiveInstance(inInstance);
  return record ? record->component : nullptr;
}

KXEntryKind KXAudioComponentInstanceGetEntryKind(AudioComponentInstance inInstance) {
  ComponentInstanceRecord* record = LiveInstance(inInstance);
  return record ? record->kind : 0;
}

// Ignored for an invalid instance. The pointer is only kept here, never freed, so the unit
// releases its storage when handling the close request.
void SetComponentInstanceStorage(ComponentInstance aComponentInstance, void* theStorage) {
  if (ComponentInstanceRecord* record = LiveInstance(aComponentInstance)) record->storage = theStorage;
}

void* GetComponentInstanceStorage(ComponentInstance aComponentInstance) {
  ComponentInstanceRecord* record = LiveInstance(aComponentInstance);
  return record ? record->storage : nullptr;
}

}  // extern "C"
