// The class registry: what a nib needs to create objects by class name and to connect their
// outlets and actions by name. Each loadable bundle registers its classes when it is loaded
// (KX_REGISTER_CLASS at namespace scope in one source file) and unregisters them when it is
// unloaded.
#pragma once

#include <Foundation/NSGeometry.h>
#include <Foundation/NSObject.h>

#include <functional>
#include <map>
#include <memory>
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

// Describes class T from the class itself, so a registration names only what a nib connects:
//     KX_REGISTER_CLASS(KantorixLaneLabels, [] {
//       return NSClassBuilder<KantorixLaneLabels>("NSView").outlet("graph", &KantorixLaneLabels::graph).build();
//     });
// `create` makes a T, initialised with the nib's frame when T has initWithFrame (a view).
// An outlet refuses a value of another class than its member holds and accepts nil.
template <class T>
class NSClassBuilder {
 public:
  explicit NSClassBuilder(std::string superclassName = "") {
    d_.name = T::kClassName;
    d_.superclassName = std::move(superclassName);
    d_.create = [](NSRect frame) -> id {
      if constexpr (requires(T & t, NSRect r) { t.initWithFrame(r); })
        return NSObject::alloc<T>()->initWithFrame(frame);
      else
        return NSObject::alloc<T>();
    };
  }

  // An outlet kept as a plain pointer (an object the view tree keeps alive).
  template <class F>
  NSClassBuilder& outlet(const std::string& name, F* T::*field) {
    return outlet<F>(name, [field](T& self, const std::shared_ptr<F>& value) { self.*field = value.get(); });
  }

  // An outlet that shares ownership of its object.
  template <class F>
  NSClassBuilder& outlet(const std::string& name, std::shared_ptr<F> T::*field) {
    return outlet<F>(name, [field](T& self, const std::shared_ptr<F>& value) { self.*field = value; });
  }

  // An outlet whose setter does more than store: set(T&, const std::shared_ptr<F>&) gets a
  // value already checked to be an F, or nil.
  template <class F, class Set>
  NSClassBuilder& outlet(const std::string& name, Set set) {
    d_.outlets[name] = [set](NSObject* object, const id& value) {
      auto* self = dynamic_cast<T*>(object);
      auto typed = std::dynamic_pointer_cast<F>(value);
      if (!self || (value && !typed)) return false;
      set(*self, typed);
      return true;
    };
    return *this;
  }

  // An action calling a method of T (see makeSelector).
  template <class Method>
  NSClassBuilder& action(const std::string& name, Method method) {
    d_.actions[name] = makeSelector(name, method);
    return *this;
  }

  // An action sent some other way than to a method (one that returns a value, say).
  NSClassBuilder& action(SEL selector) {
    d_.actions[selector.name()] = std::move(selector);
    return *this;
  }

  NSClassDescription build() { return std::move(d_); }

 private:
  NSClassDescription d_;
};

// Registers a class while its shared object is loaded:
//     KX_REGISTER_CLASS(KXAU_TunerMeter, [] { return NSClassBuilder<KXAU_TunerMeter>("NSView").build(); })
struct NSClassRegistrar {
  explicit NSClassRegistrar(NSClassDescription (*describe)());
  ~NSClassRegistrar();
  std::string name;

 private:
  const void* codeAddress_ = nullptr;
};

#define KX_REGISTER_CLASS(Name, describe) \
  static NSClassRegistrar kxRegistrar_##Name { describe }
