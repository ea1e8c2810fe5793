// The class registry: what a nib needs to create objects by class name and to connect their
// outlets and actions by name. Each loadable bundle registers its classes when it is loaded
// (KX_REGISTER_CLASS at namespace scope in one source file) and unregisters them when it is
// unloaded.
#pragma once

#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

struct NSClassDescription {
  std::string name;
  std::string superclassName;  // empty for a root class; outlets and actions are inherited
  // Makes and initialises an instance; views get the frame (initWithFrame:), other objects
  // ignore it. Returns nil when initialisation fails.
  std::function<id(NSRect frame)> create;
  // Outlet setters: store `value` (possibly nil) into the named outlet of `object`.
  // Returns false when `value` is not of the outlet's class.
  std::map<std::string, std::function<bool(NSObject* object, const id& value)>> outlets;
  // Actions by selector name ("iaMatrixChanged:").
  std::map<std::string, SEL> actions;
  // Any address inside the shared object that defines the class (for bundleForClass:).
  const void* codeAddress = nullptr;
};

class NSClassRegistry {
 public:
  // Main thread only, like everything that uses the registry.
  static void registerClass(NSClassDescription description);
  static void unregisterClass(const std::string& name, const void* codeAddress);

  static const NSClassDescription* lookup(const std::string& name);
  // The chain from the class up to its root: the class itself first.
  static std::vector<const NSClassDescription*> lineage(const std::string& name);
  static bool isSubclass(const std::string& name, const std::string& ancestor);

  // nil for an unknown class or a failed initialisation.
  static id create(const std::string& name, NSRect frame = NSZeroRect);
  // Searches the object's class and its superclasses. False for an unknown outlet or a value
  // of the wrong class.
  static bool setOutlet(NSObject* object, const std::string& outlet, const id& value);
  // An invalid SEL for an unknown action.
  static SEL action(const std::string& className, const std::string& selectorName);
};

// Registers a class while its shared object is loaded:
//     KX_REGISTER_CLASS(KXAU_TunerMeter, [] { NSClassDescription d; ...; return d; })
struct NSClassRegistrar {
  explicit NSClassRegistrar(NSClassDescription (*describe)());
  ~NSClassRegistrar();
  std::string name;

 private:
  const void* codeAddress_ = nullptr;
};

#define KX_REGISTER_CLASS(Name, describe) \
  static NSClassRegistrar kxRegistrar_##Name{describe}
