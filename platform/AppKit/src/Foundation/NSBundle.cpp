/*
 * Wraps CFBundle handles in NSBundle objects and answers queries by asking CoreFoundation and
 * converting the results. Every way of finding a bundle ends in bundleWithCFBundle, whose locked
 * table gives one wrapper per handle, so the same handle always yields the same object. The lock
 * also guards each bundle's lazily built info dictionary. Nib loading is handed to a function
 * installed through setNibLoader.
 */
#include <Foundation/NSBundle.h>

#include "PropertyListObjects.h"

#include <CoreFoundation/CFHelpers.h>
#include <Foundation/NSArray.h>
#include <Foundation/NSClassRegistry.h>
#include <Foundation/NSData.h>
#include <Foundation/NSDate.h>
#include <Foundation/NSLog.h>
#include <Foundation/NSValue.h>

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Null until a loader is installed. The release store and acquire load let the calling thread see
// whatever the installing thread prepared beforehand.
std::atomic<NSBundle::NibLoader> gNibLoader{nullptr};

// Not recursive: code that holds it must not call bundleWithCFBundle or infoDictionary, which both
// take it.
std::mutex& bundlesMutex() {
  static std::mutex mutex;
  return mutex;
}

// One NSBundle per CFBundle, for the life of the process (CFBundles live as long).
std::map<CFBundleRef, std::shared_ptr<NSBundle>>& bundles() {
  // Never deleted, so that a lookup made from an exit-time destructor still finds a live table.
  static auto* table = new std::map<CFBundleRef, std::shared_ptr<NSBundle>>();
  return *table;
}

std::shared_ptr<NSString> pathOf(CFURLRef url) {
  // Callers pass the result of a CoreFoundation call unchecked; a null URL simply becomes a nil
  // path.
  if (!url) return nil;
  CFRef<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
  return path ? NSStr(KXStringFromCF(path.get())) : nil;
}

}  // namespace

NSBundle::NSBundle(CFBundleRef bundle) : bundle_(bundle) {}

std::shared_ptr<NSBundle> NSBundle::bundleWithCFBundle(CFBundleRef bundle) {
  if (!bundle) return nil;
  std::lock_guard lock(bundlesMutex());
  // A new handle gets an empty entry here, filled on the next line under the same lock, so two
  // threads asking at once receive the same wrapper.
  auto& entry = bundles()[bundle];
  if (!entry) entry = alloc<NSBundle>(bundle);
  return entry;
}

std::shared_ptr<NSBundle> NSBundle::mainBundle() { return bundleWithCFBundle(CFBundleGetMainBundle()); }

std::shared_ptr<NSBundle> NSBundle::bundleForClass(NSObjectIdentity object) {
  const NSObject* o = object.get();
  if (!o) return mainBundle();
  // The virtual table lives in the shared object that defines the class (bundles keep their
  // symbols hidden, so it is not shared with another module).
  const void* vtable = *reinterpret_cast<const void* const*>(o);
  // The address is tried before the name because several modules may register the same class name,
  // and the registry would answer with the latest one, not necessarily the one this object came
  // from.
  if (CFBundleRef bundle = KXBundleContainingAddress(vtable)) return bundleWithCFBundle(bundle);
  if (const NSClassDescription* d = NSClassRegistry::lookup(o->className()); d && d->codeAddress)
    if (CFBundleRef bundle = KXBundleContainingAddress(d->codeAddress)) return bundleWithCFBundle(bundle);
  return mainBundle();
}

std::shared_ptr<NSBundle> NSBundle::bundleForClassNamed(const std::string& className) {
  const NSClassDescription* d = NSClassRegistry::lookup(className);
  // An unknown name gives nil, while a registered class whose code lies in no bundle falls through
  // to the main bundle.
  if (!d) return nil;
  if (d->codeAddress)
    if (CFBundleRef bundle = KXBundleContainingAddress(d->codeAddress)) return bundleWithCFBundle(bundle);
  return mainBundle();
}

