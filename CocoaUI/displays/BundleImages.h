// Images from the bundle that holds a class: the editor's pictures ship with its code.
#pragma once

#include <AppKit/NSImage.h>

#include <memory>
#include <string>

// The "tiff" resource `name` of the bundle of the registered class `className`, with the
// pictures drawn for the larger window scales beside it ("name@1.5x", "name@2x") as further
// representations of the same size in points; nil when the bundle, the file or a readable
// image is missing.
std::shared_ptr<NSImage> tiffImageOfClass(const std::string& className, const std::string& name);
