// Images named by resource name, as nibs name them: "<name>.tiff", else "<name>.png", found
// by a lookup the caller gives (a bundle's resources, or the folder a nib was read from).
#pragma once

#include <AppKit/NSImage.h>

#include <functional>
#include <memory>
#include <string>

namespace kx {

// The path of resource `name` of `type` ("tiff", "png"), or empty when there is none.
using ResourceLookup = std::function<std::string(const std::string& name, const std::string& type)>;

struct ImageResource {
  std::shared_ptr<NSImage> image;  // nil when missing or unreadable
  std::string path;                // the file found (empty when none)
  std::string error;               // why there is no image
};

ImageResource loadImageResource(const ResourceLookup& lookup, const std::string& name);

// Reads a PNG through cairo into an image with one RGBA bitmap; nil and `error` set for
// anything cairo cannot read.
std::shared_ptr<NSImage> readPNGImage(const std::string& path, std::string& error);

}  // namespace kx