std::shared_ptr<NSBundle> NSBundle::bundleWithPath(NSStringArg path) {
  if (path.isNil() || path.str().empty()) return nil;
  CFRef<CFStringRef> cfPath(KXStringCreateFromUTF8(path.str()));
  if (!cfPath) return nil;
  // The last argument marks the path as a directory, which a bundle is.
  CFRef<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, cfPath.get(), kCFURLPOSIXPathStyle, true));
  if (!url) return nil;
  CFRef<CFBundleRef> bundle(CFBundleCreate(nullptr, url.get()));
  return bundleWithCFBundle(bundle.get());  // the process-wide table keeps the CFBundle
}

std::shared_ptr<NSBundle> NSBundle::bundleWithIdentifier(NSStringArg identifier) {
  if (identifier.isNil()) return nil;
  CFRef<CFStringRef> cf(KXStringCreateFromUTF8(identifier.str()));
  if (!cf) return nil;
  // The Get function returns a handle we don't own, so it is not wrapped in a CFRef, which would
  // release it.
  return bundleWithCFBundle(CFBundleGetBundleWithIdentifier(cf.get()));
}

std::shared_ptr<NSString> NSBundle::bundleIdentifier() const {
  CFStringRef identifier = CFBundleGetIdentifier(bundle_);
  return identifier ? NSStr(KXStringFromCF(identifier)) : nil;
}

std::shared_ptr<NSDictionary> NSBundle::infoDictionary() const {
  std::lock_guard lock(bundlesMutex());
  // Converted once and cached. A missing or unusable property list is cached as an empty
  // dictionary, so the result is never nil and objectForInfoDictionaryKey can use it directly.
  if (!info_) {
    info_ =
        std::dynamic_pointer_cast<NSDictionary>(KXObjectFromPropertyList(CFBundleGetInfoDictionary(bundle_)));
    if (!info_) info_ = NSDictionary::dictionary();
  }
  return info_;
}

id NSBundle::objectForInfoDictionaryKey(NSStringArg key) const {
  if (key.isNil()) return nil;
  return infoDictionary()->objectForKey(std::string_view(key.str()));
}

std::shared_ptr<NSString> NSBundle::pathForResource(NSStringArg name, NSStringArg type) const {
  if (name.isNil() || name.str().empty()) return nil;
  CFRef<CFStringRef> cfName(KXStringCreateFromUTF8(name.str()));
  CFRef<CFStringRef> cfType;
  // A nil and an empty type are treated alike: cfType stays null and the lookup goes by name
  // alone.
  if (!type.isNil() && !type.str().empty()) cfType.reset(KXStringCreateFromUTF8(type.str()));
  if (!cfName) return nil;
  CFRef<CFURLRef> url(CFBundleCopyResourceURL(bundle_, cfName.get(), cfType.get(), nullptr));
  return pathOf(url.get());
}

std::shared_ptr<NSString> NSBundle::bundlePath() const {
  CFRef<CFURLRef> url(CFBundleCopyBundleURL(bundle_));
  return pathOf(url.get());
}

std::shared_ptr<NSString> NSBundle::resourcePath() const {
  CFRef<CFURLRef> url(CFBundleCopyResourcesDirectoryURL(bundle_));
  return pathOf(url.get());
}

std::shared_ptr<NSString> NSBundle::executablePath() const {
  CFRef<CFURLRef> url(CFBundleCopyExecutableURL(bundle_));
  return pathOf(url.get());
}

BOOL NSBundle::load() { return CFBundleLoadExecutable(bundle_) != 0; }

BOOL NSBundle::isLoaded() const { return CFBundleIsExecutableLoaded(bundle_) != 0; }

std::string NSBundle::description() const {
  auto path = bundlePath();
  return NSFormat("NSBundle <%@>%s", path, isLoaded() ? " (loaded)" : " (not yet loaded)");
}

BOOL NSBundle::loadNibNamed(NSStringArg nibName, const id& owner) {
  // Loaded once into a local, so the function tested is the one called even if another thread
  // replaces it meanwhile. Without a loader the answer is NO.
  NibLoader loader = gNibLoader.load(std::memory_order_acquire);
  if (!loader || nibName.isNil() || nibName.str().empty()) return NO;
  return loader(nibName.str(), owner);
}

void NSBundle::setNibLoader(NibLoader loader) { gNibLoader.store(loader, std::memory_order_release); }
