// Bundles over CFBundle: the program's own, and the loadable ones (plug-ins) with their
// info dictionary and resources. An NSBundle is made once per bundle and kept for the life
// of the process, so the same bundle always gives the same object.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSString.h>

#include <memory>
#include <string>

class NSBundle : public NSObject {
  KX_CLASS_NAME(NSBundle)

 public:
  explicit NSBundle(CFBundleRef bundle);

  static std::shared_ptr<NSBundle> mainBundle();
  // The bundle whose shared object defines the object's class (found from the address of
  // its virtual table, then from its registered class); the main bundle when that class
  // is not in a loadable bundle. The main bundle for nil.
  static std::shared_ptr<NSBundle> bundleForClass(NSObjectIdentity object);
  // The same for a class of the class registry, by name; nil for an unknown class.
  static std::shared_ptr<NSBundle> bundleForClassNamed(const std::string& className);
  template <class T>
  static std::shared_ptr<NSBundle> bundleForClass() {
    return bundleForClassNamed(T::kClassName);
  }
  // nil when the folder is not a bundle (no Contents/Info.plist).
  static std::shared_ptr<NSBundle> bundleWithPath(NSStringArg path);
  // Among the bundles made or loaded in this process; nil when none has the identifier.
  static std::shared_ptr<NSBundle> bundleWithIdentifier(NSStringArg identifier);
  // For the CFBundle; nil for NULL.
  static std::shared_ptr<NSBundle> bundleWithCFBundle(CFBundleRef bundle);

  CFBundleRef getCFBundle() const { return bundle_; }
  // nil when the info dictionary has none.
  std::shared_ptr<NSString> bundleIdentifier() const;
  // The Info.plist as Foundation objects (strings, numbers, arrays, dictionaries, data,
  // dates); made once.
  std::shared_ptr<NSDictionary> infoDictionary() const;
  id objectForInfoDictionaryKey(NSStringArg key) const;
  // The path of Resources/<name>.<type> (type without the dot, or empty or nil when the
  // name is the whole file name); nil when there is no such file.
  std::shared_ptr<NSString> pathForResource(NSStringArg name, NSStringArg type) const;
  std::shared_ptr<NSString> bundlePath() const;
  std::shared_ptr<NSString> resourcePath() const;
  std::shared_ptr<NSString> executablePath() const;
  // Loads the shared object (dlopen); YES when it is loaded.
  BOOL load();
  BOOL isLoaded() const;

  std::string description() const override;

  // ---- Nib loading: AppKit's addition, declared here ----
  // +loadNibNamed:owner: loads the nib from the bundle of the owner's class and connects
  // it to the owner. NO when the nib cannot be loaded or no loader is installed.
  static BOOL loadNibNamed(NSStringArg nibName, const id& owner);
  // AppKit installs its nib loader here when its library is loaded. [main thread]
  using NibLoader = BOOL (*)(const std::string& nibName, const id& owner);
  static void setNibLoader(NibLoader loader);

 private:
  CFBundleRef bundle_;  // kept for the process's life by CoreFoundation's bundle table
  mutable std::shared_ptr<NSDictionary> info_;
};
