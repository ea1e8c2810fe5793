/*
 * Loads a class's base picture from its bundle, then attaches whichever denser variants lie beside
 * it to the same image.
 */
#include "BundleImages.h"

#include <Foundation/NSBundle.h>

std::shared_ptr<NSImage> tiffImageOfClass(const std::string& className, const std::string& name) {
  std::shared_ptr<NSBundle> bundle = NSBundle::bundleForClassNamed(className);
  if (!bundle) return nil;
  std::shared_ptr<NSString> path = bundle->pathForResource(name, "tiff");
  if (!path) return nil;
  std::shared_ptr<NSImage> image = NSObject::alloc<NSImage>()->initWithContentsOfFile(path->UTF8String());
  if (!image) return nil;
  const struct {
    const char* suffix;
    CGFloat scale;
  } variants[] = {{"@1.5x", 1.5}, {"@2x", 2}};
  // Variants are optional: one that is absent or unreadable is skipped, and the image is still
  // returned.
  for (const auto& variant : variants) {
    std::shared_ptr<NSString> scaledPath = bundle->pathForResource(name + variant.suffix, "tiff");
    if (!scaledPath) continue;
    auto rep = NSBitmapImageRep::imageRepWithContentsOfFile(scaledPath->UTF8String());  // logs why not
    if (!rep) continue;
    // Pixels over scale gives points: a "@1.5x" file 30 pixels wide becomes 20 points, as does a
    // 40-pixel "@2x" one.
    rep->setSize(NSMakeSize(rep->pixelsWide() / variant.scale, rep->pixelsHigh() / variant.scale));
    image->addRepresentation(rep);
  }
  return image;
}
