/*
 * Loads a TIFF picture from the bundle that holds a named class, giving nil as soon as one lookup
 * step fails.
 */
#include "BundleImages.h"

#include <Foundation/NSBundle.h>

std::shared_ptr<NSImage> tiffImageOfClass(const std::string& className, const std::string& name) {
  std::shared_ptr<NSBundle> bundle = NSBundle::bundleForClassNamed(className);
  if (!bundle) return nil;
  std::shared_ptr<NSString> path = bundle->pathForResource(name, "tiff");
  if (!path) return nil;
  return NSObject::alloc<NSImage>()->initWithContentsOfFile(path->UTF8String());
}
