// The two entry points a host creates the unit through. Nothing else leaves the bundle
// (KantorixAU.exports), and no exception does either.
#include <AUSDK/AUPlugInDispatch.h>
#include <AudioUnit/KXComponentManager.h>

#include "KantorixEntryPoints.h"
#include "KantorixUnit.h"

namespace {

// Sets the new-instance kind for one construction and restores the previous one.
class NewInstanceKind {
 public:
  explicit NewInstanceKind(ComponentBase::EInstanceType inKind) : mPrevious(ComponentBase::sNewInstanceType) {
    ComponentBase::sNewInstanceType = inKind;
  }
  ~NewInstanceKind() { ComponentBase::sNewInstanceType = mPrevious; }
  NewInstanceKind(const NewInstanceKind&) = delete;
  NewInstanceKind& operator=(const NewInstanceKind&) = delete;

 private:
  ComponentBase::EInstanceType mPrevious;
};

ComponentResult OpenComponentManagerInstance(ComponentParameters* inParams) {
  if (inParams->paramSize < sizeof(long)) return kAudio_ParamError;
  auto instance = reinterpret_cast<AudioComponentInstance>(inParams->params[0]);
  ComponentInitLocker lock;
  NewInstanceKind kind(ComponentBase::kComponentMgrInstance);
  // A constructor that throws frees the memory itself (new-expression); a PostConstructor
  // that throws is undone here. The lock is released on every path.
  auto* unit = new KantorixUnit(instance);
  try {
    unit->PostConstructor();
  } catch (...) {
    delete unit;
    throw;
  }
  SetComponentInstanceStorage(instance, static_cast<void*>(static_cast<AUBase*>(unit)));
  return noErr;
}

}  // namespace

extern "C" ComponentResult KantorixUnitEntry(ComponentParameters* inParams, void* inStorage) {
  if (inParams == nullptr) return kAudio_ParamError;
  if (inParams->what == kComponentOpenSelect) {
    return CatchingExceptions([&] { return OpenComponentManagerInstance(inParams); });
  }
  if (inStorage == nullptr) return badComponentInstance;
  return ComponentEntryDispatch(inParams, static_cast<AUBase*>(inStorage));
}

extern "C" AudioComponentPlugInInterface* KantorixUnitFactory(const AudioComponentDescription* inDesc) {
  // The description is not looked at: the bundle declares one component.
  return APFactory<KantorixUnit, AUBaseLookup>::Factory(inDesc);
}
