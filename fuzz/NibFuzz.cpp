// The nib loader with the real editor classes registered (the editor bundle is loaded): any
// bytes load or are refused with one line; nothing may crash, hang or leak.
#include "FuzzSupport.h"

#include <AppKit/NSNibLoading.h>
#include <Foundation/NSObject.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kxfuzz::loadEditorBundle();
  const std::string path = kxfuzz::writeInput(data, size, ".nib");
  auto owner = NSObject::alloc<NSObject>();
  std::string error;
  KXLoadNibFile(path, owner, &error);
  return 0;
}
