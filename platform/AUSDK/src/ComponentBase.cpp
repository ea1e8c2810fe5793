// Component instances, the process-wide open lock and the factory record's Open/Close.
#include "ComponentBase.h"

#include <mutex>

namespace {
std::recursive_mutex& ComponentOpenMutex() {
  // Recursive, so a thread that opens another component while constructing one can take the lock
  // again without deadlocking.
  static std::recursive_mutex* mutex = new std::recursive_mutex;  // set up once, never torn down
  return *mutex;
}

}  // namespace

ComponentInitLocker::ComponentInitLocker() { ComponentOpenMutex().lock(); }
ComponentInitLocker::~ComponentInitLocker() { ComponentOpenMutex().unlock(); }

// Written and read only under ComponentInitLocker.
ComponentBase::EInstanceType ComponentBase::sNewInstanceType = ComponentBase::kAudioComponentInstance;

// Reads the shared instance kind, so construction must happen while ComponentInitLocker is held
// and after the kind has been set, as AP_Open does.
ComponentBase::ComponentBase(AudioComponentInstance inInstance)
    : mComponentInstance(inInstance), mInstanceType(sNewInstanceType) {}

ComponentBase::~ComponentBase() = default;

AudioComponentDescription ComponentBase::GetComponentDescription() const {
  AudioComponentDescription desc{};
  // With no component behind the instance, the caller gets the zeroed description.
  if (AudioComponent component = AudioComponentInstanceGetComponent(mComponentInstance))
    AudioComponentGetDescription(component, &desc);
  return desc;
}

ComponentBase* ComponentBaseFromPlugIn(void* self) noexcept {
  if (self == nullptr) return nullptr;
  auto* acpi = static_cast<AudioComponentPlugInInstance*>(self);
  // Valid only because AP_Open rejects any unit that does not sit at the start of the storage.
  return reinterpret_cast<ComponentBase*>(acpi->mInstanceStorage);
}

OSStatus ComponentBase::AP_Open(void* self, AudioComponentInstance inInstance) {
  if (self == nullptr) return kAudio_ParamError;
  auto* acpi = static_cast<AudioComponentPlugInInstance*>(self);
  bool constructed = false;
  try {
    ComponentInitLocker lock;
    ComponentInstanceKindScope kind(kAudioComponentInstance);
    void* made = acpi->mConstruct(acpi->mInstanceStorage, inInstance);
    if (made == nullptr) throw CAException(kAudio_ParamError);
    constructed = true;
    auto* unit = static_cast<ComponentBase*>(made);
    // The Lookup methods find the unit at the start of the storage.
    if (static_cast<void*>(unit) != static_cast<void*>(acpi->mInstanceStorage))
      throw CAException(kAudioUnitErr_FailedInitialization);
    // The open lock is still held here; a throw lands in the catch below with constructed set, so
    // the unit is destroyed.
    unit->PostConstructor();
    return noErr;
  } catch (...) {
    // Must be called inside a handler, since it rethrows the exception in flight.
    const OSStatus status = StatusFromCurrentException();
    try {
      // Skipped if mConstruct threw or returned null, as no object exists then. An exception from
      // the destructor is swallowed so the record is still freed and the first status returned.
      if (constructed) acpi->mDestruct(acpi->mInstanceStorage);
    } catch (...) {}
    std::free(acpi);  // a failed Open releases the record (the host will not call Close)
    return status;
  }
}

OSStatus ComponentBase::AP_Close(void* self) {
  if (self == nullptr) return kAudio_ParamError;
  auto* acpi = static_cast<AudioComponentPlugInInstance*>(self);
  OSStatus status = noErr;
  try {
    // A failure here does not stop the teardown: the destructor and the free still run.
    ComponentBaseFromPlugIn(self)->PreDestructor();
  } catch (...) {
    status = StatusFromCurrentException();
  }
  try {
    acpi->mDestruct(acpi->mInstanceStorage);
  } catch (...) {
    // The first error wins: if PreDestructor gave -50 and the destructor then throws, -50 is
    // returned.
    if (status == noErr) status = StatusFromCurrentException();
  }
  std::free(acpi);
  return status;
}

ComponentResult ComponentBase::ComponentEntryDispatch(ComponentParameters* p, ComponentBase* This) {
  if (p == nullptr) return kAudio_ParamError;
  switch (p->what) {
    case kComponentCloseSelect:
      if (This == nullptr) return badComponentInstance;
      return CatchingExceptions([&] {
        This->PreDestructor();
        delete This;
      });
    case kComponentVersionSelect:
      if (This == nullptr) return badComponentInstance;
      return CatchingExceptions([&] { return This->Version(); });
    case kComponentCanDoSelect:
      // Selectors are compared as signed 16-bit values, so 0xFFFF in the parameter matches -1.
      switch (static_cast<SInt16>(p->params[0])) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
          return 1;
        default:
          return 0;
      }
    default:
      return badComponentSelector;
  }
}
