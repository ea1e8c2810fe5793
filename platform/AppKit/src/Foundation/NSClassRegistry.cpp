#include <Foundation/NSClassRegistry.h>

#include <Foundation/NSLog.h>

#include <mutex>
#include <set>

namespace {

// Several modules may register a class of the same name (two builds of one plug-in); the
// latest registration wins and an older one shows again when the latest goes.
struct Registry {
  std::recursive_mutex mutex;
  std::map<std::string, std::vector<std::unique_ptr<NSClassDescription>>> classes;
};

Registry& registry() {
  static auto* r = new Registry();  // bundles unregister from exit-time destructors
  return *r;
}

}  // namespace

void NSClassRegistry::registerClass(NSClassDescription description) {
  if (description.name.empty()) {
    NSLog("*** NSClassRegistry: refused a class without a name");
    return;
  }
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.classes[description.name].push_back(std::make_unique<NSClassDescription>(std::move(description)));
}

void NSClassRegistry::unregisterClass(const std::string& name, const void* codeAddress) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  if (it == r.classes.end()) return;
  auto& versions = it->second;
  for (auto v = versions.rbegin(); v != versions.rend(); ++v) {
    if ((*v)->codeAddress == codeAddress) {
      versions.erase(std::next(v).base());
      break;
    }
  }
  if (versions.empty()) r.classes.erase(it);
}

const NSClassDescription* NSClassRegistry::lookup(const std::string& name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(name);
  return it == r.classes.end() || it->second.empty() ? nullptr : it->second.back().get();
}

std::vector<const NSClassDescription*> NSClassRegistry::lineage(const std::string& name) {
  std::vector<const NSClassDescription*> chain;
  std::set<std::string> seen;  // a registration mistake must not loop for ever
  std::string current = name;
  while (!current.empty() && seen.insert(current).second) {
    const NSClassDescription* d = lookup(current);
    if (!d) break;
    chain.push_back(d);
    current = d->superclassName;
  }
  return chain;
}

bool NSClassRegistry::isSubclass(const std::string& name, const std::string& ancestor) {
  for (const NSClassDescription* d : lineage(name))
    if (d->name == ancestor) return true;
  return false;
}

id NSClassRegistry::create(const std::string& name, NSRect frame) {
  const NSClassDescription* d = lookup(name);
  if (!d || !d->create) return nil;
  return d->create(frame);
}

bool NSClassRegistry::setOutlet(NSObject* object, const std::string& outlet, const id& value) {
  if (!object) return false;
  for (const NSClassDescription* d : lineage(object->className())) {
    auto it = d->outlets.find(outlet);
    if (it != d->outlets.end()) return it->second ? it->second(object, value) : false;
  }
  return false;
}

SEL NSClassRegistry::action(const std::string& className, const std::string& selectorName) {
  for (const NSClassDescription* d : lineage(className)) {
    auto it = d->actions.find(selectorName);
    if (it != d->actions.end()) return it->second;
  }
  return SEL();
}

NSClassRegistrar::NSClassRegistrar(NSClassDescription (*describe)()) {
  NSClassDescription d = describe();
  // The describing function lives in the module that registers the class: a good address
  // for bundleForClass when the description gives none.
  if (!d.codeAddress) d.codeAddress = reinterpret_cast<const void*>(describe);
  name = d.name;
  codeAddress_ = d.codeAddress;
  NSClassRegistry::registerClass(std::move(d));
}

NSClassRegistrar::~NSClassRegistrar() { NSClassRegistry::unregisterClass(name, codeAddress_); }
