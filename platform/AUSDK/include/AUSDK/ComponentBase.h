// The root of every unit: its component instance, the process-wide open lock, the new-
// instance kind, and the plug-in record a factory hands to the host.
#ifndef KANTORIX_AUSDK_COMPONENTBASE_H
#define KANTORIX_AUSDK_COMPONENTBASE_H

#include <AudioUnit/AudioUnit.h>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "CAException.h"

// Units are constructed one at a time in the whole process: every open (factory or
// Component Manager) holds this recursive lock while it constructs. Set up once.
class ComponentInitLocker {
 public:
  ComponentInitLocker();
  ~ComponentInitLocker();
  ComponentInitLocker(const ComponentInitLocker&) = delete;
  ComponentInitLocker& operator=(const ComponentInitLocker&) = delete;
};

class ComponentBase {
 public:
  // How the unit under construction is being created; set under ComponentInitLocker.
  enum EInstanceType { kAudioComponentInstance, kComponentMgrInstance };
  static EInstanceType sNewInstanceType;

  explicit ComponentBase(AudioComponentInstance inInstance);
  virtual ~ComponentBase();

  // Run right after construction / right before destruction by both entry points.
  virtual void PostConstructor() {}
  virtual void PreDestructor() {}
  // The unit's version: major in the high 16 bits, then a byte each for minor and revision.
  virtual OSStatus Version() { return 0; }

  AudioComponentInstance GetComponentInstance() const { return mComponentInstance; }
  EInstanceType InstanceType() const { return mInstanceType; }
  // The description the instance's component was registered with (zeros if unknown).
  AudioComponentDescription GetComponentDescription() const;

  // The plug-in interface's Open and Close for records made by APFactory-style factories.
  static OSStatus AP_Open(void* self, AudioComponentInstance inInstance);
  static OSStatus AP_Close(void* self);

  // Requests every unit answers on the Component Manager path: close (PreDestructor, then
  // delete), version and can-do. AUBase::ComponentEntryDispatch handles the Audio Unit
  // selectors and passes these here.
  static ComponentResult ComponentEntryDispatch(ComponentParameters* p, ComponentBase* This);

 private:
  AudioComponentInstance mComponentInstance;
  EInstanceType mInstanceType;
};

// Sets ComponentBase::sNewInstanceType for one construction and restores the previous kind
// when it goes out of scope. Use under ComponentInitLocker (a Component Manager open does
// both around `new Unit(instance)`).
class ComponentInstanceKindScope {
 public:
  explicit ComponentInstanceKindScope(ComponentBase::EInstanceType inKind)
      : mPrevious(ComponentBase::sNewInstanceType) {
    ComponentBase::sNewInstanceType = inKind;
  }
  ~ComponentInstanceKindScope() { ComponentBase::sNewInstanceType = mPrevious; }
  ComponentInstanceKindScope(const ComponentInstanceKindScope&) = delete;
  ComponentInstanceKindScope& operator=(const ComponentInstanceKindScope&) = delete;

 private:
  ComponentBase::EInstanceType mPrevious;
};

// The record a factory returns: the host sees only the leading interface.
// Allocate it with malloc(AudioComponentPlugInInstance::SizeFor(sizeof(Unit))); AP_Close
// runs PreDestructor and mDestruct and frees it with free(). mConstruct returns the unit as
// a ComponentBase* converted to void* (NULL when given no memory); the unit must lie at the
// start of mInstanceStorage (single inheritance from ComponentBase).
struct AudioComponentPlugInInstance {
  AudioComponentPlugInInterface mPlugInInterface;
  void* (*mConstruct)(void* memory, AudioComponentInstance inInstance);
  void (*mDestruct)(void* memory);
  void* mPad[2];  // null
  alignas(std::max_align_t) unsigned char mInstanceStorage[1];

  static constexpr std::size_t SizeFor(std::size_t unitSize) {
    return offsetof(AudioComponentPlugInInstance, mInstanceStorage) + unitSize;
  }
};

// The unit of a plug-in record (NULL for NULL).
ComponentBase* ComponentBaseFromPlugIn(void* self) noexcept;

// A ready-made factory for unit class Implementor with the AUBase Lookup
// (see AUPlugInDispatch.h): APFactory<MyUnit, AUBaseLookup>::Factory.
template <class Implementor, class LookupClass>
class APFactory {
 public:
  static void* Construct(void* memory, AudioComponentInstance inInstance) {
    if (memory == nullptr) return nullptr;
    return static_cast<void*>(static_cast<ComponentBase*>(new (memory) Implementor(inInstance)));
  }
  static void Destruct(void* memory) { static_cast<Implementor*>(memory)->~Implementor(); }
  static AudioComponentPlugInInterface* Factory(const AudioComponentDescription*) {
    void* raw = std::malloc(AudioComponentPlugInInstance::SizeFor(sizeof(Implementor)));
    if (raw == nullptr) return nullptr;
    auto* acpi = static_cast<AudioComponentPlugInInstance*>(raw);
    acpi->mPlugInInterface.Open = ComponentBase::AP_Open;
    acpi->mPlugInInterface.Close = ComponentBase::AP_Close;
    acpi->mPlugInInterface.Lookup = LookupClass::Lookup;
    acpi->mPlugInInterface.reserved = nullptr;
    acpi->mConstruct = Construct;
    acpi->mDestruct = Destruct;
    acpi->mPad[0] = nullptr;
    acpi->mPad[1] = nullptr;
    return &acpi->mPlugInInterface;
  }
};

#endif
