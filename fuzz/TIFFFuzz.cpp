// TIFF images as the editor's resources are read: through NSImage from a file.
#include "FuzzSupport.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSImage.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool headless = [] {
    NSApplication::setHeadless(YES);
    return true;
  }();
  (void)headless;
  const std::string path = kxfuzz::writeInput(data, size, ".tiff");
  auto image = NSObject::alloc<NSImage>()->initWithContentsOfFile(path);
  if (image) (void)image->size();
  return 0;
}
